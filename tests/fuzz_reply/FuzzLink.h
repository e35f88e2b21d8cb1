#pragma once
// The link itself (TLink) and a device on a simulated line (TSimLine), played from a fuzz
// input, on the line's simulated clock.
//
// The device hears every send - or misses it - and answers it, or loses its reply, damages
// it, pads it, puts junk in front of it, or answers with an exception; each reply anywhere
// from at once to ten reply time-outs after its send (the longest answer time the link
// believes in), in order behind the replies before it or overtaking them. The master sends
// reads of one register or of several, writes (06 and 16) and commands, each to a register
// of its own, and now and then presses Iptal while it waits. Whatever the device does:
//
// - an answered read holds its own registers' values (register r holds a value no other one
//   does), never another request's;
// - an answered write or command reached the device;
// - a command goes out once, a read or write at most three times;
// - the replies the device owes never pile up: a request goes out only when the device owes
//   none to another request.
//
// Input: per request [kind][flags], then per send [fate][lateness][junk count][junk...].

#include "FuzzInput.h"
#include "SimLine.h"
#include "link/Link.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace kolva::fuzz {

class TFuzzHost : public Host {
public:
    void ShowMessage(const QString&) override {}
    void ShowError(const QString&) override {}
    bool Confirm(const QString&) override { return false; }
    bool WarningOkCancel(const QString&) override { return false; }
    bool CtrlDown() override { return false; }
    void ProcessEvents() override {}
    void Sleep(int) override {}
    void SetProgressMax(int) override {}
    void SetProgressPos(int) override {}
    int ProgressPos() const override { return 0; }
};

inline void FuzzLinkInput(const std::uint8_t* bytes, std::size_t size) {
    TInput in(bytes, size);
    constexpr int kTimeoutMs = 100;
    constexpr qint64 kMostLateUs = 10 * kTimeoutMs * 1000;

    TFuzzHost host;
    TLog log;
    log.chLog = false;
    test::TSimLine line;
    test::TSimDevice device(line);
    TLink link(log, host);
    link.SetTransport(&line, &line);
    bool cancel = false;
    link.SetCancelCheck([&cancel] { return cancel; });
    TPortSettings settings;
    settings.port = QStringLiteral("SIM");
    settings.baud = 38400;
    settings.timeoutMs = kTimeoutMs;
    Require(link.OpenLine(settings), "the simulated line opens");

    // Per request the device received: the master's request it belongs to (-1: not heard).
    QList<int> writeRequestOf;
    int current = -1;
    test::TSimLine::TOrder order = test::TSimLine::TOrder::InOrder;
    device.plan = [&](int, const QByteArray& request, test::TSimLine::TReply& reply) {
        writeRequestOf.append(current);
        // A request goes out only when the device owes no reply to another request.
        for (const TReplyMatcher::TSend& s : link.Matcher().Remembered()) {
            Require(s.request == request || !link.Matcher().Owed(s, line.NowUs()),
                    "the replies the device owes never pile up");
        }
        const std::uint8_t fate = in.Next();
        const qint64 late = qint64(in.Next()) * kMostLateUs / 255;
        QByteArray junk;
        for (int k = in.Next() % 5; k > 0; --k) {
            const std::uint8_t b = in.Next();
            junk.append(char(b == 1 ? 0 : b)); // never the address: junk starts no frame
        }
        QByteArray frame = reply.bytes;
        switch (fate % 9) {
        case 0: // the reply is lost
            frame.clear();
            break;
        case 1: // damaged
            frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x21);
            break;
        case 2: // a byte too many
            frame += QByteArray(1, char(0xA5));
            break;
        case 3: { // an exception; its code tells the requests apart
            frame = request.left(1);
            frame.append(char(quint8(request.at(1)) | 0x80));
            frame.append(char((current & 0x7F) + 1));
            AppendCrc(frame);
            break;
        }
        case 4: // the device did not hear the request at all
            frame.clear();
            junk.clear();
            writeRequestOf.last() = -1;
            break;
        default:
            break;
        }
        reply.bytes = junk + frame;
        reply.delayUs = late;
        reply.order = order;
    };

    for (int request = 0; !in.Empty() && request < 200; ++request) {
        current = request;
        const std::uint8_t kind = in.Next();
        const std::uint8_t flags = in.Next();
        order = (flags & 1) ? test::TSimLine::TOrder::Overtake : test::TSimLine::TOrder::InOrder;
        cancel = false;
        if (flags & 2) {
            // Iptal, some time into this request.
            const qint64 at = line.NowUs() + qint64(flags >> 2) * kMostLateUs / 63;
            line.At(at, [&cancel, request, &current] {
                if (current == request) cancel = true;
            });
        }
        // Each request reads or writes registers no other request touches.
        const int reg = 1 + (request % 500) * 8;
        const int sendsBefore = int(line.requests.size());
        TExchangeResult result;
        int count = 1;
        bool command = false;
        bool write = false;
        switch (kind % 5) {
        case 0:
        case 1:
            result = link.ReadRegisters(1, reg, 1);
            break;
        case 2:
            count = 1 + kind / 5 % 3;
            result = link.ReadRegisters(1, reg, count);
            break;
        case 3:
            write = true;
            if (kind & 0x80)
                result = link.WriteRegisters(1, reg, 2, fnWriteMultiple,
                                             QByteArray("\x00\x07\x00\x08", 4));
            else
                result = link.WriteRegisters(1, reg, 1, fnWriteSingle, QByteArray("\x00\x07", 2));
            break;
        default:
            command = true;
            result = link.SendCommand(1, reg, QByteArray("\x00\x05", 2));
            break;
        }
        const int sends = int(line.requests.size()) - sendsBefore;
        Require(sends == result.sends, "the link counts what it sent");
        Require(sends <= (command ? 1 : 3), "a command goes out once, a request at most three "
                                            "times");
        if (result.Ok()) {
            if (!write && !command) {
                QByteArray truth;
                for (int r = reg; r < reg + count; ++r) {
                    truth.append(char(test::TSimDevice::Distinct(r) >> 8));
                    truth.append(char(test::TSimDevice::Distinct(r) & 0xFF));
                }
                Require(result.data == truth, "an answer is the request's own reply");
            } else {
                Require(writeRequestOf.mid(sendsBefore).contains(request),
                        "an answered write reached the device");
            }
        }
        if (result.status == TExchangeStatus::Refused)
            Require(result.exceptionCode == quint8((request & 0x7F) + 1),
                    "an exception is the request's own");
    }
}

} // namespace kolva::fuzz
