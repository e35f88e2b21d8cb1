/*
 * Works out where each of the program's files lives, starting from the executable's path. Each
 * location is rebuilt on every call, so nothing is cached. A location first checks its override,
 * which is a function-local static set through the Set…Override functions, and then derives the
 * path. ProgramDir comes from ExecutablePath. DataDir, ConfigFile, CatalogueFile and UserGuideFile
 * all build on ProgramDir, so one executable override moves every one of them. An override set at
 * any time takes effect on the next call of its getter.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kolva::paths {

namespace {

// Each override is a function-local static, so it exists and is empty before its first use,
// whatever the order of static initialisation; empty text means no override.
QString& DataDirOverride() {
    static QString value;
    return value;
}
QString& UserDataOverride() {
    static QString value;
    return value;
}
QString& CatalogueOverride() {
    static QString value;
    return value;
}
QString& UserGuideOverride() {
    static QString value;
    return value;
}
QString& ExecutableOverride() {
    static QString value;
    return value;
}

QString ExecutablePath() {
    // QFileInfo resolves a relative override against the current working directory.
    if (!ExecutableOverride().isEmpty()) return QFileInfo(ExecutableOverride()).absoluteFilePath();
    // Without a QCoreApplication object the application file path cannot be asked for. The
    // fallback is a file named kolva-ayar in the current directory, of which only the folder and
    // name are used.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QDir::current().absoluteFilePath(QStringLiteral("kolva-ayar"));
}

// A path that does not exist, or that is a file, counts as not writable.
bool WritableDir(const QString& dir) {
    const QFileInfo info(dir);
    return info.isDir() && info.isWritable();
}

QString InstalledCatalogue(const QDir& program) {
    // cleanPath removes the "..": for a program folder /usr/bin this gives
    // /usr/share/kolva-ayar/db.sqlite.
    return QDir::cleanPath(program.filePath(QStringLiteral("../share/kolva-ayar/db.sqlite")));
}

// An installed program (its catalogue in ../share/kolva-ayar, none beside it) keeps its files
// in the user's folder even when it runs with the right to write into the program folder.
bool Installed(const QDir& program) {
    return !QFileInfo::exists(program.filePath(QStringLiteral("db.sqlite"))) &&
           QFileInfo::exists(InstalledCatalogue(program));
}

} // namespace

QString ProgramDir() {
    return QFileInfo(ExecutablePath()).absolutePath();
}

QString UserConfigDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With no configuration location known, the folder goes directly under the home folder.
    if (base.isEmpty()) base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("kolva-ayar"));
}

QString UserDataDir() {
    if (!UserDataOverride().isEmpty()) return UserDataOverride();
    // AppDataLocation ends in the running program's name; the companion (kolva-ayar-cli)
    // keeps its records in the window's folder.
    const QString window = QStringLiteral("kolva-ayar");
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString app =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    // Checking for '/' + app keeps a folder whose name merely ends in the application name from
    // being cut. For example, /home/u/.local/share/kolva-ayar-cli with app kolva-ayar-cli is
    // chopped to /home/u/.local/share/ and becomes /home/u/.local/share/kolva-ayar.
    if (!dir.isEmpty() && !app.isEmpty() && dir.endsWith(u'/' + app)) {
        dir.chop(app.size());
        return dir + window;
    }
    // This is reached without an application object, or when AppDataLocation does not end in the
    // application's name.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath();
    return QDir(base).filePath(window);
}

QString DocumentsDir() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString DialogFolder(const QString& remembered) {
    return !remembered.isEmpty() && QFileInfo(remembered).isDir()
               ? QFileInfo(remembered).absoluteFilePath()
               : DocumentsDir();
}

QString DataDir() {
    if (!DataDirOverride().isEmpty()) return DataDirOverride();
    const QString program = ProgramDir();
    // Portable use: the program's own folder is used only when it is writable and does not look
    // like an installed layout.
    if (WritableDir(program) && !Installed(QDir(program))) return program;
    const QString user = UserConfigDir();
    // The folder is created here so callers can write into it at once; its path is returned either
    // way.
    QDir().mkpath(user);
    return user;
}

QString ConfigFile() {
    // Only the file name's own extension is replaced; dots in folder names do not matter.
    QString name = QFileInfo(ExecutablePath()).fileName();
    // Requiring dot > 0 keeps a leading dot as part of the name. kolva-ayar.exe gives
    // kolva-ayar.ini, kolva-ayar gives kolva-ayar.ini, and .hidden gives .hidden.ini.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) name.truncate(dot);
    return QDir(DataDir()).filePath(name + QStringLiteral(".ini"));
}

QString PasswordFile() {
    return QDir(DataDir()).filePath(QStringLiteral("DB"));
}

QString LogTxtFile() {
    return QDir(DataDir()).filePath(QStringLiteral("Log.TXT"));
}

QString CatalogueFile() {
    if (!CatalogueOverride().isEmpty()) return CatalogueOverride();
    const QDir program(ProgramDir());
    const QString beside = program.filePath(QStringLiteral("db.sqlite"));
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = InstalledCatalogue(program);
    if (QFileInfo::exists(installed)) return installed;
    // When neither file exists, the path beside the executable is returned.
    return beside;
}

QString UserGuideFile() {
    if (!UserGuideOverride().isEmpty()) return UserGuideOverride();
    const QDir program(ProgramDir());
    const QString beside = program.filePath(QStringLiteral("kullanim.md"));
    if (QFileInfo::exists(beside)) return beside;
    const QString installed =
        QDir::cleanPath(program.filePath(QStringLiteral("../share/kolva-ayar/kullanim.md")));
    if (QFileInfo::exists(installed)) return installed;
    // When the guide is in neither place, an installed layout points to the share folder and any
    // other layout points beside the executable.
    return Installed(program) ? installed : beside;
}

void SetUserGuideOverride(const QString& file) {
    UserGuideOverride() = file;
}

void SetDataDirOverride(const QString& dir) {
    DataDirOverride() = dir;
}
void SetUserDataDirOverride(const QString& dir) {
    UserDataOverride() = dir;
}
void SetCatalogueOverride(const QString& file) {
    CatalogueOverride() = file;
}
void SetExecutableOverride(const QString& file) {
    ExecutableOverride() = file;
}

} // namespace kolva::paths
