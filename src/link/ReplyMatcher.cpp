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

void TReplyMatcher::Sent(const TSend& send) {
    sends_.push_back(send);
    while (sends_.size() > std::size_t(MaxRemembered))
        sends_.pop_front();
    junkSinceSend_ = 0;
}

void TReplyMatcher::Received(const QByteArray& bytes) {
    stream_.append(bytes);
}

void TReplyMatcher::ClearReceived() {
    stream_.clear();
}

void TReplyMatcher::Clear() {
    sends_.clear();
    stream_.clear();
    junkSinceSend_ = 0;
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

bool TReplyMatcher::FrameBegins(QByteArrayView bytes, std::size_t first) const {
    for (std::size_t j = first; j < sends_.size(); ++j)
        if (ValidAt(sends_[j], bytes, nullptr, nullptr) > 0 || PrefixOf(sends_[j], bytes) ||
            DamagedAt(sends_[j], bytes) > 0)
            return true;
    return false;
}

void TReplyMatcher::Forget(qint64 nowUs) {
    sends_.erase(std::remove_if(sends_.begin(), sends_.end(),
                                [nowUs](const TSend& s) { return s.expiresUs < nowUs; }),
                 sends_.end());
}

TReplyMatcher::TMatch TReplyMatcher::Match(quint64 exchange, qint64 nowUs,
                                           QList<TDropped>* dropped) {
    Forget(nowUs);
    TMatch match;
    qsizetype at = 0; // bytes of stream_ dealt with
    // Settles sends 0..i (the reply to i came; those before it can have none any more).
    const auto settle = [this](std::size_t i) {
        sends_.erase(sends_.begin(), sends_.begin() + qsizetype(i) + 1);
    };
    const auto awaited = [&](std::size_t i) {
        return sends_[i].exchange == exchange && i + 1 == sends_.size();
    };

    while (at < stream_.size() && match.kind == TKind::None) {
        const QByteArrayView bytes = QByteArrayView(stream_).sliced(at);

        // A valid frame: the reply to the oldest send that can claim it.
        bool taken = false;
        for (std::size_t i = 0; i < sends_.size() && !taken; ++i) {
            TReplyState state = TReplyState::Invalid;
            quint8 code = 0;
            const int length = ValidAt(sends_[i], bytes, &state, &code);
            if (length == 0) continue;
            taken = true;
            const TSend send = sends_[i];
            const QByteArray frame = bytes.first(length).toByteArray();
            at += length;
            if (send.exchange != exchange) {
                settle(i);
                if (dropped) dropped->append({frame, nowUs - send.sentUs});
                break;
            }
            // Followed at once by bytes that begin no later reply: one frame, too long.
            const bool tooLong = bytes.size() > length && !FrameBegins(bytes.sliced(length), i + 1);
            if (tooLong) {
                const bool latest = awaited(i);
                settle(i);
                if (latest) match = {TKind::Damaged, frame, 0};
                break;
            }
            settle(i);
            match = {state == TReplyState::Exception ? TKind::Exception : TKind::Answer, frame,
                     code};
        }
        if (taken) continue;

        // The start of a reply still arriving: wait for the rest.
        if (std::any_of(sends_.begin(), sends_.end(),
                        [&](const TSend& s) { return PrefixOf(s, bytes); }))
            break;

        // A complete frame shaped like a send's reply that fails its check.
        bool damaged = false;
        bool wait = false;
        for (std::size_t i = 0; i < sends_.size() && !damaged && !wait; ++i) {
            const int length = DamagedAt(sends_[i], bytes);
            if (length == 0) continue;
            // A reply beginning inside it means the front is junk; one that may still be
            // arriving there means the bytes so far cannot be judged yet.
            bool inside = false;
            for (int offset = 1; offset < length && !inside && !wait; ++offset) {
                const QByteArrayView rest = bytes.sliced(offset);
                for (const TSend& s : sends_) {
                    if (ValidAt(s, rest, nullptr, nullptr) > 0)
                        inside = true;
                    else if (PrefixOf(s, rest))
                        wait = true;
                }
            }
            if (inside || wait) break;
            damaged = true;
            const bool latest = awaited(i);
            const QByteArray frame = bytes.first(length).toByteArray();
            at += length;
            settle(i);
            if (latest) match = {TKind::Damaged, frame, 0};
        }
        if (wait) break;
        if (damaged) continue;

        // Junk.
        ++at;
        ++junkSinceSend_;
    }
    stream_.remove(0, at);
    return match;
}

qint64 TReplyMatcher::ConfusableUntil(const QByteArray& request, qint64 lastRxUs,
                                      qint64 nowUs) const {
    qint64 until = 0;
    for (const TSend& s : sends_)
        if (s.expiresUs >= nowUs && lastRxUs > s.sentUs - (s.expiresUs - s.sentUs) &&
            Confusable(s.request, request))
            until = std::max(until, s.expiresUs);
    return until;
}

} // namespace kolva
