// Replacing a file: the configuration (IniWrite), a settings file (TSnapshotWriter) and the
// log (TLog::SaveToFile) keep the file's owner and permissions, follow a symbolic link,
// write in place in a folder that takes no new file, and clear what an interrupted save
// left behind.
//
// Cases that need another user write in a child process running as "nobody"; they are
// root-only, as is giving a file to another user in the first place.

#include "config/DurableFile.h"
#include "config/Ini.h"
#include "link/Log.h"
#include "snapshot/Snapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kolva;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

QByteArray ReadBytes(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& fileName, const QByteArray& bytes) {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(fileName));
}

struct stat Stat(const QString& fileName) {
    struct stat st {};
    ::stat(QFile::encodeName(fileName).constData(), &st);
    return st;
}

// One of the program's three durable writers; writes something that holds `marker`.
bool Write(const QString& writer, const QString& file, const QString& marker) {
    try {
        if (writer == u"config") {
            IniWrite(QStringLiteral("A"), QStringLiteral("x"), marker, file);
        } else if (writer == u"snapshot") {
            TSnapshotWriter w(file, marker);
            w.Commit();
        } else {
            TLog log;
            log.Log(QStringLiteral("TEST"), marker, TLog::lvNORMAL);
            return log.SaveToFile(file);
        }
    } catch (const Error&) {
        return false;
    }
    return true;
}

bool IsRoot() {
    return ::geteuid() == 0;
}

} // namespace

class TstDurable : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

    QString Fresh(const QString& name) {
        const QString folder = tmp_.filePath(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

    // Runs the write as "nobody" in a child process (root only): 0 written, 1 not written,
    // kUnreachable when that user cannot reach the file's folder at all (a scratch folder
    // under a private home), which says nothing about the program.
    static constexpr int kUnreachable = 98;
    static int WriteAsNobody(const QString& writer, const QString& file, const QString& marker) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
                ::_exit(99);
            const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
            if (::access(folder.constData(), X_OK) != 0) ::_exit(kUnreachable);
            ::_exit(Write(writer, file, marker) ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // Others must reach the folders of the cases run as another user.
        QVERIFY(::chmod(QFile::encodeName(tmp_.path()).constData(), 0755) == 0);
    }

    void writers_data() {
        QTest::addColumn<QString>("writer");
        QTest::newRow("configuration") << "config";
        QTest::newRow("settings file") << "snapshot";
        QTest::newRow("Log.TXT") << "log";
    }

    // The mode of the file stays, and so does its owner when root writes a user's file (one
    // run under sudo must not hand the file to root).
    void ownerAndModeKept_data() { writers_data(); }
    void ownerAndModeKept() {
        QFETCH(QString, writer);
        const QString file = QDir(Fresh(QStringLiteral("owner-") + writer)).filePath("f.ini");
        WriteBytes(file, "[A]\r\nx=old\r\n");
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
        const bool root = IsRoot();
        if (root) QVERIFY(::chown(QFile::encodeName(file).constData(), kNobody, kNogroup) == 0);
        const struct stat before = Stat(file);

        QVERIFY(Write(writer, file, QStringLiteral("YENİ")));
        const struct stat after = Stat(file);
        QVERIFY(ReadBytes(file).contains("YEN"));
        QCOMPARE(after.st_mode & 07777, mode_t(0640));
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QVERIFY(LeftoverTemporaryFiles(file).isEmpty());
        if (!root) QSKIP("Another user's file: only root can make one (run the suite as root).");
        QCOMPARE(after.st_uid, kNobody);
    }

    // A file the user may write in a folder they may not: written in place.
    void folderNotWritable_data() { writers_data(); }
    void folderNotWritable() {
        QFETCH(QString, writer);
        const QString folder = Fresh(QStringLiteral("locked-") + writer);
        const QString file = QDir(folder).filePath("f.ini");
        WriteBytes(file, "[A]\r\nx=old, and a longer line than the new content\r\n");
        bool written = false;
        if (IsRoot()) {
            // root writes anywhere: the write runs as nobody, who owns the file only.
            QVERIFY(::chown(QFile::encodeName(file).constData(), kNobody, kNogroup) == 0);
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            const int status = WriteAsNobody(writer, file, QStringLiteral("NEW"));
            if (status == kUnreachable)
                QSKIP("The scratch folder is out of reach of the user nobody (set TMPDIR).");
            written = status == 0;
        } else {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            written = Write(writer, file, QStringLiteral("NEW"));
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        }
        QVERIFY(written);
        const QByteArray content = ReadBytes(file);
        QVERIFY(content.contains("NEW"));
        QVERIFY(!content.contains("longer line")); // the old tail is cut off
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A symbolic link stays a link; the file it points to gets the content.
    void symbolicLinkFollowed_data() { writers_data(); }
    void symbolicLinkFollowed() {
        QFETCH(QString, writer);
        const QString folder = Fresh(QStringLiteral("link-") + writer);
        const QString real = QDir(folder).filePath("real.ini");
        const QString link = QDir(folder).filePath("link.ini");
        WriteBytes(real, "[A]\r\nx=old\r\n");
        QVERIFY(QFile::link(real, link));
        QVERIFY(Write(writer, link, QStringLiteral("NEW")));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(ReadBytes(real).contains("NEW"));
    }

    // What an interrupted save left ("<name>.XXXXXX.kolva-tmp") goes at the next save of
    // that file; other files that only look alike stay, among them a user's copies whose
    // ending has six letters or digits too.
    void leftoversRemoved_data() { writers_data(); }
    void leftoversRemoved() {
        QFETCH(QString, writer);
        const QString folder = Fresh(QStringLiteral("leftover-") + writer);
        const QString file = QDir(folder).filePath("f.ini");
        const QStringList leftovers{"f.ini.Ab12Cd.kolva-tmp", "f.ini.zzzzzz.kolva-tmp"};
        const QStringList others{"f.ini.bak",
                                 "f.ini.backup",
                                 "f.ini.yedek1",
                                 "f.ini.Ab12Cd",
                                 "f.ini.Ab12C.kolva-tmp",
                                 "f.ini.Ab12Cd.kolva-tmp.x",
                                 "g.ini.Ab12Cd.kolva-tmp",
                                 "f.ini.Ab-2Cd.kolva-tmp"};
        for (const QString& name : leftovers + others)
            WriteBytes(QDir(folder).filePath(name), "half");
        QCOMPARE(LeftoverTemporaryFiles(file).size(), 2);
        QVERIFY(Write(writer, file, QStringLiteral("NEW")));
        QStringList expected = others;
        expected << "f.ini";
        expected.sort();
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
    }

    // A write that cannot be done leaves the old file and no temporary file.
    void failedWriteLeavesNothing() {
        const QString folder = Fresh(QStringLiteral("fail"));
        QVERIFY(!WriteFileDurably(QDir(folder).filePath("missing/f.ini"), "x"));
        QDir(folder).mkpath("adir.ini");
        QString error;
        QVERIFY(!WriteFileDurably(QDir(folder).filePath("adir.ini"), "x", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstDurable)
#include "tst_durable.moc"
