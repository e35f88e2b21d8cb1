#pragma once
// A simulated line with a device on it, on a simulated clock, for the link's tests, the
// operations' tests and the reply fuzz target: TLink runs over it exactly as over a serial
// port (TTransport) and waits in its time (TLineClock), which jumps from event to event - a
// device that answers ten time-outs late costs no time at all, and no clock decides a result.
//
// The device (TSimDevice) holds registers, carries out writes and answers with the correct
// frames; a `plan` decides, per request, what becomes of the reply: lost, damaged, padded,
// an exception, and when it goes out - after the device's turnaround, as a busy device that
// serves one request at a time (each reply `delay` after the previous one, kolva-sim's
// --late), in order behind earlier replies, or overtaking them (a gateway with two paths).

#include "ModbusReplies.h"
#include "link/Modbus.h"
#include "link/Transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <map>

namespace kolva::test {

class TSimLine : public TTransport, public TLineClock {
public:
    // When a reply goes out.
    enum class TOrder {
        Busy,     // the device serves one request at a time: `delay` after the previous reply
                  // went out, or after the request when it was idle
        InOrder,  // `delay` after its request, but never before the replies ahead of it
        Overtake, // `delay` after its request, whatever is ahead of it
    };
    struct TReply {
        QByteArray bytes; // empty: no reply
        qint64 delayUs = 0;
        TOrder order = TOrder::InOrder;
    };
    // The device's reply to the index-th request (0-based) it receives.
    std::function<TReply(int index, const QByteArray& request)> device;

    qint64 gapUs = 1750; // the silence the line needs between frames

    // What went out, and when.
    QList<QByteArray> requests;
    QList<qint64> requestUs;

    // Runs `action` once the clock reaches `us` (within a wait, as an event would).
    void At(qint64 us, std::function<void()> action) { actions_.emplace(us, std::move(action)); }
    // The device goes away: the line closes by itself.
    void Vanish() {
        open_ = false;
        vanished_ = true;
        pending_.clear();
        if (Lost) Lost();
    }
    // Replies still to go out.
    int Pending() const { return int(pending_.size()); }

    // --- TTransport ---
    void Open(const TPortSettings& line) override {
        name_ = line.port;
        open_ = true;
        vanished_ = false;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    void Send(const QByteArray& bytes) override {
        if (!open_) return;
        const int index = int(requests.size());
        requests.append(bytes);
        requestUs.append(now_);
        if (!device) return;
        const TReply reply = device(index, bytes);
        qint64 due = now_ + reply.delayUs;
        switch (reply.order) {
        case TOrder::Busy:
            due = std::max(now_, busyUntil_) + reply.delayUs;
            busyUntil_ = due;
            break;
        case TOrder::InOrder:
            due = std::max(due, lastInOrderUs_);
            break;
        case TOrder::Overtake:
            break;
        }
        if (reply.order != TOrder::Overtake) lastInOrderUs_ = std::max(lastInOrderUs_, due);
        if (reply.bytes.isEmpty()) return;
        // Stable by time: replies due at the same moment go out in the order they were made.
        auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                                   [](qint64 t, const TPending& p) { return t < p.due; });
        pending_.insert(at, {due, reply.bytes});
    }
    void PollInput() override { Deliver(); }
    bool Vanished() const override { return vanished_; }
    QString Name() const override { return name_; }
    qint64 FrameGapUs() const override { return gapUs; }

    // --- TLineClock ---
    qint64 NowUs() override { return now_; }
    void Wait(const std::function<qint64()>& until, const std::function<bool()>& done) override {
        for (;;) {
            Deliver();
            if (done()) return;
            const qint64 end = until();
            if (end <= now_) return;
            now_ = std::min(end, NextEvent());
        }
    }
    void Pause(qint64 us) override { now_ += std::max<qint64>(us, 0); }
    // Lets `us` pass, with the events it holds.
    void Advance(qint64 us) {
        const qint64 end = now_ + us;
        Wait([end] { return end; }, [] { return false; });
        Deliver();
    }

private:
    struct TPending {
        qint64 due;
        QByteArray bytes;
    };
    qint64 NextEvent() const {
        qint64 next = std::numeric_limits<qint64>::max();
        if (!pending_.empty()) next = pending_.front().due;
        if (!actions_.empty()) next = std::min(next, actions_.begin()->first);
        return std::max(next, now_ + 1);
    }
    void Deliver() {
        while (!actions_.empty() && actions_.begin()->first <= now_) {
            const auto action = actions_.begin()->second;
            actions_.erase(actions_.begin());
            action();
        }
        while (!pending_.empty() && pending_.front().due <= now_) {
            const QByteArray bytes = pending_.front().bytes;
            pending_.pop_front();
            // A reply that comes while the line is closed is lost.
            if (open_ && BytesArrived) BytesArrived(bytes);
        }
    }

    qint64 now_ = 1'000'000'000; // any start; the link only compares times
    bool open_ = false;
    bool vanished_ = false;
    QString name_ = QStringLiteral("SIM");
    std::deque<TPending> pending_;
    std::multimap<qint64, std::function<void()>> actions_;
    qint64 busyUntil_ = 0;
    qint64 lastInOrderUs_ = 0;
};

// A device on a TSimLine: registers that hold `value(r)` until written, writes carried out
// (06 and 16), and the correct reply to each request - then `plan` decides what becomes of it.
class TSimDevice {
public:
    // What becomes of the reply to the index-th request: returns the reply to send (the
    // correct one in `reply.bytes` to start with; change or clear it) and when.
    using TPlan =
        std::function<void(int index, const QByteArray& request, TSimLine::TReply& reply)>;

    explicit TSimDevice(TSimLine& line, std::function<quint16(int)> initial = Distinct)
        : initial_(std::move(initial)) {
        line.device = [this](int index, const QByteArray& request) {
            return Answer(index, request);
        };
    }

    TPlan plan;
    bool keepWrites = true; // false: writes are answered but not kept
    int writes = 0;         // write requests carried out (or answered)
    QList<QByteArray> seen; // every request, in order

    quint16 Value(int reg) const { return regs_.contains(reg) ? regs_.value(reg) : initial_(reg); }
    void Set(int reg, quint16 value) { regs_.insert(reg, value); }

    // Register r holds a value no other register holds.
    static quint16 Distinct(int reg) { return quint16((reg * 7919 + 13) & 0xFFFF); }

private:
    TSimLine::TReply Answer(int index, const QByteArray& request) {
        seen.append(request);
        TSimLine::TReply reply;
        if (request.size() < 8 || !CrcOk(request)) return reply;
        const quint8 function = quint8(request.at(1));
        const int first = ((quint8(request.at(2)) << 8) | quint8(request.at(3))) + 1;
        if (function == fnWriteSingle || function == fnWriteMultiple) {
            ++writes;
            if (keepWrites) {
                if (function == fnWriteSingle) {
                    Set(first, quint16((quint8(request.at(4)) << 8) | quint8(request.at(5))));
                } else {
                    const int count = (quint8(request.at(4)) << 8) | quint8(request.at(5));
                    for (int k = 0; k < count && 8 + 2 * k < request.size(); ++k)
                        Set(first + k, quint16((quint8(request.at(7 + 2 * k)) << 8) |
                                               quint8(request.at(8 + 2 * k))));
                }
            }
        }
        reply.bytes = CorrectReply(request, [this](int r) { return Value(r); });
        if (plan) plan(index, request, reply);
        return reply;
    }

    std::function<quint16(int)> initial_;
    QHash<int, quint16> regs_;
};

} // namespace kolva::test
