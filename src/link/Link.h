#pragma once
// TLink: the Modbus RTU master, and the connection management around it. Everything runs on
// the thread that owns the object (the main thread).
//
// The callers see typed calls - read registers, write registers, send a command, probe an
// address - each returning what became of the request (TExchangeResult); the line, the
// bytes, the timing and the reply matching are the link's own. Under the exchange lies a
// TTransport - the serial port, or the network connection the line's kind asks for (RTU over
// TCP, Modbus TCP), unless another is set - and its TLineClock.
//
// One request is outstanding at a time. A reply is accepted only when its length, address,
// function, byte count (reads) or echo (writes) and CRC are right and it provably belongs to
// the request (TReplyMatcher): a reply that may be another request's is never taken. A read
// or write is sent up to three times, but never again while its reply may still come: past
// the time-out the link listens on for a device that has been heard, instead of stacking a
// repeat on the reply it owes. A command is sent once. Before a request, the replies the
// device still owes to earlier ones are waited for, so its backlog never grows. A device that
// answers after the time-out teaches the link its answer time while the line stays the same
// (TAnswerTime). Every request follows the line's silence (3.5 characters on a serial line). While
// a reply is awaited the clock's wait runs events, so the user interface stays live, Iptal ends the
// wait, and no CPU is spent waiting. The rules are set out in docs/DESIGN.md ("Link timing").

#include "config/Host.h"
#include "config/PortSettings.h"
#include "link/AnswerTime.h"
#include "link/Log.h"
#include "link/Modbus.h"
#include "link/ReplyMatcher.h"
#include "link/Transport.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

namespace kolva {

class TComPort;
class TTcpPort;

// What became of one request.
enum class TExchangeStatus {
    Answered,  // a valid reply: the registers read, or the write's echo
    Refused,   // a valid exception reply (exceptionCode)
    NoAnswer,  // no valid reply within the sends allowed
    Cancelled, // Iptal ended a wait
    LineLost,  // the line went away (before or during the request)
    NotSent,   // the line is not open, or the request cannot be framed (logged)
};

struct TExchangeResult {
    TExchangeStatus status = TExchangeStatus::NotSent;
    QByteArray data;          // a read answered: its 2 × count data bytes
    quint8 exceptionCode = 0; // Refused
    int sends = 0;            // how many times the request went out
    bool heard = false;       // bytes came back after a send, whatever they were

    bool Ok() const { return status == TExchangeStatus::Answered; }
    // Sent, but nothing proves what the device did with it: it may have acted on it.
    bool MayHaveReached() const {
        return sends > 0 &&
               (status == TExchangeStatus::NoAnswer || status == TExchangeStatus::Cancelled ||
                status == TExchangeStatus::LineLost);
    }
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
    ~TLink() override; // closes the line

    // --- The connection ---

    // true: load the line settings and the reply time-out from the configuration
    // (TPortSettings::FromConfiguration: a key that is not a whole number, a speed or a
    // time-out out of range raises EConvertError before the line is touched; a value it
    // cannot use as written is a level-1 "AYAR" line and a SettingNote), then open the line
    // unless it is open. An open failure is reported to the user, not raised: the box holds
    // OpenFailedMessage (or, over the network, "Bağlantı kurulamadı: ...") and below it the
    // reason and what to do; a speed outside kMinBaud..kMaxBaud is refused with its own
    // message. false: close the line.
    void Baglan(bool open);
    // Opens the line with `line` instead of the configured settings, reporting a failure as
    // Baglan does; an open line is closed first. True when the line is open.
    bool OpenLine(const TPortSettings& line);
    // The line is open ("CONNECT" logged, not yet "DISCONNECT").
    bool Connected() const { return connected_; }
    // True when the line closed by itself because the device went away (USB adapter pulled,
    // the far end of a pty gone) since it was opened: every exchange then fails at once, and
    // the operations stop.
    bool LinkLost() const;
    // Why the line's last open failed, in the user's words (what is wrong, what to do), or
    // empty.
    QString OpenFailure() const;
    // The line settings last loaded (Baglan) or opened (OpenLine).
    const TPortSettings& Line() const { return line_; }
    // The configured reply time-out, milliseconds.
    qint32 TimeoutMs() const { return line_.timeoutMs; }

    // --- Requests ---

    // Function 03: `count` registers from `firstRegister`; the result's data holds their
    // 2 × count bytes. A register outside 1..65536 or a count outside 1..125 cannot be
    // framed: NotSent, a "Hata" line logged.
    TExchangeResult ReadRegisters(quint8 address, int firstRegister, int count);
    // Function 16 (`count` registers, the first 2 × count bytes of `data`) or 06 (the first 2
    // bytes of `data`; count ignored). The reply must echo the request. Any other function:
    // NotSent at once, nothing logged. Too few bytes, a register outside 1..65536 or (16) a
    // count outside 1..123: NotSent, a "Hata" line logged. Sent again only once its echo can
    // no longer come.
    TExchangeResult WriteRegisters(quint8 address, int firstRegister, int count, quint8 function,
                                   const QByteArray& data);
    // A command: function 06 writing `value` (2 bytes) to `reg`, sent once and never again;
    // NoAnswer when no echo came within the reply wait (it may still have reached the
    // device: MayHaveReached).
    TExchangeResult SendCommand(quint8 address, int reg, const QByteArray& value);
    // One function-03 read of `count` registers from `firstRegister`, sent once and awaited
    // for `timeoutMs`, for finding devices: which frame answered it, if any. It is matched
    // like every other request, so a late reply is never taken for a later probe. On a
    // closed line, or for a register or count that cannot be framed, nothing is sent.
    TProbeResult Probe(quint8 address, int firstRegister, int count, qint32 timeoutMs);

    // Iptal: asked while the link waits; when it holds, the wait ends and the request
    // returns Cancelled (a request not yet sent is not sent). The replies still owed are
    // waited for before the next request to that device goes out.
    void SetCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    // Told when the link begins (true) and ends (false) waiting for a connection over the
    // network: the wait runs the event loop, and the same cancel check ends it.
    void SetConnectWatch(std::function<void(bool waiting)> watch) {
        connectWatch_ = std::move(watch);
    }
    // The last open ended by Iptal while the connection was awaited (nothing else said:
    // no message, no "Bağlantı kurulamadı").
    bool OpenCancelled() const { return openCancelled_; }

    // Work for the time the next request's reply is awaited (the presentation of the last
    // reply: log lines, grid rows): run once, right after that request has gone out and
    // before its reply is looked for, so the device works while the program does. The time
    // it takes does not count against the device's reply time, and a reply that came
    // meanwhile teaches no answer time (when it came is not known). Dropped, not run, when
    // the next request is not sent (the caller then does the work itself).
    void WhileAwaiting(std::function<void()> work) { whileAwaiting_ = std::move(work); }

    // --- The line underneath ---

    // Runs the exchange over `transport` and `clock` (not owned; both outlive the link or
    // are set back) instead of the line's own (the serial port or the network connection its
    // kind asks for) and the event loop; nullptr sets the line's own back. The line should be
    // closed.
    void SetTransport(TTransport* transport, TLineClock* clock);
    // The transport the exchange runs over now.
    const TTransport& Transport() const { return *transport_; }

    // --- Timing (docs/DESIGN.md, "Link timing") ---

    // How long a send waits before it counts as unanswered: the time-out, or the answer time
    // learned from a device that answered later. Milliseconds.
    qint64 ReplyWaitMs() const;
    // How long after its send a device that has been heard may still answer: the longest
    // answer time believed in (TAnswerTime::MostUs: 10 time-outs, at most 15 s) and a margin
    // for scheduling and adapters that hold bytes back. 0 for a time-out that is not positive.
    static constexpr qint64 LateMarginMs = 250;
    static qint64 ReplyLifetimeMs(qint32 timeoutMs);
    const TAnswerTime& AnswerTime() const { return answerTime_; }
    const TReplyMatcher& Matcher() const { return matcher_; }

    static QString OpenFailedMessage();
    static QString InvalidBaudMessage(qint32 baud);
    // The text of a command whose echo did not come.
    static QString CommandUnansweredMessage();

Q_SIGNALS:
    void ConnectedChanged(bool connected);
    // A line setting that is not used as written (a configuration value the program cannot
    // use, a setting the port refused), with what is used instead; also a level-1 log line.
    void SettingNote(const QString& text);

private:
    using TMatch = TReplyMatcher::TMatch;
    enum class TRepeat { UpToThree, Once };
    enum class TStop { None, Cancelled, Closed };
    struct TOutcome {
        TExchangeResult result;
        TMatch last; // the last match of the request's own sends
    };
    struct TSendResult {
        TMatch match;
        bool sent = false;
        bool owedByOthers = false;   // not sent: the device owes other requests' replies
        bool arrivalUnknown = false; // the reply came while WhileAwaiting's work ran
        TStop stop = TStop::None;
    };

    // One request: its sends under `rule`, each awaited for `waitUs` (the learned wait when
    // negative).
    TOutcome Exchange(const QByteArray& frame, int expected, TRepeat rule, qint64 waitUs = -1);
    // Before a send: waits while the device owes a reply to another request.
    TStop WaitForOwedReplies(const QByteArray& frame, quint64 exchange);
    // One send: the silence, the request, and the wait for its reply - for `waitUs`, and
    // then, when `listenOn`, for as long as the reply is owed.
    TSendResult Send(const QByteArray& frame, int expected, quint64 exchange, qint64 waitUs,
                     bool listenOn);
    // Matches what has come; frames of other requests are logged and dropped.
    TMatch Collect(quint64 exchange, bool quiet);
    // Whether a wait must end: Iptal, or the line closed.
    TStop Stopped() const;
    // When bytes held as the start of a frame are judged as they are.
    qint64 HoldUs() const;
    bool HeldBytesOver() const;
    // A reply came `us` after its only send.
    void LearnAnswerTime(qint64 us);

    void Received(const QByteArray& bytes);
    // A RECEIVE line for bytes that came outside a wait.
    void FlushReceiveLog();
    void OpenTransport();
    void CloseTransport();
    // Makes `transport` the one the exchange runs over, its events the link's.
    void Bind(TTransport* transport);
    // The line's own transport for its kind.
    TTransport* OwnTransport() const;
    void Closed(bool lost);
    // A level-1 line under `tag`, and SettingNote.
    void Note(const QString& tag, const QString& text);
    void LogError(const QString& message);
    TExchangeResult Refuse(const QString& message);

    TLog& log_;
    Host& host_;
    std::unique_ptr<TComPort> port_;
    std::unique_ptr<TTcpPort> rtuOverTcp_;
    std::unique_ptr<TTcpPort> modbusTcp_;
    std::unique_ptr<TEventClock> eventClock_;
    TTransport* transport_;
    bool transportSet_ = false; // SetTransport gave one
    TLineClock* clock_;
    std::function<bool()> cancelled_;
    std::function<void(bool)> connectWatch_;
    bool openCancelled_ = false;
    std::function<void()> whileAwaiting_;

    TPortSettings line_;
    TPortSettings openedLine_; // the line the remembered sends went out on
    bool connected_ = false;
    bool everOpened_ = false;

    TReplyMatcher matcher_;
    TAnswerTime answerTime_;
    quint64 exchangeSerial_ = 0;
    qint64 lastRxUs_ = TReplyMatcher::NeverHeard;
    QByteArray received_;    // bytes received since the last send
    qsizetype loggedRx_ = 0; // of them, already in a RECEIVE line
};

} // namespace kolva
