#include "ComPort.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kolva {

TComPort::TComPort(QObject* parent) : QObject(parent), serial_(new QSerialPort(this)) {
    connect(serial_, &QSerialPort::readyRead, this, &TComPort::DataReceived);
    connect(serial_, &QSerialPort::errorOccurred, this, &TComPort::ErrorOccurred);
}

TComPort::~TComPort() {
    Close();
}

QString TComPort::DevicePath(const QString& port) {
#ifdef Q_OS_WIN
    if (port.startsWith(QLatin1String("\\\\.\\"))) return port;
    return QStringLiteral("\\\\.\\") + port;
#else
    if (port.startsWith(QLatin1Char('/')) || port.startsWith(QLatin1String("./")) ||
        port.startsWith(QLatin1String("../")))
        return port;
    return QStringLiteral("/dev/") + port;
#endif
}

qint64 TComPort::SilenceUs(qint32 baud) {
    if (baud <= 0 || baud > 19200) return 1750;
    return (qint64(3.5 * 11 * 1000000) + baud - 1) / baud;
}

qint64 TComPort::FrameGapUs() const {
    return SilenceUs(line_.baud);
}

void TComPort::Open(const TPortSettings& line) {
    if (open_) return;
    line_ = line;
    openFailure_.clear();
    warnings_.clear();
    vanished_ = false;
    const QString path = DevicePath(line_.port);
    if (line_.baud <= 0)
        FailOpen(QStringLiteral("invalid baud rate %1").arg(line_.baud),
                 QStringLiteral("Geçersiz baud hızı: %1. Port açılmadı.").arg(line_.baud));
    // Open with plain settings every device takes, then ask for the configured ones.
    serial_->setPortName(path);
    serial_->setBaudRate(QSerialPort::Baud9600);
    serial_->setDataBits(QSerialPort::Data8);
    serial_->setParity(QSerialPort::NoParity);
    serial_->setStopBits(QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    if (!serial_->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = serial_->error();
        const QString text = serial_->errorString();
        serial_->clearError();
        QString group, holder;
        const TOpenProblem problem = DiagnoseOpenFailure(path, error, &group, &holder);
        FailOpen(text, DescribeOpenFailure(path, problem, text, group, holder));
    }
#ifdef Q_OS_UNIX
    // Qt's lock file is named after the path used, so another name for the same device (a
    // symlink) gets past it, and the terminal's exclusive mode does not stop root; an flock
    // on the device itself does both.
    if (::flock(int(serial_->handle()), LOCK_EX | LOCK_NB) != 0) {
        const QString text = QString::fromLocal8Bit(std::strerror(errno));
        serial_->close();
        serial_->clearError();
        FailOpen(text, DescribeOpenFailure(path, TOpenProblem::InUse, text));
    }
#endif
    if (!ApplyLineSettings()) {
        const QString text = serial_->errorString();
        serial_->close();
        serial_->clearError();
        FailOpen(text, QStringLiteral("Port %1 baud hızını kabul etmedi: %2 (sistem: %3). "
                                      "Port açılmadı.")
                           .arg(QString::number(line_.baud), path, text));
    }
    open_ = true;
}

void TComPort::FailOpen(const QString& systemText, const QString& reason) {
    openFailure_ = reason;
    throw EComError(QStringLiteral("TCOMPORT : cannot open ") + line_.port + QLatin1Char('\r') +
                    systemText);
}

TComPort::TOpenProblem TComPort::DiagnoseOpenFailure(const QString& path,
                                                     QSerialPort::SerialPortError error,
                                                     QString* group, QString* holder) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), F_OK) != 0) return TOpenProblem::Missing;
    if (::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        *group = DeviceGroup(path);
        return TOpenProblem::Denied;
    }
    if (error != QSerialPort::PermissionError) return TOpenProblem::Other;
    // Readable and writable, yet refused: another program has it, through Qt's lock file
    // (which names that program) or the terminal's exclusive mode.
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* dir :
         {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp"}) {
        QFile lock(QString::fromLatin1(dir) + QStringLiteral("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = lock.read(4096).split('\n');
        const QString pid = QString::fromLocal8Bit(lines.value(0)).trimmed();
        const QString program = QString::fromLocal8Bit(lines.value(1)).trimmed();
        if (!pid.isEmpty())
            *holder = u"pid " + pid + (program.isEmpty() ? QString() : u", " + program);
        break;
    }
    return TOpenProblem::InUse;
#else
    Q_UNUSED(path);
    Q_UNUSED(group);
    Q_UNUSED(holder);
    if (error == QSerialPort::DeviceNotFoundError) return TOpenProblem::Missing;
    if (error == QSerialPort::PermissionError) return TOpenProblem::InUse;
    return TOpenProblem::Other;
#endif
}

QString TComPort::DescribeOpenFailure(const QString& path, TOpenProblem problem,
                                      const QString& systemText, const QString& group,
                                      const QString& holder) {
    const QString system = systemText.isEmpty() ? QString() : u" (sistem: " + systemText + u")";
    switch (problem) {
    case TOpenProblem::Missing:
        return u"Port bulunamadı: " + path + u" yok" + system +
               u". Cihazın takılı olduğunu ve port adını kontrol edin.";
    case TOpenProblem::Denied: {
        QString text = u"Porta erişim izni yok: " + path + system + u".";
        if (!group.isEmpty())
            text += u" Portu kullanmak için kullanıcının '" + group +
                    u"' grubunda olması gerekir: sudo usermod -aG " + group +
                    u" $USER, ardından oturumu kapatıp yeniden açın.";
        return text;
    }
    case TOpenProblem::InUse:
        return u"Port başka bir program tarafından kullanılıyor: " + path +
               (holder.isEmpty() ? QString() : u" (" + holder + u")") + system + u".";
    case TOpenProblem::Other:
        break;
    }
    return u"Port açılamadı: " + path + system + u".";
}

QString TComPort::DeviceGroup(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    group entry{};
    group* found = nullptr;
    char text[4096];
    if (::getgrgid_r(st.st_gid, &entry, text, sizeof text, &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(st.st_gid);
#else
    Q_UNUSED(path);
    return {};
#endif
}

bool TComPort::ApplyLineSettings() {
    applyingSettings_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{applyingSettings_};
    if (!serial_->setBaudRate(line_.baud)) return false;

    const int dataBits = line_.dataBits;
    if (dataBits < 5 || dataBits > 8)
        warnings_ << QStringLiteral("Veri biti %1 kullanılamaz (5..8 olmalı); port %2 veri "
                                    "biti ile açıldı.")
                         .arg(dataBits)
                         .arg(int(serial_->dataBits()));
    else if (!serial_->setDataBits(QSerialPort::DataBits(dataBits))) {
        // Qt keeps a refused setting and would offer it again with every later one.
        serial_->setDataBits(QSerialPort::Data8);
        warnings_ << QStringLiteral("Port %1 veri bitini kabul etmedi; %2 veri biti ile açıldı.")
                         .arg(dataBits)
                         .arg(int(serial_->dataBits()));
    }

    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (line_.parity) {
    case ptODD:
        parity = QSerialPort::OddParity;
        break;
    case ptEVEN:
        parity = QSerialPort::EvenParity;
        break;
    case ptMARK:
        parity = QSerialPort::MarkParity;
        break;
    case ptSPACE:
        parity = QSerialPort::SpaceParity;
        break;
    default:
        break;
    }
    if (!serial_->setParity(parity)) {
        serial_->setParity(QSerialPort::NoParity);
        warnings_ << QStringLiteral("Port istenen pariteyi kabul etmedi; parite olmadan açıldı.");
    }

    QSerialPort::StopBits stop = QSerialPort::OneStop;
    if (line_.stopBits == snTWO) stop = QSerialPort::TwoStop;
    if (line_.stopBits == sbONE5) {
#ifdef Q_OS_WIN
        stop = QSerialPort::OneAndHalfStop;
#else
        // The terminal interface knows one and two stop bits only; two keep at least the
        // pause between characters the device asked for.
        stop = QSerialPort::TwoStop;
        warnings_ << QStringLiteral(
            "1.5 stop biti bu sistemde kullanılamaz; port 2 stop biti ile açıldı.");
#endif
    }
    if (!serial_->setStopBits(stop)) {
        serial_->setStopBits(QSerialPort::OneStop);
        warnings_ << QStringLiteral("Port istenen stop bitini kabul etmedi; 1 stop biti ile "
                                    "açıldı.");
    }

    // DTR and RTS off, as the device expects; a pty has no such lines.
    serial_->setDataTerminalReady(false);
    serial_->setRequestToSend(false);
    serial_->clear(QSerialPort::AllDirections);
    serial_->clearError();
    return true;
}

void TComPort::Close() {
    if (!open_) return;
    open_ = false;
    serial_->close();
    serial_->clearError();
}

void TComPort::Send(const QByteArray& data) {
    if (!open_ || data.isEmpty()) return;
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // Straight to the driver when nothing is queued before it: a request fits the driver's
    // queue, so this normally completes at once without waking the event loop.
    if (serial_->bytesToWrite() == 0) {
        const ssize_t n = ::write(int(serial_->handle()), data.constData(), size_t(data.size()));
        if (n > 0) done = n;
        if (n < 0 && (errno == EIO || errno == ENXIO || errno == ENODEV)) {
            LineLost();
            return;
        }
    }
#endif
    if (done < data.size()) {
        serial_->write(data.constData() + done, data.size() - done);
        if (open_) serial_->flush();
    }
}

void TComPort::PollInput() {
#ifdef Q_OS_UNIX
    if (!open_) return;
    pollfd p{int(serial_->handle()), POLLIN, 0};
    // Only when the driver has something (bytes, or news of a vanished device), so that no
    // time-out error is raised for an idle line.
    if (::poll(&p, 1, 0) > 0 && p.revents != 0) serial_->waitForReadyRead(0);
#endif
}

void TComPort::LineLost() {
    vanished_ = true;
    serial_->clearError();
    Close();
    if (Lost) Lost();
}

void TComPort::DataReceived() {
    const QByteArray chunk = serial_->readAll();
    if (!open_ || chunk.isEmpty() || !BytesArrived) return;
    BytesArrived(chunk);
}

void TComPort::ErrorOccurred(QSerialPort::SerialPortError error) {
    if (applyingSettings_ || !open_) return;
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        // The device went away (unplugged, the other end of a pty closed). A failing read
        // would be reported again at every wake-up, so the port is closed cleanly here.
        LineLost();
        break;
    case QSerialPort::WriteError:
    case QSerialPort::UnknownError:
        serial_->clearError();
        break;
    default:
        break;
    }
}

} // namespace kolva
