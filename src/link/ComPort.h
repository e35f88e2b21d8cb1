#pragma once
// TComPort: one serial port on top of QSerialPort. Received bytes are delivered on the
// thread that owns the component (the main thread), in order, through ReceiveCallBack:
// every chunk as it comes (rmRAW), or cut at the terminator (rmTERM).
//
// Line settings are plain stored values that take effect at the next Open. A port name
// without a directory is looked up in the system's device folder (ttyUSB0 -> /dev/ttyUSB0);
// a full path (/dev/pts/5, a symlink to a pty) is used as it is.
//
// The port is held exclusively while open, as on Windows: besides Qt's lock file and the
// terminal's exclusive mode, an flock on the device keeps out every program that honours
// one, whatever name it opened the device by (and root, whom the exclusive mode lets in).

#include "config/Convert.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <functional>

namespace kolva {

// Raised by TComPort: a port that cannot be opened, a bad terminator text.
class EComError : public Error {
public:
    using Error::Error;
};

enum TParity { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum TStopBit { sbONE, sbONE5, snTWO };
enum TReceiveMode { rmRAW, rmTERM };

class TComPort : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TComPort* sender)>;
    using TReceiveProc = std::function<void(const QByteArray& data)>;
    using TStatusChanged = std::function<void(bool status)>;

    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override; // closes the port when open

    QString Port = QStringLiteral("COM1");
    qint32 Baud = 9600;
    quint8 DataBits = 8;
    TParity Parity = ptNONE;
    TStopBit StopBits = sbONE;
    qint32 WinQSizeIn = 8192;  // kept for the settings' sake; the driver sizes its own queues
    qint32 WinQSizeOut = 8192; // likewise
    TReceiveMode ReceiveMode = rmTERM;

    // Events; each fires only when assigned.
    TNotifyEvent OnPortOpen;  // after a successful Open
    TNotifyEvent OnPortClose; // at the end of Close
    TReceiveProc ReceiveCallBack;
    // Modem-line changes. QSerialPort reports no such changes, so these never fire; they are
    // kept so that handlers can be bound as for any serial port.
    TStatusChanged OnCTSChanged;
    TStatusChanged OnDSRChanged;
    TStatusChanged OnRingChanged;
    TStatusChanged OnRLSDChanged;
    TNotifyEvent OnError; // a read/write/resource error reported while open

    // Opens the port (nothing when already open) and fires OnPortOpen. Raises EComError
    // "TCOMPORT : cannot open <Port>\r<system text>" when it cannot be opened (OpenFailure()
    // then says why, in the user's words), when the baud rate is not positive, and when the
    // device refuses the baud rate: the port never runs at another speed than asked. Other
    // line settings it cannot apply leave a note in SettingWarnings() and the nearest setting.
    void Open();
    // Closes the port (nothing when closed) and fires OnPortClose. No event fires after it.
    void Close();
    // Queues all bytes for sending and returns; dropped when the port is closed.
    void Write(const QByteArray& data);
    // Delivers, now, the bytes the driver already holds (nothing is waited for).
    void PollInput();

    bool IsOpen() const { return open_; }
    // True after the port closed by itself because the device went away (unplugged, the
    // other end of a pty gone), until the next Open.
    bool Vanished() const { return vanished_; }
    // Why the last Open failed (Turkish, for the log), or empty.
    QString OpenFailure() const { return openFailure_; }
    // Line settings the last Open could not apply as asked, one text each (Turkish).
    QStringList SettingWarnings() const { return warnings_; }

    // "#13#10" form. The setter raises EComError for a part that is not a number (the
    // terminator then becomes CR LF) and for an empty result.
    QString Terminator() const;
    void SetTerminator(const QString& text);
    QByteArray TerminatorBytes() const { return terminator_; }

    // The device path the port name stands for.
    static QString DevicePath(const QString& port);
    // The group owning the device file (its members may use the port), or empty.
    static QString DeviceGroup(const QString& path);
    // The log text for a port that could not be opened: what the system said, and what to do.
    // `problem`: the device is missing, access is denied (then `group` names the group that
    // grants it), another program holds it (`holder` names it when known), or something else.
    enum class TOpenProblem { Missing, Denied, InUse, Other };
    static QString DescribeOpenFailure(const QString& path, TOpenProblem problem,
                                       const QString& systemText, const QString& group = {},
                                       const QString& holder = {});

private:
    void DataReceived();
    void Deliver(const QByteArray& chunk);
    void ErrorOccurred(QSerialPort::SerialPortError error);
    // False (the port is then closed and OpenFailure() set) when the baud rate is refused.
    bool ApplyLineSettings();
    [[noreturn]] void FailOpen(const QString& systemText, const QString& reason);
    static TOpenProblem DiagnoseOpenFailure(const QString& path, QSerialPort::SerialPortError error,
                                            QString* group, QString* holder);
    // The device went away: the port is closed, Vanished() becomes true.
    void LineLost();

    QSerialPort* serial_;
    bool open_ = false;
    bool vanished_ = false;
    bool applyingSettings_ = false;
    QString openFailure_;
    QStringList warnings_;
    QByteArray terminator_ = QByteArrayLiteral("\r\n");
    QByteArray termBuffer_;
};

} // namespace kolva
