#include "DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <QSaveFile>
#include <io.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kolva {

namespace {

// The end of every temporary file's name. Without it a temporary file could not be told
// from a file of the user's beside the target ("<name>.backup", "<name>.yedek1"), which
// the clean-up of an earlier save would then delete.
constexpr QStringView kTemporarySuffix = u".kolva-tmp";

// "<name>.", six letters or digits, ".kolva-tmp": the temporary files of a save of <name>.
bool IsTemporaryOf(const QString& candidate, const QString& name) {
    if (candidate.size() != name.size() + 7 + kTemporarySuffix.size() ||
        !candidate.startsWith(name + u'.') || !candidate.endsWith(kTemporarySuffix))
        return false;
    for (qsizetype i = name.size() + 1; i < name.size() + 7; ++i) {
        const char16_t c = candidate[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

// The file a save of `fileName` replaces: the target of a symbolic link, else the name.
QString ResolvedTarget(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.isSymLink()) return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

void RemoveLeftovers(const QString& target) {
    for (const QString& leftover : LeftoverTemporaryFiles(target))
        QFile::remove(leftover);
}

#ifndef Q_OS_WIN

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A new temporary file beside `target`, created with the permissions a new file gets
// (0666 less the umask); -1 when the folder allows none.
int CreateTemporary(const QString& target, QByteArray* path) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = QFile::encodeName(target) + '.';
        for (int i = 0; i < 6; ++i)
            name += kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)];
        name += kTemporarySuffix.toLatin1();
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *path = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the temporary file the target's owner, group and permissions; false when the owner
// or group cannot be given (only root may give a file away).
bool TakeOver(int fd, const struct stat& target) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    if ((mine.st_uid != target.st_uid || mine.st_gid != target.st_gid) &&
        ::fchown(fd, target.st_uid, target.st_gid) != 0)
        return false;
    return ::fchmod(fd, target.st_mode & 07777) == 0;
}

// Writes the target itself: for a folder that takes no new file, or an owner we cannot give.
bool WriteInPlace(const QByteArray& path, const QByteArray& bytes, QString* error) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = SystemError(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    const int code = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok && error) *error = SystemError(code);
    return ok;
}

void SyncFolder(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

#endif

} // namespace

QStringList LeftoverTemporaryFiles(const QString& fileName) {
    const QFileInfo target(ResolvedTarget(fileName));
    const QDir folder = target.absoluteDir();
    QStringList found;
    const QStringList names =
        folder.entryList({target.fileName() + QStringLiteral(".*")},
                         QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names)
        if (IsTemporaryOf(name, target.fileName())) found << folder.filePath(name);
    return found;
}

bool WriteFileDurably(const QString& fileName, const QByteArray& bytes, QString* error) {
    if (fileName.isEmpty()) {
        if (error) *error = QStringLiteral("dosya adı yok");
        return false;
    }
    const QString target = ResolvedTarget(fileName);
    RemoveLeftovers(target);
#ifdef Q_OS_WIN
    QSaveFile file(target);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    bool ok = file.write(bytes) == bytes.size() && file.flush();
    ok = ok && _commit(file.handle()) == 0;
    if (!ok) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
#else
    const QByteArray path = QFile::encodeName(target);
    struct stat old {};
    const bool exists = ::stat(path.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        if (error) *error = QStringLiteral("bir dosya değil");
        return false;
    }

    QByteArray temporary;
    const int fd = CreateTemporary(target, &temporary);
    if (fd < 0) {
        const int code = errno;
        // A folder that takes no new file: the file itself, when it may be written.
        if (exists && ::access(path.constData(), W_OK) == 0)
            return WriteInPlace(path, bytes, error);
        if (error) *error = SystemError(code);
        return false;
    }
    auto discard = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        if (error) *error = SystemError(code);
        return false;
    };
    if (exists && !TakeOver(fd, old)) {
        // The owner cannot be kept through a new file: write the file itself.
        ::close(fd);
        ::unlink(temporary.constData());
        return WriteInPlace(path, bytes, error);
    }
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) return discard(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        if (error) *error = SystemError(code);
        return false;
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        if (error) *error = SystemError(code);
        return false;
    }
    SyncFolder(path);
    return true;
#endif
}

} // namespace kolva
