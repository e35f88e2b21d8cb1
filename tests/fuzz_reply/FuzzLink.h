#pragma once
// A master and a device on a simulated line, played from a fuzz input, on a simulated clock.
//
// The device answers every send in order - or loses it, damages its reply, puts junk in
// front of it or after it, or answers with an exception - each reply anywhere from 0 to 3
// reply time-outs after its send. The master follows the link's rules: up to three sends per
// request, 3.5 characters of silence before each, a broken reply repeated as soon as the line
// is quiet, and (when the input says so) the wait for earlier replies before a new request.
// Every request reads or writes its own register, so a reply taken for the wrong request
// shows: every answer the reply matcher gives must be the exchange's own reply.
//
// Input: per request [kind][wait], then per send [fate][lateness][junk...].

#include "FuzzInput.h"
#include "ModbusReplies.h"
#include "link/Link.h"
#include "link/ReplyMatcher.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>

namespace kolva::fuzz {

// The correct reply to `request`; register r holds a value no other register holds.
inline QByteArray TrueReply(const QByteArray& request) {
    return test::CorrectReply(request, [](int r) { return quint16((r * 7919 + 13) & 0xFFFF); });
}

inline void FuzzLinkInput(const std::uint8_t* bytes, std::size_t size) {
    using TKind = TReplyMatcher::TKind;
    TInput in(bytes, size);
    constexpr qint64 kTimeoutUs = 100000;
    constexpr qint64 kSilenceUs = 1750;
    const qint64 lifetimeUs = TLink::ReplyLifetimeMs(int(kTimeoutUs / 1000)) * 1000;

    TReplyMatcher matcher;
    qint64 now = 0;
    qint64 lastRx = -1000000000;
    struct TPiece {
        qint64 due;
        QByteArray bytes;
    };
    std::deque<TPiece> line; // in the order the device writes, due times never decreasing
    const auto nextDue = [&] {
        return line.empty() ? std::numeric_limits<qint64>::max() : line.front().due;
    };
    // Lets time pass until `t`, delivering what the device wrote meanwhile.
    const auto advance = [&](qint64 t) {
        while (!line.empty() && line.front().due <= t) {
            matcher.Received(line.front().bytes);
            lastRx = line.front().due;
            line.pop_front();
        }
        now = std::max(now, t);
    };

    for (quint64 exchange = 1; !in.Empty() && exchange <= 300; ++exchange) {
        const std::uint8_t kind = in.Next();
        const bool waitForEarlier = (in.Next() & 1) != 0;
        const int reg = int(exchange % 60000) + 1; // no two requests of a run alike
        QByteArray request;
        switch (kind % 4) {
        case 0:
        case 1:
            request = BuildReadRequest(1, reg, 1, fnReadHolding);
            break;
        case 2:
            request = BuildReadRequest(1, reg, 1 + kind / 4 % 3, fnReadHolding);
            break;
        default:
            request = BuildWriteSingleRequest(1, reg, QByteArray("\x00\x07", 2));
            break;
        }
        const int expected = ExpectedReplyLength(request);
        const QByteArray truth = TrueReply(request);
        // The exception code tells the requests apart too.
        QByteArray exception = request.left(1);
        exception.append(char(quint8(request.at(1)) | 0x80));
        exception.append(char(exchange & 0xFF));
        AppendCrc(exception);

        const auto check = [&](const TReplyMatcher::TMatch& m) {
            if (m.kind == TKind::Answer)
                Require(m.frame == truth, "an answer is the request's own reply");
            if (m.kind == TKind::Exception)
                Require(m.frame == exception, "an exception is the request's own");
            return m.kind == TKind::Answer || m.kind == TKind::Exception;
        };

        if (waitForEarlier) {
            for (;;) {
                matcher.Match(exchange, now);
                const qint64 until = matcher.ConfusableUntil(request, lastRx, now);
                if (until <= now) break;
                advance(std::min(until, nextDue()));
            }
        }
        bool done = false;
        for (int send = 0; send < 3 && !done; ++send) {
            // Silence first; an earlier send's reply may answer meanwhile.
            while (!done && now < lastRx + kSilenceUs) {
                advance(std::min(lastRx + kSilenceUs, nextDue()));
                done = check(matcher.Match(exchange, now));
            }
            if (done) break;
            matcher.Sent({request, expected, now, now + lifetimeUs, exchange});
            Require(matcher.Remembered().size() <= std::size_t(TReplyMatcher::MaxRemembered),
                    "the sends remembered are bounded");

            // What the device does with this send.
            const std::uint8_t fate = in.Next();
            const qint64 late = qint64(in.Next()) * 3 * kTimeoutUs / 255;
            QByteArray junk;
            for (int k = in.Next() % 5; k > 0; --k) {
                const std::uint8_t b = in.Next();
                junk.append(char(b == 1 ? 0 : b)); // never the address: junk starts no frame
            }
            QByteArray frame;
            switch (fate % 8) {
            case 0: // lost
                break;
            case 1: // damaged
                frame = truth;
                frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x21);
                break;
            case 2: // a byte too many
                frame = truth + QByteArray(1, char(0xA5));
                break;
            case 3:
                frame = exception;
                break;
            default:
                frame = truth;
                break;
            }
            if (!frame.isEmpty() || !junk.isEmpty()) {
                qint64 due = now + late;
                if (!line.empty()) due = std::max(due, line.back().due);
                line.push_back({due, junk + frame});
            }

            // The wait.
            const qint64 deadline = now + kTimeoutUs;
            bool broken = false;
            for (;;) {
                const TReplyMatcher::TMatch m = matcher.Match(exchange, now);
                if (check(m)) {
                    done = true;
                    break;
                }
                if (m.kind == TKind::Damaged ||
                    matcher.JunkSinceSend() >= TReplyMatcher::ShortestFrame)
                    broken = true;
                if (broken && now - lastRx >= kSilenceUs) break;
                if (now >= deadline) break;
                qint64 next = std::min(deadline, nextDue());
                if (broken) next = std::min(next, lastRx + kSilenceUs);
                advance(std::max(next, now + 1));
            }
        }
    }
}

} // namespace kolva::fuzz
