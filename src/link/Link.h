#pragma once
// TLink: the Modbus RTU master over the serial port CP1, and the connection management
// around it. Everything runs on the thread that owns the object (the main thread).
//
// One request is outstanding at a time. A request is sent up to three times; a reply is
// accepted only when its length, address, function, byte count (reads) or echo (writes) and
// CRC are right, and when it cannot be the late reply to an earlier request (TReplyMatcher).
// An exception reply ends the request at once; a broken reply is repeated as soon as the
// line is quiet. Every request follows at least 3.5 characters of silence on the line. While
// a reply is awaited a local event loop runs, woken by received bytes or by a timer, so the
// user interface stays live and no CPU is spent waiting. The timing rules are set out in
// docs/DESIGN.md ("Link timing").

#include "config/Host.h"
#include "link/ComPort.h"
#include "link/Log.h"
#include "link/Modbus.h"
#include "link/ReplyMatcher.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class QEventLoop;
class QTimer;

namespace kolva {

// The line settings a port is opened with (Baglan reads them from the configuration).
struct TPortSettings {
    QString port = QStringLiteral("COM1");
    qint32 baud = 9600;
    quint8 dataBits = 8;
    TStopBit stopBits = sbONE;
    TParity parity = ptNONE;
};

// What answered a probe (TLink::Probe).
struct TProbeResult {
    enum class TKind {
        None,      // nothing, or nothing that could be this request's reply
        Data,      // a valid reply with the registers
        Exception, // a valid exception reply
        Damaged,   // the reply's header came, but the frame is broken (CRC, length)
    };
    TKind kind = TKind::None;
    quint8 exceptionCode = 0;
    QByteArray frame; // the reply (Data, Exception, Damaged)
};

class TLink : public QObject {
    Q_OBJECT
public:
    TLink(TLog& log, Host& host, QObject* parent = nullptr);
    ~TLink() override; // closes CP1 (CP1PortClose runs)

    // The serial port: "COM1", 38400 baud, 8N1, rmRAW, terminator "#13#10", handlers bound.
    TComPort* CP1;

    QByteArray ReceiveBuffer; // bytes received since the last send
    quint32 SendTick = 0;     // TickCount() just before the last send
    qint32 TimeoutMs = 1000;  // reply time-out; reloaded by every Baglan(true)
    QByteArray RegisterData;  // data of the last read / the value of the next write
    bool Connected = false;   // CP1 is open

    // One send-and-wait exchange. `reply` is every byte received before the wait ended. The
    // wait ends at the time-out, as soon as a complete, valid reply (or exception reply) to
    // `frame` whose normal reply has `expected` bytes has come, or once the line is quiet
    // after a broken reply. On a closed port nothing is sent and nothing waited for.
    void Gonder(const QByteArray& frame, int expected, QByteArray& reply);

    // Function 03 (or the read function given): on success RegisterData becomes the 2*count
    // data bytes and the result is true; otherwise RegisterData is left as it was. A register
    // outside 1..65536 or a count outside 1..125 cannot be framed: false, nothing sent, a
    // "Hata" line logged.
    bool ReadRegisters(quint8 address, int firstRegister, int count, quint8 function);
    // Function 16 (first 2*count bytes of RegisterData) or 06 (its first 2 bytes; count
    // ignored). Any other function: false at once, nothing sent, nothing logged. Too few
    // bytes in RegisterData, a register outside 1..65536 or (16) a count outside 1..123:
    // false, nothing sent, a "Hata" line logged. The reply must echo the request.
    bool WriteRegisters(quint8 address, int firstRegister, int count, quint8 function);

    // One function-03 read of `count` registers from `firstRegister`, sent once - no repeat -
    // and awaited for `timeoutMs`, for finding devices: which frame answered it, if any.
    // The send is remembered and matched like every other (docs/DESIGN.md, "Link timing"),
    // so a late reply is never taken for a later probe. On a closed port, or for a register
    // or count that cannot be framed, nothing is sent.
    TProbeResult Probe(quint8 address, int firstRegister, int count, qint32 timeoutMs);

    // CP1's receive event: appends to ReceiveBuffer.
    void CP1ReceiveCallBack(const QByteArray& data);

    // true: load the "RTU" keys of the configuration into CP1 and TimeoutMs, then open CP1
    // (an open failure is reported to the user, not raised; a key that is not a whole number
    // raises EConvertError before the port is touched; a baud rate that is not positive is
    // refused with its own message). false: close CP1.
    void Baglan(bool open);
    // Opens CP1 with `line` instead of the configured line settings (the reply time-out stays
    // as it is), reporting a failure as Baglan does; an open port is closed first. True when
    // the port is open.
    bool OpenLine(const TPortSettings& line);

    // True when the port closed by itself because the device went away (USB adapter pulled,
    // the far end of a pty gone) since it was opened: every exchange then fails at once, and
    // the operations stop.
    bool LinkLost() const;

    void CP1PortOpen(TComPort* sender);
    void CP1PortClose(TComPort* sender);
    void CP1Error(TComPort* sender);

    // Exception code of the last request that ended with an exception reply, else 0.
    quint8 LastException() const { return lastException_; }

    // The millisecond tick used for SendTick (wraps like a 32-bit tick counter).
    static quint32 TickCount();

    static QString OpenFailedMessage();
    static QString InvalidBaudMessage(qint32 baud);

    // Silence required on the line before a request: 3.5 characters of 11 bits at CP1's
    // speed, a fixed 1.75 ms above 19200 baud. Microseconds.
    qint64 SilenceUs() const;
    // How long a send's reply is still expected: three time-outs and a margin for scheduling
    // and adapters that hold bytes back. Milliseconds.
    static constexpr qint64 LateMarginMs = 250;
    static qint64 ReplyLifetimeMs(qint32 timeoutMs);

    const TReplyMatcher& Matcher() const { return matcher_; }

Q_SIGNALS:
    void ConnectedChanged(bool connected);

private:
    using TMatch = TReplyMatcher::TMatch;
    enum class Outcome { Ok, Exception, Failed };
    // Up to three sends of `frame`; `reply` is the frame that answered.
    Outcome Exchange(const QByteArray& frame, int expected, QByteArray& reply);
    // One send of an exchange: silence, the request, the wait for its reply (for
    // `timeoutMs`, TimeoutMs when negative).
    TMatch Send(const QByteArray& frame, int expected, quint64 exchange, qint32 timeoutMs = -1);
    // Opens CP1 with the line settings it holds; reports a failure.
    void OpenPort();
    // Before a new request: waits while the late reply to an earlier one could still come
    // and pass for its reply.
    void WaitForEarlierReplies(const QByteArray& frame, quint64 exchange);
    // Matches what has come; frames of earlier exchanges are logged and dropped.
    TMatch Collect(quint64 exchange);
    // Runs events until `done` holds, the time `until` gives has come, or the port closes.
    void WaitEvents(const std::function<bool()>& done, const std::function<qint64()>& until);
    // A RECEIVE line for bytes that came outside a wait.
    void FlushReceiveLog();
    void LogError(const QString& message);
    // After a failed open: the system's reason, and what to do, at level 2.
    void LogOpenFailure();
    // After an open: the line settings the port could not apply, at level 1.
    void LogSettingWarnings();

    TLog& log_;
    Host& host_;
    quint8 lastException_ = 0;
    QEventLoop* waitLoop_;
    QTimer* waitTimer_;
    bool waiting_ = false;
    TReplyMatcher matcher_;
    quint64 exchangeSerial_ = 0;
    qint64 lastRxUs_ = 0;    // when the last byte came
    qsizetype loggedRx_ = 0; // bytes of ReceiveBuffer already in a RECEIVE line
};

} // namespace kolva
