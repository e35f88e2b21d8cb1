#include "ComPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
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
        QString detail;
        const TOpenProblem problem = DiagnoseOpenFailure(path, error, &detail);
        FailOpen(text, DescribeOpenFailure(path, problem, text, detail));
    }
#ifdef Q_OS_UNIX
    // Qt's lock file is named after the path used, so another name for the same device (a
    // symlink) gets past it, and the terminal's exclusive mode does not stop root; an flock
    // on the device itself does both.
    if (::flock(int(serial_->handle()), LOCK_EX | LOCK_NB) != 0) {
        const QString text = QString::fromLocal8Bit(std::strerror(errno));
        serial_->close();
        serial_->clearError();
        FailOpen(text, DescribeOpenFailure(path, TOpenProblem::InUse, text, FindHolder(path)));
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
                                                     QString* detail) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        if (errno == EACCES) {
            // A folder on the way is closed to the user.
            *detail = DeviceGroup(path);
            return TOpenProblem::Denied;
        }
        return errno == ENOENT || errno == ENOTDIR ? TOpenProblem::Missing : TOpenProblem::Other;
    }
    if (S_ISDIR(st.st_mode)) return TOpenProblem::Folder;
    if (!S_ISCHR(st.st_mode)) {
        *detail = S_ISREG(st.st_mode) ? QStringLiteral("sıradan bir dosya")
                                      : QStringLiteral("bir aygıt dosyası değil");
        return TOpenProblem::NotSerial;
    }
    if (::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        *detail = DeviceGroup(path);
        return TOpenProblem::Denied;
    }
    // A device that takes no terminal settings (/dev/null, a disk).
    if (error == QSerialPort::UnsupportedOperationError) {
        *detail = QStringLiteral("bir aygıt, ama terminal değil");
        return TOpenProblem::NotSerial;
    }
    if (error != QSerialPort::PermissionError) return TOpenProblem::Other;
    // Readable and writable, yet refused: another program has it, through a lock file or
    // the terminal's exclusive mode.
    *detail = FindHolder(path);
    return TOpenProblem::InUse;
#else
    Q_UNUSED(path);
    Q_UNUSED(detail);
    if (error == QSerialPort::DeviceNotFoundError) return TOpenProblem::Missing;
    if (error == QSerialPort::PermissionError) return TOpenProblem::InUse;
    return TOpenProblem::Other;
#endif
}

QStringList TComPort::LockDirs() {
    QStringList dirs{QStringLiteral("/var/lock"),       QStringLiteral("/run/lock"),
                     QStringLiteral("/etc/locks"),      QStringLiteral("/var/spool/locks"),
                     QStringLiteral("/var/spool/uucp"), QDir::tempPath()};
    if (!dirs.contains(QStringLiteral("/tmp"))) dirs << QStringLiteral("/tmp");
    return dirs;
}

#ifdef Q_OS_LINUX
namespace {

bool ProcessLives(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// "pid 4711, minicom": the program's file name when it can be read, else the kernel's
// (shortened) name of the process.
QString DescribeProcess(qint64 pid, const QString& named = {}) {
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QString name = QFileInfo(QFile::symLinkTarget(proc + QStringLiteral("exe"))).fileName();
    name.remove(QStringLiteral(" (deleted)"));
    if (name.isEmpty()) {
        QFile comm(proc + QStringLiteral("comm"));
        if (comm.open(QIODevice::ReadOnly)) name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    if (name.isEmpty()) name = named;
    return QStringLiteral("pid %1").arg(pid) + (name.isEmpty() ? QString() : u", " + name);
}

// Whether `pid` has `device` open; true too when its descriptors cannot be read (another
// user's process): it is not ruled out.
bool MayHaveOpen(qint64 pid, const QString& device) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    if (!fds.isReadable()) return true;
    const QStringList links = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : links)
        if (QFile::symLinkTarget(fds.filePath(fd)) == device) return true;
    return false;
}

// The process holding an flock or a POSIX lock on the file: the kernel's lock table names
// the file by its file system's device and its inode ("1: FLOCK ADVISORY WRITE 4711
// 00:19:3 0 EOF"). The table keeps the id of the process that took the lock, which may have
// ended while a child it handed the device to holds on (flock(1) running a command): an id
// that is gone, or no longer has the device open, is not named.
qint64 LockTableHolder(const struct stat& st, const QString& device) {
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    const QString want = QStringLiteral("%1:%2:%3")
                             .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(quint64(st.st_ino));
    for (const QByteArray& raw : table.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(raw).simplified().split(u' ');
        // A waiting lock is written "1: -> FLOCK ...".
        if (f.size() < 6 || f.at(1) == u"->") continue;
        if (f.at(5).compare(want, Qt::CaseInsensitive) != 0) continue;
        const qint64 pid = f.at(4).toLongLong();
        if (ProcessLives(pid) && MayHaveOpen(pid, device)) return pid;
    }
    return 0;
}

// Another process with the device open: a link in its descriptor table to the device.
qint64 OpenByProcess(const QString& device) {
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : pids) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self) continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList links = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : links)
            if (QFile::symLinkTarget(fds.filePath(fd)) == device) return pid;
    }
    return 0;
}

} // namespace
#endif

QString TComPort::FindHolder(const QString& path, const QStringList& lockDirs) {
#ifdef Q_OS_LINUX
    const QString device = QFileInfo(path).canonicalFilePath();
    struct stat st {};
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &st) != 0) return {};
    if (const qint64 pid = LockTableHolder(st, device); pid > 0) return DescribeProcess(pid);
    // Lock files: "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_5" for /dev/pts/5 (Qt names a
    // path outside /dev the same way: "LCK.._tmp_link"); the process id first, in text (Qt
    // adds the program's name on the next line) or, in the oldest form, as 4 binary bytes.
    QStringList names;
    for (const QString& p : {path, device}) {
        QString name = p.startsWith(QLatin1String("/dev/")) ? p.mid(5) : p;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (!names.contains(name)) names << name;
    }
    for (const QString& dir : lockDirs)
        for (const QString& name : names) {
            QFile lock(dir + QStringLiteral("/LCK..") + name);
            if (!lock.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = lock.read(4096);
            const QList<QByteArray> lines = bytes.split('\n');
            bool number = false;
            qint64 pid = lines.value(0).trimmed().toLongLong(&number);
            if (!number && bytes.size() == 4) {
                qint32 binary = 0;
                std::memcpy(&binary, bytes.constData(), 4);
                pid = binary;
            }
            if (ProcessLives(pid))
                return DescribeProcess(pid, QString::fromLocal8Bit(lines.value(1)).trimmed());
        }
    if (const qint64 pid = OpenByProcess(device); pid > 0) return DescribeProcess(pid);
    return {};
#else
    Q_UNUSED(path);
    Q_UNUSED(lockDirs);
    return {};
#endif
}

QString TComPort::DescribeOpenFailure(const QString& path, TOpenProblem problem,
                                      const QString& systemText, const QString& detail) {
    const QString system = systemText.isEmpty() ? QString() : u" (sistem: " + systemText + u")";
    switch (problem) {
    case TOpenProblem::Missing:
        return u"Port bulunamadı: " + path + u" yok" + system +
               u". Cihazın takılı olduğunu ve port adını kontrol edin.";
    case TOpenProblem::Denied: {
        QString text = u"Porta erişim izni yok: " + path + system + u".";
        if (!detail.isEmpty())
            text += u" Portu kullanmak için kullanıcının '" + detail +
                    u"' grubunda olması gerekir: sudo usermod -aG " + detail +
                    u" $USER, ardından oturumu kapatıp yeniden açın.";
        return text;
    }
    case TOpenProblem::InUse:
        return u"Port başka bir program tarafından kullanılıyor: " + path +
               (detail.isEmpty() ? QString() : u" (" + detail + u")") + system +
               u". O programı kapatın ya da portu bırakmasını bekleyin.";
    case TOpenProblem::Folder:
        return u"Port açılamadı: " + path +
               u" bir klasör, seri port değil. Port adını kontrol edin (ör. /dev/ttyUSB0).";
    case TOpenProblem::NotSerial:
        return u"Port açılamadı: " + path + u" seri port değil" +
               (detail.isEmpty() ? QString() : u" (" + detail + u")") + system +
               u". Port adını kontrol edin (ör. /dev/ttyUSB0).";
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
