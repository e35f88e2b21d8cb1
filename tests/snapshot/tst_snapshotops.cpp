// "Kaydet" and "Aç" on the core: grid, catalogue, guard and snapshot file together.
#include "CoreFixture.h"

#include "config/Text.h"

#include "operations/SettingsWalk.h"
#include "operations/SnapshotOps.h"
#include "snapshot/Snapshot.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace kolva;
using kolva::test::Core;

namespace {

// Reads the whole file, or gives an empty array when it cannot be opened. A missing file therefore
// compares equal to an empty one, so tests that care whether a file exists check QFile::exists
// themselves.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, then writes every byte. The whole run stops with qFatal if the open fails or the
// write comes up short, so each operation under test starts from a complete fixture file.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Gives a callable that captures the path by value and returns it on every call. mnSaveClick and
// mnOpenClick call it to get the file name, so a test can count or check those calls by passing
// its own lambda instead.
auto Pick(const QString& file) {
    return [file] { return file; };
}

// The core log's status text, where each operation leaves its closing message or its refusal.
QString Status(const Core& core) {
    return core.log.StatusText();
}

// The file without the program's own section (its last one).
QByteArray Settings(const QByteArray& file) {
    // Cuts at the first "[KOLVA_SNAPSHOT]" and gives the file unchanged when there is none. For
    // example, "A\r\n[KOLVA_SNAPSHOT]\r\nx" gives "A\r\n". That section carries the save time, so
    // the byte comparisons that follow use only what comes before it.
    const qsizetype at = file.indexOf("[KOLVA_SNAPSHOT]");
    return at < 0 ? file : file.left(at);
}

} // namespace

// Each test builds its own Core, so no grid, file or log state carries from one test to the next.
// Only the default locale is process-wide, and init and cleanupTestCase manage it.
class TstSnapshotOps : public QObject {
    Q_OBJECT
private slots:
    // Every test starts under en_US, so decimals show with a point. A test that switches the
    // locale leaves it switched only until the next test's init.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Puts the process default locale back after the last test.
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    // One row per decimal notation: the locale to save under and the bytes expected for 2.25 in
    // it.
    void saveWritesGridValuesInQueryOrder_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("decimal");
        QTest::newRow("point") << "en_US" << QByteArray("2.25");
        QTest::newRow("comma") << "tr_TR" << QByteArray("2,25");
    }
    // Sets four of the T-1 rows. Setting_3_300 is left as built, and its 7 in the expected file
    // comes from the built grid.
    void saveWritesGridValuesInQueryOrder() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, decimal);
        QLocale::setDefault(QLocale(locale));
        Core core;
        core.Build("T-1");
        core.grid.SetValue(core.Row("1_100"), 42);
        core.grid.SetValue(core.Row("1_101"), 2.25);
        core.grid.SetValue(core.Row("2_200"), 2);
        core.grid.SetValue(core.Row("2_201"), QStringLiteral("Çığ"));
        const QString file = core.File("t1.ini");
        // Saves through the whole operation: the file callable, the guard, the walk over the query
        // and the snapshot writer.
        mnSaveClick(*core.ops, Pick(file));
        // Groups and keys come out in query order with CRLF line ends. The text entry is expected
        // as one byte per character, not as UTF-8 (three bytes for three letters). Only the
        // decimal separator depends on the locale.
        QCOMPARE(Settings(ReadAll(file)),
                 "[DEVICE]\r\ndevice_name=T-1\r\n"
                 "[Group_1]\r\nSetting_1_100=42\r\nSetting_1_101=" +
                     decimal +
                     "\r\n"
                     "[Group_2]\r\nSetting_2_200=2\r\nSetting_2_201=\xC7\xFD\xF0\r\n"
                     "[Group_3]\r\nSetting_3_300=7\r\n");
        QCOMPARE(Status(core), QStringLiteral("Dosyaya ayar kayıt işlemi tamamlandı."));
        // Exactly one starting line, so a save logs its start once and not per group.
        QVERIFY(core.log.Lines().filter("Ayarlar dosyaya kaydediliyor.").size() == 1);
        // Both the busy flag and the cancel action are released once the save has closed.
        QVERIFY(!core.state.Busy());
        QVERIFY(!core.state.CancelEnabled());
        // The progress position ends at 5, equal to the five settings written: two in Group_1, two
        // in Group_2 and one in Group_3.
        QCOMPARE(core.host.progressPos, 5);
        QVERIFY(core.host.errors.isEmpty());
    }

    // Saves, changes values, then opens the saved file on the same grid. The values come back, the
    // grid is not rebuilt, and the file is not touched.
    void saveThenOpenRestoresValuesAndKeepsFile() {
        Core core;
        core.Build("T-1");
        core.grid.SetValue(core.Row("1_100"), 42);
        // An empty text is saved as an empty entry and must come back as an empty value.
        core.grid.SetValue(core.Row("2_201"), QString());
        const QString file = core.File("round.ini");
        mnSaveClick(*core.ops, Pick(file));
        const QByteArray saved = ReadAll(file);

        core.grid.SetValue(core.Row("1_100"), 1);
        core.grid.SetValue(core.Row("2_201"), QStringLiteral("x"));
        // Marks 1_100 as edited before the open, so the open can be checked against rows that
        // already carry an edit mark.
        core.grid.EditValueChanged(core.Row("1_100"));
        // A modelReset would mean the grid was rebuilt. For a file of the grid's own model, the
        // open fills the existing rows instead.
        QSignalSpy rebuilt(&core.grid, &QAbstractItemModel::modelReset);
        mnOpenClick(*core.ops, Pick(file));
        QCOMPARE(rebuilt.count(), 0);
        QCOMPARE(core.Row("1_100")->ValueText(), QStringLiteral("42"));
        // The values of 1_101 and 2_200 were never set by the test; they come back as the built
        // grid saved them.
        QCOMPARE(core.Row("1_101")->ValueText(), QStringLiteral("2"));
        QCOMPARE(core.Row("2_200")->ValueText(), QStringLiteral("1"));
        QCOMPARE(core.Row("2_201")->ValueText(), QString());
        QVERIFY(core.Row("1_100")->Tag() < 0); // loading leaves the changed marks alone
        // Every setting had an entry, so nothing was written back and the file is byte-identical.
        QCOMPARE(ReadAll(file), saved);
        QCOMPARE(Status(core), QStringLiteral("Dosyadan ayar okuma işi tamamlandı."));
        QVERIFY(core.log.Lines().filter("Ayarlar dosyadan okunuyor.").size() == 1);
        QVERIFY(!core.state.Busy());
    }

    // Writes a T-1 file with an unknown group, then saves an RX-B2 grid over it.
    void saveOverFileKeepsNothingOld() {
        Core core;
        core.Build("RX-B2");
        const QString file = core.File("over.ini");
        WriteAll(file, "[DEVICE]\r\ndevice_name=T-1\r\n[Group_9]\r\nSetting_9_1=5\r\n");
        mnSaveClick(*core.ops, Pick(file));
        TSnapshotReader reader(file);
        // Only DEVICE, the grid's single group and the program's section remain, so Kaydet
        // replaces the file rather than merging into it.
        QCOMPARE(reader.Ini().Sections(), (QStringList{"DEVICE", "Group_1", "KOLVA_SNAPSHOT"}));
        QCOMPARE(reader.Ini().Keys("Group_1"), (QStringList{"Setting_1_5100", "Setting_1_5108"}));
    }

    // The columns are: the model the grid is built with (empty for none), the selector text, the
    // file content, the selector expected after Aç, and whether the grid must be rebuilt.
    void openSwitchesModel_data() {
        QTest::addColumn<QString>("gridModel");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expectedModel");
        QTest::addColumn<bool>("rebuild");
        const QByteArray rx = "[DEVICE]\r\ndevice_name=RX-B2\r\n[Group_1]\r\nSetting_1_5100=Pano "
                              "3\r\nSetting_1_5108=1\r\n";
        QTest::newRow("file of another model") << "T-1"
                                               << "T-1" << rx << "RX-B2" << true;
        // The grid is already RX-B2, so the rows are reused without a reset, and the selector
        // stays where the user moved it.
        QTest::newRow("grid's model, selector moved on") << "RX-B2"
                                                         << "T-1" << rx << "T-1" << false;
        // A file without a DEVICE section opens as RX-B2 and rebuilds the T-1 grid.
        QTest::newRow("no DEVICE section opens as RX-B2")
            << "T-1"
            << "T-1" << QByteArray("[Group_1]\r\nSetting_1_5100=Pano 3\r\nSetting_1_5108=1\r\n")
            << "RX-B2" << true;
        QTest::newRow("empty grid") << ""
                                    << "T-1" << rx << "RX-B2" << true;
    }
    void openSwitchesModel() {
        QFETCH(QString, gridModel);
        QFETCH(QString, selector);
        QFETCH(QByteArray, content);
        QFETCH(QString, expectedModel);
        QFETCH(bool, rebuild);
        Core core;
        // The grid is built only when the row names a model, so the "empty grid" row opens with no
        // grid at all.
        if (!gridModel.isEmpty()) core.Build(gridModel);
        // The selector is set apart from the grid, so the two can disagree before Aç.
        core.ops->SetDeviceText(selector);
        const QString file = core.File("switch.ini");
        WriteAll(file, content);
        QSignalSpy resets(&core.grid, &QAbstractItemModel::modelReset);
        mnOpenClick(*core.ops, Pick(file));
        // Only whether any reset happened is compared, not how many.
        QCOMPARE(resets.count() > 0, rebuild);
        QCOMPARE(core.grid.ModelName(), QStringLiteral("RX-B2"));
        QCOMPARE(core.ops->DeviceText(), expectedModel);
        QCOMPARE(core.Row("1_5100")->ValueText(), QStringLiteral("Pano 3"));
        QCOMPARE(core.Row("1_5108")->ValueText(), QStringLiteral("1"));
        // The file is read again after Aç, so the checks see what was written back.
        TSnapshotReader after(core.File("switch.ini"));
        bool found = false;
        // Entry looks only at settings, so DEVICE gives nothing. The raw INI read finds
        // device_name=RX-B2, which in the row without a DEVICE section means Aç wrote that section
        // into the file.
        QCOMPARE(after.Entry("DEVICE", "device_name"), QString()); // section name is not a group
        QCOMPARE(after.Ini().Read("DEVICE", "device_name", &found), QStringLiteral("RX-B2"));
        QVERIFY(found);
    }

    void openAppliesValueRules() {
        // Letters in a numeric entry and a missing entry give no value (never a 0), a decimal
        // in the other notation is the file's value, an empty text entry is an empty text,
        // and every missing entry is written back empty.
        Core core;
        core.Build("T-1");
        const QString file = core.File("rules.ini");
        // Five cases in one file: letters in 1_100, a comma decimal in 1_101, an empty 2_201, and
        // no entry at all for 2_200 and 3_300.
        WriteAll(file, "[DEVICE]\r\ndevice_name=T-1\r\n[Group_1]\r\nSetting_1_100=abc\r\n"
                       "Setting_1_101=1,5\r\n[Group_2]\r\nSetting_2_201=\r\n");
        mnOpenClick(*core.ops, Pick(file));
        QVERIFY(!core.Row("1_100")->HasValue());
        // Under en_US a point is shown, although the file held "1,5".
        QCOMPARE(core.Row("1_101")->ValueText(), QStringLiteral("1.5")); // en_US
        QVERIFY(!core.Row("2_200")->HasValue());
        QVERIFY(core.Row("2_201")->HasValue());
        QCOMPARE(core.Row("2_201")->ValueText(), QString());
        QVERIFY(!core.Row("3_300")->HasValue());
        // The reason for having no value is kept on the row, quoting the text found in the file.
        QCOMPARE(core.Row("1_100")->Origin.why,
                 QStringLiteral("dosyadaki değer bir sayı değil: \"abc\""));
        QCOMPARE(core.Row("3_300")->Origin.why, QStringLiteral("dosyada yok"));
        QCOMPARE(core.Row("1_100")->ValueText(), QString());
        // Write-back leaves every existing line as it was, "abc" included. It appends the missing
        // 2_200 after the last entry of Group_2 and adds a Group_3 section for 3_300, all with
        // empty values.
        QCOMPARE(ReadAll(file),
                 QByteArray("[DEVICE]\r\ndevice_name=T-1\r\n[Group_1]\r\nSetting_1_100=abc\r\n"
                            "Setting_1_101=1,5\r\n[Group_2]\r\nSetting_2_201=\r\n"
                            "Setting_2_200=\r\n[Group_3]\r\nSetting_3_300=\r\n"));
    }

    // Kaydet ends the file with the program's section: this program and catalogue, the time,
    // and where the values came from (nothing for a fresh grid); --partial's way leaves the
    // settings that were not read out of the file.
    void saveRecordsWhereValuesCameFrom() {
        Core core;
        core.Build("T-1");
        const QString fresh = core.File("fresh.ini");
        // A lower bound for the save time, with one second of slack.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        mnSaveClick(*core.ops, Pick(fresh));
        TSnapshotInfo info;
        // Info reports whether the file has the program's section; a fresh save must have one.
        QVERIFY(TSnapshotReader(fresh).Info(&info));
        QCOMPARE(info.program, QStringLiteral(KOLVA_VERSION_TEXT));
        QCOMPARE(info.catalogueVersion, core.fm->Info().version);
        QCOMPARE(info.catalogueHash, core.fm->Info().contentHash);
        QVERIFY(!info.catalogueHash.isEmpty());
        QVERIFY(info.saved >= before && info.saved <= QDateTime::currentDateTime());
        // A grid that was never read from a device has no source, so no address key is written.
        QVERIFY(!info.source.FromDevice());
        QVERIFY(!ReadAll(fresh).contains("address="));

        // The fields in order are the bus address, the read time, the line settings and the keys
        // the read failed on.
        const TValueSource read{5,
                                QDateTime(QDate(2024, 6, 1), QTime(14, 2, 55)),
                                {"/dev/ttyUSB0", "19200", "8", "even", "1"},
                                {"1_101", "3_300"}};
        // SetSource alone does not empty the rows; the loop below does that.
        core.ops->SetSource(read);
        // the rows the read got no value for
        for (const QString& key : read.failed)
            core.grid.SetNoValue(core.Row(key), QStringLiteral("okunamadı"));
        const QString full = core.File("full.ini");
        // The second save must carry the whole source into the section.
        mnSaveClick(*core.ops, Pick(full));
        TSnapshotReader reader(full);
        QVERIFY(reader.Info(&info));
        // Every source field comes back from the file unchanged.
        QCOMPARE(info.source, read);
        QCOMPARE(reader.Ini().Sections().last(), QStringLiteral("KOLVA_SNAPSHOT"));
        const QByteArray text = ReadAll(full);
        // Each field is checked as text: the address as a number, the failed keys joined with
        // commas, and the read time in ISO form.
        QVERIFY(text.contains("\r\naddress=5\r\n"));
        QVERIFY(text.contains("\r\nfailed=1_101,3_300\r\n"));
        QVERIFY(text.contains("\r\nread_at=2024-06-01T14:02:55"));
        // a setting without a value is left out of the file (listed as not read), never saved
        // as a "0" or an empty text
        QVERIFY(!text.contains("Setting_1_101"));
        // Group_3's only setting had no value, so the group header is left out as well.
        QVERIFY(!text.contains("[Group_3]"));
        QVERIFY(text.contains("Setting_1_100=5"));
    }

    // Aç takes the source from the file's section (none without one), adds every setting the
    // file does not give a value of its own, and loads the values exactly as without the
    // section.
    void openTakesWhereValuesCameFrom() {
        // The same settings are opened twice, without and then with a program section. The loaded
        // values must differ only where the section lists a setting as not read.
        Core core;
        core.Build("T-1");
        const QByteArray settings = "[DEVICE]\r\ndevice_name=T-1\r\n[Group_1]\r\n"
                                    "Setting_1_100=12\r\nSetting_1_101=abc\r\n[Group_2]\r\n"
                                    "Setting_2_200=1\r\nSetting_2_201=\r\n";
        // The section gives address 7, a port and 2_200 as failed.
        const QByteArray section = "[KOLVA_SNAPSHOT]\r\nformat=1\r\naddress=7\r\n"
                                   "comport=COM3\r\nfailed=2_200\r\n";
        const QString with = core.File("with.ini"), without = core.File("without.ini");
        WriteAll(with, settings + section);
        WriteAll(without, settings);

        // Without the section there is no source, so the address is 0. The failed list holds only
        // what the file itself lacks: 1_101 (letters) and 3_300 (no entry).
        mnOpenClick(*core.ops, Pick(without));
        QStringList values;
        // GridKeys gives the row order used for both value lists, so positions can be compared.
        for (const QString& key : GridKeys(core.grid))
            values << core.Row(key)->ValueText();
        QCOMPARE(core.ops->Source().address, 0);
        QCOMPARE(core.ops->Source().failed, (QStringList{"1_101", "3_300"}));

        // With the section, its failed key 2_200 joins the file's own two, giving three keys in
        // grid order.
        mnOpenClick(*core.ops, Pick(with));
        QStringList again;
        for (const QString& key : GridKeys(core.grid))
            again << core.Row(key)->ValueText();
        values[2] = QString(); // 2_200: the file lists it as not read, its entry is no value
        QCOMPARE(again, values);
        QCOMPARE(core.ops->Source().address, 7);
        QCOMPARE(core.ops->Source().line.comport, QStringLiteral("COM3"));
        // The section's 2_200 is merged with the file's own 1_101 and 3_300.
        QCOMPARE(core.ops->Source().failed, (QStringList{"1_101", "2_200", "3_300"}));
        // written back as before, the section left as it was
        QVERIFY(ReadAll(with).startsWith(settings));
        QVERIFY(ReadAll(with).contains(section));
        // The missing 3_300 entry is appended after the program's section, at the end of the file,
        // with the rest left in place.
        QVERIFY(ReadAll(with).endsWith("Setting_3_300=\r\n"));

        // Without write-back the file is only read.
        WriteAll(with, settings + section);
        // With writeBack off, the open still loads but leaves the file as it was.
        mnOpenClick(*core.ops, Pick(with), TOpenOptions{.writeBack = false});
        QCOMPARE(ReadAll(with), settings + section);
        QCOMPARE(core.Row("1_100")->ValueText(), QStringLiteral("12"));
    }

    // Opens a file the program may not write. The values load, no error is raised, and the missing
    // entries are not written back.
    void openReadOnlyFile() {
        Core core;
        core.Build("T-1");
        const QString file = core.File("ro.ini");
        const QByteArray content(
            "[DEVICE]\r\ndevice_name=T-1\r\n[Group_1]\r\nSetting_1_100=77\r\n");
        WriteAll(file, content);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup);
        mnOpenClick(*core.ops, Pick(file));
        QCOMPARE(core.Row("1_100")->ValueText(), QStringLiteral("77"));
        QVERIFY(core.host.errors.isEmpty());
        QCOMPARE(ReadAll(file), content);
        QCOMPARE(core.log.Lines().filter("Dosyadan ayar okuma işi tamamlandı.").size(), 1);
        // Four settings lack a value: 1_101, 2_200, 2_201 and 3_300.
        QCOMPARE(Status(core), QStringLiteral("Dosya uyarıları: dosyada değeri olmayan 4 ayar. "
                                              "Ayrıntılar günlükte."));
        // Gives write permission back so the test directory can be removed.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Aç names what the file does not cover, one level-1 line each, and counts them in one
    // status message after its own closing one; the values load exactly as without it.
    void openWarnsWhatTheFileDoesNotCover() {
        // Gives the catalogue version the core runs with, used later to build a file with the same
        // version but a different content.
        Core core;
        core.Build("T-1");
        const QString own = core.fm->Info().version;
        const QString file = core.File("warn.ini");
        // The file holds an unknown DEVICE key, a lowercase "setting_1_100", an unknown 1_999, an
        // unknown Group_9, letters in 1_101 and no 3_300. The lowercase key still loads 12, so
        // keys match regardless of case.
        const QByteArray settings = "[DEVICE]\r\ndevice_name=T-1\r\nnote=x\r\n[Group_1]\r\n"
                                    "setting_1_100=12\r\nSetting_1_101=abc\r\nSetting_1_999=4\r\n"
                                    "[Group_2]\r\nSetting_2_200=1\r\nSetting_2_201=Pano\r\n"
                                    "[Group_9]\r\nSetting_9_1=5\r\n";
        WriteAll(file, settings + "[KOLVA_SNAPSHOT]\r\nformat=1\r\ncatalogue_version=1999.01\r\n");
        mnOpenClick(*core.ops, Pick(file));
        // Three unknown records (note, 1_999, 9_1), two settings without a value (1_101, 3_300)
        // and a different catalogue version.
        QCOMPARE(Status(core),
                 QStringLiteral("Dosya uyarıları: katalogun bilmediği 3 kayıt, dosyada değeri "
                                "olmayan 2 ayar, başka katalog sürümü (1999.01). Ayrıntılar "
                                "günlükte."));
        const QStringList lines = core.log.Lines();
        // The position of the closing message; each warning must come before it.
        const qsizetype closed = lines.indexOf(
            QRegularExpression(QStringLiteral(".*Dosyadan ayar okuma işi tamamlandı\\.$")));
        QVERIFY(closed >= 0);
        // The warning summary is the last line, written after the closing message.
        QVERIFY(lines.last().contains(QStringLiteral("Dosya uyarıları")));
        const QStringList warnings = lines.filter(QStringLiteral("WARNING"));
        for (const char* named :
             {"[DEVICE] note", "[Group_1] Setting_1_999", "[Group_9] Setting_9_1",
              "(1_101) = \"abc\"", "(3_300)", "dosyada 1999.01"})
            QVERIFY2(warnings.filter(QString::fromUtf8(named)).size() == 1, named);
        // Six warning lines in all: three unknown records, two settings without a value and one
        // catalogue version.
        QCOMPARE(warnings.size(), 6);
        // Every warning comes before the closing message.
        for (const QString& w : warnings)
            QVERIFY(lines.indexOf(w) < closed);
        QCOMPARE(core.Row("1_100")->ValueText(), QStringLiteral("12"));
        QVERIFY(!core.Row("1_101")->HasValue());
        QCOMPARE(core.Row("2_201")->ValueText(), QStringLiteral("Pano"));

        // The same version with another content; then a file the program saved itself: only
        // what is true is said.
        WriteAll(file, settings + "[KOLVA_SNAPSHOT]\r\ncatalogue_version=" + own.toUtf8() +
                           "\r\ncatalogue_hash=00ff\r\n");
        // Same version with another content hash; the warning names the different content rather
        // than the version.
        mnOpenClick(*core.ops, Pick(file));
        QVERIFY2(core.log.Lines().filter(QStringLiteral("içeriği farklı")).size() == 1,
                 qPrintable(Status(core)));
        QVERIFY(Status(core).endsWith(
            QStringLiteral("aynı sürüm numaralı başka katalog. Ayrıntılar günlükte.")));
        const QString saved = core.File("saved.ini");
        mnSaveClick(*core.ops, Pick(saved));
        // Cleared so that only this last open's lines count toward the check that no warnings
        // remain.
        core.log.Clear();
        mnOpenClick(*core.ops, Pick(saved));
        // A file the program saved itself matches the catalogue exactly, so only the plain closing
        // message shows.
        QCOMPARE(Status(core), QStringLiteral("Dosyadan ayar okuma işi tamamlandı."));
        QVERIFY(core.log.Lines().filter(QStringLiteral("WARNING")).isEmpty());
    }

    // The file's encoding decides nothing silently: UTF-8 (with or without a mark) and
    // Windows-1254 load the Turkish text as written; a file with both, or UTF-16, is refused
    // with the line to blame and nothing is loaded.
    void openDecidesEncodings_data() {
        QTest::addColumn<QByteArray>("encoded"); // the setting's line, in the file's encoding
        QTest::addColumn<QByteArray>("extra");   // a comment line at the end
        QTest::addColumn<QString>("error");      // the message shown; empty: loaded
        // The text contains letters outside ASCII, so each encoding puts different bytes on disk.
        const QString text = QStringLiteral("Pano Işık");
        QTest::newRow("UTF-8") << text.toUtf8() << QByteArray("; ok") << "";
        QTest::newRow("Windows-1254") << ToCp1254(text) << QByteArray("; Haz\xFDrlayan") << "";
        // The mixed file is refused at its seventh line, the comment: [DEVICE], device_name,
        // [Group_1], Setting_1_100, [Group_2], Setting_2_201, then the comment.
        QTest::newRow("UTF-8 and a Windows-1254 comment")
            << text.toUtf8() << QByteArray("; Haz\xFDrlayan: Ali")
            << "Ayar dosyası okunamadı: %1: karışık kodlama: satır 7";
    }
    void openDecidesEncodings() {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, extra);
        QFETCH(QString, error);
        // Each row runs once without and once with a UTF-8 byte-order mark.
        for (const QByteArray& mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
            if (!mark.isEmpty() && encoded != QStringLiteral("Pano Işık").toUtf8()) continue;
            Core core;
            core.Build("T-1");
            const QString file = core.File("enc.ini");
            const QByteArray content = mark +
                                       "[DEVICE]\r\ndevice_name=T-1\r\n[Group_1]\r\n"
                                       "Setting_1_100=12\r\n[Group_2]\r\n"
                                       "Setting_2_201=" +
                                       encoded + "\r\n" + extra + "\r\n";
            WriteAll(file, content);
            mnOpenClick(*core.ops, Pick(file));
            if (error.isEmpty()) {
                QVERIFY(core.host.errors.isEmpty());
                QCOMPARE(core.Row("2_201")->ValueText(), QStringLiteral("Pano Işık"));
                QCOMPARE(core.Row("1_100")->ValueText(), QStringLiteral("12"));
                // The entries Aç writes back keep the file's own encoding.
                QVERIFY(ReadAll(file).contains(QByteArray("Setting_2_201=" + encoded + "\r\n")));
            } else {
                QCOMPARE(core.host.errors.size(), 1);
                QVERIFY2(core.host.errors.first().startsWith(error.arg(file)),
                         qPrintable(core.host.errors.first()));
                // "KOLVA" is the value the built grid holds; a refused file changes no row.
                QCOMPARE(core.Row("2_201")->ValueText(), QStringLiteral("KOLVA")); // untouched
                QVERIFY(!core.state.Busy());
                QCOMPARE(ReadAll(file), content); // nothing written over it
            }
        }
    }

    // A section or a setting written twice: Aç loads the later value and names both lines
    // in a level-1 line each, counted in the closing warning.
    void openWarnsOfRepeats() {
        Core core;
        core.Build("T-1");
        const QString file = core.File("twice.ini");
        WriteAll(file, "[DEVICE]\r\ndevice_name=T-1\r\n[Group_1]\r\nSetting_1_100=12\r\n"
                       "Setting_1_101=1.5\r\n[Group_2]\r\nSetting_2_200=1\r\n"
                       "Setting_2_201=Pano\r\n[Group_3]\r\nSetting_3_300=7\r\n"
                       "[Group_1]\r\nSetting_1_100=99\r\n");
        mnOpenClick(*core.ops, Pick(file));
        QCOMPARE(core.Row("1_100")->ValueText(), QStringLiteral("99"));
        QCOMPARE(core.Row("1_101")->ValueText(), QStringLiteral("1.5"));
        // The repeated setting still has a value, so it is not listed as failed.
        QVERIFY(!core.ops->Source().failed.contains(QStringLiteral("1_100")));
        const QStringList warnings = core.log.Lines().filter(QStringLiteral("WARNING"));
        QCOMPARE(warnings
                     .filter(QStringLiteral("Dosyada bölüm iki kez yazılmış: [Group_1], "
                                            "satır 3 ve satır 11"))
                     .size(),
                 1);
        QCOMPARE(warnings
                     .filter(QStringLiteral("Dosyada kayıt iki kez yazılmış: [Group_1] "
                                            "Setting_1_100, satır 4 ve satır 12; sonraki "
                                            "değer yüklendi: \"99\"."))
                     .size(),
                 1);
        // One repeated section and one repeated setting give the count of 2.
        QCOMPARE(Status(core), QStringLiteral("Dosya uyarıları: iki kez yazılmış 2 bölüm ya da "
                                              "kayıt. Ayrıntılar günlükte."));
    }

    void openRefusesUnknownModel_data() {
        QTest::addColumn<QString>("model");
        QTest::newRow("misspelled") << "T-2";
        // A name full of quotes and punctuation must be refused like a misspelling and quoted back
        // unchanged in the message.
        QTest::newRow("quotes and SQL") << "T-1' OR '1'='1\"; DROP TABLE settings;--";
    }
    void openRefusesUnknownModel() {
        QFETCH(QString, model);
        Core core;
        core.Build("T-1");
        core.grid.SetValue(core.Row("1_100"), 9);
        const QString file = core.File("unknown.ini");
        {
            // The writer is scoped so that it is destroyed before the file is read, and so it is
            // complete when Aç runs.
            TSnapshotWriter writer(file, model);
            writer.Add("1", "1_100", "1");
            writer.Commit();
        }
        const QByteArray before = ReadAll(file);
        QSignalSpy resets(&core.grid, &QAbstractItemModel::modelReset);
        mnOpenClick(*core.ops, Pick(file));
        // No reset, the same model and selector, and the grid's value kept: an unknown model
        // leaves the grid exactly as it was.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(core.grid.ModelName(), QStringLiteral("T-1"));
        QCOMPARE(core.ops->DeviceText(), QStringLiteral("T-1"));
        QCOMPARE(core.Row("1_100")->ValueText(), QStringLiteral("9"));
        QCOMPARE(core.host.messages.size(), 1);
        QVERIFY(core.host.messages.first().contains(model));
        // The refusal is both the single message shown and the status text.
        QCOMPARE(Status(core), core.host.messages.first());
        QCOMPARE(ReadAll(file), before);
        QVERIFY(!core.state.Busy());
        // The model list is still the catalogue's three models; the file's name was not added.
        QCOMPARE(core.ops->ModelList(), (QStringList{"BIG", "RX-B2", "T-1"}));
    }

    void badFilesGiveAMessage_data() {
        QTest::addColumn<QByteArray>("content");
        // Binary bytes with embedded NULs. The length 10 is passed explicitly so that construction
        // does not stop at the first NUL.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10);
        // A single line of 100000 characters with no line end.
        QTest::newRow("absurd line") << "[DEVICE]\r\ndevice_name=" + QByteArray(100000, 'x');
    }
    // Each bad file gives exactly one error naming it, releases the guard and the cancel action,
    // leaves the file as it was and keeps the grid's model.
    void badFilesGiveAMessage() {
        QFETCH(QByteArray, content);
        Core core;
        core.Build("T-1");
        const QString file = core.File("bad.ini");
        WriteAll(file, content);
        mnOpenClick(*core.ops, Pick(file));
        QCOMPARE(core.host.errors.size(), 1);
        QVERIFY(core.host.errors.first().contains("bad.ini"));
        QVERIFY(!core.state.Busy());
        QVERIFY(!core.state.CancelEnabled());
        QCOMPARE(ReadAll(file), content);
        QCOMPARE(core.grid.ModelName(), QStringLiteral("T-1"));
    }

    void saveToReadOnlyTargetKeepsIt() {
        Core core;
        core.Build("T-1");
        const QString file = core.File("locked.ini");
        const QByteArray content("[DEVICE]\r\ndevice_name=RX-B2\r\n");
        WriteAll(file, content);
        // Owner read only, so opening for writing fails.
        QFile::setPermissions(file, QFile::ReadOwner);
        mnSaveClick(*core.ops, Pick(file));
        QCOMPARE(core.host.errors.size(), 1);
        // The error begins with the file-open failure text, and the old content stays in place.
        QVERIFY(core.host.errors.first().startsWith("Unable to write to"));
        QCOMPARE(ReadAll(file), content);
        QVERIFY(!core.state.Busy());
        // Write permission is restored so the test directory can be removed.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }

    void guardEntry_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("Kaydet") << true;
        QTest::newRow("Aç") << false;
    }
    void guardEntry() {
        QFETCH(bool, save);
        Core core;
        core.Build("T-1");
        const QString file = core.File("guard.ini");
        WriteAll(file, "[DEVICE]\r\ndevice_name=T-1\r\n");
        // Runs Kaydet or Aç, depending on the row, with the given file callable.
        auto run = [&](const std::function<QString()>& ask) {
            save ? mnSaveClick(*core.ops, ask) : mnOpenClick(*core.ops, ask);
        };

        // Busy: the busy text, and no dialog
        auto busy = std::make_unique<TOperationScope>(core.ops->Context()); // another operation
        busy->Raise(false);
        // CancelRequested is set before the busy refusal so the test can check that the refusal
        // does not clear it.
        core.state.SetCancelRequested(true);
        int asked = 0;
        run([&] {
            ++asked;
            return file;
        });
        // While busy, the file callable is never called.
        QCOMPARE(asked, 0);
        QCOMPARE(Status(core), QString::fromUtf16(kBusyText));
        QVERIFY(core.state.CancelRequested());
        // Releasing the scope frees the guard for the second half.
        busy.reset();

        // The dialog is shown with CancelRequested cleared and the guard not yet taken;
        // cancelling it does nothing else.
        const QByteArray before = ReadAll(file);
        // An empty path is what a cancelled file dialog gives.
        run([&] {
            // The checks run in an inner void lambda because QVERIFY returns with no value on
            // failure, which cannot compile inside a lambda that returns a QString.
            [&] {
                QVERIFY(!core.state.CancelRequested());
                QVERIFY(!core.state.Busy());
            }();
            return QString();
        });
        QVERIFY(!core.state.Busy());
        QCOMPARE(ReadAll(file), before);
        // The status is still the busy text from before, since cancelling the dialog writes no new
        // status.
        QCOMPARE(Status(core), QString::fromUtf16(kBusyText));
    }

    void openOfMissingFileDoesNothing() {
        Core core;
        core.Build("T-1");
        // A path that does not exist: Aç must not create it.
        mnOpenClick(*core.ops, Pick(core.File("absent.ini")));
        QVERIFY(!QFile::exists(core.File("absent.ini")));
        // The progress never moved and no error was raised, so the open stopped before any work.
        QCOMPARE(core.host.progressPos, 0);
        QVERIFY(core.host.errors.isEmpty());
    }

    // Cancels a BIG save from its first event pump. The rows written before the cancel stay in the
    // file, and the save closes normally.
    void iptalDuringSaveKeepsRowsSoFar() {
        Core core;
        core.Build("BIG");
        // Progress starts at 0, so the recorded positions belong to this save only.
        core.host.progressPos = 0;
        // Called each time the save processes events. While the guard is held it presses Iptal, so
        // the first pump ends the walk.
        core.host.onProcessEvents = [&] {
            if (core.state.Busy()) core.state.mnCancelClick();
        };
        const QString file = core.File("cancel.ini");
        mnSaveClick(*core.ops, Pick(file));
        TSnapshotReader reader(file);
        QCOMPARE(reader.DeviceName(), QStringLiteral("BIG"));
        // Events are first processed at position 50, so Group_1 holds the 50 settings written
        // before the cancel.
        QCOMPARE(reader.Ini().Keys("Group_1").size(), 50);
        QCOMPARE(core.host.processEventsAtPos.last(), 50);
        QCOMPARE(Status(core), QStringLiteral("Dosyaya ayar kayıt işlemi tamamlandı."));
        QVERIFY(!core.state.Busy());
    }

    void ctrlTogglesAlarmGroups() {
        Core core;
        core.Build("T-1");
        // Ctrl held at Kaydet turns on hiding the alarm groups, so the saved file has no Group_3.
        core.host.ctrl = true;
        const QString file = core.File("ctrl.ini");
        mnSaveClick(*core.ops, Pick(file));
        QVERIFY(core.state.HideAlarmGroups());
        QVERIFY(!TSnapshotReader(file).Ini().HasSection("Group_3"));
        // Aç on a file of the grid's model toggles it back, and the alarm group loads again
        core.grid.SetValue(core.Row("3_300"), 55);
        // A file of the grid's own model that has the alarm group.
        WriteAll(file, "[DEVICE]\r\ndevice_name=T-1\r\n[Group_3]\r\nSetting_3_300=12\r\n");
        mnOpenClick(*core.ops, Pick(file));
        // Aç turns the hiding off again, and 3_300 takes the file's value over the one set just
        // before.
        QVERIFY(!core.state.HideAlarmGroups());
        QCOMPARE(core.Row("3_300")->ValueText(), QStringLiteral("12"));
    }

    void saveSkipsSettingsWithoutGridRow() {
        // Ctrl at the build hid the alarm group; Ctrl again at Kaydet brings it back into the
        // query, and the grid has no row for it.
        Core core;
        // Ctrl is set before Build, so the grid is built without the alarm group's row.
        core.host.ctrl = true;
        core.Build("T-1");
        QVERIFY(!core.Row("3_300"));
        const QString file = core.File("nogridrow.ini");
        // Ctrl still held turns the hiding off, so the query includes 3_300, which has no row.
        mnSaveClick(*core.ops, Pick(file));
        QVERIFY(!core.state.HideAlarmGroups());
        TSnapshotReader reader(file);
        QVERIFY(!reader.Ini().HasSection("Group_3"));
        // One ERROR line names the missing row, yet the save still closes with its normal message.
        QCOMPARE(core.log.Lines().filter("ERROR").filter("row_3_300").size(), 1);
        QCOMPARE(Status(core), QStringLiteral("Dosyaya ayar kayıt işlemi tamamlandı."));
    }

    // Kaydet of a grid built for another model than the selected one, or of no grid, is
    // refused before a file is asked for: the file would give that model another's values.
    void saveRefusesAnotherModelsGrid_data() {
        QTest::addColumn<QString>("built");
        QTest::newRow("grid of another model") << "T-1";
        QTest::newRow("no grid") << "";
    }
    void saveRefusesAnotherModelsGrid() {
        QFETCH(QString, built);
        Core core;
        if (!built.isEmpty()) core.Build(built);
        // The selector names a model other than the built grid's, or there is no grid at all.
        core.ops->SetDeviceText("RX-B2");
        bool asked = false;
        const QString file = core.File("mismatch.ini");
        // Records whether the file was ever asked for.
        mnSaveClick(*core.ops, [&] {
            asked = true;
            return file;
        });
        QVERIFY(!asked);
        QVERIFY(!QFile::exists(file));
        // Exactly one message, and no file was created.
        QCOMPARE(core.host.messages,
                 QStringList{QStringLiteral("Öncelikle cihaz için ayarları listeletip, "
                                            "değişiklikleri yapmanız gerekmektedir.")});
        QVERIFY(!core.state.Busy());
    }
};

// Runs the tests without a widget application; the core and its fixture need no windows.
QTEST_GUILESS_MAIN(TstSnapshotOps)
#include "tst_snapshotops.moc"
