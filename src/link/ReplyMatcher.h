#pragma once
// TReplyMatcher: which received frame answers which request.
//
// A device answers its requests one at a time and in order, but not always in time: a busy
// device, a radio modem or a slow gateway may answer after the master has given up and sent
// the next request. Every send is therefore remembered until its reply has come or can no
// longer come (its lifetime, a few reply time-outs, is over), and the received bytes are
// matched against the remembered sends, oldest first:
//
// - A frame that passes as the reply to an older send still remembered is that send's reply,
//   even when it would pass for the newest one too. Only a frame that no older send can claim
//   answers the request awaited now - or one whose claimant is an earlier send of the same
//   exchange, which sent the very same bytes (see docs/DESIGN.md, "Link timing").
// - When a send's reply arrives, the sends before it are settled as well: their replies would
//   have come first.
// - Bytes that begin no frame of any remembered send are junk and skipped one at a time, so a
//   stray byte in front of a reply does not spoil it.
// - A complete frame with the header of a send's reply (address, function and, for reads,
//   byte count) that fails its check (CRC, echo) is that send's reply, damaged. So is a valid
//   frame followed at once by bytes that begin no other frame: it is too long.
//
// Pure logic: no port, no clock. Times are microseconds on any monotonic clock.

#include "link/Modbus.h"

#include <QByteArray>
#include <QList>

#include <deque>

namespace kolva {

class TReplyMatcher {
public:
    struct TSend {
        QByteArray request;
        int expected = 0;     // length of the normal reply
        qint64 sentUs = 0;    // when it was written
        qint64 expiresUs = 0; // its reply is no longer expected after this
        quint64 exchange = 0; // the sends of one exchange carry the same request
    };

    enum class TKind {
        None,      // nothing for the awaited request yet
        Answer,    // a valid reply for the exchange
        Exception, // a valid exception reply for the exchange
        Damaged,   // the reply to the exchange's latest send came, but broken
    };
    struct TMatch {
        TKind kind = TKind::None;
        QByteArray frame;
        quint8 exceptionCode = 0;
    };
    // A frame taken as the reply to a send of an earlier exchange, and so not used.
    struct TDropped {
        QByteArray frame;
        qint64 ageUs = 0; // from that send to the matching
    };

    // At most this many sends are remembered; the oldest is forgotten first.
    static constexpr int MaxRemembered = 256;
    // The shortest complete Modbus reply (an exception: address, function, code, CRC).
    static constexpr int ShortestFrame = 5;

    void Sent(const TSend& send);
    void Received(const QByteArray& bytes);

    // Matches the received bytes with the remembered sends, after forgetting those whose
    // lifetime ended before `nowUs`. Stops at the first frame that answers `exchange` (its
    // sends are then settled) or that is the damaged reply to its latest send. Frames that
    // answer earlier exchanges are consumed and reported in `dropped`.
    TMatch Match(quint64 exchange, qint64 nowUs, QList<TDropped>* dropped = nullptr);

    // The time until which a reply to an earlier send could still arrive and pass for the
    // reply to `request`, 0 when none. Only sends made while a device was heard count: bytes
    // came (last at `lastRxUs`) after the send or less than one lifetime before it. A line
    // silent for that long has no device on it that could answer late.
    qint64 ConfusableUntil(const QByteArray& request, qint64 lastRxUs, qint64 nowUs) const;

    // Bytes skipped as junk since the last send.
    qsizetype JunkSinceSend() const { return junkSinceSend_; }
    // Received bytes not matched yet (the start of a frame still arriving).
    const QByteArray& Unmatched() const { return stream_; }
    const std::deque<TSend>& Remembered() const { return sends_; }

    // Forgets the received bytes (the port was opened anew); the sends stay remembered.
    void ClearReceived();
    // Forgets everything.
    void Clear();

    // Whether replies to `a` and `b` can look alike: same address and function, and the same
    // reply length and, for writes, the same echo.
    static bool Confusable(const QByteArray& a, const QByteArray& b);

private:
    // Length of a frame at the front of `bytes` that validly answers `send` (0: none), and
    // its state (Valid or Exception) and exception code.
    static int ValidAt(const TSend& send, QByteArrayView bytes, TReplyState* state, quint8* code);
    // Whether `bytes` could be the first part of a reply to `send`.
    static bool PrefixOf(const TSend& send, QByteArrayView bytes);
    // Length of a complete frame at the front with the header of a reply to `send` that fails
    // its check (0: none).
    static int DamagedAt(const TSend& send, QByteArrayView bytes);
    // Whether a frame of a remembered send from `first` on begins at the front of `bytes`
    // (complete, or still arriving).
    bool FrameBegins(QByteArrayView bytes, std::size_t first) const;
    void Forget(qint64 nowUs);

    std::deque<TSend> sends_;
    QByteArray stream_;
    qsizetype junkSinceSend_ = 0;
};

} // namespace kolva
