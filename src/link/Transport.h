#pragma once
// The seam under the Modbus exchange: a line that carries bytes to and from devices, and the
// time on it.
//
// TTransport is the line itself: opened with a TPortSettings, it sends bytes and reports the
// bytes that arrive and its own loss (an adapter pulled, a connection dropped). What the line
// requires between frames is its own rule (FrameGapUs): a serial line needs 3.5 characters of
// silence before a receiver sees a new frame, a byte stream such as RTU over TCP needs none.
// The serial port (TComPort) is the first implementation, RTU over TCP and Modbus TCP
// (TTcpPort) the network's; the tests have a simulated line. Which reply answers which request
// (TReplyMatcher) and the exchange's rules (TLink) sit on top and do not change with the line.
//
// A line may put more than the request on the wire and tell its replies apart by itself:
// Modbus TCP sends each request behind a header with a transaction id, and every reply names
// the id of the request it answers. Such a line says what went on the wire (SendFrame) and
// reports each reply as a whole frame with the id of its request (FrameArrived): the matcher
// then takes a reply only for the send with that id, never by its shape.
//
// TLineClock is the time the exchange waits in: the real one runs the event loop (received
// bytes, timers, the user's Iptal), a simulated line's runs its own clock, so the same
// exchange is tested on a device that answers late by seconds in no time at all.

#include "config/PortSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace kolva {

class TTransport {
public:
    virtual ~TTransport() = default;

    // Opens the line (nothing when it is open). Raises EComError when it cannot be opened;
    // OpenFailure() then says why, in the user's words.
    virtual void Open(const TPortSettings& line) = 0;
    // Closes it (nothing when closed). No event is reported after it.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Queues the bytes for sending and returns; dropped when the line is closed.
    virtual void Send(const QByteArray& bytes) = 0;
    // One request: an RTU frame with its CRC. What went on the wire, and the tag its reply
    // will carry (-1: replies carry none, they come as a stream of bytes). By default the
    // frame as it is.
    struct TSent {
        QByteArray wire;
        qint64 tag = -1;
    };
    virtual TSent SendFrame(const QByteArray& frame) {
        Send(frame);
        return {frame, -1};
    }
    // Replies come as whole frames with their tag (FrameArrived); BytesArrived then reports
    // the bytes on the wire only for the log and the time of the last byte.
    virtual bool TaggedReplies() const { return false; }
    // A send's reply can come after the line was closed and opened again (a device on a bus
    // answers whoever listens; a Modbus TCP server answers only on the connection the request
    // came on).
    virtual bool RepliesOutliveConnection() const { return true; }
    // Reports, now, the bytes that have already arrived (nothing is waited for).
    virtual void PollInput() {}

    // True after the line closed by itself (the device went away), until the next Open.
    virtual bool Vanished() const = 0;
    // The line's name for the log ("COM1", "/dev/ttyUSB0").
    virtual QString Name() const = 0;
    // Why the last Open failed (Turkish, for the log), or empty.
    virtual QString OpenFailure() const { return {}; }
    // Why the line closed by itself (Turkish, for the log).
    virtual QString LostReason() const {
        return QStringLiteral("port kendiliğinden kapandı (cihaz çıkarıldı ya da kapandı)");
    }
    // Settings the last Open could not apply as asked, one text each (Turkish).
    virtual QStringList SettingWarnings() const { return {}; }

    // Silence a receiver needs before a new frame, microseconds: the time the exchange keeps
    // the line quiet before each request, and after which a frame that stopped arriving is
    // over. 0 on a line that delimits nothing by time.
    virtual qint64 FrameGapUs() const = 0;

    // Events, on the thread that owns the line.
    std::function<void(const QByteArray& bytes)> BytesArrived;
    // A whole reply frame in RTU form (address, PDU, CRC) with the tag of the send it names
    // (TaggedReplies lines only).
    std::function<void(const QByteArray& frame, qint64 tag)> FrameArrived;
    // The line closed by itself; it is closed when this runs.
    std::function<void()> Lost;
    // Asked while Open waits (a connection over the network), after every event: true ends
    // the wait - Open then raises EComError and OpenCancelled() holds.
    std::function<bool()> CancelOpen;
    // The last Open ended because CancelOpen held (Iptal), not because the line failed.
    virtual bool OpenCancelled() const { return false; }
};

class TLineClock {
public:
    virtual ~TLineClock() = default;
    // A monotonic time, microseconds.
    virtual qint64 NowUs() = 0;
    // Lets events run (bytes arriving, the user's input) until `done` holds or the time
    // `until` gives has come; both are asked again after every event.
    virtual void Wait(const std::function<qint64()>& until, const std::function<bool()>& done) = 0;
    // Passes `us` exactly, without running events (the last part of a silence, which an
    // event loop's timer, counting whole milliseconds, would overshoot).
    virtual void Pause(qint64 us) = 0;
};

// The real clock: the steady clock, and an event loop that blocks until bytes, a timer or a
// user-interface event wake it - no spinning. A wait nested in another (an event handler that
// runs an exchange meanwhile) gets its own loop.
class TEventClock : public TLineClock {
public:
    TEventClock();
    ~TEventClock() override;
    qint64 NowUs() override;
    void Wait(const std::function<qint64()>& until, const std::function<bool()>& done) override;
    void Pause(qint64 us) override;

private:
    struct TLoop;
    TLoop* loop_; // kept between waits
    bool waiting_ = false;
};

} // namespace kolva
