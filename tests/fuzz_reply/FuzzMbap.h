#pragma once
// Modbus TCP's replies, played from a fuzz input: the stream a server sends is cut into MBAP
// frames (TMbapReader) and each frame goes to the reply matcher with its transaction id, as
// the network connection hands them over (TTcpPort). The master sends reads, each to a unit
// and registers of its own and with a transaction id of its own; the server answers any of
// them - its own reply, a stale one again, one with an id nobody sent, for another unit, with
// a length field that does not fit, a header cut short or a protocol id that is not 0, or an
// exception - cut into arbitrary chunks, with junk between, while time passes and sends
// outlive their lifetime. Whatever comes:
//
// - a frame read off the stream is its header (protocol id 0, the length it names) and PDU,
//   turned into an RTU frame with a good CRC;
// - the bytes taken are the bytes given: every byte ends in a frame, is skipped or is held;
// - an answer taken for a request holds that request's own registers, never another's, and
//   comes once; an exception taken for it names its function.
//
// Register data and junk never hold a zero byte and no request uses transaction id 0, so
// that bytes the server did not mean as a header cannot make one that passes for a reply (a
// stream without a CRC has no other defence, and that is not the program's to give).
//
// Input: [id hi][id lo], then steps [op]...: op % 4 = 0 a request [unit][count]; 1 a reply
// [which][flags][extra][chunk size]; 2 junk [n][bytes]; 3 time passes and the master
// looks for one request's reply [which][time][quiet]. `which`: one of the last eight requests
// (high bit clear) or any.

#include "FuzzInput.h"
#include "link/Mbap.h"
#include "link/Modbus.h"
#include "link/ReplyMatcher.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace kolva::fuzz {

// The value register `reg` holds: no zero byte, and no two registers of the first few
// thousand alike.
inline quint16 MbapRegisterValue(int reg) {
    return quint16(0x8080 | ((reg & 0x7F) << 8) | ((reg >> 7) & 0x7F)) | 0x0101;
}

// A request by the input's byte: one of the last eight (high bit clear) or any.
inline qsizetype Pick(std::uint8_t which, qsizetype requests) {
    if (which & 0x80) return (which & 0x7F) % requests;
    return requests - 1 - which % qMin<qsizetype>(8, requests);
}

// Returns the answers taken.
inline int FuzzMbapInput(const std::uint8_t* bytes, std::size_t size) {
    TInput in(bytes, size);
    constexpr qint64 kLifetimeUs = 1'000'000;
    TReplyMatcher matcher;
    matcher.SetLifetime(kLifetimeUs);
    TMbapReader reader;
    qint64 now = 0;
    quint16 nextId = quint16(in.Next() << 8 | in.Next());
    qsizetype given = 0, taken = 0;
    int answers = 0;

    struct TRequest {
        QByteArray rtu;
        quint16 id = 0;
        quint8 unit = 1;
        int reg = 1;
        int count = 1;
        quint64 exchange = 0;
        bool settled = false; // answered or refused: taken once
    };
    QList<TRequest> sent;

    const auto registers = [](const TRequest& r) {
        QByteArray data;
        for (int i = 0; i < r.count; ++i) {
            const quint16 v = MbapRegisterValue(r.reg + i);
            data.append(char(v >> 8));
            data.append(char(v & 0xFF));
        }
        return data;
    };
    // The stream's bytes go in, and every whole frame to the matcher.
    const auto receive = [&](const QByteArray& chunk) {
        given += chunk.size();
        reader.Append(chunk);
        TMbapFrame frame;
        while (reader.Next(&frame)) {
            const QByteArray& w = frame.wire;
            Require(w.size() >= kMbapHeaderLength + 1, "a frame has a header and a function");
            Require(w.at(2) == 0 && w.at(3) == 0, "a frame's protocol id is 0");
            const int length = (quint8(w.at(4)) << 8) | quint8(w.at(5));
            Require(w.size() == 6 + length, "a frame is as long as its header says");
            Require(frame.transaction == ((quint8(w.at(0)) << 8) | quint8(w.at(1))),
                    "a frame's transaction id is its header's");
            Require(frame.rtu.size() == length + 2 && frame.rtu.left(length) == w.mid(6) &&
                        CrcOk(frame.rtu),
                    "a frame becomes its unit id and PDU with a good CRC");
            taken += w.size();
            matcher.ReceivedFrame(frame.rtu, frame.transaction);
        }
        Require(taken + reader.Skipped() + reader.Held() == given,
                "every byte is in a frame, skipped or held");
    };

    for (int step = 0; !in.Empty() && step < 600; ++step) {
        const std::uint8_t op = in.Next();
        switch (op % 4) {
        case 0: { // a request
            if (sent.size() >= 200) break;
            TRequest r;
            r.unit = quint8(1 + in.Next() % 3);
            r.count = 1 + in.Next() % 4;
            r.reg = 1 + int(sent.size()) * 8;
            if (nextId == 0) ++nextId;
            r.id = nextId++;
            r.rtu = BuildReadRequest(r.unit, r.reg, r.count, fnReadHolding);
            r.exchange = quint64(sent.size() + 1);
            matcher.Sent({r.rtu, ExpectedReplyLength(r.rtu), now, r.exchange, 0, r.id});
            sent.append(r);
            break;
        }
        case 1: { // the server's bytes for one request, as it shapes them
            if (sent.isEmpty()) break;
            const TRequest& r = sent.at(Pick(in.Next(), sent.size()));
            const std::uint8_t flags = in.Next();
            const std::uint8_t extra = in.Next();
            QByteArray pdu;
            if (flags & 0x20) {
                pdu.append(char(0x83));
                pdu.append(char(1 + extra % 4));
            } else {
                pdu.append(char(fnReadHolding));
                pdu.append(char(2 * r.count));
                pdu.append(registers(r));
            }
            quint16 id = r.id;
            if (flags & 0x01) { // an id nobody sent, nor will
                id = quint16(nextId + 1000 + extra);
                if (id == 0) id = quint16(nextId + 999);
            }
            const quint8 unit = (flags & 0x02) ? quint8(r.unit % 3 + 1) : r.unit; // another unit
            int length = 1 + int(pdu.size());
            if (flags & 0x04) length += int(extra % 7) - 3; // a length that does not fit
            if (length <= 0) length = 1;
            QByteArray wire;
            wire.append(char(id >> 8));
            wire.append(char(id & 0xFF));
            wire.append(char(0));
            wire.append(char((flags & 0x08) ? 1 : 0)); // a protocol id that is not 0
            wire.append(char(length >> 8));
            wire.append(char(length & 0xFF));
            wire.append(char(unit));
            wire.append(pdu);
            // A header cut short (after at most its protocol id's first byte, so that what
            // follows cannot complete it into a header nobody meant).
            if (flags & 0x10) wire.truncate(extra % 4);
            // In chunks of the size the input gives (0: whole).
            const int n = in.Next() % 16;
            for (qsizetype at = 0; at < wire.size();) {
                const qsizetype part = n == 0 ? wire.size() : qMin<qsizetype>(n, wire.size() - at);
                receive(wire.mid(at, part));
                at += part;
            }
            break;
        }
        case 2: { // junk
            QByteArray junk;
            for (int n = in.Next() % 16; n > 0; --n) {
                const std::uint8_t b = in.Next();
                junk.append(char(b == 0 ? 0xFF : b));
            }
            receive(junk);
            break;
        }
        default: { // time passes; the master looks for one request's reply
            if (sent.isEmpty()) break;
            TRequest& r = sent[Pick(in.Next(), sent.size())];
            now += qint64(in.Next()) * 10'000;
            const bool quiet = in.Next() & 1;
            const TReplyMatcher::TMatch match = matcher.Match(r.exchange, now, quiet);
            if (match.kind == TReplyMatcher::TKind::Answer) {
                Require(!r.settled, "a request is answered once");
                Require(match.frame.size() == 5 + 2 * r.count &&
                            quint8(match.frame.at(0)) == r.unit &&
                            match.frame.mid(3, 2 * r.count) == registers(r),
                        "an answer holds the request's own registers");
                r.settled = true;
                ++answers;
            } else if (match.kind == TReplyMatcher::TKind::Exception) {
                Require(!r.settled, "a request is answered once");
                Require(quint8(match.frame.at(1)) == 0x83 && quint8(match.frame.at(0)) == r.unit,
                        "an exception names the request's unit and function");
                r.settled = true;
            }
            break;
        }
        }
    }
    return answers;
}

} // namespace kolva::fuzz
