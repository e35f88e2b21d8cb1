#pragma once
// One fuzz input for the reply handling of the Modbus exchange: a request is built from the
// first bytes, the rest are reply bytes delivered in arbitrary chunks, and the reply check and
// the reply matcher run after every chunk, as the wait does. Their promises are asserted; the
// accepted data goes through every decoder.
//
// Input: [kind][address][register hi][register lo][count][mode] then chunks [n][n bytes]...
// kind % 3: 0 read (03), 1 write 06, 2 write 16. mode bit 0: start from the correct reply
// and let the chunk bytes below 0x10 flip its bits (others keep the byte) instead of
// replacing it.

#include "FuzzLink.h"
#include "FuzzMbap.h"
#include "config/Host.h"
#include "link/Codecs.h"
#include "link/Link.h"
#include "link/Modbus.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kolva::fuzz {

inline QByteArray CorrectReply(const QByteArray& request, int count) {
    QByteArray reply;
    const quint8 function = quint8(request.at(1));
    if (function == fnWriteSingle || function == fnWriteMultiple) {
        reply = request.left(6);
    } else {
        reply = request.left(2);
        reply.append(char(2 * count));
        for (int i = 0; i < 2 * count; ++i)
            reply.append(char(i * 37 + 11));
    }
    AppendCrc(reply);
    return reply;
}

inline void DecodeAll(const QByteArray& data) {
    (void)ByteArrayToInt(data, 0);
    (void)ByteArrayToSignedInt(data, 0);
    (void)ByteArrayToFloat(data, 0);
    for (int layout : {0, 1, 3, 4})
        (void)ByteArraytoLong(data, layout, 0);
    const QString text = ByteArrayToString(data, 0, int(data.size()));
    const QString swapped = ByteArrayToStringSwap(data, 0, int(data.size()) + 1);
    QByteArray again;
    StringtoByteArray(again, 0, text, int(data.size()));
    StringtoByteArraySwap(again, 0, swapped, int(data.size()));
}

inline void FuzzReplyInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 6) return;
    const int kind = bytes[0] % 3;
    const quint8 address = bytes[1];
    const int reg = ((bytes[2] << 8) | bytes[3]) + 1;
    const bool mutate = bytes[5] & 1;
    QByteArray request;
    int count = 1;
    if (kind == 0) {
        count = 1 + bytes[4] % kMaxReadCount;
        request = BuildReadRequest(address, reg, count, fnReadHolding);
    } else if (kind == 1) {
        request = BuildWriteSingleRequest(address, reg, QByteArray("\x12\x34", 2));
    } else {
        count = 1 + bytes[4] % kMaxWriteCount;
        request = BuildWriteMultipleRequest(address, reg, count, QByteArray(2 * count, '\x5A'));
    }
    const int expected = ExpectedReplyLength(request);
    Require(CheckReply(request, CorrectReply(request, count), expected) == TReplyState::Valid,
            "the correct reply is accepted");

    // The reply bytes, and where the chunks end.
    QByteArray reply;
    QList<qsizetype> cuts;
    const QByteArray correct = CorrectReply(request, count);
    for (std::size_t i = 6; i < size;) {
        const std::size_t n = qMin<std::size_t>(bytes[i], size - i - 1);
        ++i;
        for (std::size_t k = 0; k < n; ++k, ++i) {
            const qsizetype at = reply.size();
            if (mutate && at < correct.size())
                reply.append(char(correct.at(at) ^ (bytes[i] < 0x10 ? bytes[i] : 0)));
            else
                reply.append(char(bytes[i]));
        }
        cuts.append(reply.size());
    }

    // The chunks go to the reply matcher too: what it takes for the request is a reply the
    // check calls valid (or an exception reply), and it never takes two.
    TReplyMatcher matcher;
    matcher.SetLifetime(1'000'000);
    matcher.Sent({request, expected, 0, 1});
    int taken = 0;
    QByteArray buffer;
    qsizetype from = 0;
    TReplyState previous = TReplyState::Incomplete;
    for (qsizetype cut : cuts) {
        const QByteArray chunk = reply.mid(from, cut - from);
        buffer.append(chunk);
        matcher.Received(chunk);
        from = cut;
        const TReplyMatcher::TMatch match = matcher.Match(1, 10, (cut & 1) != 0);
        if (match.kind == TReplyMatcher::TKind::Answer ||
            match.kind == TReplyMatcher::TKind::Exception) {
            ++taken;
            quint8 code = 0;
            const TReplyState judged = CheckReply(request, match.frame, expected, &code);
            Require(judged == (match.kind == TReplyMatcher::TKind::Answer ? TReplyState::Valid
                                                                          : TReplyState::Exception),
                    "the matcher takes only a reply the check accepts");
            if (judged == TReplyState::Valid) DecodeAll(match.frame.mid(3, expected - 5));
        }
        Require(taken <= 1, "one send is answered once");
        quint8 code = 0;
        const TReplyState state = CheckReply(request, buffer, expected, &code);
        switch (state) {
        case TReplyState::Valid:
            Require(buffer.size() == expected, "a valid reply has the expected length");
            Require(CrcOk(buffer), "a valid reply has a good CRC");
            Require(buffer.at(0) == request.at(0) && buffer.at(1) == request.at(1),
                    "a valid reply answers the request's address and function");
            DecodeAll(buffer.mid(3, expected - 5));
            break;
        case TReplyState::Exception:
            Require(buffer.size() == 5 && CrcOk(buffer), "an exception reply is 5 good bytes");
            Require(quint8(buffer.at(1)) == (quint8(request.at(1)) | 0x80),
                    "an exception reply names the request's function");
            Require(code == quint8(buffer.at(2)), "the exception code is reported");
            Require(!ExceptionName(code).isEmpty(), "every exception code has a name");
            break;
        case TReplyState::Incomplete:
            Require(buffer.size() < expected, "only a short reply waits for more");
            break;
        case TReplyState::Invalid:
            break;
        }
        if (previous == TReplyState::Invalid && buffer.size() > expected)
            Require(state == TReplyState::Invalid, "a reply that grew too long stays refused");
        previous = state;
    }
    DecodeAll(buffer);
    (void)Ascii2Hex(buffer);
}

} // namespace kolva::fuzz

namespace kolva::fuzz {

// The fuzz target's entry: the first byte chooses the reply checks of one request (odd), the
// master and a device on a simulated line (a multiple of 4) or Modbus TCP's replies matched
// by their transaction ids (2 more than one); the rest is that input.
inline void FuzzReplyEntry(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    if (data[0] & 1)
        FuzzReplyInput(data + 1, size - 1);
    else if (data[0] & 2)
        (void)FuzzMbapInput(data + 1, size - 1);
    else
        FuzzLinkInput(data + 1, size - 1);
}

} // namespace kolva::fuzz
