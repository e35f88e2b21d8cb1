#pragma once
// TComPort: one serial port on top of QSerialPort, the first line (TTransport) the Modbus
// exchange runs on. Received bytes are reported on the thread that owns the component (the
// main thread), in order, every chunk as it comes.
//
// A port name without a directory is looked up in the system's device folder (ttyUSB0 ->
// /dev/ttyUSB0); a full path (/dev/pts/5, a symlink to a pty) is used as it is.
//
// The port is held exclusively while open, as on Windows: besides Qt's lock file and the
// terminal's exclusive mode, an flock on the device keeps out every program that honours
// one, whatever name it opened the device by (and root, whom the exclusive mode lets in).

#include "config/Convert.h"
#include "config/PortSettings.h"
#include "link/Transport.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

namespace kolva {

// Raised by TComPort: a port that cannot be opened.
class EComError : public Error {
public:
    using Error::Error;
};

class TComPort : public QObject, public TTransport {
    Q_OBJECT
public:
    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override; // closes the port when open

    // Opens the port with `line` (nothing when already open). Raises EComError
    // "TCOMPORT : cannot open <port>\r<system text>" when it cannot be opened (OpenFailure()
    // then says why, in the user's words), when the baud rate is not positive, and when the
    // device refuses the baud rate: the port never runs at another speed than asked. Other
    // line settings it cannot apply leave a note in SettingWarnings() and the nearest setting.
    // The reply time-out of `line` is not the port's business.
    void Open(const TPortSettings& line) override;
    // Closes the port (nothing when closed). No event fires after it.
    void Close() override;
    bool IsOpen() const override { return open_; }
    // Queues all bytes for sending and returns; dropped when the port is closed.
    void Send(const QByteArray& data) override;
    // Delivers, now, the bytes the driver already holds (nothing is waited for).
    void PollInput() override;
    // True after the port closed by itself because the device went away (unplugged, the
    // other end of a pty gone), until the next Open.
    bool Vanished() const override { return vanished_; }
    QString Name() const override { return line_.port; }
    QString OpenFailure() const override { return openFailure_; }
    QStringList SettingWarnings() const override { return warnings_; }
    // 3.5 characters of 11 bits at the port's speed, a fixed 1.75 ms above 19200 baud.
    qint64 FrameGapUs() const override;

    // The line settings of the last Open.
    const TPortSettings& Line() const { return line_; }

    // 3.5 characters of 11 bits at `baud`, a fixed 1.75 ms above 19200 baud (and for a speed
    // that is not positive). Microseconds.
    static qint64 SilenceUs(qint32 baud);
    // The device path the port name stands for.
    static QString DevicePath(const QString& port);
    // The group owning the device file (its members may use the port), or empty.
    static QString DeviceGroup(const QString& path);
    // The text for a port that could not be opened: what the system said, what is wrong and
    // what to do. `problem`: the path does not exist; access is denied (`detail` names the
    // group that grants it); another program holds it (`detail` names it when known: "pid
    // 4711, minicom"); the path is a folder; it is no serial port (`detail` says what it is:
    // "sıradan bir dosya"); or something else.
    enum class TOpenProblem { Missing, Denied, InUse, Folder, NotSerial, Other };
    static QString DescribeOpenFailure(const QString& path, TOpenProblem problem,
                                       const QString& systemText, const QString& detail = {});
    // Who holds the device at `path`, as "pid 4711, minicom", or empty when nobody can be
    // named. Asked in this order: an flock on the device (the kernel's lock table), a lock
    // file of the UUCP form ("LCK..ttyUSB0", Qt's too) in one of `lockDirs` whose process
    // lives, then any other process with the device open. Linux; empty elsewhere.
    static QString FindHolder(const QString& path, const QStringList& lockDirs = LockDirs());
    // Where programs put their lock files of serial devices.
    static QStringList LockDirs();

private:
    void DataReceived();
    void ErrorOccurred(QSerialPort::SerialPortError error);
    // False (the port is then closed and OpenFailure() set) when the baud rate is refused.
    bool ApplyLineSettings();
    [[noreturn]] void FailOpen(const QString& systemText, const QString& reason);
    static TOpenProblem DiagnoseOpenFailure(const QString& path, QSerialPort::SerialPortError error,
                                            QString* detail);
    // The device went away: the port is closed, Vanished() becomes true, Lost fires.
    void LineLost();

    QSerialPort* serial_;
    TPortSettings line_;
    bool open_ = false;
    bool vanished_ = false;
    bool applyingSettings_ = false;
    QString openFailure_;
    QStringList warnings_;
};

} // namespace kolva
