#pragma once
// TReplyMatcher: which received frame answers which request, and which replies a device still
// owes.
//
// A device answers each request once, if at all, and may answer late: a busy device, a radio
// modem or a gateway that serves one request at a time, or one that lets a later reply
// overtake an earlier one. Every send is therefore remembered while its reply can still come
// (its lifetime), and a reply is never taken for a request it cannot be proved to belong to:
//
// - A reply is owed by a send until it comes, while the send's lifetime lasts - unless its
//   device is known to be absent: asked, and not heard, for a whole lifetime before the send.
//   So the first request to a device nobody has heard for a while waits its lifetime for a
//   reply (the device may be slow), and a device that stays silent then owes nothing more
//   (it costs no more than its time-outs). A device heard again makes its sends owed again.
// - A frame is claimed by every remembered send it is a valid reply to. It settles one of
//   them, the oldest. When all its claimants are sends of the request awaited, it answers
//   that request. When they belong to several requests (same address, function and reply
//   length: a read of another register, the same write, any exception of that function), the
//   frame is another request's as likely as this one's: it is not taken, and the request
//   awaited is spoilt ("ambiguous") - its own sends may now be answered by the other
//   request's reply. The exchange then waits until nothing alike is owed and asks anew.
// - A complete frame with the header of a send's reply that fails its check (CRC, echo), or a
//   valid frame followed at once by bytes that are not a whole frame of their own (too long),
//   is a damaged reply; it settles a send the same way. Bytes behind a valid frame that may
//   still become a frame (a byte equal to the device's address, say) hold it until they do
//   or the line is quiet: a byte too many is never told from a next reply by its value.
// - Bytes that begin no frame of any remembered send are junk and skipped one at a time, so a
//   stray byte in front of a reply does not spoil it. The start of a frame is held while it
//   may still be arriving - until the line has been quiet long enough (`quiet`), then it is
//   judged as it is: a damaged reply, or junk. It is never joined to a later reply.
// - A line whose replies name their request (Modbus TCP's transaction id) hands whole frames
//   with that tag (ReceivedFrame): such a frame settles the one send that carried the tag -
//   answered, refused or damaged as its check says - and nothing else; a tag no remembered
//   send carries is a stale reply, dropped. The shape of a tagged frame never decides whose
//   it is.
//
// Pure logic: no port, no clock. Times are microseconds on any monotonic clock.

#include "link/Modbus.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <array>
#include <deque>
#include <limits>

namespace kolva {

class TReplyMatcher {
public:
    struct TSend {
        QByteArray request;
        int expected = 0;     // length of the normal reply
        qint64 sentUs = 0;    // when it was written
        quint64 exchange = 0; // the sends of one exchange carry the same request
        quint64 serial = 0;   // set by Sent: the order of the sends
        qint64 tag = -1;      // the id its reply will name (-1: none)
    };

    enum class TKind {
        None,      // nothing for the awaited exchange yet
        Answer,    // a valid reply for the exchange
        Exception, // a valid exception reply for the exchange
        Damaged,   // the reply to the exchange's latest send came, but broken
        Ambiguous, // a reply came that may as well be another request's: the exchange's own
                   // sends can no longer be trusted (Tainted)
    };
    struct TMatch {
        TKind kind = TKind::None;
        QByteArray frame;
        quint8 exceptionCode = 0;
        qint64 sentUs = 0; // the send it settled (Answer, Exception, Damaged)
    };
    // A frame not used for the exchange awaited.
    struct TDropped {
        enum class TWhy {
            Late,      // a reply to a send of another exchange
            Ambiguous, // a reply that may be this exchange's or another's
            Stale,     // a tagged reply whose tag no remembered send carries
        };
        TWhy why = TWhy::Late;
        QByteArray frame;
        bool damaged = false;
        qint64 ageUs = 0; // from the send it settled to the matching
        qint64 tag = -1;  // the tag it named (tagged replies)
    };

    // The shortest complete Modbus reply (an exception: address, function, code, CRC).
    static constexpr int ShortestFrame = 5;

    // How long after its send a reply may still come (0: no longer than the wait itself).
    void SetLifetime(qint64 us) { lifetimeUs_ = us; }
    qint64 Lifetime() const { return lifetimeUs_; }

    // Remembers a send; its serial number.
    quint64 Sent(const TSend& send);
    void Received(const QByteArray& bytes);
    // A whole reply frame naming the send it answers by `tag`.
    void ReceivedFrame(const QByteArray& frame, qint64 tag);

    // Matches the received bytes with the remembered sends, after forgetting those whose
    // lifetime ended before `nowUs`. Stops at the first frame that answers `exchange`, is
    // the damaged reply to its latest send, or spoils it. Frames that answer other exchanges
    // are consumed and reported in `dropped`. `quiet`: the line has been quiet long enough
    // that a frame's start still held is over; it is judged now.
    TMatch Match(quint64 exchange, qint64 nowUs, bool quiet = false,
                 QList<TDropped>* dropped = nullptr);

    // Whether a reply to `send` may still come (see above).
    bool Owed(const TSend& send, qint64 nowUs) const;
    // The time until which the device at `address` may still send a reply it owes to another
    // exchange, 0 when it owes none.
    qint64 OwedByOthersUntil(quint8 address, quint64 exchange, qint64 nowUs) const;
    // The end of the lifetime of the send `serial` while its reply is owed, 0 when it is not
    // (answered, over, or its device not heard).
    qint64 OwedUntil(quint64 serial, qint64 nowUs) const;
    // Replies owed at `nowUs`, by any send.
    int OwedCount(qint64 nowUs) const;
    // A reply came that may be another request's as well as this exchange's.
    bool Tainted(quint64 exchange) const { return tainted_.contains(exchange); }

    // When a frame from `address` was last matched, or NeverHeard.
    static constexpr qint64 NeverHeard = std::numeric_limits<qint64>::min() / 4;
    qint64 HeardUs(quint8 address) const { return heard_[address]; }
    // When `address` was first asked since it was last heard, or NeverHeard (not asked since).
    qint64 AskedUs(quint8 address) const { return asked_[address]; }

    // Bytes skipped as junk since the last send.
    qsizetype JunkSinceSend() const { return junkSinceSend_; }
    // Received bytes not matched yet (the start of a frame still arriving).
    const QByteArray& Unmatched() const { return stream_; }
    const std::deque<TSend>& Remembered() const { return sends_; }

    // Forgets the received bytes (the line was opened anew); the sends stay remembered.
    void ClearReceived();
    // Forgets the sends (their replies can no longer come: the connection they went out on
    // is gone); the devices heard and asked stay known.
    void ForgetSends();
    // Forgets everything: sends, bytes, the devices heard and asked.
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
    // Whether a frame of a remembered send begins at the front of `bytes` (complete, or
    // still arriving).
    bool FrameBegins(QByteArrayView bytes) const;
    // Whether a whole frame of a remembered send (valid, or shaped like its reply and
    // failing its check) is at the front of `bytes`.
    bool FrameAt(QByteArrayView bytes) const;
    void Forget(qint64 nowUs);
    // Settles the oldest of the claimants (indices into sends_, oldest first) of a frame
    // from `address`: the result for `exchange`, or a dropped frame.
    TMatch Settle(const QList<std::size_t>& claimants, quint64 exchange, qint64 nowUs,
                  const QByteArray& frame, TKind kind, quint8 code, QList<TDropped>* dropped,
                  qint64 tag = -1);
    // Settles the send a tagged frame names; a dropped frame when none carries its tag.
    TMatch SettleTagged(quint64 exchange, qint64 nowUs, const QByteArray& frame, qint64 tag,
                        QList<TDropped>* dropped);

    std::deque<TSend> sends_; // unsettled, within their lifetime
    QByteArray stream_;
    std::deque<std::pair<QByteArray, qint64>> tagged_; // whole frames and their tags
    qsizetype junkSinceSend_ = 0;
    qint64 lifetimeUs_ = 0;
    quint64 serial_ = 0;
    QSet<quint64> tainted_;
    std::array<qint64, 256> heard_ = Unheard();
    std::array<qint64, 256> asked_ = Unheard();

    static std::array<qint64, 256> Unheard() {
        std::array<qint64, 256> a{};
        a.fill(NeverHeard);
        return a;
    }
};

} // namespace kolva
