#include "ReplyMatcher.h"

#include <algorithm>

namespace kolva {

namespace {

bool IsWrite(quint8 function) {
    return function == fnWriteSingle || function == fnWriteMultiple;
}

// The bytes every reply to `request` starts with: address, function and, for reads, the
// byte count. For writes the echo beyond the function is left to the full check.
QByteArray ReplyHeader(const QByteArray& request, int expected) {
    QByteArray header = request.left(2);
    if (request.size() >= 2 && !IsWrite(quint8(request.at(1))))
        header.append(char((expected - 5) & 0xFF));
    return header;
}

bool StartsLike(QByteArrayView bytes, const QByteArray& header) {
    const qsizetype n = std::min(bytes.size(), header.size());
    return bytes.first(n) == QByteArrayView(header).first(n);
}

} // namespace

quint64 TReplyMatcher::Sent(const TSend& send) {
    TSend s = send;
    s.serial = ++serial_;
    if (!s.request.isEmpty()) {
        qint64& asked = asked_[quint8(s.request.at(0))];
        if (asked == NeverHeard) asked = s.sentUs;
    }
    sends_.push_back(s);
    junkSinceSend_ = 0;
    return s.serial;
}

void TReplyMatcher::Received(const QByteArray& bytes) {
    stream_.append(bytes);
}

void TReplyMatcher::ReceivedFrame(const QByteArray& frame, qint64 tag) {
    tagged_.emplace_back(frame, tag);
}

void TReplyMatcher::ClearReceived() {
    stream_.clear();
    tagged_.clear();
}

void TReplyMatcher::ForgetSends() {
    sends_.clear();
    tainted_.clear();
}

void TReplyMatcher::Clear() {
    sends_.clear();
    stream_.clear();
    tagged_.clear();
    junkSinceSend_ = 0;
    tainted_.clear();
    heard_ = Unheard();
    asked_ = Unheard();
}

bool TReplyMatcher::Confusable(const QByteArray& a, const QByteArray& b) {
    if (a.size() < 6 || b.size() < 6 || a.at(0) != b.at(0) || a.at(1) != b.at(1)) return false;
    if (ExpectedReplyLength(a) != ExpectedReplyLength(b)) return false;
    return !IsWrite(quint8(a.at(1))) || a.left(6) == b.left(6);
}

int TReplyMatcher::ValidAt(const TSend& send, QByteArrayView bytes, TReplyState* state,
                           quint8* code) {
    quint8 exceptionCode = 0;
    if (bytes.size() >= ShortestFrame &&
        CheckReply(send.request, bytes.first(ShortestFrame).toByteArray(), send.expected,
                   &exceptionCode) == TReplyState::Exception) {
        if (state) *state = TReplyState::Exception;
        if (code) *code = exceptionCode;
        return ShortestFrame;
    }
    if (send.expected >= ShortestFrame && bytes.size() >= send.expected &&
        CheckReply(send.request, bytes.first(send.expected).toByteArray(), send.expected) ==
            TReplyState::Valid) {
        if (state) *state = TReplyState::Valid;
        return send.expected;
    }
    return 0;
}

bool TReplyMatcher::PrefixOf(const TSend& send, QByteArrayView bytes) {
    if (bytes.isEmpty() || send.request.size() < 2) return false;
    const char address = send.request.at(0);
    const char exceptionFunction = char(quint8(send.request.at(1)) | 0x80);
    if (bytes.size() < ShortestFrame && bytes.at(0) == address &&
        (bytes.size() < 2 || bytes.at(1) == exceptionFunction))
        return true;
    return bytes.size() < send.expected &&
           StartsLike(bytes, ReplyHeader(send.request, send.expected));
}

int TReplyMatcher::DamagedAt(const TSend& send, QByteArrayView bytes) {
    if (send.request.size() < 2 || bytes.size() < 2) return 0;
    const char exceptionFunction = char(quint8(send.request.at(1)) | 0x80);
    if (bytes.size() >= ShortestFrame && bytes.at(0) == send.request.at(0) &&
        bytes.at(1) == exceptionFunction)
        return ShortestFrame;
    const QByteArray header = ReplyHeader(send.request, send.expected);
    if (send.expected >= ShortestFrame && bytes.size() >= send.expected &&
        bytes.first(header.size()) == QByteArrayView(header))
        return send.expected;
    return 0;
}

bool TReplyMatcher::FrameBegins(QByteArrayView bytes) const {
    for (const TSend& s : sends_)
        if (ValidAt(s, bytes, nullptr, nullptr) > 0 || PrefixOf(s, bytes) ||
            DamagedAt(s, bytes) > 0)
            return true;
    return false;
}

bool TReplyMatcher::FrameAt(QByteArrayView bytes) const {
    for (const TSend& s : sends_)
        if (ValidAt(s, bytes, nullptr, nullptr) > 0 || DamagedAt(s, bytes) > 0) return true;
    return false;
}

void TReplyMatcher::Forget(qint64 nowUs) {
    sends_.erase(std::remove_if(sends_.begin(), sends_.end(),
                                [&](const TSend& s) { return s.sentUs + lifetimeUs_ <= nowUs; }),
                 sends_.end());
    // An exchange with no send left cannot be answered any more.
    for (auto it = tainted_.begin(); it != tainted_.end();) {
        const quint64 e = *it;
        if (std::none_of(sends_.begin(), sends_.end(),
                         [e](const TSend& s) { return s.exchange == e; }))
            it = tainted_.erase(it);
        else
            ++it;
    }
}

bool TReplyMatcher::Owed(const TSend& send, qint64 nowUs) const {
    if (lifetimeUs_ <= 0 || nowUs >= send.sentUs + lifetimeUs_ || send.request.isEmpty())
        return false;
    // Heard since it was sent, or not asked in vain for a whole lifetime before it.
    const quint8 address = quint8(send.request.at(0));
    return heard_[address] >= send.sentUs || asked_[address] > send.sentUs - lifetimeUs_;
}

qint64 TReplyMatcher::OwedByOthersUntil(quint8 address, quint64 exchange, qint64 nowUs) const {
    qint64 until = 0;
    for (const TSend& s : sends_)
        if (s.exchange != exchange && quint8(s.request.at(0)) == address && Owed(s, nowUs))
            until = std::max(until, s.sentUs + lifetimeUs_);
    return until;
}

qint64 TReplyMatcher::OwedUntil(quint64 serial, qint64 nowUs) const {
    for (const TSend& s : sends_)
        if (s.serial == serial) return Owed(s, nowUs) ? s.sentUs + lifetimeUs_ : 0;
    return 0;
}

int TReplyMatcher::OwedCount(qint64 nowUs) const {
    return int(std::count_if(sends_.begin(), sends_.end(),
                             [&](const TSend& s) { return Owed(s, nowUs); }));
}

TReplyMatcher::TMatch TReplyMatcher::Settle(const QList<std::size_t>& claimants, quint64 exchange,
                                            qint64 nowUs, const QByteArray& frame, TKind kind,
                                            quint8 code, QList<TDropped>* dropped, qint64 tag) {
    const TSend send = sends_[claimants.first()];
    bool mine = false;
    bool others = false;
    for (std::size_t i : claimants)
        (sends_[i].exchange == exchange ? mine : others) = true;
    // The latest send of the exchange, before the settled one goes.
    quint64 latest = 0;
    for (const TSend& s : sends_)
        if (s.exchange == exchange) latest = s.serial;
    heard_[quint8(frame.at(0))] = nowUs;
    asked_[quint8(frame.at(0))] = NeverHeard;
    sends_.erase(sends_.begin() + qsizetype(claimants.first()));

    const bool damaged = kind == TKind::Damaged;
    if (mine && (others || tainted_.contains(exchange))) {
        // It may be this exchange's reply or another's: neither may take it, and this
        // exchange's own sends may be answered by the other's reply from now on.
        tainted_.insert(exchange);
        if (dropped)
            dropped->append({TDropped::TWhy::Ambiguous, frame, damaged, nowUs - send.sentUs, tag});
        return {TKind::Ambiguous, frame, 0, send.sentUs};
    }
    if (!mine) {
        if (dropped)
            dropped->append({TDropped::TWhy::Late, frame, damaged, nowUs - send.sentUs, tag});
        return {};
    }
    // A damaged reply ends the wait only when it settled the send awaited: an earlier send's
    // (whose device was not heard) leaves the latest one owed.
    if (damaged && send.serial != latest) return {};
    return {kind, frame, code, send.sentUs};
}

TReplyMatcher::TMatch TReplyMatcher::SettleTagged(quint64 exchange, qint64 nowUs,
                                                  const QByteArray& frame, qint64 tag,
                                                  QList<TDropped>* dropped) {
    const auto it =
        std::find_if(sends_.begin(), sends_.end(), [tag](const TSend& s) { return s.tag == tag; });
    if (it == sends_.end() || frame.isEmpty()) {
        if (dropped) dropped->append({TDropped::TWhy::Stale, frame, false, 0, tag});
        return {};
    }
    // The frame is whole: it answers its send exactly, or it is that send's damaged reply.
    TReplyState state = TReplyState::Invalid;
    quint8 code = 0;
    const int n = ValidAt(*it, frame, &state, &code);
    const TKind kind = n > 0 && n == frame.size()
                           ? (state == TReplyState::Exception ? TKind::Exception : TKind::Answer)
                           : TKind::Damaged;
    return Settle({std::size_t(it - sends_.begin())}, exchange, nowUs, frame, kind, code, dropped,
                  tag);
}

TReplyMatcher::TMatch TReplyMatcher::Match(quint64 exchange, qint64 nowUs, bool quiet,
                                           QList<TDropped>* dropped) {
    Forget(nowUs);
    TMatch match;
    while (!tagged_.empty() && match.kind == TKind::None) {
        const auto [frame, tag] = tagged_.front();
        tagged_.pop_front();
        match = SettleTagged(exchange, nowUs, frame, tag, dropped);
    }
    if (match.kind != TKind::None) return match;
    qsizetype at = 0; // bytes of stream_ dealt with

    while (at < stream_.size() && match.kind == TKind::None) {
        const QByteArrayView bytes = QByteArrayView(stream_).sliced(at);

        // A valid frame: claimed by every send it answers.
        {
            QList<std::size_t> claimants;
            int length = 0;
            TReplyState state = TReplyState::Invalid;
            quint8 code = 0;
            for (std::size_t i = 0; i < sends_.size(); ++i) {
                TReplyState s = TReplyState::Invalid;
                quint8 c = 0;
                const int n = ValidAt(sends_[i], bytes, &s, &c);
                if (n == 0) continue;
                if (claimants.isEmpty()) {
                    length = n;
                    state = s;
                    code = c;
                } else if (n != length) {
                    continue;
                }
                claimants.append(i);
            }
            if (!claimants.isEmpty()) {
                // Bytes right behind it: another reply only when a whole frame follows. The
                // start of one may as well be a byte too many, whatever its value: held until
                // the rest comes or the line is quiet, then it is one frame, too long.
                const QByteArrayView behind = bytes.sliced(length);
                if (!quiet && !behind.isEmpty() && !FrameAt(behind) && FrameBegins(behind)) break;
                const bool tooLong = !behind.isEmpty() && !FrameAt(behind);
                const QByteArray frame = bytes.first(length).toByteArray();
                at += length;
                const TKind kind = tooLong                           ? TKind::Damaged
                                   : state == TReplyState::Exception ? TKind::Exception
                                                                     : TKind::Answer;
                match = Settle(claimants, exchange, nowUs, frame, kind, code, dropped);
                continue;
            }
        }

        // The start of a reply still arriving: wait for the rest, unless the line has been
        // quiet too long for that.
        if (!quiet && std::any_of(sends_.begin(), sends_.end(),
                                  [&](const TSend& s) { return PrefixOf(s, bytes); }))
            break;

        // A complete frame shaped like a send's reply that fails its check.
        {
            QList<std::size_t> claimants;
            int length = 0;
            for (std::size_t i = 0; i < sends_.size(); ++i) {
                const int n = DamagedAt(sends_[i], bytes);
                if (n == 0 || (length != 0 && n != length)) continue;
                length = n;
                claimants.append(i);
            }
            if (!claimants.isEmpty()) {
                // A reply beginning inside it means the front is junk; one that may still be
                // arriving there means the bytes so far cannot be judged yet (until quiet).
                bool inside = false;
                bool wait = false;
                for (int offset = 1; offset < length && !inside; ++offset) {
                    const QByteArrayView rest = bytes.sliced(offset);
                    for (const TSend& s : sends_) {
                        if (ValidAt(s, rest, nullptr, nullptr) > 0)
                            inside = true;
                        else if (!quiet && PrefixOf(s, rest))
                            wait = true;
                    }
                }
                if (!inside) {
                    if (wait) break;
                    const QByteArray frame = bytes.first(length).toByteArray();
                    at += length;
                    match = Settle(claimants, exchange, nowUs, frame, TKind::Damaged, 0, dropped);
                    continue;
                }
            }
        }

        // Junk.
        ++at;
        ++junkSinceSend_;
    }
    stream_.remove(0, at);
    return match;
}

} // namespace kolva
