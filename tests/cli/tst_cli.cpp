// kolva-ayar-cli: its argument rules, and whole runs against simulated devices on ptys.
#include "Cli.h"
#include "SimProcess.h"

#include "FakeHost.h"
#include "TestCatalogue.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Crypto.h"
#include "catalogue/Module.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "config/Text.h"
#include "editor/SettingsGrid.h"
#include "history/History.h"
#include "link/Link.h"
#include "link/Log.h"
#include "operations/OperationState.h"
#include "operations/Operations.h"
#include "operations/SnapshotOps.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kolva;
using kolva::test::SimProcess;

namespace {

QString BinDir() {
    const QString dir = qEnvironmentVariable("KOLVA_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

QString Catalogue() {
    return kolva::test::FixtureCatalogue();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file without the lines that hold the time it was written and read.
QByteArray WithoutTimes(const QByteArray& file) {
    QList<QByteArray> kept;
    for (const QByteArray& line : file.split('\n'))
        if (!line.startsWith("saved=") && !line.startsWith("read_at=")) kept << line;
    return kept.join('\n');
}

struct Result {
    int code = -1;
    QString out, err;
};

} // namespace

class TstCli : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // The system's temporary folder the companion is given (empty: the test's own).
    QString tempDir_;

    // Sets up the companion with its own configuration folder and the built catalogue.
    void Setup(QProcess& p, QStringList args, const QString& locale = QString()) {
        args << "--config-dir" << dir_.path();
        if (!args.contains("--catalogue")) args << "--catalogue" << Catalogue();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!locale.isEmpty()) {
            env.insert("LC_ALL", locale);
            env.insert("LANG", locale);
        }
        if (!tempDir_.isEmpty()) env.insert("TMPDIR", tempDir_);
        p.setProgram(QDir(BinDir()).filePath("kolva-ayar-cli"));
        p.setArguments(args);
        // The change history goes to the scratch folder, never the user's data folder.
        env.insert("XDG_DATA_HOME", Path("data"));
        p.setProcessEnvironment(env);
    }

    // Runs the companion and waits for it.
    Result Cli(QStringList args, const QByteArray& stdinText = QByteArray(),
               const QString& locale = QString()) {
        QProcess p;
        Setup(p, args, locale);
        p.start();
        p.write(stdinText);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    static QStringList Line(const SimProcess& sim) {
        return {"--port", sim.ptyPath(), "--timeout", "200"};
    }

    // "read --out FILE" of the RX-B2 at `address` on `sim`.
    Result ReadOut(const SimProcess& sim, int address, const QString& file,
                   const QStringList& extra = {}, const QString& locale = QString()) {
        return Cli(QStringList{"read", "--model", "RX-B2", "--address", QString::number(address),
                               "--out", file} +
                       extra + Line(sim),
                   {}, locale);
    }

    static bool StartSim(SimProcess& sim, int address, const QStringList& extra = {}) {
        const bool ok = sim.start(QStringList{"--catalogue", Catalogue(), "--model", "RX-B2",
                                              "--address", QString::number(address)} +
                                  extra);
        if (!ok) qWarning("%s", qPrintable(sim.errorString()));
        return ok;
    }

private slots:
    void addressList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("addresses");
        QTest::addColumn<bool>("ok");
        QTest::newRow("single") << "7" << QList<int>{7} << true;
        QTest::newRow("list and range") << "1,4,10-12" << QList<int>{1, 4, 10, 11, 12} << true;
        QTest::newRow("blanks, duplicates") << " 3 , 2-3 " << QList<int>{3, 2} << true;
        QTest::newRow("edges") << "1,255" << QList<int>{1, 255} << true;
        QTest::newRow("zero") << "0" << QList<int>{} << false;
        QTest::newRow("too large") << "250-256" << QList<int>{} << false;
        QTest::newRow("reversed range") << "5-3" << QList<int>{} << false;
        QTest::newRow("letters") << "1,a" << QList<int>{} << false;
        QTest::newRow("empty piece") << "1,,2" << QList<int>{} << false;
        QTest::newRow("signed") << "-1" << QList<int>{} << false;
        QTest::newRow("empty") << "" << QList<int>{} << false;
    }
    void addressList() {
        QFETCH(QString, text);
        QFETCH(QList<int>, addresses);
        QFETCH(bool, ok);
        QList<int> got;
        QString error;
        QCOMPARE(cli::ParseAddressList(text, &got, &error), ok);
        QCOMPARE(got, addresses);
        QCOMPARE(error.isEmpty(), ok);
    }

    void helpForEveryCommand_data() {
        QTest::addColumn<QString>("command");
        for (const char* c : {"models", "settings", "read", "write", "diff", "command", "scan",
                              "report", "history"})
            QTest::newRow(c) << c;
    }
    void helpForEveryCommand() {
        QFETCH(QString, command);
        const Result r = Cli({command, "--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("kolva-ayar-cli " + command));
        QVERIFY(r.out.contains("--config-dir"));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "bilinmeyen komut";
        QTest::newRow("unknown option") << QStringList{"models", "--bogus"} << "bogus";
        QTest::newRow("missing model") << QStringList{"settings", "RX-XX"} << "model katalogda yok";
        QTest::newRow("no address")
            << QStringList{"read", "--model", "RX-B2"} << "--address gerekli";
        QTest::newRow("address out of range")
            << QStringList{"read", "--model", "RX-B2", "--address", "256"} << "geçersiz adres";
        QTest::newRow("bad address list")
            << QStringList{"write", "x.ini", "--address", "1,abc", "--yes"}
            << "Geçersiz adres listesi";
        QTest::newRow("missing catalogue")
            << QStringList{"models", "--catalogue", "/nonexistent/db.sqlite"}
            << "katalog bulunamadı";
        QTest::newRow("bad parity")
            << QStringList{"read", "--model", "RX-B2", "--address", "1", "--parity", "EVEN"}
            << "geçersiz --parity";
        QTest::newRow("bad stop bits")
            << QStringList{"read", "--model", "RX-B2", "--address", "1", "--stop-bits", "1,5"}
            << "geçersiz --stop-bits";
        QTest::newRow("port cannot be opened")
            << QStringList{"read", "--model", "RX-B2",           "--address",
                           "1",    "--port",  "/nonexistent/tty"}
            << "COM Port Açıklamadı";
        // The port's own reason, and a path with a folder in it taken from the working folder.
        QTest::newRow("port cannot be opened: why")
            << QStringList{"read", "--model", "RX-B2",           "--address",
                           "1",    "--port",  "/nonexistent/tty"}
            << "Port bulunamadı: /nonexistent/tty yok";
        QTest::newRow("relative port")
            << QStringList{"command", "--model", "RX-B2",  "--address",
                           "1",       "--port",  "runs/x", "Alarmları Temizle"}
            << "Port bulunamadı: " + QDir::current().absoluteFilePath("runs/x") + " yok";
        QTest::newRow("missing file")
            << QStringList{"diff", "/nonexistent/a.ini", "--address", "1"} << "dosya bulunamadı";
        QTest::newRow("unknown command row")
            << QStringList{"command", "--model", "RX-B2", "--address", "1", "Uçuş"}
            << "komut bulunamadı";
        QTest::newRow("extra argument") << QStringList{"models", "RX-B2"} << "argüman";
        WriteAll(Path("junk.sqlite"), "no database");
        QTest::newRow("not a catalogue")
            << QStringList{"models", "--catalogue", Path("junk.sqlite")}
            << "Geçerli bir katalog veritabanı değil: " + Path("junk.sqlite") + ": ";
        QTest::newRow("report of nothing")
            << QStringList{"report", "--model", "RX-B2", "--out", "r.pdf"}
            << "--address veya --file";
        QTest::newRow("report of both")
            << QStringList{"report", "--address", "1", "--file", "a.ini", "--out", "r.pdf"}
            << "--address veya --file";
        QTest::newRow("report without --out")
            << QStringList{"report", "--model", "RX-B2", "--address", "1"} << "--out gerekli";
        QTest::newRow("report of a missing file")
            << QStringList{"report", "--file", "/nonexistent/a.ini", "--out", "r.pdf"}
            << "dosya bulunamadı";
        QTest::newRow("history, bad address")
            << QStringList{"history", "--address", "0"} << "geçersiz adres";
        QTest::newRow("fast and not fast")
            << QStringList{"read", "--model", "RX-B2", "--address", "1", "--fast", "--no-fast"}
            << "--fast ile --no-fast";
        QTest::newRow("block of 0 registers")
            << QStringList{"read", "--model", "RX-B2", "--address", "1", "--fast-max", "0"}
            << "geçersiz --fast-max";
        QTest::newRow("scan: bad speed list")
            << QStringList{"scan", "--bauds", "9600,x"} << "geçersiz hız listesi";
        QTest::newRow("scan: bad register")
            << QStringList{"scan", "--register", "0"} << "geçersiz --register";
        QTest::newRow("scan: bad address list")
            << QStringList{"scan", "--address", "0-3"} << "Geçersiz adres listesi";
        // --port as a URL: what cannot be a server is refused before anything is opened.
        for (const auto& [url, why] :
             {std::pair<const char*, const char*>{"socket://10.0.0.5", "port yok"},
              {"socket://10.0.0.5:99999", "port 1..65535"},
              {"modbus-tcp://:502", "sunucu adı yok"},
              {"modbus-tcp://[fe80::1", "sunucu adı geçersiz"},
              {"rfc2217://10.0.0.5:4001", "desteklenen biçimler"},
              {"socket://h:4001/x", "port 1..65535"}})
            QTest::newRow(qPrintable(QStringLiteral("bad URL %1").arg(url)))
                << QStringList{"read", "--model", "RX-B2", "--address", "1", "--port", url}
                << QStringLiteral("kolva-ayar-cli: geçersiz --port değeri: geçersiz bağlantı "
                                  "adresi '%1': %2")
                       .arg(url, why);
        QTest::newRow("scan: speeds over the network")
            << QStringList{"scan", "--port", "modbus-tcp://127.0.0.1", "--bauds", "9600"}
            << "--bauds yalnız seri port için";
        QTest::newRow("bad connect time-out") << QStringList{"read",
                                                             "--model",
                                                             "RX-B2",
                                                             "--address",
                                                             "1",
                                                             "--port",
                                                             "modbus-tcp://127.0.0.1",
                                                             "--connect-timeout",
                                                             "0"}
                                              << "geçersiz --connect-timeout";
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Result r = Cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // One line (a carriage return would let the rest overwrite it on a terminal); the
        // toolkit may add its own warnings.
        QCOMPARE(r.err.split(u'\n').filter(message).size(), 1);
        QVERIFY2(!r.err.contains(u'\r'), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void writeWithoutTerminalNeedsYes() {
        QFile f(Path("confirm.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[DEVICE]\r\ndevice_name=RX-B2\r\n");
        f.close();
        const Result r = Cli({"write", Path("confirm.ini"), "--address", "1"});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("--yes"));

        // A file naming a model the catalogue does not list loads nothing and writes nothing.
        IniWrite("DEVICE", "device_name", "RX-QQ", Path("confirm.ini"));
        IniWrite("Group_1", "Setting_1_5109", "50", Path("confirm.ini"));
        const Result unknown = Cli({"write", Path("confirm.ini"), "--address", "1", "--yes",
                                    "--port", "/nonexistent/tty"});
        QCOMPARE(unknown.code, 2);
        QVERIFY(unknown.err.contains("RX-QQ"));
        QVERIFY(!unknown.err.contains("COM Port"));
    }

    void writeAsksOnTheTerminal_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::newRow("no") << QByteArray("h\n") << 2;
        QTest::newRow("yes") << QByteArray("evet\n") << 0;
    }
    void writeAsksOnTheTerminal() {
        // script(1) gives the companion a terminal on stdin.
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        const QString script = QStandardPaths::findExecutable("script");
        if (script.isEmpty()) QSKIP("script(1) is not installed");
        SimProcess sim;
        QVERIFY(StartSim(sim, 1));
        QCOMPARE(ReadOut(sim, 1, Path("ask.ini")).code, 0);
        IniWrite("Group_1", "Setting_1_5109", "66", Path("ask.ini"));
        QStringList args{QDir(BinDir()).filePath("kolva-ayar-cli"),
                         "write",
                         Path("ask.ini"),
                         "--address",
                         "1",
                         "--config-dir",
                         dir_.path(),
                         "--catalogue",
                         Catalogue()};
        args += Line(sim);
        QProcess p;
        p.start(script, {"-qec", args.join(' '), "/dev/null"});
        QVERIFY(p.waitForStarted());
        QTest::qWait(500);
        p.write(answer);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        const QString output = QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitCode() == code, qPrintable(output));
        QVERIFY(output.contains("Tüm ayarların cihaza gönderilmesini istiyormusunuz?"));
        QCOMPARE(sim.dumpRegisters().value(5109), quint16(code == 0 ? 66 : 80));
    }

    void catalogueListings() {
        const Result models = Cli({"models"});
        QCOMPARE(models.code, 0);
        QCOMPARE(models.out.split('\n', Qt::SkipEmptyParts), ReadModels(Catalogue()));

        const Result settings = Cli({"settings", "RX-B2"});
        QCOMPARE(settings.code, 0);
        QStringList expected;
        for (const TCatalogueRow& row : ReadModelRows(Catalogue(), "RX-B2"))
            if (row.command == 0)
                expected << QString::number(row.group) + '\t' + QString::number(row.group) + '_' +
                                QString::number(row.registerNo) + '\t' + row.caption + '\t' +
                                row.type;
        QStringList got;
        for (const QString& line : settings.out.split('\n', Qt::SkipEmptyParts))
            got << line.section('\t', 0, 3);
        QCOMPARE(got, expected);
    }

    void readWriteDiffAcrossThreeDevices() {
        SimProcess source;
        QVERIFY(StartSim(source, 5));
        const Result read = ReadOut(source, 5, Path("snap.ini"));
        QCOMPARE(read.code, 0);
        QVERIFY(read.err.contains("OK! Ayar okuma işlemi tamamlandı."));
        QVERIFY(read.out.contains("1_5109\tEkran Parlaklığı (%)\t80\n"));

        // A different value in the file, written to three fresh devices (one pty each: a pty
        // carries one device), then nothing differs.
        IniWrite("Group_1", "Setting_1_5109", "55", Path("snap.ini"));
        const QByteArray file = ReadAll(Path("snap.ini"));
        SimProcess sims[3];
        for (int i = 0; i < 3; ++i) {
            QVERIFY(StartSim(sims[i], i + 1));
            const Result write = Cli(QStringList{"write", Path("snap.ini"), "--address",
                                                 QString::number(i + 1), "--yes"} +
                                     Line(sims[i]));
            QVERIFY2(write.code == 0, qPrintable(write.err));
            QVERIFY(write.err.contains(QStringLiteral("Adres %1: OK! Ayar kaydetme işlemi "
                                                      "tamamlandı.")
                                           .arg(i + 1)));
            QCOMPARE(sims[i].dumpRegisters().value(5109), quint16(55));
            const Result diff =
                Cli(QStringList{"diff", Path("snap.ini"), "--address", QString::number(i + 1)} +
                    Line(sims[i]));
            QVERIFY2(diff.code == 0, qPrintable(diff.out + diff.err));
            QCOMPARE(diff.out, QString());
        }
        QCOMPARE(ReadAll(Path("snap.ini")), file);

        // The source device still holds 80: diff names the setting with both values.
        const Result diff =
            Cli(QStringList{"diff", Path("snap.ini"), "--address", "5"} + Line(source));
        QCOMPARE(diff.code, 1);
        QCOMPARE(diff.out, QStringLiteral("1_5109\tEkran Parlaklığı (%)\t55\t80\n"));
    }

    void verifyCatchesIgnoredWrite() {
        QFile::remove(Path("data/kolva-ayar/degisiklik-gecmisi.csv"));
        SimProcess sim;
        QVERIFY(StartSim(sim, 1, {"--ignore-writes", "5109"}));
        const Result read = ReadOut(sim, 1, Path("verify.ini"));
        QCOMPARE(read.code, 0);
        IniWrite("Group_1", "Setting_1_5109", "55", Path("verify.ini"));
        IniWrite("Group_1", "Setting_1_5110", "120", Path("verify.ini"));
        const Result write =
            Cli(QStringList{"write", Path("verify.ini"), "--address", "1", "--yes", "--verify"} +
                Line(sim));
        QCOMPARE(write.code, 1);
        QCOMPARE(write.out, QStringLiteral("1\t1_5109\tEkran Parlaklığı (%)\t55\t80\n"));
        QVERIFY(write.err.contains("Hata! Doğrulamada farklı değerler bulundu: 1 Hata"));
        QCOMPARE(sim.dumpRegisters().value(5110), quint16(120));
        // The read-back in the history: the ignored value a mismatch, the rest verified.
        const QStringList checked = Cli({"history", "--address", "1"})
                                        .out.split('\n', Qt::SkipEmptyParts)
                                        .filter("\tDoğrulama (kolva-ayar-cli)");
        QVERIFY(checked.size() > 2);
        QCOMPARE(checked.filter("\tFarklı\t").size(), 1);
        QVERIFY(checked.filter("\tFarklı\t")
                    .first()
                    .contains("\t1_5109\tEkran Parlaklığı (%)\t55\tFarklı\tcihazdaki değer: 80\t"));
        QCOMPARE(checked.filter("\tDoğrulandı\t").size(), checked.size() - 1);
        QCOMPARE(checked.filter("\t1_5110\t").filter("\t120\tDoğrulandı\t").size(), 1);
    }

    // A setting the device does not answer for is never compared as the "0" the grid shows
    // in its place: diff names it as not read, and a verification with settings it could
    // not read back is no "OK!".
    void notReadIsNotCompared() {
        {
            SimProcess healthy;
            QVERIFY(StartSim(healthy, 1));
            QCOMPARE(ReadOut(healthy, 1, Path("unread.ini")).code, 0);
        }
        SimProcess sim;
        QVERIFY(StartSim(sim, 1, {"--no-reply", "5109"}));
        const Result diff =
            Cli(QStringList{"diff", Path("unread.ini"), "--address", "1"} + Line(sim));
        QCOMPARE(diff.code, 1);
        QCOMPARE(diff.out, QString());
        QVERIFY2(diff.err.contains("okunamadı: 1_5109\tEkran Parlaklığı (%)"),
                 qPrintable(diff.err));

        const Result write =
            Cli(QStringList{"write", Path("unread.ini"), "--address", "1", "--yes", "--verify"} +
                Line(sim));
        QCOMPARE(write.code, 1);
        QCOMPARE(write.out, QString());
        QVERIFY2(write.err.contains("Adres 1: Hata! Doğrulamada okunamayan ayarlar var: 1 Hata"),
                 qPrintable(write.err));
        QVERIFY(!write.err.contains("OK! Doğrulama"));
    }

    // read --out with a setting that never answers: no file (an old one stays), exit 1,
    // the setting named; --partial saves the rest and lists it in the file's section, and a
    // write of that file leaves it alone.
    void readWithFailedSettings() {
        SimProcess sim;
        QVERIFY(StartSim(sim, 1, {"--no-reply", "5109"}));
        const QByteArray old =
            "[DEVICE]\r\ndevice_name=RX-B2\r\n[Group_1]\r\nSetting_1_5109=33\r\n";
        WriteAll(Path("partial.ini"), old);
        const Result refused = ReadOut(sim, 1, Path("partial.ini"));
        QCOMPARE(refused.code, 1);
        QVERIFY(refused.err.contains("Hata! Ayar okuma işleminde hatalar oluştu: 1 Hata"));
        QVERIFY(refused.err.contains("okunamadı: 1_5109\tEkran Parlaklığı (%)"));
        QVERIFY(refused.err.contains("dosya yazılmadı"));
        QVERIFY(!refused.out.contains("1_5109")); // no invented value on stdout
        QCOMPARE(ReadAll(Path("partial.ini")), old);

        const Result partial = ReadOut(sim, 1, Path("partial.ini"), {"--partial"});
        QCOMPARE(partial.code, 1);
        const QByteArray saved = ReadAll(Path("partial.ini"));
        QVERIFY(!saved.contains("Setting_1_5109"));
        QVERIFY(saved.contains("Setting_1_5110=60"));
        QVERIFY(saved.contains("[KOLVA_SNAPSHOT]"));
        QVERIFY(saved.contains("\r\naddress=1\r\n"));
        QVERIFY(saved.contains("\r\nfailed=1_5109\r\n"));
        // what wrote it, from which catalogue, when, and on which line
        for (const QByteArray& key :
             {"program=", "catalogue_version=", "catalogue_hash=", "saved=", "read_at="})
            QVERIFY2(saved.contains(QByteArray(QByteArray("\r\n") + key)), key.constData());
        const QByteArray port = "\r\ncomport=" + sim.ptyPath().toUtf8() + "\r\n";
        QVERIFY(saved.contains(port));
        QVERIFY(saved.contains("\r\nbaudrate="));

        // Written back to the device: every setting but the one the file has no value of.
        const Result write =
            Cli(QStringList{"write", Path("partial.ini"), "--address", "1", "--yes"} + Line(sim));
        QVERIFY2(write.code == 0, qPrintable(write.err));
        QVERIFY(write.err.contains("Adres 1: yazılmadı (dosyada değeri yok, kaynakta "
                                   "okunamamıştı): 1_5109\tEkran Parlaklığı (%)"));
        for (const QString& line : sim.journalLines())
            QVERIFY(!line.startsWith("16 5109"));
        QCOMPARE(ReadAll(Path("partial.ini")), saved); // read, never rewritten

        // No device answers at 2 and 3: every setting fails at each address of the list.
        const Result none = Cli({"write", Path("partial.ini"), "--address", "2-3", "--yes",
                                 "--port", sim.ptyPath(), "--timeout", "20"});
        QCOMPARE(none.code, 1);
        QVERIFY(none.err.contains("Adres 2: Hata! Ayar kaydetme işleminde hatalar oluştu: "));
        QVERIFY(none.err.contains("Adres 3: Hata! Ayar kaydetme işleminde hatalar oluştu: "));
    }

    // A copy to another address leaves the source's device-specific settings (bus address,
    // line speed, parity) alone unless asked; back at the source address they are written;
    // a file whose source is not known is another device's everywhere.
    void copyKeepsDeviceSettings() {
        // Each device holds its own bus address in its address register.
        auto device = [&](SimProcess& sim, int address) {
            const QString map = Path(QStringLiteral("map%1.txt").arg(address));
            WriteAll(map, QByteArray("5020 ") + QByteArray::number(address) + "\n");
            // (Its communication settings take effect: a new address moves it.)
            return StartSim(sim, address, {"--map", map, "--comm-live"});
        };
        SimProcess source;
        QVERIFY(device(source, 5));
        QCOMPARE(ReadOut(source, 5, Path("copy.ini")).code, 0);
        const QStringList deviceSettings{"3_5020", "3_5021", "3_5022"};
        auto sent = [](const SimProcess& sim, int reg) {
            for (const QString& line : sim.journalLines())
                if (line.section(' ', 1, 1).toInt() == reg) return true;
            return false;
        };

        SimProcess target;
        QVERIFY(device(target, 2));
        const Result plain =
            Cli(QStringList{"write", Path("copy.ini"), "--address", "2", "--yes"} + Line(target));
        QVERIFY2(plain.code == 0, qPrintable(plain.err));
        for (const QString& key : deviceSettings)
            QVERIFY2(plain.err.contains("Adres 2: yazılmadı (cihaza özel ayar): " + key + "\t"),
                     qPrintable(plain.err));
        QVERIFY(plain.err.contains("Adres 2: OK! Ayar kaydetme işlemi tamamlandı."));
        QVERIFY(!sent(target, 5020) && !sent(target, 5021) && !sent(target, 5022));
        QVERIFY(sent(target, 5109));
        QCOMPARE(target.dumpRegisters().value(5020), quint16(2)); // still its own address

        SimProcess forced;
        QVERIFY(device(forced, 2));
        const Result all = Cli(QStringList{"write", Path("copy.ini"), "--address", "2", "--yes",
                                           "--include-device-settings"} +
                               Line(forced));
        QVERIFY2(all.code == 0, qPrintable(all.err));
        QVERIFY(!all.err.contains("cihaza özel"));
        QCOMPARE(forced.dumpRegisters().value(5020), quint16(5));
        // The bus address went last and the device was found at its new one.
        QCOMPARE(forced.journalLines().mid(forced.journalLines().size() - 4),
                 (QStringList{"6 5020 5", "6 5021 2", "16 5022 0", "6 5007 1"}));
        QVERIFY2(all.err.contains("Adres 2: cihaz artık adres 5, 9600 bit/s ile cevap veriyor"),
                 qPrintable(all.err));

        const Result home =
            Cli(QStringList{"write", Path("copy.ini"), "--address", "5", "--yes"} + Line(source));
        QVERIFY2(home.code == 0, qPrintable(home.err));
        QVERIFY(!home.err.contains("cihaza özel"));
        QVERIFY(sent(source, 5020));

        // Without the program's section the source is not known.
        QByteArray bare = ReadAll(Path("copy.ini"));
        bare.truncate(bare.indexOf("[KOLVA_SNAPSHOT]"));
        WriteAll(Path("bare.ini"), bare);
        SimProcess again;
        QVERIFY(device(again, 5));
        const Result unknown =
            Cli(QStringList{"write", Path("bare.ini"), "--address", "5", "--yes"} + Line(again));
        QVERIFY2(unknown.code == 0, qPrintable(unknown.err));
        QVERIFY(unknown.err.contains("Adres 5: yazılmadı (cihaza özel ayar): 3_5020\t"));
        QVERIFY(!sent(again, 5020));
    }

    // Numbers in the file are read in either notation whatever the locale; a letter or a
    // missing entry refuses the file before anything is sent, naming every bad entry.
    void fileValues_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("Turkish") << "tr_TR.UTF-8";
        QTest::newRow("English") << "C.UTF-8";
    }
    void fileValues() {
        QFETCH(QString, locale);
        SimProcess sim;
        QVERIFY(StartSim(sim, 1));
        const QString file = Path("values.ini");
        QCOMPARE(ReadOut(sim, 1, file, {}, locale).code, 0);
        const QStringList write{"write", file, "--address", "1", "--yes", "--verify"};

        for (const char* value : {"12,50", "12.50"}) {
            IniWrite("Group_2", "Setting_2_5001", value, file);
            const Result r = Cli(write + Line(sim), {}, locale);
            QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
            const QStringList lines = sim.journalLines().filter(QRegularExpression("^16 5001 "));
            QCOMPARE(lines.last(), QStringLiteral("16 5001 0 16712"));
            // The same value in either notation: diff finds no difference.
            const Result diff =
                Cli(QStringList{"diff", file, "--address", "1"} + Line(sim), {}, locale);
            QVERIFY2(diff.code == 0, qPrintable(QString(value) + u'\n' + diff.out + diff.err));
            QCOMPARE(diff.out, QString());
        }

        const QByteArray before = ReadAll(file);
        QByteArray broken = before;
        broken.replace("Setting_2_5003=1000\r\n", "Setting_2_5003=1O00\r\n");
        broken.replace("Setting_1_5110=60\r\n", "");
        broken.replace("Setting_2_5001=12.50\r\n", "Setting_2_5001=12,5,0\r\n");
        WriteAll(file, broken);
        const int journal = int(sim.journalLines().size());
        for (const QString& command : {QStringLiteral("write"), QStringLiteral("diff")}) {
            QStringList args =
                command == u"write" ? write : QStringList{"diff", file, "--address", "1"};
            const Result r = Cli(args + Line(sim), {}, locale);
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.contains("[Group_2] Setting_2_5003: '1O00' bir sayı değil"),
                     qPrintable(r.err));
            QVERIFY(r.err.contains("[Group_2] Setting_2_5001: '12,5,0' bir sayı değil"));
            QVERIFY(r.err.contains("[Group_1] Setting_1_5110: yok"));
            QVERIFY(r.err.contains("3 hatalı ayar"));
        }
        QCOMPARE(sim.journalLines().size(), journal);
        QCOMPARE(ReadAll(file), broken);
    }

    // Files that are no settings snapshot of a catalogue model are refused, unread and
    // unchanged, with one line naming them; so is a file of another model than --model.
    void notASnapshot_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << "bir ayar dosyası değil";
        QTest::newRow("text junk")
            << QByteArray("lorem ipsum\r\n=\r\n[]\r\n") << "bir ayar dosyası değil";
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\0\0\x01",
                                              7)
                                << "bir ayar dosyası değil";
        QTest::newRow("the configuration file")
            << QByteArray("[AYAR]\r\nDevice=RX-B2\r\nAddress=1\r\n[RTU]\r\ncomport=COM1\r\n"
                          "baudrate=9600\r\n")
            << "[DEVICE] bölümü yok";
        QTest::newRow("model only")
            << QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n") << "Setting_ ayar satırı yok";
        QTest::newRow("another model than --model")
            << QByteArray("[DEVICE]\r\ndevice_name=RX-M3\r\n[Group_1]\r\nSetting_1_100=x\r\n")
            << "dosya RX-M3 modeline ait, --model RX-B2 verildi";
    }
    void notASnapshot() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY(StartSim(sim, 1));
        const QString file = Path("odd.ini");
        WriteAll(file, content);
        for (const QString& command : {QStringLiteral("write"), QStringLiteral("diff")}) {
            const Result r =
                Cli(QStringList{command, file, "--address", "1", "--yes", "--model", "RX-B2"} +
                    Line(sim));
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
            QVERIFY(r.err.contains(QDir::toNativeSeparators(file)));
            QCOMPARE(r.err.count('\n'), 1);
        }
        QVERIFY(sim.journalLines().isEmpty());
        QCOMPARE(ReadAll(file), content);
        // The user's own configuration is never taken for a snapshot, nor changed.
        WriteAll(Path("kolva-ayar.ini"), "[RTU]\r\ncomport=/nonexistent\r\n");
        const Result config = Cli(
            QStringList{"write", Path("kolva-ayar.ini"), "--address", "1", "--yes"} + Line(sim));
        QCOMPARE(config.code, 2);
        QCOMPARE(ReadAll(Path("kolva-ayar.ini")), QByteArray("[RTU]\r\ncomport=/nonexistent\r\n"));
        QFile::remove(Path("kolva-ayar.ini"));
    }

    // A start removes the temporary folders killed runs left, and only those: its own form
    // of name, nothing in it but a run's files, its run gone (the lock free), or, without a
    // lock (an older companion's), untouched for an hour.
    void leftFoldersRemoved_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("lock"); // "gone", "held" or none
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("removed");
        const QStringList run{"kolva-ayar.ini", "Log.TXT"};
        QTest::newRow("a killed run's")
            << "kolva-ayar-cli-a1B2c3" << run << "gone" << false << true;
        QTest::newRow("a running one's")
            << "kolva-ayar-cli-a1B2c3" << run << "held" << false << false;
        QTest::newRow("an older companion's, a day old")
            << "kolva-ayar-cli-Zz9Yy8" << QStringList{"kolva-ayar.ini", "DB"} << "" << true << true;
        QTest::newRow("one being made now")
            << "kolva-ayar-cli-Zz9Yy8" << QStringList() << "" << false << false;
        QTest::newRow("with another program's file")
            << "kolva-ayar-cli-a1B2c3" << QStringList{"kolva-ayar.ini", "notlar.txt"} << "gone"
            << true << false;
        QTest::newRow("another form of name")
            << "kolva-ayar-cli-abc" << run << "gone" << true << false;
        QTest::newRow("a folder inside")
            << "kolva-ayar-cli-a1B2c3" << QStringList{"alt/"} << "gone" << true << false;
    }
    void leftFoldersRemoved() {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        QFETCH(QString, lock);
        QFETCH(bool, old);
        QFETCH(bool, removed);
        QTemporaryDir temp;
        tempDir_ = temp.path();
        const auto restore = qScopeGuard([this] { tempDir_.clear(); });
        const QString folder = QDir(temp.path()).filePath(name);
        QVERIFY(QDir().mkpath(folder));
        for (const QString& f : files)
            if (f.endsWith('/'))
                QVERIFY(QDir().mkpath(QDir(folder).filePath(f)));
            else
                WriteAll(QDir(folder).filePath(f), "x");
        const QString lockFile = QDir(folder).filePath("kolva-ayar-cli.lock");
        QLockFile held(lockFile);
        if (lock == u"held") QVERIFY(held.tryLock(0));
        if (lock == u"gone") {
            // Locked by a process that ended without unlocking, as a killed run does.
            const pid_t child = ::fork();
            if (child == 0) {
                QLockFile orphan(lockFile);
                ::_exit(orphan.tryLock(0) ? 0 : 1);
            }
            int status = -1;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            QVERIFY(QFile::exists(lockFile));
        }
        if (old) {
            const timeval day[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
            QCOMPARE(::utimes(QFile::encodeName(folder).constData(), day), 0);
        }
        QCOMPARE(Cli({"models"}).code, 0);
        QCOMPARE(!QFileInfo::exists(folder), removed);
        // The run's own folder went with it.
        QCOMPARE(QDir(temp.path()).entryList({"kolva-ayar-cli-*"}, QDir::Dirs).size(),
                 removed ? 0 : 1);
    }

    // How a settings file is read decides what reaches the device. UTF-8 (with or without
    // a mark) and Windows-1254 give the device "Pano Işık"; a file with both, UTF-16, and a
    // key or section written twice are refused before anything is sent (exit 2), with the
    // lines to blame.
    void fileEncodingsAndRepeats_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("errors"); // stderr lines, {names} filled in; none: written
        QTest::newRow("UTF-8") << "utf8" << QStringList();
        QTest::newRow("UTF-8 with BOM") << "bom" << QStringList();
        QTest::newRow("Windows-1254") << "cp1254" << QStringList();
        QTest::newRow("UTF-8 and a Windows-1254 comment")
            << "mixed"
            << QStringList{"kolva-ayar-cli: Ayar dosyası okunamadı: {file}: karışık kodlama: satır "
                           "{end} (UTF-8 metnin arasında UTF-8 olmayan, Windows-1254 gibi görünen "
                           "bayt var; dosyayı tek bir kodlamayla kaydedin)"};
        QTest::newRow("UTF-16")
            << "utf16"
            << QStringList{
                   "kolva-ayar-cli: Ayar dosyası okunamadı: {file}: UTF-16 kodlu bir dosya; "
                   "dosyayı UTF-8 ya da Windows-1254 (ANSI) olarak kaydedin"};
        QTest::newRow("a key written twice")
            << "key twice"
            << QStringList{
                   "kolva-ayar-cli: {file}: [Group_1] Setting_1_5109 iki kez yazılmış: satır "
                   "{key} ve satır {again}",
                   "kolva-ayar-cli: dosya kullanılamaz, cihaza hiçbir şey gönderilmedi: "
                   "{file} (1 yerde iki kez yazılmış bölüm ya da kayıt; hangi değerin "
                   "geçerli olduğu belli değil)"};
        QTest::newRow("a section appended again")
            << "section twice"
            << QStringList{
                   "kolva-ayar-cli: {file}: [Group_1] bölümü iki kez yazılmış: satır {group} ve "
                   "satır {section}",
                   "kolva-ayar-cli: {file}: [Group_1] Setting_1_5109 iki kez yazılmış: satır "
                   "{key} ve satır {again}",
                   "kolva-ayar-cli: dosya kullanılamaz, cihaza hiçbir şey gönderilmedi: "
                   "{file} (2 yerde iki kez yazılmış bölüm ya da kayıt; hangi değerin "
                   "geçerli olduğu belli değil)"};
    }
    void fileEncodingsAndRepeats() {
        QFETCH(QString, form);
        QFETCH(QStringList, errors);
        SimProcess sim;
        QVERIFY(StartSim(sim, 1));
        const QString file = Path("encoded.ini");
        QCOMPARE(ReadOut(sim, 1, file).code, 0);
        // The file as text, with the device name in Turkish, then in the row's form.
        QString text;
        QVERIFY(DecodeFileText(ReadAll(file), &text).ok);
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (lines.last().isEmpty()) lines.removeLast();
        const qsizetype nameLine = lines.indexOf(QRegularExpression("^Setting_1_5100=.*"));
        const qsizetype brightLine = lines.indexOf(QRegularExpression("^Setting_1_5109=.*"));
        const qsizetype groupLine = lines.indexOf(QStringLiteral("[Group_1]"));
        QVERIFY(nameLine > 0 && brightLine > 0 && groupLine > 0);
        lines[nameLine] = QStringLiteral("Setting_1_5100=Pano Işık");
        if (form == u"key twice") lines.insert(brightLine + 1, QStringLiteral("Setting_1_5109=55"));
        if (form == u"section twice")
            lines << QStringLiteral("[Group_1]") << QStringLiteral("Setting_1_5109=55");
        const QString joined = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        QByteArray bytes = joined.toUtf8();
        if (form == u"bom") bytes.prepend("\xEF\xBB\xBF");
        if (form == u"cp1254") bytes = ToCp1254(joined);
        if (form == u"mixed") bytes += "; Haz\xFDrlayan: Ali\r\n";
        if (form == u"utf16") {
            QStringEncoder utf16(QStringConverter::Utf16LE);
            bytes = "\xFF\xFE" + QByteArray(utf16.encode(joined));
        }
        WriteAll(file, bytes);
        const Result r = Cli(QStringList{"write", file, "--address", "1", "--yes"} + Line(sim));
        if (errors.isEmpty()) {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            const Result read =
                Cli(QStringList{"read", "--model", "RX-B2", "--address", "1"} + Line(sim));
            QVERIFY2(read.out.contains(QStringLiteral("1_5100\tCihaz Adı\tPano Işık\n")),
                     qPrintable(read.out));
            return;
        }
        QCOMPARE(r.code, 2);
        const QString shown = QDir::toNativeSeparators(file);
        QStringList expected;
        const QList<std::pair<QString, int>> numbers = {
            {"{end}", int(lines.size()) + 1}, // the comment appended
            {"{key}", int(brightLine) + 1},   // Setting_1_5109's first line
            {"{again}", form == u"key twice" ? int(brightLine) + 2 : int(lines.size())},
            {"{group}", int(groupLine) + 1},       // [Group_1]
            {"{section}", int(lines.size()) - 1}}; // [Group_1] appended
        for (QString e : errors) {
            e.replace(QStringLiteral("{file}"), shown);
            for (const auto& [name, n] : numbers)
                e.replace(name, QString::number(n));
            expected << e;
        }
        QStringList got = r.err.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(got, expected);
        QVERIFY(sim.journalLines().isEmpty());
        QCOMPARE(ReadAll(file), bytes);
    }

    // Values the write refuses (the setting's limits, a character the device cannot hold)
    // and a text a rule keeps back: the others are written, the run ends with exit 1.
    void writeRefusals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("bus address 0 against min 1")
            << "3_5020"
            << "0"
            << "reddedildi: 3_5020\tModbus Adresi\tdeğer '0' ayarın sınırları "
               "olan 1..247 aralığının dışında";
        QTest::newRow("character outside Windows-1254") << "1_5100"
                                                        << "Pano Ω"
                                                        << "reddedildi: 1_5100\tCihaz Adı";
        QTest::newRow("choice outside its list")
            << "1_5108"
            << "77"
            << "reddedildi: 1_5108\tEkran Dili\tdeğer '77' ayarın seçeneklerinden biri değil "
               "(0, 1)";
        QTest::newRow("-inf as a password") << "4_5030"
                                            << "-inf"
                                            << "yazılmadı (kural): 4_5030\tKullanıcı Şifre";
    }
    void writeRefusals() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY(StartSim(sim, 1));
        const QString file = Path("refuse.ini");
        QCOMPARE(ReadOut(sim, 1, file).code, 0);
        IniWrite("Group_" + key.section('_', 0, 0), "Setting_" + key, value, file);
        const Result r = Cli(QStringList{"write", file, "--address", "1", "--yes"} + Line(sim));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Adres 1: " + message), qPrintable(r.err));
        const int reg = key.section('_', 1).toInt();
        for (const QString& line : sim.journalLines())
            QVERIFY2(line.section(' ', 1, 1).toInt() != reg, qPrintable(line));
        QVERIFY(sim.journalLines().contains("16 5109 80")); // the others are written
        QCOMPARE(sim.journalLines().last(), QStringLiteral("6 5007 1"));
    }

    // The store command is checked: unanswered or refused, the write is not OK (exit 1),
    // also with --verify.
    void storeCommandChecked_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::newRow("no reply") << QStringList{"--no-reply", "5007"};
        QTest::newRow("exception") << QStringList{"--exception", "5007:4"};
    }
    void storeCommandChecked() {
        QFETCH(QStringList, fault);
        SimProcess good;
        QVERIFY(StartSim(good, 1));
        const QString file = Path("store.ini");
        QCOMPARE(ReadOut(good, 1, file).code, 0);
        SimProcess sim;
        QVERIFY(StartSim(sim, 1, fault));
        const Result r =
            Cli(QStringList{"write", file, "--address", "1", "--yes", "--verify"} + Line(sim));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Adres 1: Hata! Ayar kaydetme işleminde hatalar oluştu: 1 Hata"),
                 qPrintable(r.err));
        QVERIFY(r.err.contains("Adres 1: kaydetme komutu (register 5007) onaylanmadı"));
        QVERIFY(r.err.contains("OK! Doğrulama tamamlandı.")); // the values themselves stuck
    }

    // The catalogue's faults end a command with one line naming the row, never an abort.
    void badCatalogueRows_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("settings: min no number")
            << QStringList{"settings", "RX-B2"}
            << "\"Bozuk Satır\" ayarı (id 7001) katalogda hatalı";
        WriteAll(Path("good.ini"), "[DEVICE]\r\ndevice_name=RX-B2\r\n[Group_1]\r\n"
                                   "Setting_1_5109=50\r\n");
        // A fault of the catalogue, not of the file: the file is not blamed.
        QTest::newRow("write: min no number")
            << QStringList{"write", Path("good.ini"), "--address",   "1",
                           "--yes", "--port",         "/nonexistent"}
            << "\"Bozuk Satır\" ayarı (id 7001) katalogda hatalı";
        QTest::newRow("command: id beyond 32 bits")
            << QStringList{"command", "--model", "RX-B2",        "--address",
                           "1",       "--port",  "/nonexistent", "1"}
            << "id '99999999999' bir tam sayı değil";
    }
    void badCatalogueRows() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString db = Path("bad.sqlite");
        QFile::remove(db);
        QVERIFY(QFile::copy(Catalogue(), db));
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        {
            QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "bad");
            c.setDatabaseName(db);
            QVERIFY(c.open());
            QSqlQuery q(c);
            QVERIFY2(
                q.exec(QStringLiteral(
                           "INSERT INTO settings (id, device, command, \"group\", group_caption, "
                           "caption, \"register\", type, \"min\", \"max\", readonly) VALUES "
                           "(7001, 'RX-B2', 0, 8, 'Bozuk', '%1', '%2', 'integer', 'abc', 5, 0), "
                           "(99999999999, 'RX-B2', 1, 9, 'Komutlar', 'x', 'y', 'integer', 0, 0, 0)")
                           .arg(EncryptField("Bozuk Satır", CaptionKey(7001)),
                                EncryptField("7001", RegisterKey(7001)))),
                qPrintable(q.lastError().text()));
            c.close();
        }
        QSqlDatabase::removeDatabase("bad");
        const Result r = Cli(args + QStringList{"--catalogue", db});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY(!r.err.contains("dosya"));
        QVERIFY(r.out.isEmpty());
    }

    // What the line can have, given as an option or found in the configuration: a speed
    // outside 300..4000000 bit/s and a reply time-out outside 1..60000 ms (above 60 s in the
    // configuration) end the run with one line and exit status 2, naming the range (and for
    // the configuration the key, the value and the user's own file); a value the line is
    // opened without as written is named once on stderr with what is used instead; a
    // configuration time-out of 0 or below gets its hint. The port does not exist, so a run
    // that is let through ends at the open (exit status 2 as well) - after saying so.
    void lineLimits_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("config");   // RTU entries, "key=value"
        QTest::addColumn<QStringList>("said"); // exact stderr lines; %F the configuration
        QTest::addColumn<bool>("refused");     // ended before the port was opened
        const auto option = [](const char* name, const char* value, const QString& range) {
            return QStringLiteral("kolva-ayar-cli: geçersiz --%1 değeri '%2': %3")
                .arg(QLatin1String(name), QLatin1String(value), range);
        };
        const QString speeds = QStringLiteral("hız 300 ile 4000000 bit/s arasında olmalı");
        const QString times = QStringLiteral("zaman aşımı 1 ile 60000 ms arasında olmalı");
        QTest::newRow("--baud 299") << QStringList{"--baud", "299"} << ""
                                    << QStringList{option("baud", "299", speeds)} << true;
        QTest::newRow("--baud 300") << QStringList{"--baud", "300"} << "" << QStringList{} << false;
        QTest::newRow("--baud 4000000")
            << QStringList{"--baud", "4000000"} << "" << QStringList{} << false;
        QTest::newRow("--baud 4000001") << QStringList{"--baud", "4000001"} << ""
                                        << QStringList{option("baud", "4000001", speeds)} << true;
        QTest::newRow("--timeout 60000")
            << QStringList{"--timeout", "60000"} << "" << QStringList{} << false;
        QTest::newRow("--timeout 60001") << QStringList{"--timeout", "60001"} << ""
                                         << QStringList{option("timeout", "60001", times)} << true;
        QTest::newRow("--timeout 0") << QStringList{"--timeout", "0"} << ""
                                     << QStringList{option("timeout", "0", times)} << true;
        QTest::newRow("--timeout -5") << QStringList{"--timeout", "-5"} << ""
                                      << QStringList{option("timeout", "-5", times)} << true;
        QTest::newRow("--data-bits 9")
            << QStringList{"--data-bits", "9"} << ""
            << QStringList{option("data-bits", "9", "veri biti 5 ile 8 arasında olmalı")} << true;
        QTest::newRow("--parity mark")
            << QStringList{"--parity", "mark"} << ""
            << QStringList{option("parity", "mark", "parite: even, none, odd")} << true;
        QTest::newRow("--stop-bits 3")
            << QStringList{"--stop-bits", "3"} << ""
            << QStringList{option("stop-bits", "3", "dur biti: 1, 1.5, 2")} << true;
        QTest::newRow("--connect-timeout 60001")
            << QStringList{"--port", "modbus-tcp://127.0.0.1", "--connect-timeout", "60001"} << ""
            << QStringList{option("connect-timeout", "60001", times)} << true;

        const QString speed = QStringLiteral(
            "Hata: Yapılandırmadaki hız kullanılamaz: [RTU] baudrate=%1 (%F); hız 300 ile "
            "4000000 bit/s arasında olmalı. Ayarlar'da geçerli bir hız seçin.");
        const QString time = QStringLiteral(
            "Hata: Yapılandırmadaki cevap zaman aşımı kullanılamaz: [RTU] timeout=%1 (%F); en çok "
            "60000 ms (60 s) olabilir. Ayarlar'da \"Zaman Aşımı\"nı düzeltin.");
        const QString hint = QStringLiteral(
            "kolva-ayar-cli: Cevap zaman aşımı %1 ms: [RTU] timeout=%1 (%F); hiçbir cevap "
            "beklenmez, her istek cevapsız sayılır. Ayarlar'da \"Zaman Aşımı\"nı girin (ör. 1500; "
            "1 ile 60000 ms arasında olmalı).");
        const QString unusable =
            QStringLiteral("kolva-ayar-cli: Yapılandırma değeri kullanılamaz: [RTU] %1 (%F); %2.");
        QTest::newRow("baudrate=299")
            << QStringList{} << "baudrate=299" << QStringList{speed.arg(299)} << true;
        QTest::newRow("baudrate=300") << QStringList{} << "baudrate=300" << QStringList{} << false;
        QTest::newRow("baudrate=4000000")
            << QStringList{} << "baudrate=4000000" << QStringList{} << false;
        QTest::newRow("baudrate=4000001")
            << QStringList{} << "baudrate=4000001" << QStringList{speed.arg(4000001)} << true;
        QTest::newRow("baudrate=1, --baud 9600 instead")
            << QStringList{"--baud", "9600"} << "baudrate=1" << QStringList{} << false;
        QTest::newRow("timeout=60000")
            << QStringList{} << "timeout=60000" << QStringList{} << false;
        QTest::newRow("timeout=60001")
            << QStringList{} << "timeout=60001" << QStringList{time.arg(60001)} << true;
        QTest::newRow("timeout=0")
            << QStringList{} << "timeout=0" << QStringList{hint.arg(0)} << false;
        QTest::newRow("timeout=-5")
            << QStringList{} << "timeout=-5" << QStringList{hint.arg(-5)} << false;
        QTest::newRow("databits=9")
            << QStringList{} << "databits=9"
            << QStringList{unusable.arg("databits=9", "8 veri biti kullanılıyor (5..8)")} << false;
        QTest::newRow("parity=mark")
            << QStringList{} << "parity=mark"
            << QStringList{unusable.arg("parity=mark",
                                        "parite olmadan (none) açılıyor (even, none, odd)")}
            << false;
        QTest::newRow("stopbit=3")
            << QStringList{} << "stopbit=3"
            << QStringList{unusable.arg("stopbit=3", "1 stop biti kullanılıyor (1, 1.5, 2)")}
            << false;
        QTest::newRow("scan --bauds 9600,299")
            << QStringList{"scan", "--bauds", "9600,299"} << ""
            << QStringList{"kolva-ayar-cli: geçersiz hız listesi '9600,299': 299 bit/s "
                           "kullanılamaz: hız 300 ile 4000000 bit/s arasında olmalı"}
            << true;
        QTest::newRow("scan --bauds 4000001")
            << QStringList{"scan", "--bauds", "4000001"} << ""
            << QStringList{"kolva-ayar-cli: geçersiz hız listesi '4000001': 4000001 bit/s "
                           "kullanılamaz: hız 300 ile 4000000 bit/s arasında olmalı"}
            << true;
    }
    void lineLimits() {
        QFETCH(QStringList, options);
        QFETCH(QString, config);
        QFETCH(QStringList, said);
        QFETCH(bool, refused);
        const QString file = QDir::toNativeSeparators(Path("kolva-ayar.ini"));
        WriteAll(Path("kolva-ayar.ini"), "[RTU]\r\ncomport=" + Path("no-such-tty").toUtf8() +
                                             "\r\n" + config.toUtf8() + "\r\n");
        const auto removeConfig = qScopeGuard([&] { QFile::remove(Path("kolva-ayar.ini")); });
        const bool scan = options.value(0) == u"scan";
        const QStringList args =
            scan ? options + QStringList{"--address", "1"}
                 : QStringList{"read", "--model", "RX-B2", "--address", "1"} + options;
        const Result r = Cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        // The lines of the case, each once and in full; the open failure after them only
        // when the run was let through.
        const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
        for (QString line : said) {
            line.replace(QStringLiteral("%F"), file);
            QVERIFY2(lines.count(line) == 1, qPrintable(line + u"\n--\n" + r.err));
        }
        QCOMPARE(r.err.contains(TLink::OpenFailedMessage()), !refused);
        if (refused) {
            QCOMPARE(lines.size(), 1);
        } else {
            // Nothing else said in the companion's own name: no refusal, no other note.
            QCOMPARE(lines.filter(QRegularExpression("^(kolva-ayar-cli|Hata):")).size(),
                     said.size());
        }
    }

    // Why the port could not be opened, on stderr below the described words, for real things
    // on this machine: a path that is missing, a folder, a file, a device that is no terminal,
    // a pty another program holds (named with its process id and program).
    void portOpenReasons_data() {
        QTest::addColumn<QString>("port");   // %D the scratch folder; "held": a held pty
        QTest::addColumn<QString>("reason"); // %P the path opened
        QTest::newRow("missing")
            << "%D/ttyGONE"
            << "Port bulunamadı: %P yok (sistem: No such file or directory). Cihazın takılı "
               "olduğunu ve port adını kontrol edin.";
        QTest::newRow("folder") << "%D/folder"
                                << "Port açılamadı: %P bir klasör, seri port değil. Port adını "
                                   "kontrol edin (ör. /dev/ttyUSB0).";
        QTest::newRow("regular file")
            << "%D/file"
            << "Port açılamadı: %P seri port değil (sıradan bir dosya) (sistem: %ENOTTY). Port "
               "adını kontrol edin (ör. /dev/ttyUSB0).";
        QTest::newRow("/dev/null")
            << "/dev/null"
            << "Port açılamadı: %P seri port değil (bir aygıt, ama terminal değil) (sistem: "
               "%ENOTTY). Port adını kontrol edin (ör. /dev/ttyUSB0).";
        QTest::newRow("held by another program")
            << "held"
            << "Port başka bir program tarafından kullanılıyor: %P (pid %H, link_lock_helper) "
               "(sistem: %EAGAIN). O programı kapatın ya da portu bırakmasını bekleyin.";
    }
    void portOpenReasons() {
        QFETCH(QString, port);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkdir("folder"));
        WriteAll(scratch.filePath("file"), "");
        SimProcess sim;
        QProcess holder;
        if (port == u"held") {
            QVERIFY(StartSim(sim, 1));
            port = sim.ptyPath();
            holder.start(QStringLiteral(LINK_LOCK_HELPER), {port});
            QVERIFY(holder.waitForReadyRead(10000));
            QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
            reason.replace("%H", QString::number(holder.processId()));
        }
        port.replace("%D", scratch.path());
        reason.replace("%P", port)
            .replace("%ENOTTY", QString::fromLocal8Bit(std::strerror(ENOTTY)))
            .replace("%EAGAIN", QString::fromLocal8Bit(std::strerror(EAGAIN)));
        const Result r = Cli({"read", "--model", "RX-B2", "--address", "1", "--port", port});
        if (holder.state() != QProcess::NotRunning) {
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(10000));
        }
        QCOMPARE(r.code, 2);
        const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
        const int at = int(lines.indexOf(TLink::OpenFailedMessage()));
        QVERIFY2(at >= 0, qPrintable(r.err));
        QCOMPARE(lines.value(at + 1), reason);
        QVERIFY(r.out.isEmpty());
    }

    // A configuration value that is no number is named with its key and the user's own file
    // (never the companion's private copy).
    void badConfigurationValue() {
        WriteAll(Path("kolva-ayar.ini"), "[RTU]\r\ncomport=/nonexistent\r\nbaudrate=abc\r\n");
        const Result r = Cli({"read", "--model", "RX-B2", "--address", "1"});
        QFile::remove(Path("kolva-ayar.ini"));
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Yapılandırmadaki hız bir tam sayı değil: [RTU] "
                                               "baudrate=abc (%1); hız 300 ile 4000000 bit/s "
                                               "arasında olmalı. Ayarlar'da geçerli bir hız "
                                               "seçin.")
                                    .arg(QDir::toNativeSeparators(Path("kolva-ayar.ini")))),
                 qPrintable(r.err));
    }

    // --log lines stay one line each, whatever bytes a device sends: control characters are
    // escaped as in the value lines. The zero bytes a text is padded with at its end are left
    // out, as the grid leaves them out.
    void logEscapesControlCharacters() {
        SimProcess sim;
        // Seri Numarası (stringswap, 12 characters, register 5060): "A", a zero byte, "B",
        // byte 1, then zero bytes.
        QVERIFY(StartSim(
            sim, 1,
            {"--map", SimProcess::writeMap(dir_.path(), {{5060, 0x4100}, {5061, 0x4201}})}));
        const Result r =
            Cli(QStringList{"read", "--model", "RX-B2", "--address", "1", "--log"} + Line(sim));
        QCOMPARE(r.code, 0);
        QVERIFY(!r.err.contains(QChar(0)));
        QVERIFY2(r.err.contains("Okunan değer:  A\\x00B\\x01\n") ||
                     r.err.contains("Okunan değer:  A\\x00B\\x01\r\n"),
                 qPrintable(r.err));
        for (const QString& line : r.err.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(line.contains("NORMAL") || line.contains("SYSTEM") || line.startsWith("OK!"),
                     qPrintable(line));
    }

    void commandAndLog() {
        SimProcess sim;
        QVERIFY(StartSim(sim, 1));
        const Result r = Cli(QStringList{"command", "--model", "RX-B2", "--address", "1", "--log",
                                         "alarmları temizle"} +
                             Line(sim));
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.contains("SEND"));
        QVERIFY(r.err.contains("CONNECT"));
        QCOMPARE(sim.journalLines().size(), 1);
        QVERIFY(sim.journalLines().first().startsWith("6 "));
    }

    // report: from a device read and from a saved file, PDF or CSV by the name; no report
    // when settings could not be read; the file's model must be the one asked for.
    void report() {
        SimProcess sim;
        QVERIFY(StartSim(sim, 4));
        const Result pdf = Cli(QStringList{"report", "--model", "rx-b2", "--address", "4", "--out",
                                           Path("rapor.pdf")} +
                               Line(sim));
        QVERIFY2(pdf.code == 0, qPrintable(pdf.err));
        QVERIFY(
            pdf.err.contains("Rapor kaydedildi: " + QDir::toNativeSeparators(Path("rapor.pdf"))));
        QVERIFY(ReadAll(Path("rapor.pdf")).startsWith("%PDF-"));
        QProcess text;
        text.start("pdftotext", {"-enc", "UTF-8", Path("rapor.pdf"), "-"});
        QVERIFY(text.waitForFinished(30000));
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY(words.contains("Cihaz Modeli\n\nRX-B2\n"));
        QVERIFY(words.contains("Cihaz Adresi\n\n4\n"));
        QVERIFY(words.contains("Ekran Parlaklığı (%)\n\n80\n"));

        // From the file "read --out" saves: the same settings, values and model.
        QCOMPARE(Cli(QStringList{"read", "--model", "RX-B2", "--address", "4", "--out",
                                 Path("rapor.ini")} +
                     Line(sim))
                     .code,
                 0);
        IniWrite("Group_1", "Setting_1_5109", "55", Path("rapor.ini"));
        const Result csv = Cli({"report", "--file", Path("rapor.ini"), "--out", Path("r.csv"),
                                "--customer", "Örnek Enerji A.Ş.", "--panel", " MCC-2 "});
        QVERIFY2(csv.code == 0, qPrintable(csv.err));
        QVERIFY(ReadAll(Path("r.csv"))
                    .startsWith("\xEF\xBB\xBF"
                                "Devreye Alma Raporu\r\n"));
        const QString table = QString::fromUtf8(ReadAll(Path("r.csv")));
        QVERIFY(table.contains("Cihaz Modeli;RX-B2\r\n"));
        // Whom the report is for, after the model and the address; an empty field left out.
        QVERIFY2(table.contains("Cihaz Adresi;4\r\nMüşteri;Örnek Enerji A.Ş.\r\nPano;MCC-2\r\n"),
                 qPrintable(table));
        QVERIFY(!table.contains("Tesis;"));
        QVERIFY(table.contains("Genel Ayarlar;1_5109;Ekran Parlaklığı (%);55;55;80;Evet;\r\n"));
        const Result other = Cli(
            {"report", "--file", Path("rapor.ini"), "--model", "RX-M3", "--out", Path("m3.csv")});
        QCOMPARE(other.code, 2);
        QVERIFY2(other.err.contains("dosya RX-B2 modeline ait"), qPrintable(other.err));
        QVERIFY(!QFile::exists(Path("m3.csv")));

        // A setting that does not answer: no report, exit 1.
        SimProcess silent;
        QVERIFY(StartSim(silent, 4, {"--no-reply", "5109"}));
        const Result failed = Cli(QStringList{"report", "--model", "RX-B2", "--address", "4",
                                              "--out", Path("eksik.pdf")} +
                                  Line(silent));
        QCOMPARE(failed.code, 1);
        QVERIFY(failed.err.contains("rapor yazılmadı"));
        QVERIFY(!QFile::exists(Path("eksik.pdf")));
        // The file --partial saves from it: the setting it lists as not read is reported so.
        QCOMPARE(Cli(QStringList{"read", "--model", "RX-B2", "--address", "4", "--out",
                                 Path("eksik.ini"), "--partial"} +
                     Line(silent))
                     .code,
                 1);
        const Result fromFile =
            Cli({"report", "--file", Path("eksik.ini"), "--out", Path("eksik.csv")});
        QVERIFY2(fromFile.code == 0, qPrintable(fromFile.err));
        const QString rows = QString::fromUtf8(ReadAll(Path("eksik.csv")));
        QVERIFY2(rows.contains("Genel Ayarlar;1_5109;Ekran Parlaklığı (%);;;80;;Okunamadı\r\n"),
                 qPrintable(rows));
        QVERIFY(rows.contains("Cihaz Adresi;4\r\n"));
    }

    // A device of another model: every command that works with the device refuses it with
    // exit status 2 and the message on stderr, having asked it only what it is; with
    // --no-identity-check the device is worked with as it is.
    void identityCheck_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        const QString c3 = Path("rxc3.ini");
        QTest::newRow("read") << QStringList{"read", "--model", "RX-C3"} << 2;
        QTest::newRow("write") << QStringList{"write", c3, "--yes"} << 2;
        QTest::newRow("diff") << QStringList{"diff", c3} << 2;
        QTest::newRow("command") << QStringList{"command", "--model", "RX-C3", "6090"} << 2;
        QTest::newRow("report") << QStringList{"report", "--model", "RX-C3", "--out",
                                               Path("c3.csv")}
                                << 2;
        QTest::newRow("read, not checked")
            << QStringList{"read", "--model", "RX-C3", "--no-identity-check"} << 0;
    }
    void identityCheck() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        SimProcess sim;
        QVERIFY(sim.start({"--catalogue", Catalogue(), "--model", "RX-C3", "--address", "1,7",
                           "--model-at", "7=RX-D4", "--journal-reads"}));
        // A settings file of the RX-C3 at 1 (its own model: no refusal).
        const Result own = Cli(
            QStringList{"read", "--model", "RX-C3", "--address", "1", "--out", Path("rxc3.ini")} +
            Line(sim));
        QVERIFY2(own.code == 0, qPrintable(own.err));
        const qsizetype before = sim.journalLines().size();

        const Result r = Cli(args + QStringList{"--address", "7"} + Line(sim));
        QVERIFY2(r.code == code, qPrintable(r.err));
        const QStringList asked = sim.journalLines().mid(before);
        if (code == 2) {
            QVERIFY2(r.err.contains("Adres 7'deki cihaz RX-D4; seçili model RX-C3"),
                     qPrintable(r.err));
            QCOMPARE(asked, (QStringList{"7: 3 30 1", "7: 3 30 2"}));
            QCOMPARE(r.out, QString());
            QVERIFY(!QFile::exists(Path("c3.csv")));
        } else {
            // The read's first setting first: nothing asked before it.
            QCOMPARE(asked.value(0), QStringLiteral("7: 3 10 2"));
            QVERIFY(r.out.contains("1_10\tAyar Noktası (°C)\t"));
        }
    }

    // write to an address list runs as the window's Toplu Yaz: a device of another model is
    // refused and the others are written (exit 2 at the end); with --backup each device's
    // values are saved first and named; with --report-dir a report of each device written.
    void writeToAList() {
        SimProcess sim;
        QVERIFY(sim.start({"--catalogue", Catalogue(), "--model", "RX-C3", "--address", "1,5,7",
                           "--model-at", "7=RX-D4", "--comm-live", "--journal-reads"}));
        const QString file = Path("liste.ini");
        QCOMPARE(Cli(QStringList{"read", "--model", "RX-C3", "--address", "1", "--out", file} +
                     Line(sim))
                     .code,
                 0);
        QTemporaryDir reports;
        const qsizetype before = sim.journalLines().size();
        const Result r = Cli(QStringList{"write", file, "--address", "7,5", "--yes", "--backup",
                                         "--report-dir", reports.path()} +
                             Line(sim));
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("Adres 7: Adres 7'deki cihaz RX-D4; seçili model RX-C3"),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("Adres 5: yedek: "), qPrintable(r.err));
        QVERIFY(r.err.contains("Adres 5: OK! Ayar kaydetme işlemi tamamlandı."));
        QVERIFY(r.err.contains("Adres 5: rapor: "));
        const QStringList pdfs = QDir(reports.path()).entryList({"*.pdf"});
        QCOMPARE(pdfs.size(), 1);
        // Named as the window's Toplu Yaz names them: with the seconds, one dot before pdf.
        QVERIFY2(QRegularExpression(QStringLiteral("^RX-C3_adres5_\\d{8}-\\d{6}\\.pdf$"))
                     .match(pdfs.first())
                     .hasMatch(),
                 qPrintable(pdfs.first()));
        // The refused device was asked only what it is; the other one read (the backup),
        // written, stored.
        QStringList at7, at5;
        for (const QString& line : sim.journalLines().mid(before))
            (line.startsWith(u"7:") ? at7 : at5) << line;
        QCOMPARE(at7, (QStringList{"7: 3 30 1", "7: 3 30 2"}));
        QVERIFY(at5.contains("5: 6 1 1"));
        QVERIFY(at5.indexOf("5: 3 10 2") < at5.indexOf("5: 6 1 1"));
        // Its own bus address stayed its own: the file was read at address 1.
        QVERIFY(!at5.contains("5: 16 20 1"));
    }

    // history: what the companion sent, from the window's history file, filtered.
    void history() {
        QFile::remove(Path("data/kolva-ayar/degisiklik-gecmisi.csv"));
        QCOMPARE(Cli({"history"}).out, QString());
        SimProcess sim;
        QVERIFY(StartSim(sim, 6, {"--comm-live"})); // its address register holds 6
        QCOMPARE(
            Cli(QStringList{"command", "--model", "RX-B2", "--address", "6", "Alarmları Temizle"} +
                Line(sim))
                .code,
            0);
        QCOMPARE(Cli(QStringList{"command", "--model", "RX-B2", "--address", "7", "--timeout", "20",
                                 "--port", sim.ptyPath(), "Alarmları Temizle"})
                     .code,
                 1);
        const Result all = Cli({"history"});
        QCOMPARE(all.code, 0);
        const QStringList lines = all.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList first = lines[0].split('\t');
        QCOMPARE(first.mid(1),
                 (QStringList{"RX-B2", "6", "", "Alarmları Temizle", "1", "Yazıldı",
                              "komut 901, register 5201", "Komut Gönder (kolva-ayar-cli)"}));
        QVERIFY(lines[1].contains("\t7\t\tAlarmları Temizle\t1\tBaşarısız\t"));
        QCOMPARE(Cli({"history", "--address", "7"}).out, lines[1] + '\n');
        QCOMPARE(Cli({"history", "--model", "rx-b2", "--address", "6"}).out, lines[0] + '\n');
        QCOMPARE(Cli({"history", "--model", "RX-M3"}).out, QString());

        // A write: a line per setting sent, then the store command's.
        QCOMPARE(Cli(QStringList{"read", "--model", "RX-B2", "--address", "6", "--out",
                                 Path("gecmis.ini")} +
                     Line(sim))
                     .code,
                 0);
        QCOMPARE(
            Cli(QStringList{"write", Path("gecmis.ini"), "--address", "6", "--yes"} + Line(sim))
                .code,
            0);
        const QStringList written =
            Cli({"history", "--address", "6"}).out.split('\n', Qt::SkipEmptyParts).mid(1);
        QVERIFY(written.size() > 2);
        QVERIFY2(written.filter("\t1_5109\tEkran Parlaklığı (%)\t80\tYazıldı\t\tYaz "
                                "(kolva-ayar-cli)")
                         .size() == 1,
                 qPrintable(written.join('\n')));
        QVERIFY(written.last().contains("\tKaydetme Komutu\t1\tYazıldı\t"));
    }

    // Writes cut short: the device leaves the write frame number `frames` unanswered
    // (kolva-sim --hold-after), and the run gets the signal while it waits for that answer;
    // then the device answers. Every frame the device received has a history line, written
    // before the frame went out. SIGINT and SIGTERM end the run as Iptal does: the setting
    // in flight is finished and recorded, nothing more is sent (no store command), the exit
    // status is 128 + the signal and the run's temporary folder is gone. A killed run leaves
    // the value in flight recorded as sent with its outcome unknown, and its folder (without
    // the password file) to the next start.
    void interruptedWrites_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("frames");
        quint32 seed = quint32(qEnvironmentVariableIntValue("KOLVA_TEST_SEED"));
        if (seed == 0) seed = QRandomGenerator::global()->generate();
        qInfo("interruptedWrites: KOLVA_TEST_SEED=%u", seed);
        QRandomGenerator random(seed);
        int writable = 0;
        for (const TCatalogueRow& row : ReadModelRows(Catalogue(), "RX-B2"))
            writable += row.command == 0 && row.readonly == 0;
        QVERIFY(writable > 2);
        const struct {
            int signal;
            const char* name;
        } stops[] = {
            {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGKILL, "SIGKILL"}, {SIGHUP, "SIGHUP"}};
        for (const auto& s : stops)
            for (int i = 0; i < (s.signal == SIGHUP ? 1 : 2); ++i) {
                const int k = 1 + int(random.bounded(quint32(writable)));
                QTest::addRow("%s after %d frames", s.name, k) << s.signal << k;
            }
    }
    // The line goes away while the device's values are read for its backup: nothing was
    // written, and the run is a failure with the reason, never an exit 0.
    void lineLostDuringBackup() {
        SimProcess sim;
        QVERIFY(StartSim(sim, 1, {"--journal-reads"}));
        const QString file = Path("backup-lost.ini");
        QCOMPARE(ReadOut(sim, 1, file).code, 0);
        const qsizetype before = sim.journalLines().size();
        QProcess run;
        Setup(run, {"write", file, "--address", "1", "--yes", "--backup", "--port", sim.ptyPath(),
                    "--timeout", "30000"});
        run.start();
        QVERIFY(run.waitForStarted());
        // The model code and two settings read: the port vanishes.
        QVERIFY(QTest::qWaitFor([&] { return sim.journalLines().size() >= before + 3; }, 60000));
        sim.kill();
        QVERIFY(run.waitForFinished(60000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(run.exitCode() != 0, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("kesildi")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("OK!")), qPrintable(err));
    }

    void interruptedWrites() {
        QFETCH(int, signal);
        QFETCH(int, frames);
        const QString historyFile = Path("data/kolva-ayar/degisiklik-gecmisi.csv");
        QFile::remove(historyFile);
        WriteAll(Path("DB"), "[DB]\r\nsifre=\r\n");
        QTemporaryDir temp; // the system's temporary folder of these runs
        tempDir_ = temp.path();
        const auto restore = qScopeGuard([this] { tempDir_.clear(); });
        const auto runFolders = [&] {
            return QDir(temp.path()).entryList({"kolva-ayar-cli-*"}, QDir::Dirs | QDir::Hidden);
        };
        SimProcess sim;
        QVERIFY(StartSim(sim, 1, {"--hold-after", QString::number(frames)}));
        const QString file = Path("interrupted.ini");
        QCOMPARE(ReadOut(sim, 1, file).code, 0);
        QVERIFY(runFolders().isEmpty());

        QProcess run;
        // A reply time-out no stall of this test reaches: the run waits for the device.
        Setup(run, {"write", file, "--address", "1", "--yes", "--port", sim.ptyPath(), "--timeout",
                    "30000"});
        run.start();
        QVERIFY(run.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return sim.journalLines().size() >= frames; }, 60000));
        QCOMPARE(::kill(pid_t(run.processId()), signal), 0);
        if (signal != SIGKILL) QVERIFY(sim.release());
        QVERIFY(run.waitForFinished(60000));
        const QString err = QString::fromUtf8(run.readAllStandardError());

        const QStringList journal = sim.journalLines();
        QList<THistoryRecord> lines;
        QVERIFY(THistory(historyFile).Read(&lines, nullptr, nullptr, THistory::vwLines));
        const QList<THistoryRecord> settled = THistory::Settle(lines);
        QHash<QString, QPair<int, int>> spans; // row key -> its first and last register
        for (const TCatalogueRow& row : ReadModelRows(Catalogue(), "RX-B2"))
            if (row.command == 0)
                spans.insert(QStringLiteral("%1_%2").arg(row.group).arg(row.registerNo),
                             {row.registerNo, row.registerNo + row.RegisterCount() - 1});
        QSet<QString> sentKeys; // settings with a frame in the journal
        bool storeSent = false;
        for (const QString& frame : journal) {
            const int reg = frame.section(' ', 1, 1).toInt();
            bool recorded = false;
            for (const THistoryRecord& r : lines) {
                const auto span = spans.value(r.key, {-1, -1});
                if (!r.key.isEmpty() && reg >= span.first && reg <= span.second) {
                    recorded = true;
                    sentKeys.insert(r.key);
                    break;
                }
                if (r.key.isEmpty() && r.caption == u"Kaydetme Komutu" &&
                    r.note.startsWith(QStringLiteral("register %1").arg(reg))) {
                    recorded = storeSent = true;
                    break;
                }
            }
            QVERIFY2(recorded, qPrintable(u"no history line for the frame " + frame));
        }
        // Each value's line went ahead of its outcome, linked by its token.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].result != THistoryResult::Sending) continue;
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY(lines[j].token != lines[i].token);
        }
        QSet<QString> writtenKeys, unknownKeys;
        for (const THistoryRecord& r : settled) {
            if (r.result == THistoryResult::Written && !r.key.isEmpty()) writtenKeys.insert(r.key);
            if (r.result == THistoryResult::Unknown) unknownKeys.insert(r.key);
        }
        QCOMPARE(journal.size(), frames); // nothing went out after the frame held

        if (signal == SIGKILL) {
            QCOMPARE(run.exitStatus(), QProcess::CrashExit);
            // The value in flight: its frame reached the device, its outcome is unknown.
            QCOMPARE(unknownKeys.size(), 1);
            QVERIFY(sentKeys.contains(*unknownKeys.begin()));
            QCOMPARE(writtenKeys + unknownKeys, sentKeys);
            // Its folder stays, with the configuration's copy and nothing secret, until the
            // next start of the companion.
            const QStringList left = runFolders();
            QCOMPARE(left.size(), 1);
            const QDir folder(QDir(temp.path()).filePath(left.first()));
            QVERIFY(folder.exists("kolva-ayar.ini") || !QFile::exists(Path("kolva-ayar.ini")));
            QVERIFY(!folder.exists("DB"));
            QCOMPARE(Cli({"models"}).code, 0);
            QVERIFY2(runFolders().isEmpty(), qPrintable(runFolders().join(' ')));
            return;
        }
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 128 + signal);
        QVERIFY2(err.contains(QStringLiteral("kolva-ayar-cli: %1 ile durduruldu; sürmekte olan "
                                             "ayar tamamlandı, sonrası gönderilmedi")
                                  .arg(signal == SIGINT    ? "SIGINT"
                                       : signal == SIGTERM ? "SIGTERM"
                                                           : "SIGHUP")),
                 qPrintable(err));
        QVERIFY(unknownKeys.isEmpty()); // the history was closed: every value has its outcome
        QCOMPARE(writtenKeys, sentKeys);
        QVERIFY(!storeSent);
        QVERIFY(runFolders().isEmpty());
    }

    // The stop signal while the device owes the store command's answer, with --verify: the
    // store command is finished, nothing is read back; the settings written are reported as
    // not verified (no failure of the device, never "N Hata" for them), and the exit status
    // is the signal's.
    void readBackStoppedBySignal() {
        const QString file = Path("stopped-read-back.ini");
        int frames = 0; // the write requests of the whole write, the store command last
        {
            SimProcess sim;
            QVERIFY(StartSim(sim, 1));
            QCOMPARE(ReadOut(sim, 1, file).code, 0);
            QCOMPARE(Cli(QStringList{"write", file, "--address", "1", "--yes"} + Line(sim)).code,
                     0);
            frames = int(sim.journalLines().size());
            QVERIFY(frames > 2);
        }
        SimProcess sim;
        QVERIFY(StartSim(sim, 1, {"--hold-after", QString::number(frames)}));
        QProcess run;
        Setup(run, {"write", file, "--address", "1", "--yes", "--verify", "--port", sim.ptyPath(),
                    "--timeout", "30000"});
        run.start();
        QVERIFY(run.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return sim.journalLines().size() >= frames; }, 60000));
        QCOMPARE(::kill(pid_t(run.processId()), SIGINT), 0);
        QVERIFY(sim.release());
        QVERIFY(run.waitForFinished(60000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 128 + SIGINT);
        QCOMPARE(sim.journalLines().size(), frames); // the store command was the last request
        const int written = int(err.count(QStringLiteral("doğrulanmadı (geri okuma durduruldu)")));
        QVERIFY2(written > 0, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("İptal edildi: %1 ayar yazıldı ve kaydetme komutu "
                                             "gönderildi; geri okuma 0/%1 ayarda durduruldu (%1 "
                                             "ayar doğrulanmadı).")
                                  .arg(written)),
                 qPrintable(err));
        QVERIFY2(err.contains(
                     QStringLiteral("Doğrulama durduruldu: %1 ayar doğrulanmadı.").arg(written)),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral(" Hata")), qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("OK!")));
    }

    // Three devices on one line: "scan" lists exactly them, one line each; "read --fast" of
    // one of them prints what the read one setting at a time prints, in fewer requests.
    void scanAndFastReadOnOneBus() {
        SimProcess sim;
        QVERIFY(sim.start({"--catalogue", Catalogue(), "--model", "RX-B2", "--address", "1,17,247",
                           "--journal-reads"}));
        const QStringList line{"--port", sim.ptyPath(), "--timeout", "40"};
        const Result scan =
            Cli(QStringList{"scan", "--model", "RX-B2", "--address", "1-20,240-247"} + line);
        QCOMPARE(scan.code, 0);
        // Register 5100 starts the default name "KOLVA RX-B2": 'K' | 'O' << 8 = 20299. The
        // fixture's RX-B2 says no model code (its register 30 is 0, which is no model's code),
        // and has no serial number.
        const QString what = QStringLiteral("\tveri: 20299\ttanınmadı (register 30: 0)\t\n");
        QCOMPARE(scan.out, u"1\t9600" + what + u"17\t9600" + what + u"247\t9600" + what);
        QVERIFY(scan.err.contains("OK! Cihaz arama tamamlandı: 3 cihaz bulundu."));
        QVERIFY(sim.journalLines().contains("17: 3 5100 1"));

        const Result none =
            Cli(QStringList{"scan", "--address", "2-4", "--bauds", "9600,19200"} + line);
        QCOMPARE(none.code, 1);
        QCOMPARE(none.out, QString());
        QVERIFY(none.err.contains("cihaz bulunamadı"));

        const auto reads = [&] { return sim.journalLines().filter(QRegularExpression("^17: 3 ")); };
        const int before = int(reads().size());
        const Result one =
            Cli(QStringList{"read", "--model", "RX-B2", "--address", "17", "--no-fast"} + line);
        const int oneByOne = int(reads().size()) - before;
        const Result fast =
            Cli(QStringList{"read", "--model", "RX-B2", "--address", "17", "--fast"} + line);
        const int blocks = int(reads().size()) - before - oneByOne;
        QCOMPARE(one.code, 0);
        QCOMPARE(fast.code, 0);
        QCOMPARE(fast.out, one.out);
        QVERIFY(fast.err.contains("OK! Ayar okuma işlemi tamamlandı."));
        QVERIFY2(blocks < oneByOne / 3,
                 qPrintable(QStringLiteral("%1 / %2").arg(blocks).arg(oneByOne)));
        // Smaller blocks when asked.
        const Result small = Cli(QStringList{"read", "--model", "RX-B2", "--address", "17",
                                             "--fast", "--fast-max", "2"} +
                                 line);
        QCOMPARE(small.out, one.out);
        for (const QString& l : reads().mid(before + oneByOne + blocks)) {
            const int count = l.section(u' ', 3, 3).toInt();
            const bool longSetting = l == u"17: 3 5100 8" || l == u"17: 3 5060 6" ||
                                     l == u"17: 3 5066 4" || l == u"17: 3 5032 3";
            QVERIFY2(count <= 2 || longSetting, qPrintable(l));
        }
    }

    // A device behind a serial device server (socket://) and behind a Modbus TCP gateway
    // (modbus-tcp://): read, write and diff as over the serial port, the configuration's own
    // line left alone; a server that refuses ends the run as a port that cannot be opened.
    void overTheNetwork_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("RTU over TCP") << "--tcp"
                                      << "socket";
        QTest::newRow("Modbus TCP") << "--modbus-tcp"
                                    << "modbus-tcp";
    }
    void overTheNetwork() {
        QFETCH(QString, option);
        QFETCH(QString, scheme);
        SimProcess sim;
        // (Its address register holds its address: --comm-live.)
        QVERIFY(StartSim(sim, 7, {option, "0", "--journal-reads", "--comm-live"}));
        const int port = option == u"--tcp" ? sim.tcpPort() : sim.modbusTcpPort();
        const QStringList line{"--port",
                               QStringLiteral("%1://%2:%3").arg(scheme, sim.host()).arg(port),
                               "--timeout", "200", "--log"};
        const QString file = Path(scheme + u".ini");
        const Result read =
            Cli(QStringList{"read", "--model", "RX-B2", "--address", "7", "--out", file} + line);
        QCOMPARE(read.code, 0);
        QVERIFY(read.out.contains("1_5109\tEkran Parlaklığı (%)\t80\n"));
        // The log names the server; with Modbus TCP the wire carries the MBAP header.
        QVERIFY2(read.err.contains(QStringLiteral("127.0.0.1:%1 (").arg(port) + u"") &&
                     read.err.contains(u"Bağlanıldı."),
                 qPrintable(read.err.left(2000)));
        if (scheme == u"modbus-tcp")
            QVERIFY2(read.err.contains(QRegularExpression("SEND\\s+00 01 00 00 00 06 07 03 ")),
                     qPrintable(read.err.left(2000)));
        QCOMPARE(IniRead("KOLVA_SNAPSHOT", "link", {}, file),
                 scheme == u"socket" ? QStringLiteral("rtu-tcp") : QStringLiteral("modbus-tcp"));

        IniWrite("Group_1", "Setting_1_5109", "42", file);
        const Result write = Cli(QStringList{"write", file, "--address", "7", "--yes"} + line);
        QVERIFY2(write.code == 0, qPrintable(write.err.left(2000)));
        QCOMPARE(sim.dumpRegisters().value(5109), quint16(42));
        const Result diff = Cli(QStringList{"diff", file, "--address", "7"} + line);
        QCOMPARE(diff.code, 0);
        QCOMPARE(diff.out, QString());
        // The window's configuration copy was changed, never the user's file.
        QVERIFY(!ReadAll(dir_.filePath("kolva-ayar.ini")).contains("modbus-tcp"));
        QVERIFY(!ReadAll(dir_.filePath("kolva-ayar.ini")).contains("rtu-tcp"));

        sim.stop();
        const Result refused =
            Cli(QStringList{"read", "--model", "RX-B2", "--address", "7"} + line.mid(0, 4));
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.err.contains("Bağlantı reddedildi"), qPrintable(refused.err));
        QVERIFY(refused.out.isEmpty());
    }

    void readOutMatchesTheWindowsSave() {
        // The window's way: "Oku" then "Kaydet" on the core, against the same device.
        SimProcess sim;
        QVERIFY(StartSim(sim, 9));
        QTemporaryDir data;
        paths::SetDataDirOverride(data.path());
        IniWrite("RTU", "comport", sim.ptyPath());
        IniWrite("RTU", "timeout", "200");
        test::FakeHost host;
        host.realSleep = false;
        TLog log;
        TLink link(log, host);
        Tfm fm(&host);
        fm.DBBaglan(Catalogue(), true);
        TSettingsGrid grid;
        TOperationState state;
        TDeviceOperations ops(host, log, link, fm, grid, state);
        ops.SetDeviceText("RX-B2");
        ops.SetAddressText("9");
        ops.mnReadClick();
        QCOMPARE(ops.LastResult().errors, 0);
        mnSaveClick(ops, [&] { return Path("window.ini"); });
        paths::SetDataDirOverride(QString());

        const QByteArray config = "[RTU]\r\ncomport=/nonexistent\r\n";
        QFile f(Path("kolva-ayar.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(config);
        f.close();
        const Result read = ReadOut(sim, 9, Path("cli.ini"));
        QCOMPARE(read.code, 0);
        QCOMPARE(WithoutTimes(ReadAll(Path("cli.ini"))), WithoutTimes(ReadAll(Path("window.ini"))));
        QVERIFY(ReadAll(Path("cli.ini")).contains("\r\naddress=9\r\n"));
        // the user's configuration is read, never rewritten
        QCOMPARE(ReadAll(Path("kolva-ayar.ini")), config);
        QFile::remove(Path("kolva-ayar.ini"));
    }
};

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
