// The snapshot file format on its own: what a save writes, what a load reads and writes back.
#include "config/DurableFile.h"
#include "config/Ini.h"
#include "config/Text.h"
#include "snapshot/Snapshot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace kolva;

namespace {

// One row of sameAsEntryByEntry. The reference file gets section "Group_" plus group and key
// "Setting_" plus rowKey, while the writer and reader are given group and rowKey as they stand.
struct Entry {
    QString group, rowKey, value;
};

// Gives the whole file as raw bytes, so comparisons see encoding, BOM and line endings exactly. A
// file that will not open gives an empty array rather than failing here.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Truncates before writing, so shorter content leaves no tail from an earlier test's file of the
// same name. The write must report every byte written.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// Lets QList<Entry> be used as a QTest data column.
Q_DECLARE_METATYPE(Entry)

class TstSnapshotFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Every test's files live in this one temporary folder, kept for the test object's life. Names
    // such as ref.ini or values.ini are reused across data rows, which is why tests remove or
    // overwrite them first.
    QString Path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // Runs before each test, so every test starts in US English even after loadedValue switches
    // the default locale for its row. cleanupTestCase restores the system locale once at the end.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    // Checks a save byte for byte: CRLF line ends, and each group's section named "Group_" plus
    // the group, holding keys prefixed "Setting_". An empty value is written as a bare "key=". The
    // non-ASCII value is expected as the same single-byte form the windows-1254 row of codePages
    // reads.
    void exactBytes() {
        // DEVICE first, then one section per group in the order given, keys in that order.
        TSnapshotWriter writer(Path("small.ini"), QStringLiteral("RX-B2"));
        writer.Add("1", "1_100", "5");
        writer.Add("1", "1_101", "1.5");
        writer.Add("2", "2_7", "Ölçüm");
        writer.Add("2", "2_9", "");
        writer.Commit();
        QCOMPARE(ReadAll(Path("small.ini")),
                 QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n"
                            "[Group_1]\r\nSetting_1_100=5\r\nSetting_1_101=1.5\r\n"
                            "[Group_2]\r\nSetting_2_7=\xD6l\xE7\xFCm\r\nSetting_2_9=\r\n"));
    }

    void sameAsEntryByEntry_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QList<Entry>>("entries");
        QTest::newRow("plain") << "RX-B2"
                               << QList<Entry>{{"1", "1_100", "12"}, {"1", "1_101", "-3"}};
        // Group 3 comes first and again last. The writer must give the same file that separate
        // IniWrite calls build, which per exactBytes means one section per group, in the order the
        // groups first appear.
        QTest::newRow("groups out of order keep query order")
            << "K-7" << QList<Entry>{{"3", "3_1", "a"}, {"1", "1_5", "b"}, {"3", "3_2", "c"}};
        // Spaces at both ends, quotes, '=' and ';' must survive the round trip through the reader
        // unchanged, not only match the reference bytes.
        QTest::newRow("blanks and quotes")
            << "M"
            << QList<Entry>{
                   {"1", "1_1", "  padded "}, {"1", "1_2", "\"quoted\""}, {"1", "1_3", "a=b;c"}};
        // Characters outside the single-byte code page: writer and IniWrite must store them alike,
        // and the reader must give them back as given.
        QTest::newRow("text beyond Windows-1254")
            << "M" << QList<Entry>{{"1", "1_1", "şğı"}, {"1", "1_2", QString::fromUtf8("温度")}};
        // The model name is plain text to the file format: it is stored and read back verbatim.
        QTest::newRow("model with quotes and SQL")
            << "X' OR '1'='1\"; DROP TABLE settings;--" << QList<Entry>{{"1", "1_1", "1"}};
    }
    // Builds the same content two ways and compares bytes, then reads the fast file back. Each
    // entry goes to both in the same order, so any reordering by the writer shows up as a byte
    // difference.
    void sameAsEntryByEntry() {
        // A save in memory gives the file that one IniWrite per entry gives.
        QFETCH(QString, device);
        QFETCH(QList<Entry>, entries);
        const QString reference = Path("ref.ini"), fast = Path("fast.ini");
        // The reference is built up one IniWrite at a time, so it must start with no file left by
        // an earlier data row. The writer's file needs no removal, because a Commit replaces it
        // whole (see saveOverFileKeepsNothingOld).
        QFile::remove(reference);
        IniWrite("DEVICE", "device_name", device, reference);
        TSnapshotWriter writer(fast, device);
        for (const Entry& e : entries) {
            IniWrite("Group_" + e.group, "Setting_" + e.rowKey, e.value, reference);
            writer.Add(e.group, e.rowKey, e.value);
        }
        writer.Commit();
        QCOMPARE(ReadAll(fast), ReadAll(reference));

        // and reads back unchanged, leaving the file as it was
        TSnapshotReader reader(fast);
        QCOMPARE(reader.DeviceName(), device);
        for (const Entry& e : entries)
            QCOMPARE(reader.Value(e.group, e.rowKey, "string"), e.value);
        // Reading only entries that exist must leave the reader unmodified. Its Commit must then
        // still succeed and leave the bytes identical to the reference.
        QVERIFY(!reader.Modified());
        QVERIFY(reader.Commit());
        QCOMPARE(ReadAll(fast), ReadAll(reference));
    }

    // A save over an existing file drops everything the file held before: the comment line, the
    // extra DEVICE key, stale settings and foreign sections. Only the model and the added entries
    // remain.
    void saveOverFileKeepsNothingOld() {
        const QString file = Path("over.ini");
        WriteAll(file, "; old comment\r\n[DEVICE]\r\ndevice_name=OLD\r\nextra=1\r\n"
                       "[Group_1]\r\nSetting_1_100=9\r\nSetting_1_999=7\r\n[Other]\r\nx=y\r\n");
        TSnapshotWriter writer(file, "RX-B2");
        writer.Add("1", "1_100", "4");
        writer.Commit();
        QCOMPARE(ReadAll(file),
                 QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n[Group_1]\r\nSetting_1_100=4\r\n"));
        // The pattern includes hidden files, so any leftover temporary or backup file named after
        // the target fails the test.
        QVERIFY(QDir(dir_.path()).entryList({"over.ini.*"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    // Rows for a file whose model entry is absent or empty. The reader reports the model (RX-B2
    // here), and Commit fills it in. A missing section is appended after the existing content,
    // while an empty value is filled in where it stands.
    void missingDeviceEntry_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no section") << QByteArray("[Group_1]\r\nSetting_1_1=5\r\n")
                                    << QByteArray("[Group_1]\r\nSetting_1_1=5\r\n"
                                                  "[DEVICE]\r\ndevice_name=RX-B2\r\n");
        QTest::newRow("empty value") << QByteArray("[DEVICE]\r\ndevice_name=\r\n")
                                     << QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n");
        QTest::newRow("empty file")
            << QByteArray() << QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n");
    }
    // The reader receives only the file path, yet DeviceName must not come back empty. Commit must
    // then write the model into the file exactly as in "after".
    void missingDeviceEntry() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, after);
        const QString file = Path("nodevice.ini");
        WriteAll(file, content);
        TSnapshotReader reader(file);
        QCOMPARE(reader.DeviceName(), QStringLiteral("RX-B2"));
        QVERIFY(reader.Commit());
        QCOMPARE(ReadAll(file), after);
    }

    // What a setting takes from its entry: a number in either notation (in the user's), a
    // text as it is, and nothing ("") when the entry gives no number.
    void loadedValue_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("letters in integer: none") << "en_US"
                                                  << "integer"
                                                  << "abc"
                                                  << "";
        QTest::newRow("letters in combo: none") << "en_US"
                                                << "combo"
                                                << "x1"
                                                << "";
        QTest::newRow("empty long: none") << "en_US"
                                          << "long"
                                          << ""
                                          << "";
        QTest::newRow("empty text stays empty") << "en_US"
                                                << "string"
                                                << ""
                                                << "";
        QTest::newRow("letters in stringswap") << "en_US"
                                               << "stringswap"
                                               << "abc"
                                               << "abc";
        QTest::newRow("signed") << "en_US"
                                << "signedint"
                                << "-12"
                                << "-12";
        QTest::newRow("decimal, own separator") << "tr_TR"
                                                << "double"
                                                << "1,5"
                                                << "1,5";
        // A point under a comma locale is still taken as the decimal separator and given back in
        // the user's notation: "1.5" loads as "1,5" under tr_TR, and "253,0" as "253.0" under
        // en_US.
        QTest::newRow("decimal, other locale's separator") << "tr_TR"
                                                           << "double"
                                                           << "1.5"
                                                           << "1,5";
        QTest::newRow("decimal, point locale") << "en_US"
                                               << "double"
                                               << "1.5"
                                               << "1.5";
        QTest::newRow("decimal, point locale, comma") << "en_US"
                                                      << "double"
                                                      << "253,0"
                                                      << "253.0";
        // A type the reader does not recognise is handled like a number, so letters yield no value
        // rather than the text.
        QTest::newRow("unknown type counts as numeric: none") << "en_US"
                                                              << "weird"
                                                              << "z"
                                                              << "";
    }
    // Writes one entry and reads it back as the given type. Key 1_2 is never written; its expected
    // value is whatever LoadedValue makes of an empty entry for that type, so this check follows
    // that function rather than a fixed string.
    void loadedValue() {
        QFETCH(QString, locale);
        QFETCH(QString, type);
        QFETCH(QString, entry);
        QFETCH(QString, loaded);
        // The locale stays set past this row; init resets it to US English before the next test.
        QLocale::setDefault(QLocale(locale));
        const QString file = Path("values.ini");
        QFile::remove(file);
        TSnapshotWriter writer(file, "RX-B2");
        writer.Add("1", "1_1", entry);
        writer.Commit();
        TSnapshotReader reader(file);
        QCOMPARE(reader.Value("1", "1_1", type), loaded);
        QString missing;
        snapshot::LoadedValue(type, QString(), &missing);
        QCOMPARE(reader.Value("1", "1_2", type), missing);
        // the missing entry is written back empty; the present one is untouched
        QVERIFY(reader.Commit());
        bool found = false;
        QCOMPARE(TSnapshotReader(file).Entry("1", "1_2", &found), QString());
        QVERIFY(found);
        QCOMPARE(TSnapshotReader(file).Entry("1", "1_1"), entry);
    }

    // The same text three ways: single-byte code page with CRLF, UTF-8 with bare LF, and UTF-8
    // behind a BOM with CRLF.
    void codePages_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("windows-1254") << QByteArray(
            "[DEVICE]\r\ndevice_name=RX-B2\r\n[Group_1]\r\nSetting_1_1=\xD6l\xE7\xFCm "
            "\xFE\xF0\xFD\r\n");
        QTest::newRow("utf-8") << QString("[DEVICE]\ndevice_name=RX-B2\n[Group_1]\n"
                                          "Setting_1_1=Ölçüm şğı\n")
                                      .toUtf8();
        QTest::newRow("utf-8 with BOM")
            << "\xEF\xBB\xBF" + QString("[DEVICE]\r\ndevice_name=RX-B2\r\n"
                                        "[Group_1]\r\nSetting_1_1=Ölçüm şğı\r\n")
                                    .toUtf8();
    }
    // Every encoding must yield the same model and the same value string. After reading only
    // present entries, Commit must leave the bytes, BOM and line ends included, exactly as they
    // were.
    void codePages() {
        QFETCH(QByteArray, content);
        const QString file = Path("cp.ini");
        WriteAll(file, content);
        TSnapshotReader reader(file);
        QCOMPARE(reader.DeviceName(), QStringLiteral("RX-B2"));
        QCOMPARE(reader.Value("1", "1_1", "string"), QStringLiteral("Ölçüm şğı"));
        QVERIFY(reader.Commit());
        QCOMPARE(ReadAll(file), content);
    }

    // A read-only file still opens and reads. Asking for a missing key marks the reader modified,
    // yet Commit returns true without touching the file. A writer's Commit over the same file
    // throws SnapshotError and changes nothing.
    void readOnlyFileOpens() {
        const QString file = Path("ro.ini");
        const QByteArray content("[DEVICE]\r\ndevice_name=K-7\r\n[Group_1]\r\nSetting_1_1=3\r\n");
        WriteAll(file, content);
        QVERIFY(
            QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        TSnapshotReader reader(file);
        QVERIFY(reader.ReadOnly());
        QCOMPARE(reader.DeviceName(), QStringLiteral("K-7"));
        QCOMPARE(reader.Value("1", "1_1", "integer"), QStringLiteral("3"));
        QCOMPARE(reader.Value("1", "1_2", "integer"), QString()); // missing: no value
        QVERIFY(reader.Modified());
        QVERIFY(reader.Commit()); // skipped, not an error
        QCOMPARE(ReadAll(file), content);

        // a save over it is refused and changes nothing
        TSnapshotWriter writer(file, "RX-B2");
        QVERIFY_THROWS_EXCEPTION(SnapshotError, writer.Commit());
        QCOMPARE(ReadAll(file), content);
        // Gives the owner write permission back, so a read-only file does not stay behind in the
        // shared folder.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Two inputs that must be refused: a short binary header, whose byte count is passed
    // explicitly so its embedded zero bytes are kept, and one line of 200000 characters.
    void notASnapshot_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0\0",
                                              11);
        QTest::newRow("absurd line")
            << "[DEVICE]\r\ndevice_name=" + QByteArray(200000, 'A') + "\r\n";
    }
    // The reader's constructor itself throws. The error text must name the file in the platform's
    // own separators, and the file must be left as it was.
    void notASnapshot() {
        QFETCH(QByteArray, content);
        const QString file = Path("bad.ini");
        WriteAll(file, content);
        try {
            TSnapshotReader reader(file);
            QFAIL("no error");
        } catch (const SnapshotError& e) {
            QVERIFY(e.text().contains(QDir::toNativeSeparators(file)));
        }
        QCOMPARE(ReadAll(file), content);
    }

    // The program's section: written last, every key in its place, and read back.
    void infoSection() {
        TSnapshotWriter writer(Path("info.ini"), QStringLiteral("RX-B2"));
        writer.Add("1", "1_100", "5");
        TSnapshotInfo info;
        info.program = "1.2.3";
        info.catalogueVersion = "2024.06";
        info.catalogueHash = "ab12";
        // The save time carries a fixed offset and is written with that offset; the read time is
        // in UTC and is written with a trailing Z.
        info.saved = QDateTime(QDate(2024, 6, 1), QTime(14, 3, 12), QTimeZone(3 * 3600));
        // The source is the device address, its read time, the serial settings (written as
        // comport, baudrate, databits, parity, stopbit) and the keys that failed to read, joined
        // with commas.
        info.source = {5,
                       QDateTime(QDate(2024, 6, 1), QTime(11, 2, 55), Qt::UTC),
                       {"/dev/ttyUSB0", "9600", "8", "none", "1"},
                       {"1_5109", "2_5001"}};
        writer.SetInfo(info);
        writer.Commit();
        QCOMPARE(ReadAll(Path("info.ini")),
                 QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n[Group_1]\r\nSetting_1_100=5\r\n"
                            "[KOLVA_SNAPSHOT]\r\nformat=1\r\nprogram=1.2.3\r\n"
                            "catalogue_version=2024.06\r\ncatalogue_hash=ab12\r\n"
                            "saved=2024-06-01T14:03:12+03:00\r\naddress=5\r\n"
                            "read_at=2024-06-01T11:02:55Z\r\ncomport=/dev/ttyUSB0\r\n"
                            "baudrate=9600\r\ndatabits=8\r\nparity=none\r\nstopbit=1\r\n"
                            "failed=1_5109,2_5001\r\n"));
        TSnapshotInfo back;
        QStringList problems;
        QVERIFY(TSnapshotReader(Path("info.ini")).Info(&back, &problems));
        QVERIFY(problems.isEmpty());
        QCOMPARE(back.program, info.program);
        QCOMPARE(back.catalogueVersion, info.catalogueVersion);
        QCOMPARE(back.catalogueHash, info.catalogueHash);
        QCOMPARE(back.saved, info.saved);
        QCOMPARE(back.source, info.source);

        // Values that did not come from a device: no source keys at all.
        info.source = {};
        TSnapshotWriter fresh(Path("fresh.ini"), QStringLiteral("RX-B2"));
        fresh.SetInfo(info);
        // Bytes shows what a Commit would write without writing it; an empty source leaves out the
        // address, port and failed keys entirely.
        QVERIFY(!fresh.Bytes().contains("address"));
        QVERIFY(!fresh.Bytes().contains("failed"));
        QVERIFY(!fresh.Bytes().contains("comport"));
    }

    // A section whose entries do not read: no source, and each bad entry named.
    void infoSectionProblems() {
        WriteAll(Path("odd.ini"), "[DEVICE]\r\ndevice_name=RX-B2\r\n[kolva_snapshot]\r\n"
                                  "address=0\r\nsaved=dün\r\nfailed= 1_1 ,,2_2\r\n");
        TSnapshotInfo info;
        QStringList problems;
        QVERIFY(TSnapshotReader(Path("odd.ini")).Info(&info, &problems));
        // A lower-case section name is still found. Address 0 and an unreadable save time are each
        // reported as "key=value", in this order, and no source is kept.
        QCOMPARE(problems, (QStringList{"saved=dün", "address=0"}));
        QVERIFY(!info.source.FromDevice());
        // The failed list is trimmed and its empty items dropped, so " 1_1 ,,2_2" gives 1_1 and
        // 2_2.
        QCOMPARE(info.source.failed, (QStringList{"1_1", "2_2"}));
        WriteAll(Path("addr.ini"), "[KOLVA_SNAPSHOT]\r\naddress=+5\r\n");
        QVERIFY(TSnapshotReader(Path("addr.ini")).Info(&info, &problems));
        // An explicit plus sign is not accepted, so "+5" leaves the address at 0.
        QCOMPARE(info.source.address, 0);
        WriteAll(Path("none.ini"), "[DEVICE]\r\ndevice_name=RX-B2\r\n");
        // Info returns false when the file has no program section at all.
        QVERIFY(!TSnapshotReader(Path("none.ini")).Info(&info));
    }

    // What is a settings snapshot at all.
    void isSnapshot_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text junk") << QByteArray("merhaba dünya\r\n= =\r\n") << false;
        QTest::newRow("the configuration file")
            << QByteArray("[AYAR]\r\nDevice=RX-B2\r\nAddress=1\r\n[RTU]\r\ncomport=COM1\r\n")
            << false;
        QTest::newRow("only the model") << QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n") << false;
        QTest::newRow("no model") << QByteArray("[DEVICE]\r\ndevice_name=\r\n[Group_1]\r\n"
                                                "Setting_1_1=2\r\n")
                                  << false;
        // Setting keys count only under a "Group_" section; the same key under any other section
        // does not make a snapshot.
        QTest::newRow("settings outside a group")
            << QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n[AYAR]\r\nSetting_1_1=2\r\n") << false;
        // Section and key names are matched regardless of case.
        QTest::newRow("a snapshot") << QByteArray("[DEVICE]\r\ndevice_name=RX-B2\r\n[group_1]\r\n"
                                                  "setting_1_1=2\r\n")
                                    << true;
    }
    // IsSnapshot must give a reason exactly when it says no, and leave "why" empty when it says
    // yes.
    void isSnapshot() {
        QFETCH(QByteArray, content);
        QFETCH(bool, snapshot);
        WriteAll(Path("what.ini"), content);
        QString why;
        QCOMPARE(TSnapshotReader(Path("what.ini")).IsSnapshot(&why), snapshot);
        QCOMPARE(why.isEmpty(), snapshot);
    }

    void missingFile() {
        // A missing file throws from the constructor, and the reader must not create it.
        QVERIFY_THROWS_EXCEPTION(SnapshotError, TSnapshotReader(Path("absent.ini")));
        QVERIFY(!QFile::exists(Path("absent.ini")));
    }

    void unwritableTargetKeepsOldFile() {
        // A folder in place of the file, or a folder that does not exist.
        QDir(dir_.path()).mkpath("adir.ini");
        TSnapshotWriter a(Path("adir.ini"), "RX-B2");
        // Commit throws both for a folder standing in place of the file and for a parent folder
        // that does not exist.
        QVERIFY_THROWS_EXCEPTION(SnapshotError, a.Commit());
        TSnapshotWriter b(Path("nofolder/x.ini"), "RX-B2");
        QVERIFY_THROWS_EXCEPTION(SnapshotError, b.Commit());
    }

    void killedSaveLeavesOldFile() {
        const QString file = Path("killed.ini");
        const QByteArray old("[DEVICE]\r\ndevice_name=OLD\r\n[Group_1]\r\nSetting_1_1=1\r\n");
        WriteAll(file, old);
        QProcess child;
        // A helper program is started with the file's path and a second argument. It must end by
        // crashing, within sixty seconds, rather than by exiting.
        child.start(QStringLiteral(SNAPSHOT_CRASH_HELPER), {file, "65536"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(ReadAll(file), old);
        TSnapshotReader reader(file);
        QCOMPARE(reader.DeviceName(), QStringLiteral("OLD"));
        // The killed save's temporary file is known as one, and the next save removes it.
        QCOMPARE(LeftoverTemporaryFiles(file).size(), 1);
        TSnapshotWriter next(file, QStringLiteral("NEW"));
        next.Commit();
        QVERIFY(LeftoverTemporaryFiles(file).isEmpty());
        QCOMPARE(TSnapshotReader(file).DeviceName(), QStringLiteral("NEW"));
    }
};

QTEST_GUILESS_MAIN(TstSnapshotFile)
#include "tst_snapshotfile.moc"
