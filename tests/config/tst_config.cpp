// INI store rules, file locations and the configuration key table.

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "config/Text.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

using namespace kolva;

namespace {

// Returns an empty array when the file cannot be opened, so a file that does not exist compares
// equal to an expected empty byte array; the tests use it to check exact bytes, line endings
// included.
QByteArray ReadBytes(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is truncated first, so its content is exactly `bytes` even if an earlier test left a
// longer file under the same name. A failing QVERIFY here returns only from this helper, not from
// the calling test, which then goes on with whatever is on disk.
void WriteBytes(const QString& fileName, const QByteArray& bytes) {
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// All tests share one temporary folder that lives as long as the test object, and the store's data
// folder and executable are redirected into it. Files left by one test are still there for the
// next unless the test removes them itself.
class TestConfig : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // A path inside the shared temporary folder; nothing is created or removed here.
    QString File(const QString& name) const { return tmp.filePath(name); }

private slots:
    // Runs before every test function and every data row. The overrides make paths::ConfigFile()
    // resolve inside the temporary folder, and removing that file gives each test a fresh
    // configuration, which firstStartOrder relies on.
    void init() {
        QVERIFY(tmp.isValid());
        paths::SetDataDirOverride(tmp.path());
        paths::SetExecutableOverride(tmp.filePath(QStringLiteral("kolva-ayar")));
        QFile::remove(paths::ConfigFile());
    }
    // Runs after every test and clears each override the tests set, the catalogue one included, so
    // a path set by one test never leaks into the next. The user guide override is not cleared
    // here; userGuideFile clears it itself.
    void cleanup() {
        paths::SetDataDirOverride({});
        paths::SetExecutableOverride({});
        paths::SetCatalogueOverride({});
    }

    // The keys of a fresh configuration appear in the order of first access.
    void firstStartOrder() {
        using namespace keys;
        // On a missing key IniRead returns the default and also writes it into the file, as the
        // byte comparison below shows. Device is read first, so it becomes the file's first entry.
        QCOMPARE(IniRead(kAyar, Device.key, Device.def), QStringLiteral("RX-B2"));
        QCOMPARE(IniRead(kAyar, Address.key, Address.def), QStringLiteral("1"));
        // Each entry of kRtuKeys carries its own section, name and default. Reading them in table
        // order creates the [RTU] section with its keys in that order.
        for (const Key& k : kRtuKeys)
            IniRead(k.Section(), k.Name(), k.Default());
        // chcollapse is read after [RTU] exists, yet it is expected under [AYAR] right after
        // Address. A new key joins its existing section instead of going to the end of the file.
        IniRead(kAyar, chcollapse.key, chcollapse.def);
        // A fresh file uses CRLF line ends and has no blank line between sections.
        QCOMPARE(ReadBytes(paths::ConfigFile()),
                 QByteArray("[AYAR]\r\nDevice=RX-B2\r\nAddress=1\r\nchcollapse=0\r\n"
                            "[RTU]\r\ncomport=COM1\r\nbaudrate=9600\r\ndatabits=8\r\n"
                            "stopbit=1\r\nparity=none\r\ntimeout=500\r\n"));
        // A later connect finds the dialog's value and keeps it.
        QCOMPARE(IniRead(kRtu, timeoutConnect.key, timeoutConnect.def), QStringLiteral("500"));
    }

    // Edits on an existing file: (file before, operation, file after).
    void rules_data() {
        // Each row is either a read (IniRead with `value` as its default) or a write (IniWrite
        // with `value`), chosen by the `read` column.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // IniWrite value, or the IniRead default
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("result"); // what IniRead returns
        QTest::addColumn<QByteArray>("after");

        // The base file has a leading comment, an empty value and a blank line before [AYAR]. The
        // rows check that each of these survives untouched, or is placed around correctly.
        const QByteArray base = "; comment\r\n[RTU]\r\ntimeout=\r\nbaudrate=9600\r\n\r\n"
                                "[AYAR]\r\nDevice=RX-M3\r\n";
        // An empty value counts as missing. IniRead returns the default and fills it in on the
        // same line.
        QTest::newRow("empty value gets the default")
            << base << "RTU"
            << "timeout"
            << "1500" << true << "1500"
            << QByteArray("; comment\r\n[RTU]\r\ntimeout=1500\r\nbaudrate=9600\r\n\r\n"
                          "[AYAR]\r\nDevice=RX-M3\r\n");
        // An empty default is still written, as "Yeni=". [AYAR] is the last section, so the new
        // line lands at the end of the file.
        QTest::newRow("missing key, empty default leaves key=")
            << base << "AYAR"
            << "Yeni"
            << "" << true << "" << QByteArray(base + "Yeni=\r\n");
        // Section and key are matched without regard to case, and a present value wins over the
        // default. Since nothing is missing, nothing is written.
        QTest::newRow("present value is returned, file unchanged")
            << base << "rtu"
            << "BAUDRATE"
            << "19200" << true << "9600" << base;
        // The value is replaced on its own line, and the key keeps its spelling from the file
        // ("Device"), not the caller's.
        QTest::newRow("names without regard to case, replaced in place")
            << base << "ayar"
            << "device"
            << "RX-N4" << false << "RX-N4"
            << QByteArray("; comment\r\n[RTU]\r\ntimeout=\r\nbaudrate=9600\r\n\r\n"
                          "[AYAR]\r\nDevice=RX-N4\r\n");
        // The new key goes right after the section's last entry, before the blank line. The blank
        // line keeps separating [RTU] from [AYAR].
        QTest::newRow("new key after the section's last entry")
            << base << "RTU"
            << "parity"
            << "even" << false << "even"
            << QByteArray("; comment\r\n[RTU]\r\ntimeout=\r\nbaudrate=9600\r\nparity=even\r\n"
                          "\r\n[AYAR]\r\nDevice=RX-M3\r\n");
        // An unknown section is appended at the end of the file, followed by its key.
        QTest::newRow("new section at the end")
            << base << "DEVICE"
            << "Model"
            << "RX-B2" << false << "RX-B2" << QByteArray(base + "[DEVICE]\r\nModel=RX-B2\r\n");
        // New lines copy the file's own line ending: an LF-only file gets "y=2\n", not CRLF.
        QTest::newRow("LF file keeps LF") << QByteArray("[A]\nx=1\n") << "A"
                                          << "y"
                                          << "2" << false << "2" << QByteArray("[A]\nx=1\ny=2\n");
        // Blanks around section names, keys and values are ignored on read, so "x =  1  " yields
        // "1". A read that finds a value leaves the padded text as it was.
        QTest::newRow("blanks around names and values")
            << QByteArray("[ A ]\r\n  x =  1  \r\n") << "a"
            << "X"
            << "" << true << "1" << QByteArray("[ A ]\r\n  x =  1  \r\n");
        // A value with outer blanks is written inside quotes, and reading drops the quotes again.
        // " ab " is stored as s=" ab " and read back as " ab ".
        QTest::newRow("value with outer blanks is quoted")
            << QByteArray() << "A"
            << "s"
            << " ab " << false << " ab " << QByteArray("[A]\r\ns=\" ab \"\r\n");
        // A value that is already quoted gets one more pair, so reading strips only the outer
        // pair. "q" is stored as ""q"" and comes back as "q" with its quotes.
        QTest::newRow("quoted value keeps its quotes")
            << QByteArray() << "A"
            << "s"
            << "\"q\"" << false << "\"q\"" << QByteArray("[A]\r\ns=\"\"q\"\"\r\n");
        // CR and LF each become one blank, so a value can never break its line. "a\r\nb" is stored
        // and read as "a  b", with two blanks.
        QTest::newRow("line breaks in a value become blanks")
            << QByteArray() << "A"
            << "s"
            << "a\r\nb" << false << "a  b" << QByteArray("[A]\r\ns=a  b\r\n");
        // Only the first '=' separates key from value, and a ';' inside a value does not start a
        // comment.
        QTest::newRow("value containing = and ;")
            << QByteArray() << "A"
            << "s"
            << "a=b;c" << false << "a=b;c" << QByteArray("[A]\r\ns=a=b;c\r\n");
        // A line starting with ';' is not an entry. Reading x finds nothing, so the default x=2 is
        // appended after the commented line.
        QTest::newRow("commented key is not a key")
            << QByteArray("[A]\r\n;x=1\r\n") << "A"
            << "x"
            << "2" << true << "2" << QByteArray("[A]\r\n;x=1\r\nx=2\r\n");
        // "[a]" is the same section as "[A]" without regard to case. The read takes x=1 from the
        // first one and the file stays unchanged.
        QTest::newRow("first of duplicate sections wins")
            << QByteArray("[A]\r\nx=1\r\n[B]\r\n[a]\r\nx=9\r\n") << "A"
            << "x"
            << "" << true << "1" << QByteArray("[A]\r\nx=1\r\n[B]\r\n[a]\r\nx=9\r\n");
    }
    // Each row starts without rules.ini. An empty `before` means there is no file at all, so the
    // rows with QByteArray() test creation from scratch.
    void rules() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, read);
        QFETCH(QString, result);
        QFETCH(QByteArray, after);
        const QString f = File(QStringLiteral("rules.ini"));
        QFile::remove(f);
        if (!before.isEmpty()) WriteBytes(f, before);
        // A write is checked by reading it back with the default "unused". That value can only
        // come back if the write failed to store the key.
        if (read)
            QCOMPARE(IniRead(section, key, value, f), result);
        else {
            IniWrite(section, key, value, f);
            QCOMPARE(IniRead(section, key, QStringLiteral("unused"), f), result);
        }
        // The whole file is compared byte for byte after each operation, so placement, quoting and
        // line ends are all part of the check.
        QCOMPARE(ReadBytes(f), after);
    }

    // Windows-1254 and UTF-8 files are read as such and written back in their own encoding.
    void encodings_data() {
        // `existing` is what [A] x reads as; `after` is the file once y has been written with the
        // same Turkish text in every row.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("existing"); // value of [A] x
        QTest::addColumn<QByteArray>("after"); // after writing y=Işık
        const QString isik = QStringLiteral("Işık");
        // The Windows-1254 bytes of the written text; these are expected in the Windows-1254 row
        // and in a new file.
        const QByteArray cpIsik = ToCp1254(isik);
        // The file is built as Windows-1254 bytes, and the new entry must be written in the same
        // code page.
        QTest::newRow("windows-1254")
            << QByteArray("[A]\r\nx=Ş\xFD\r\n").replace("Ş", "\xDE") << QStringLiteral("Şı")
            << QByteArray("[A]\r\nx=\xDE\xFD\r\ny=" + cpIsik + "\r\n");
        // A UTF-8 file gets the new value as UTF-8 bytes.
        QTest::newRow("utf-8") << QByteArray("[A]\r\nx=Şı\r\n") << QStringLiteral("Şı")
                               << QByteArray("[A]\r\nx=Şı\r\ny=Işık\r\n");
        // The byte-order mark stays at the front after the write.
        QTest::newRow("utf-8 with BOM")
            << QByteArray("\xEF\xBB\xBF[A]\r\nx=ab\r\n") << QStringLiteral("ab")
            << QByteArray("\xEF\xBB\xBF[A]\r\nx=ab\r\ny=Işık\r\n");
        // With no file, nothing is read (empty `existing`), and a new file is written in
        // Windows-1254, not UTF-8.
        QTest::newRow("new file") << QByteArray() << QString()
                                  << QByteArray("[A]\r\ny=" + cpIsik + "\r\n");
    }
    // After writing, the value is read back with the section and key in other case. This checks
    // the round trip through each encoding and the case-blind lookup together.
    void encodings() {
        QFETCH(QByteArray, before);
        QFETCH(QString, existing);
        QFETCH(QByteArray, after);
        const QString f = File(QStringLiteral("enc.ini"));
        QFile::remove(f);
        if (!before.isEmpty()) WriteBytes(f, before);
        TIniFile ini(f);
        QCOMPARE(ini.Read(QStringLiteral("A"), QStringLiteral("x")), existing);
        IniWrite(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("Işık"), f);
        QCOMPARE(ReadBytes(f), after);
        QCOMPARE(IniRead(QStringLiteral("a"), QStringLiteral("Y"), QString(), f),
                 QStringLiteral("Işık"));
    }

    // One rule decides a file's encoding, for the window and the companion alike: valid
    // UTF-8 is UTF-8, bytes without a valid multi-byte UTF-8 sequence are Windows-1254, both
    // at once are refused naming the first line that does not fit; UTF-16 is refused.
    void fileEncodings_data() {
        // `utf8` is the expected encoding flag for accepted files. A non-empty `refusal` marks a
        // row that must be refused and gives the start of the reason.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("value"); // [A] x, when read
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("refusal"); // the start of the reason, when refused
        // The same text as UTF-8 and as Windows-1254 bytes, plus a comment line in Windows-1254
        // bytes used to mix the two encodings within one file.
        const QByteArray utf8 = QStringLiteral("Pano Işık").toUtf8();
        const QByteArray cp = ToCp1254(QStringLiteral("Pano Işık"));
        const QByteArray cpComment = "; Haz\xFDrlayan: Ali";
        QTest::newRow("UTF-8") << "[A]\r\nx=" + utf8 + "\r\n"
                               << "Pano Işık" << true << "";
        QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF[A]\r\nx=" + utf8 + "\r\n"
                                        << "Pano Işık" << true << "";
        // Pure ASCII has no multi-byte sequence, so it counts as Windows-1254 (utf8 false), not
        // UTF-8.
        QTest::newRow("ASCII") << QByteArray("[A]\r\nx=Pano\r\n") << "Pano" << false << "";
        QTest::newRow("Windows-1254") << "[A]\r\nx=" + cp + "\r\n" + cpComment + "\r\n"
                                      << "Pano Işık" << false << "";
        // Bytes that form no valid UTF-8 sequence are decoded as Windows-1254; the expected value
        // comes from the same converter.
        QTest::newRow("invalid UTF-8 only: Windows-1254")
            << QByteArray("[A]\r\nx=\xC0\xAF\xFE\r\n") << FromCp1254("\xC0\xAF\xFE") << false << "";
        QTest::newRow("UTF-8 with a Windows-1254 comment")
            << "[A]\r\nx=" + utf8 + "\r\n" + cpComment + "\r\n"
            << "" << false << "karışık kodlama: satır 3";
        QTest::newRow("Windows-1254 line first") << cpComment + "\r\n[A]\r\nx=" + utf8 + "\r\n"
                                                 << "" << false << "karışık kodlama: satır 1";
        QTest::newRow("mixed within one line") << "[A]\r\nx=" + utf8 + " \xFD\r\n"
                                               << "" << false << "karışık kodlama: satır 2";
        QTest::newRow("mixed, LF endings") << "[A]\nx=" + utf8 + "\n\n" + cpComment + "\n"
                                           << "" << false << "karışık kodlama: satır 4";
        QTest::newRow("mixed, CR endings") << "[A]\rx=" + utf8 + "\r" + cpComment + "\r"
                                           << "" << false << "karışık kodlama: satır 3";
        QTest::newRow("mixed after a BOM") << "\xEF\xBB\xBF[A]\r\nx=" + utf8 + "\r\n" + cpComment
                                           << "" << false << "karışık kodlama: satır 3";
        // The length is given explicitly because the NUL bytes would otherwise end the literal
        // early; 18 bytes keeps the whole UTF-16 text.
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0x\0=\0"
                                                 "1\0",
                                                 18)
                                   << "" << false << "UTF-16";
        QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0[\0A\0]\0\r\0\n\0x\0=\0"
                                                 "1",
                                                 18)
                                   << "" << false << "UTF-16";
    }
    // DecodeFileText is handed the bytes with any UTF-8 mark cut off, while TIniFile reads the
    // full file with its mark. Both must reach the same verdict.
    void fileEncodings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, value);
        QFETCH(bool, utf8);
        QFETCH(QString, refusal);
        QString text;
        const TFileDecoding decoding =
            DecodeFileText(bytes.startsWith("\xEF\xBB\xBF") ? QByteArrayView(bytes).sliced(3)
                                                            : QByteArrayView(bytes),
                           &text);
        const QString f = File(QStringLiteral("encoding.ini"));
        WriteBytes(f, bytes);
        // A refused file must give the same reason through DecodeFileText and through TIniFile's
        // error, with kind ikEncoding and the file's name in the message.
        if (!refusal.isEmpty()) {
            QVERIFY(!decoding.ok);
            QVERIFY2(decoding.why.startsWith(refusal), qPrintable(decoding.why));
            // The constructor must throw; QFAIL runs only when it does not.
            try {
                TIniFile ini(f);
                QFAIL("read a file that must be refused");
            } catch (const IniError& e) {
                QCOMPARE(e.kind(), IniError::ikEncoding);
                QCOMPARE(e.reason(), decoding.why);
                QVERIFY(e.text().contains(QStringLiteral("encoding.ini")));
            }
            // Nothing is written back over a file that was refused.
            QVERIFY_THROWS_EXCEPTION(IniError, IniRead(QStringLiteral("A"), QStringLiteral("y"),
                                                       QStringLiteral("1"), f));
            // IniRead of a missing key would normally write its default back. Here it throws, and
            // the bytes on disk are still the original ones.
            QCOMPARE(ReadBytes(f), bytes);
            return;
        }
        // Accepted files report the encoding chosen, and ToBytes must reproduce the file exactly,
        // byte-order mark and Windows-1254 comment included.
        QVERIFY2(decoding.ok, qPrintable(decoding.why));
        QCOMPARE(decoding.utf8, utf8);
        const TIniFile ini(f);
        QCOMPARE(ini.Read(QStringLiteral("A"), QStringLiteral("x")), value);
        QCOMPARE(ini.Utf8(), utf8);
        QCOMPARE(ini.ToBytes(), bytes); // read and written back as it was
    }

    // Sections and keys written more than once: named with both lines; Read keeps to the
    // first place (as IniRead always has), ReadLast takes the last; Keys lists every place.
    void repeats() {
        // Lines from 1: [Group_1] is 4, Setting_1_1=1 is 5, Setting_1_2=2 is 6, setting_1_1=3 is
        // 7, [group_1] is 10, Setting_1_2=5 is 11, Setting_1_9=6 is 12.
        const QString f = File(QStringLiteral("repeats.ini"));
        WriteBytes(f, "; head\r\n[DEVICE]\r\ndevice_name=RX-B2\r\n[Group_1]\r\n"
                      "Setting_1_1=1\r\nSetting_1_2=2\r\nsetting_1_1=3\r\n[Group_2]\r\n"
                      "Setting_2_1=4\r\n[group_1]\r\nSetting_1_2=5\r\nSetting_1_9=6\r\n");
        TIniFile ini(f);
        const QList<TIniRepeat> repeats = ini.Repeats();
        // There are three repeats: setting_1_1 within one place (5 then 7), the section itself (4
        // then 10, empty key), and Setting_1_2 across the two places (6 then 11). Setting_1_9
        // occurs once and is not listed. Each repeat carries the later spelling.
        QCOMPARE(repeats.size(), 3);
        auto same = [](const TIniRepeat& r, const char* section, const char* key, int first,
                       int line) {
            return r.section == QLatin1String(section) && r.key == QLatin1String(key) &&
                   r.firstLine == first && r.line == line;
        };
        QVERIFY(same(repeats[0], "Group_1", "setting_1_1", 5, 7));
        QVERIFY(same(repeats[1], "group_1", "", 4, 10));
        QVERIFY(same(repeats[2], "group_1", "Setting_1_2", 6, 11));
        // Read matches the section without regard to case and returns the first occurrence, "1",
        // not the later "3".
        QCOMPARE(ini.Read(QStringLiteral("GROUP_1"), QStringLiteral("Setting_1_1")), "1");
        QCOMPARE(ini.Read(QStringLiteral("Group_1"), QStringLiteral("Setting_1_2")), "2");
        int line = 0;
        bool found = false;
        QCOMPARE(
            ini.ReadLast(QStringLiteral("Group_1"), QStringLiteral("Setting_1_1"), &found, &line),
            "3");
        QVERIFY(found);
        QCOMPARE(line, 7);
        QCOMPARE(
            ini.ReadLast(QStringLiteral("Group_1"), QStringLiteral("Setting_1_2"), &found, &line),
            "5");
        QCOMPARE(line, 11);
        QCOMPARE(ini.Read(QStringLiteral("Group_1"), QStringLiteral("Setting_1_9"), &found), "");
        QVERIFY(!found); // the first place of the section does not have it
        QCOMPARE(ini.ReadLast(QStringLiteral("Group_1"), QStringLiteral("Setting_1_9")), "6");
        // Sections and keys are listed once each, in order of first appearance and with their
        // first spelling. Keys merges both places of Group_1.
        QCOMPARE(ini.Sections(), QStringList({"DEVICE", "Group_1", "Group_2"}));
        QCOMPARE(ini.Keys(QStringLiteral("Group_1")),
                 QStringList({"Setting_1_1", "Setting_1_2", "Setting_1_9"}));
        // A write goes to the first place; a file without repeats has none to name.
        ini.Write(QStringLiteral("Group_1"), QStringLiteral("Setting_1_3"), QStringLiteral("7"));
        // The write lands after the last entry of the section's first place (setting_1_1=3),
        // before [Group_2], not in the later [group_1].
        QVERIFY(ini.ToBytes().contains("setting_1_1=3\r\nSetting_1_3=7\r\n[Group_2]"));
        // The same key under two different sections is not a repeat.
        WriteBytes(f, "[A]\r\nx=1\r\n[B]\r\nx=1\r\n");
        QVERIFY(TIniFile(f).Repeats().isEmpty());
    }

    // Byte-order marks are kept on write-back whatever the code page after them; two marks
    // do not hide the first section.
    void byteOrderMarks_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("model");
        const QByteArray bom = "\xEF\xBB\xBF";
        // A mark followed by Windows-1254 bytes does not force UTF-8; the value is still read
        // through Windows-1254.
        QTest::newRow("Windows-1254 after a mark") << bom + "[DEVICE]\r\ndevice_name=RX-\xDE\r\n"
                                                   << QStringLiteral("RX-Ş");
        // Two marks in a row must not make "[DEVICE]" unreadable as a section header.
        QTest::newRow("two marks") << bom + bom + "[DEVICE]\r\ndevice_name=RX-M3\r\n"
                                   << QStringLiteral("RX-M3");
        QTest::newRow("two marks, UTF-8") << bom + bom + "[DEVICE]\r\ndevice_name=RX-Ş\r\n"
                                          << QStringLiteral("RX-Ş");
    }
    // Reading a present key writes nothing. A later write appends x=1 with CRLF at the end of
    // [DEVICE], which is the end of the file, keeping every leading mark.
    void byteOrderMarks() {
        QFETCH(QByteArray, before);
        QFETCH(QString, model);
        const QString f = File(QStringLiteral("bom.ini"));
        WriteBytes(f, before);
        QCOMPARE(IniRead(QStringLiteral("DEVICE"), QStringLiteral("device_name"), "RX-B2", f),
                 model);
        QCOMPARE(ReadBytes(f), before); // nothing written back
        IniWrite(QStringLiteral("DEVICE"), QStringLiteral("x"), QStringLiteral("1"), f);
        QCOMPARE(ReadBytes(f), before + "x=1\r\n");
    }

    // Numbers in the user's notation (TryStrToFloat), and in either notation
    // (TryStrToFloatAnySeparator, which also gives the text in the user's notation).
    void numbers_data() {
        // `any` holds the text TryStrToFloatAnySeparator gives back in the locale's notation, and
        // empty means refused. `value` is compared only when a parse succeeds.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("user");    // TryStrToFloat
        QTest::addColumn<QString>("any");  // TryStrToFloatAnySeparator's text, "" = refused
        QTest::addColumn<double>("value"); // when a number
        // One entry holds the expectations for both locales; the loop below makes two test rows of
        // each.
        struct R {
            const char* name;
            const char* text;
            bool en, tr; // TryStrToFloat under en_US, tr_TR
            const char *anyEn, *anyTr;
            double value;
        };
        // en_US writes decimals with '.', tr_TR with ','. TryStrToFloat accepts only the current
        // locale's separator. The other accepts either and rewrites it, so "12.50" under tr_TR
        // gives "12,50", and " -3.5 " loses its blanks. NaN, infinity, overflow, hex, group
        // separators and other digit sets are refused.
        const R rows[] = {
            {"whole", "12", true, true, "12", "12", 12},
            {"point", "12.50", true, false, "12.50", "12,50", 12.5},
            {"comma", "12,50", false, true, "12.50", "12,50", 12.5},
            {"signs and blanks", " -3.5 ", true, false, "-3.5", "-3,5", -3.5},
            {"plus", "+7", true, true, "+7", "+7", 7},
            {"exponent", "1.5e3", true, false, "1.5e3", "1,5e3", 1500},
            {"exponent, comma", "2,5E-1", false, true, "2.5E-1", "2,5E-1", 0.25},
            {"no leading digit", ".5", true, false, ".5", ",5", 0.5},
            {"no trailing digit", "5.", true, false, "5.", "5,", 5},
            {"nan", "nan", false, false, "", "", 0},
            {"inf", "inf", false, false, "", "", 0},
            {"-inf", "-inf", false, false, "", "", 0},
            {"Infinity", "Infinity", false, false, "", "", 0},
            {"beyond double", "1e400", false, false, "", "", 0},
            {"hexadecimal", "0x10", false, false, "", "", 0},
            {"both separators", "1,234.5", false, false, "", "", 0},
            {"two separators", "1.2.3", false, false, "", "", 0},
            {"group blank", "1 000", false, false, "", "", 0},
            {"exponent without digits", "1e", false, false, "", "", 0},
            {"sign only", "-", false, false, "", "", 0},
            {"letters", "12a", false, false, "", "", 0},
            {"empty", "", false, false, "", "", 0},
            {"Arabic-Indic digits", "١٢", false, false, "", "", 0},
        };
        // Row names get the locale appended, e.g. "point, tr".
        for (const R& r : rows) {
            QTest::addRow("%s, en", r.name) << "en_US" << QString::fromUtf8(r.text) << r.en
                                            << QString::fromUtf8(r.anyEn) << r.value;
            QTest::addRow("%s, tr", r.name) << "tr_TR" << QString::fromUtf8(r.text) << r.tr
                                            << QString::fromUtf8(r.anyTr) << r.value;
        }
    }
    // The default locale is switched only around the two parse calls and restored before any
    // QCOMPARE. A failing comparison returns at once and would otherwise leave tr_TR set for later
    // tests.
    void numbers() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, user);
        QFETCH(QString, any);
        QFETCH(double, value);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        // Both results start at -1 and are compared only when the call reports success, so refused
        // rows need no meaningful value.
        double v = -1, w = -1;
        QString localeText;
        const bool isUser = TryStrToFloat(text, &v);
        const bool isAny = TryStrToFloatAnySeparator(text, &w, &localeText);
        QLocale::setDefault(before);
        QCOMPARE(isUser, user);
        QCOMPARE(isAny, !any.isEmpty());
        if (isUser) QCOMPARE(v, value);
        if (isAny) {
            QCOMPARE(w, value);
            QCOMPARE(localeText, any);
        }
    }

    // The start-up check of the Windows-1254 converter: there on this system, and a missing
    // one is named in the error text.
    void cp1254Converter() {
        // Without an argument the check uses the converter the program needs; the other calls name
        // a converter explicitly.
        QVERIFY(Cp1254Available());
        QVERIFY(!Cp1254Available("windows-9999"));
        // ISO-8859-1 exists on the system but is refused, so the check requires the Turkish code
        // page, not just any converter.
        QVERIFY(!Cp1254Available("ISO-8859-1")); // there, but not Turkish
        // The error text quotes the converter name it looked for.
        const QString text = Cp1254MissingText("windows-9999");
        QVERIFY2(text.contains(QStringLiteral("\"windows-9999\"")), qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("Windows-1254 (Türkçe) metin dönüştürücüsü "
                                               "bulunamadı")));
    }

    // Text Windows-1254 cannot hold switches the file to UTF-8 rather than losing it.
    void unrepresentableText() {
        // Greek and CJK characters have no Windows-1254 bytes, so the file is written as UTF-8 and
        // the text reads back unchanged.
        const QString f = File(QStringLiteral("wide.ini"));
        QFile::remove(f);
        const QString text = QStringLiteral("Ωμέγα 中");
        IniWrite(QStringLiteral("A"), QStringLiteral("x"), text, f);
        QCOMPARE(IniRead(QStringLiteral("A"), QStringLiteral("x"), QString(), f), text);
    }

    // Entry-by-entry writes and one in-memory pass give the same bytes.
    void batchEqualsSingleWrites() {
        // The start file uses LF ends, a leading comment and a blank line, so both paths must keep
        // these the same way.
        const QByteArray start = "; kept\n[DEVICE]\nModel=RX-B2\n\n[1]\nold=1\n";
        // The edits mix new sections, a key differing only in case ("OLD" for "old"), an empty
        // value, a value that needs quotes, Turkish text, and "device" for the existing [DEVICE].
        const QList<std::array<QString, 3>> edits = {
            {"DEVICE", "Model", "RX-M3"}, {"1", "1_100", "5"},
            {"2", "2_200", " x "},        {"1", "OLD", ""},
            {"3", "3_1", "Çağrı"},        {"device", "Address", "7"}};
        // File a gets one IniWrite per edit; file b gets all edits in one TIniFile and a single
        // Save.
        const QString a = File(QStringLiteral("a.ini")), b = File(QStringLiteral("b.ini"));
        WriteBytes(a, start);
        WriteBytes(b, start);
        for (const auto& e : edits)
            IniWrite(e[0], e[1], e[2], a);
        TIniFile ini(b);
        for (const auto& e : edits)
            ini.Write(e[0], e[1], e[2]);
        // Modified is set by the in-memory writes and cleared by Save.
        QVERIFY(ini.Modified());
        ini.Save();
        QVERIFY(!ini.Modified());
        QCOMPARE(ReadBytes(b), ReadBytes(a));
        // Section names keep their first spelling, so "device" merged into "DEVICE". Keys matches
        // the section without regard to case.
        QCOMPARE(ini.Sections(), QStringList({"DEVICE", "1", "2", "3"}));
        QCOMPARE(ini.Keys(QStringLiteral("device")), QStringList({"Model", "Address"}));
    }

    // Nothing is cached: a change made behind the store's back is seen at the next read.
    void noCache() {
        const QString f = File(QStringLiteral("c.ini"));
        IniWrite(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"), f);
        // The file is overwritten directly, without going through the store.
        WriteBytes(f, "[A]\r\nx=2\r\n");
        QCOMPARE(IniRead(QStringLiteral("A"), QStringLiteral("x"), QString(), f),
                 QStringLiteral("2"));
    }

    // Two unwritable targets: a path in a folder that does not exist, and a path that is itself a
    // folder.
    void unwritable_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("folder missing") << QStringLiteral("nope/x.ini");
        QTest::newRow("a folder") << QStringLiteral("dir.ini");
    }
    void unwritable() {
        QFETCH(QString, name);
        // "dir.ini" is created as a folder for every row; mkpath does nothing when it is already
        // there.
        QDir(tmp.path()).mkpath(QStringLiteral("dir.ini"));
        const QString f = File(name);
        // The exact message, with the native separators, is checked only for the missing folder.
        // For the folder case the test asks only for some text.
        const QString expected =
            QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(f));
        try {
            IniWrite(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"), f);
            QFAIL("no error");
        } catch (const IniError& e) {
            // The rows are told apart by the first letter of the name: "nope/x.ini" versus
            // "dir.ini".
            if (name.startsWith(u'n'))
                QCOMPARE(e.text(), expected);
            else
                QVERIFY(!e.text().isEmpty());
        }
        // The file does not exist, so IniRead must write its default back, and that write fails
        // with the same error.
        if (name.startsWith(u'n')) {
            // IniRead fails the same way when it has to write its default back.
            QVERIFY_THROWS_EXCEPTION(IniError, IniRead(QStringLiteral("A"), QStringLiteral("x"),
                                                       QStringLiteral("d"), f));
        }
    }

    // NUL bytes, a UTF-16 file and a line one byte longer than TIniFile::kMaxLineLength must all
    // be refused. The lengths 11 and 8 keep the NULs that a plain literal would cut off.
    void notText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("NUL bytes") << QByteArray("[A]\r\nx=1\0\0\xFF", 11);
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE[\0A\0]\0", 8);
        QTest::newRow("huge line")
            << QByteArray("[A]\r\nx=") + QByteArray(TIniFile::kMaxLineLength + 1, 'a');
    }
    // The refused read throws and leaves the bytes as they were; the missing key's default is
    // never written over the file.
    void notText() {
        QFETCH(QByteArray, bytes);
        const QString f = File(QStringLiteral("bin.ini"));
        WriteBytes(f, bytes);
        QVERIFY_THROWS_EXCEPTION(IniError,
                                 IniRead(QStringLiteral("A"), QStringLiteral("x"), QString(), f));
        QCOMPARE(ReadBytes(f), bytes); // nothing written over it
    }

    // Lines the store does not understand, in any byte, survive a write elsewhere in the file.
    void foreignBytesKept() {
        // The comment line holds every byte from 1 to 255 except CR and LF. NUL is left out
        // because notText shows it makes the whole file refused.
        QByteArray odd = "; ";
        for (int b = 1; b < 256; ++b)
            if (b != '\n' && b != '\r') odd.append(char(b));
        const QByteArray before = odd + "\r\n[A]\r\nx=1\r\n";
        const QString f = File(QStringLiteral("odd.ini"));
        WriteBytes(f, before);
        // The write touches only [A] x; the odd line must come back byte for byte in front of it.
        IniWrite(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"), f);
        QCOMPARE(ReadBytes(f), odd + "\r\n[A]\r\nx=2\r\n");
    }

    // The configuration file takes the executable's name with only its last suffix replaced by
    // ".ini", or ".ini" added when there is none. Dots in folder names do not count.
    void configFileName_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("ini");
        QTest::newRow("no extension") << "/opt/kolva-ayar"
                                      << "kolva-ayar.ini";
        QTest::newRow("extension replaced") << "/opt/app.exe"
                                            << "app.ini";
        QTest::newRow("dotted folder") << "/opt/v1.2/kolva-ayar"
                                       << "kolva-ayar.ini";
        QTest::newRow("dotted name") << "/opt/v1.2/kolva.ayar.exe"
                                     << "kolva.ayar.ini";
    }
    // The file's folder is the temporary folder, because init set the data folder override; only
    // the name follows the executable.
    void configFileName() {
        QFETCH(QString, exe);
        QFETCH(QString, ini);
        paths::SetExecutableOverride(exe);
        QCOMPARE(QFileInfo(paths::ConfigFile()).fileName(), ini);
        QCOMPARE(QFileInfo(paths::ConfigFile()).absolutePath(), QDir(tmp.path()).absolutePath());
    }

    // Portable when the program's folder is writable, else the user's configuration folder.
    void dataFolder() {
        // The data folder override is cleared so the real choice of folder runs. The executable
        // sits in a writable folder whose name has a dot, so the files go beside it.
        paths::SetDataDirOverride({});
        const QString dotted = File(QStringLiteral("v1.0"));
        QDir().mkpath(dotted);
        paths::SetExecutableOverride(dotted + QStringLiteral("/kolva-ayar"));
        QCOMPARE(paths::ConfigFile(), dotted + QStringLiteral("/kolva-ayar.ini"));
        QCOMPARE(paths::PasswordFile(), dotted + QStringLiteral("/DB"));
        QCOMPARE(paths::LogTxtFile(), dotted + QStringLiteral("/Log.TXT"));

        // Test mode makes QStandardPaths return test locations, so the user folder used here is
        // not the real user's configuration.
        QStandardPaths::setTestModeEnabled(true);
        // The executable's folder does not exist and cannot be written, so the data folder falls
        // back to the user folder, which is created.
        paths::SetExecutableOverride(File(QStringLiteral("missing/bin/kolva-ayar")));
        const QString user = paths::UserConfigDir();
        QCOMPARE(paths::DataDir(), user);
        QVERIFY(QFileInfo(user).isDir());
        QCOMPARE(paths::ConfigFile(), user + QStringLiteral("/kolva-ayar.ini"));
        QCOMPARE(paths::PasswordFile(), user + QStringLiteral("/DB"));

        // An installed program keeps its files in the user's folder even where it could
        // write beside itself (run as root); one with its catalogue beside it is portable.
        const QString bin = File(QStringLiteral("installed/bin"));
        // The layout bin plus share/kolva-ayar/db.sqlite counts as an installed program: files go
        // to the user folder although bin is writable. A catalogue beside the executable makes it
        // portable again.
        QDir().mkpath(bin);
        QDir().mkpath(File(QStringLiteral("installed/share/kolva-ayar")));
        WriteBytes(File(QStringLiteral("installed/share/kolva-ayar/db.sqlite")), "x");
        paths::SetExecutableOverride(bin + QStringLiteral("/kolva-ayar"));
        QCOMPARE(paths::DataDir(), user);
        WriteBytes(bin + QStringLiteral("/db.sqlite"), "x");
        QCOMPARE(paths::DataDir(), bin);
        QStandardPaths::setTestModeEnabled(false);
    }

    // Each step adds a candidate: with no catalogue anywhere the path beside the executable is
    // returned; one in share is used; one beside the executable wins over share; an override wins
    // over both and is cleared at the end.
    void catalogueFile() {
        const QString bin = File(QStringLiteral("prefix/bin"));
        const QString share = File(QStringLiteral("prefix/share/kolva-ayar"));
        QDir().mkpath(bin);
        QDir().mkpath(share);
        paths::SetExecutableOverride(bin + QStringLiteral("/kolva-ayar"));
        QCOMPARE(paths::CatalogueFile(),
                 bin + QStringLiteral("/db.sqlite")); // neither: named beside
        WriteBytes(share + QStringLiteral("/db.sqlite"), "x");
        QCOMPARE(paths::CatalogueFile(), share + QStringLiteral("/db.sqlite"));
        WriteBytes(bin + QStringLiteral("/db.sqlite"), "x");
        QCOMPARE(paths::CatalogueFile(), bin + QStringLiteral("/db.sqlite"));
        paths::SetCatalogueOverride(QStringLiteral("/else/where.sqlite"));
        QCOMPARE(paths::CatalogueFile(), QStringLiteral("/else/where.sqlite"));
        paths::SetCatalogueOverride(QString());
    }

    // The user guide: beside the executable, else in the installed data folder; where it
    // should be when it is in neither (installed: the data folder).
    void userGuideFile() {
        // The guide is looked for beside the executable, then in share. With no installed
        // catalogue the path beside the executable is returned even when the file is absent. Once
        // db.sqlite in share marks the program installed, the share path is returned before the
        // guide exists there.
        const QString bin = File(QStringLiteral("guide/bin"));
        const QString share = File(QStringLiteral("guide/share/kolva-ayar"));
        QDir().mkpath(bin);
        QDir().mkpath(share);
        paths::SetExecutableOverride(bin + QStringLiteral("/kolva-ayar"));
        QCOMPARE(paths::UserGuideFile(), bin + QStringLiteral("/kullanim.md"));
        WriteBytes(share + QStringLiteral("/db.sqlite"), "x"); // an installed program
        QCOMPARE(paths::UserGuideFile(), share + QStringLiteral("/kullanim.md"));
        WriteBytes(share + QStringLiteral("/kullanim.md"), "# K");
        QCOMPARE(paths::UserGuideFile(), share + QStringLiteral("/kullanim.md"));
        WriteBytes(bin + QStringLiteral("/kullanim.md"), "# K");
        QCOMPARE(paths::UserGuideFile(), bin + QStringLiteral("/kullanim.md"));
        paths::SetUserGuideOverride(QStringLiteral("/else/kullanim.md"));
        QCOMPARE(paths::UserGuideFile(), QStringLiteral("/else/kullanim.md"));
        paths::SetUserGuideOverride(QString());
    }
};

// The tests need a core application but no GUI, so QTEST_GUILESS_MAIN is enough.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
