// The grid build, the operation guard and the command list, without a device.

#include "OpsRig.h"

#include <QSignalSpy>

using namespace kolva;
using namespace kolva::test;

namespace {

// The busy text is held as UTF-16 data, so it is turned into a QString once here; busyRefusal
// expects the status bar to show exactly this string and nothing else.
const QString kBusy = QString::fromUtf16(kBusyText);
// kBuilding is the line a build writes to the log as it starts, and kBuilt is the status every
// build ends with, including a cancelled one.
const QString kBuilding = QStringLiteral("Ayar Listesi Oluşturuluyor");
const QString kBuilt = QStringLiteral("Ayar Listesi Oluşturma işlemi tamamlandı.");

// Each name here becomes one data row of buildEveryModel, named after the model, so a failure
// reports which model broke.
QStringList SampleModels() {
    return {QStringLiteral("RX-B2"),  QStringLiteral("RX-M3"), QStringLiteral("RX-N4"),
            QStringLiteral("RX-A10"), QStringLiteral("RX-E5"), QStringLiteral("RX-Z9")};
}

// Expected values are written with '.', and this swaps every '.' for the current decimal
// separator, so "1.000" becomes "1,000" where the separator is ',' and stays as it is where it is
// '.'. Only float editors are compared through it.
QString Dec(const QString& text) {
    return QString(text).replace(u'.', DecimalSeparator());
}

} // namespace

// All test functions share one env, set up once in initTestCase; each TRig built inside a test
// wraps env.fm, so the catalogue connection outlives the rigs.
class TestOperations : public QObject {
    Q_OBJECT

    TOpsEnv env;

private Q_SLOTS:
    void initTestCase() {
        QString why;
        // Init reports its reason through why, and QVERIFY2 stops the whole test case with that
        // text, since no later case can run without the environment.
        QVERIFY2(env.Init(&why), qPrintable(why));
    }
    // This runs before each test function and before each of its data rows, so every case starts
    // from the same port path under /nonexistent.
    void init() { env.Configure(QStringLiteral("/nonexistent/ttyKOLVA")); }

    // Every sample model: one editor row per catalogue setting row, with its name, tag,
    // caption, editor, value and editability; categories per group; the command list.
    void buildEveryModel_data() {
        QTest::addColumn<QString>("model");
        // One row per sample model, using the model name as the row tag.
        for (const QString& m : SampleModels())
            QTest::newRow(qPrintable(m)) << m;
    }
    void buildEveryModel() {
        QFETCH(QString, model);
        TRig rig(*env.fm, model);
        rig.ops.mnNewClick();

        // The loop below depends on env.Rows returning the rows in the grid's order. Categories
        // are checked by comparing caption lists, not by counting.
        const QList<TCatRow> rows = env.Rows(model);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rig.grid.ModelName(), model);
        QCOMPARE(rig.grid.EditorRowCount(), rows.size());
        QStringList captions, expectedCaptions;
        for (TGridRow* c : rig.grid.Categories())
            captions << c->Caption;
        // group starts at -1 so that the first row always opens a category. After that, a caption
        // is expected only when the group number changes. For example, groups 1,1,2,4,4 expect
        // three captions.
        int group = -1;
        for (const TCatRow& r : rows) {
            if (r.group != group) expectedCaptions << r.groupCaption;
            group = r.group;
            TGridRow* row = rig.Row(r.Name());
            QVERIFY2(row, qPrintable(r.Name()));
            QCOMPARE(row->Caption, r.caption);
            QCOMPARE(row->Tag(), r.reg);
            QCOMPARE(row->Parent()->Caption, r.groupCaption);
            // readonly may be NULL or empty, and toInt() gives 0 for both, so only a stored 1
            // makes a row read-only; readOnlyRows checks the NULL case.
            QCOMPARE(row->Editable, r.readonly.toInt() != 1);
            QCOMPARE(row->HeaderStyle(), THeaderStyle::styleRowHeader);
            // This mirrors the editor choice from the catalogue type: combo, double, and the two
            // integer types get their own editors, and every other type, "long" included, gets a
            // text editor.
            const TEditorKind kind = r.type == u"combo"    ? TEditorKind::Combo
                                     : r.type == u"double" ? TEditorKind::SpinFloat
                                     : (r.type == u"integer" || r.type == u"signedint")
                                         ? TEditorKind::SpinInt
                                         : TEditorKind::Text;
            QCOMPARE(row->Editor, kind);
            // Only float editors show the locale's separator. Integer, combo and text rows must
            // show the catalogue default exactly as stored.
            QCOMPARE(row->ValueText(), kind == TEditorKind::SpinFloat ? Dec(r.def) : r.def);
        }
        QCOMPARE(captions, expectedCaptions);

        QList<int> ids;
        // The rows read with the second argument set are the model's commands, and the command
        // list must hold their ids in the same order.
        for (const TCatRow& c : env.Rows(model, true))
            ids << c.id;
        QList<int> listed;
        for (const TCommandEntry& e : rig.ops.Commands().Entries())
            listed << e.id;
        QCOMPARE(listed, ids);
        QCOMPARE(rig.ops.Commands().CurrentValue(), 0); // no command chosen for the user

        // After the build the guard must be free and the progress bar back at 0, and no error box
        // may have been shown.
        QVERIFY(rig.Released());
        QCOMPARE(rig.host.progressPos, 0);
        QCOMPARE(rig.Status(), kBuilt);
        QVERIFY(rig.Logged(kBuilding));
        QVERIFY(rig.host.errors.isEmpty());
    }

    // Editors, bounds, hints and choices of single rows.
    void rowDetails_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("editor");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QStringList>("choices");
        // Editor kinds go into the table as int, because QTest columns need a registered metatype
        // and int already has one; they are cast back for comparison.
        const int spin = int(TEditorKind::SpinInt), flt = int(TEditorKind::SpinFloat),
                  combo = int(TEditorKind::Combo), text = int(TEditorKind::Text);
        const QStringList none;
        // For an integer with limits the hint gets "\r\nMinimum: .. Maksimum: .." appended. The
        // signedint row below keeps its hint unchanged even though it has bounds.
        QTest::newRow("integer: hint with limits")
            << "RX-B2"
            << "row_1_5109" << spin << "Ekran arka ışığının parlaklığı\r\nMinimum: 10 Maksimum: 100"
            << 10.0 << 100.0 << 0 << "80" << none;
        QTest::newRow("signedint: hint unchanged")
            << "RX-B2"
            << "row_2_5006" << spin << "Akım ölçümüne eklenen ofset (mA)" << -1000.0 << 1000.0 << 0
            << "0" << none;
        // A double adds "Ondalık: n" to the hint, and its decimals set both the editor's Decimals
        // and the display: 1 with 3 decimals shows as "1.000" before Dec.
        QTest::newRow("double: decimals in format and hint")
            << "RX-E5"
            << "row_2_312" << flt
            << "Gerilim ölçümünün çarpanı\r\nMinimum: 0 Maksimum: 2 Ondalık: 3" << 0.0 << 2.0 << 3
            << Dec("1.000") << none;
        // With no bounds in the catalogue, the hint still shows 0 and 0, but the editor takes the
        // unsigned 16-bit range 0..65535.
        QTest::newRow("integer without bounds: register range")
            << "TEST-SPIN"
            << "row_1_10" << spin << "\r\nMinimum: 0 Maksimum: 0" << 0.0 << 65535.0 << 0 << "7"
            << none;
        // A signedint without bounds takes the signed 16-bit range -32768..32767 and gets no hint
        // text at all.
        QTest::newRow("signedint without bounds: register range")
            << "TEST-SPIN"
            << "row_1_11" << spin << "" << -32768.0 << 32767.0 << 0 << "-7" << none;
        // For combo rows the bounds and decimals columns are placeholders; the display is the
        // description of the choice the default selects.
        QTest::newRow("combo in angle brackets")
            << "RX-B2"
            << "row_1_5108" << combo << "Menü ve mesajların dili" << 0.0 << 0.0 << 0 << "0. Türkçe"
            << QStringList{"0. Türkçe", "1. English"};
        // A trailing ';' and a blank choice add no entries, so only two choices remain.
        QTest::newRow("combo: trailing ; and blank choice")
            << "RX-M3"
            << "row_4_134" << combo << "Alarm rölesinin kullanımı" << 0.0 << 0.0 << 0 << "0. Kapalı"
            << QStringList{"0. Kapalı", "1. Açık"};
        QTest::newRow("combo: ':' inside the text")
            << "RX-N4"
            << "row_1_4011" << combo << "Açılışta gösterilen ekran" << 0.0 << 0.0 << 0
            << "0. Mod: Normal"
            << QStringList{"0. Mod: Normal", "1. Mod: Ayrıntılı", "2. Mod: Grafik"};
        // The default 1 shows "1. Açık" even though that choice has no ':' in its source text.
        QTest::newRow("combo: a choice without ':'")
            << "RX-N4"
            << "row_4_4062" << combo << "Alarm rölesinin kullanımı" << 0.0 << 0.0 << 0 << "1. Açık"
            << QStringList{"0. Kapalı", "1. Açık"};
        QTest::newRow("string") << "RX-B2"
                                << "row_1_5100" << text << "Ekranda ve raporlarda görünen cihaz adı"
                                << 0.0 << 0.0 << 0 << "KOLVA RX-B2" << none;
        QTest::newRow("long: text editor")
            << "RX-B2"
            << "row_2_5008" << text << "Aktif enerji sayacının başlangıç değeri" << 0.0 << 0.0 << 0
            << "0" << none;
    }
    // Bounds are compared only for spin editors and decimals only for floats, so the zero
    // placeholders in the other rows are never read.
    void rowDetails() {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(int, editor);
        QFETCH(QString, hint);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(int, decimals);
        QFETCH(QString, display);
        QFETCH(QStringList, choices);
        TRig rig(*env.fm, model);
        rig.ops.mnNewClick();
        TGridRow* row = rig.Row(name);
        QVERIFY(row);
        QCOMPARE(int(row->Editor), editor);
        QCOMPARE(row->Hint, hint);
        QCOMPARE(row->DisplayText(), display);
        if (editor == int(TEditorKind::SpinInt) || editor == int(TEditorKind::SpinFloat)) {
            QCOMPARE(row->LowerBound(), lower);
            QCOMPARE(row->UpperBound(), upper);
        }
        if (editor == int(TEditorKind::SpinFloat)) {
            QCOMPARE(row->Decimals, decimals);
            // Steps are fixed per kind: floats move by 0.1 and 1, integers by 1 and 10, whatever
            // the catalogue says.
            QCOMPARE(row->Step, 0.1);
            QCOMPARE(row->LargeStep, 1.0);
        }
        if (editor == int(TEditorKind::SpinInt)) {
            QCOMPARE(row->Step, 1.0);
            QCOMPARE(row->LargeStep, 10.0);
        }
        // Choices are compared for every row, so non-combo rows must have an empty choice list.
        QStringList descriptions;
        for (const TChoice& c : row->Choices)
            descriptions << c.description;
        QCOMPARE(descriptions, choices);
    }

    void readOnlyRows() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        QVERIFY(!rig.Row(QStringLiteral("row_6_5050"))->Editable); // readonly 1
        QVERIFY(rig.Row(QStringLiteral("row_3_5023"))->Editable);  // readonly NULL
        // Edit reports false on a row that is not editable, so the read-only mark also blocks
        // edits made through the rig.
        QVERIFY(!rig.Edit(QStringLiteral("row_6_5050"), QStringLiteral("5")));
    }

    // Rows arrive in id order; the ids 0..3 of the first category keep them in place.
    void rowOrderFollowsIds() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        // Names, not captions, are compared here, so this checks the id order inside the first
        // category only.
        TGridRow* first = rig.grid.Categories().first();
        QStringList names;
        for (int i = 0; i < first->ChildCount(); ++i)
            names << first->Child(i)->Name;
        QCOMPARE(names, (QStringList{"row_1_5100", "row_1_5108", "row_1_5109", "row_1_5110"}));
    }

    void collapseOption_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("collapsed");
        // Only the exact text "1" collapses the categories; empty or any other text leaves them
        // open.
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("other text") << "evet" << false;
    }
    void collapseOption() {
        QFETCH(QString, option);
        QFETCH(bool, collapsed);
        // The option is written before the rig exists and before the build, so the build reads the
        // new value.
        IniWrite(QStringLiteral("AYAR"), QStringLiteral("chcollapse"), option);
        TRig rig(*env.fm, QStringLiteral("RX-Z9"));
        rig.ops.mnNewClick();
        const QList<TGridRow*> categories = rig.grid.Categories();
        QVERIFY(!categories.isEmpty());
        // Every category must carry the same state; one open category fails the case.
        for (TGridRow* c : categories)
            QCOMPARE(c->Collapsed, collapsed);
    }

    // Ctrl held as a build starts inverts the alarm filter; without Ctrl it stays.
    void alarmGroupToggle() {
        TRig rig(*env.fm, QStringLiteral("RX-M3"));
        const QString alarmRow = QStringLiteral("row_4_130"); // group "ALARM AYARLARI"
        // The first build runs with Ctrl held, so it turns the filter on from its starting off
        // state. The next build without Ctrl must keep it on.
        rig.host.ctrl = true;
        rig.ops.mnNewClick();
        QVERIFY(rig.state.HideAlarmGroups());
        QVERIFY(!rig.Row(alarmRow));
        QVERIFY(rig.Row(QStringLiteral("row_3_120")));
        rig.host.ctrl = false;
        rig.ops.mnNewClick();
        QVERIFY(!rig.Row(alarmRow));
        rig.host.ctrl = true;
        // Ctrl held again turns the filter back off, and the alarm row returns.
        rig.ops.mnNewClick();
        QVERIFY(!rig.state.HideAlarmGroups());
        QVERIFY(rig.Row(alarmRow));

        // A group without caption is left out too.
        rig.ops.SetDeviceText(QStringLiteral("RX-N4"));
        rig.ops.mnNewClick();
        QVERIFY(rig.state.HideAlarmGroups());
        QVERIFY(!rig.Row(QStringLiteral("row_6_4100")));
        QVERIFY(!rig.Row(QStringLiteral("row_4_4060")));
        QVERIFY(rig.Row(QStringLiteral("row_5_4080")));
    }

    // 120 rows: events are processed once after clearing, then after rows 50 and 100 only.
    void eventsEveryFiftyRows() {
        TRig rig(*env.fm, QStringLiteral("BENCH-120"));
        QCOMPARE(env.Rows(QStringLiteral("BENCH-120")).size(), 120);
        rig.ops.mnNewClick();
        QCOMPARE(rig.grid.EditorRowCount(), 120);
        // The host records progressPos at each event pass, so this list is 0 after clearing, then
        // 50 and 100; there is no pass at 120.
        QCOMPARE(rig.host.processEventsAtPos, (QList<int>{0, 50, 100}));
        QCOMPARE(rig.host.progressMax, 120);
    }

    // Iptal during a build: the rows so far stay, the command list keeps its content, the
    // closing message still comes and the guard is released.
    void cancelDuringBuild() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        const QList<TCommandEntry> before = rig.ops.Commands().Entries();
        const int chosen = rig.ops.Commands().CurrentValue();
        QVERIFY(!before.isEmpty());

        // A first build of RX-B2 fills the command list, so the cancelled build can be checked
        // against non-empty content.
        rig.ops.SetDeviceText(QStringLiteral("BENCH-120"));
        // The hook runs at each event pass. Because passes happen after every 50 rows, cancelling
        // at position 50 leaves exactly 50 rows.
        rig.host.onProcessEvents = [&] {
            if (rig.host.progressPos == 50) rig.ops.mnCancelClick();
        };
        // The spies are attached after the first build, so they see only the cancelled build: busy
        // raised and released, and cancel enabled at the start and changed once more at the end.
        QSignalSpy busy(&rig.state, &TOperationState::BusyChanged);
        QSignalSpy cancel(&rig.state, &TOperationState::CancelEnabledChanged);
        rig.ops.mnNewClick();
        QCOMPARE(rig.grid.EditorRowCount(), 50);
        QCOMPARE(rig.grid.ModelName(), QStringLiteral("BENCH-120"));
        // The command list keeps RX-B2's count and chosen value, although the grid already names
        // BENCH-120.
        QCOMPARE(rig.ops.Commands().Entries().size(), before.size());
        QCOMPARE(rig.ops.Commands().CurrentValue(), chosen);
        QCOMPARE(rig.Status(), kBuilt);
        QVERIFY(rig.Released());
        QVERIFY(rig.ops.LastResult().cancelled);
        QCOMPARE(busy.size(), 2); // raised, released
        QCOMPARE(cancel.size(), 2);
        QCOMPARE(cancel.at(0).at(0).toBool(), true);
    }

    // A repeated row key: the later row is skipped with an error line, the build goes on.
    void duplicateKeySkipped() {
        TRig rig(*env.fm, QStringLiteral("TEST-DUP"));
        rig.ops.mnNewClick();
        // Of the model's rows, one repeats the key row_1_10, so three editor rows remain; the
        // first row with that key keeps its caption and value.
        QCOMPARE(rig.grid.EditorRowCount(), 3);
        QCOMPARE(rig.Row(QStringLiteral("row_1_10"))->Caption, QStringLiteral("Bir"));
        QCOMPARE(rig.Row(QStringLiteral("row_1_10"))->ValueText(), QStringLiteral("1"));
        QVERIFY(rig.Row(QStringLiteral("row_1_12")));
        bool logged = false;
        // The search goes through every log line for one that names the skipped row and carries
        // the ERROR level label. The empty errors list shows that no box was raised.
        for (const QString& line : rig.log.Lines())
            logged |= line.contains(QStringLiteral("Bir Tekrar")) &&
                      line.contains(TLog::LevelLabel(TLog::lvERROR));
        QVERIFY(logged);
        QCOMPARE(rig.Status(), kBuilt);
        QVERIFY(rig.host.errors.isEmpty());
    }

    // A row that cannot be converted ends the build with a message naming it; the rows
    // before it stay and the guard is released.
    void conversionErrorEndsBuild() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        // Building RX-B2 first fills the command list, so the failed build can be shown to leave
        // its count as it was.
        rig.ops.mnNewClick();
        const int commands = rig.ops.Commands().Count();
        rig.ops.SetDeviceText(QStringLiteral("TEST-BAD"));
        rig.ops.mnNewClick();
        QCOMPARE(rig.host.errors.size(), 1);
        QVERIFY2(rig.host.errors[0].contains(QStringLiteral("Bozuk Ayar")),
                 qPrintable(rig.host.errors[0]));
        // TEST-BAD fails on row_1_13; the two rows before it stay and that row is absent, with
        // exactly one error box naming it.
        QCOMPARE(rig.grid.EditorRowCount(), 2);
        QVERIFY(!rig.Row(QStringLiteral("row_1_13")));
        QVERIFY(rig.Released());
        QVERIFY(rig.ops.LastResult().failed);
        QCOMPARE(rig.ops.Commands().Count(), commands);
        // The guard is free for the next command.
        rig.ops.SetDeviceText(QStringLiteral("RX-Z9"));
        // A successful build right after the failure shows that the guard was released.
        rig.ops.mnNewClick();
        QCOMPARE(rig.Status(), kBuilt);
    }

    // Errors that escape an operation: released guard, closed link, one error box.
    void escapedErrorsRelease_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("configIsFolder");
        QTest::addColumn<QString>("errorPart");
        // The third rig argument is the address. "abc" is not a number and "300" is out of range;
        // errorPart is the text the single error box must contain.
        QTest::newRow("write: address not a number") << "write"
                                                     << "abc" << false << "abc";
        QTest::newRow("write: address out of range") << "writeAll"
                                                     << "300" << false << "300";
        // This case makes the configuration path a folder, so storing the selection before a read
        // fails with a message naming the .ini file.
        QTest::newRow("read: configuration cannot be written") << "read"
                                                               << "1" << true << ".ini";
        QTest::newRow("command: register not a number") << "command"
                                                        << "1" << false << "x12";
    }
    void escapedErrorsRelease() {
        QFETCH(QString, command);
        QFETCH(QString, address);
        QFETCH(bool, configIsFolder);
        QFETCH(QString, errorPart);
        const bool cmd = command == u"command";
        // The command case uses TEST-SPIN, whose only command has a register that is not a number;
        // the other cases use RX-Z9.
        TRig rig(*env.fm, cmd ? QStringLiteral("TEST-SPIN") : QStringLiteral("RX-Z9"), address);
        rig.ops.mnNewClick();
        // The folder replaces the configuration file only after the build, so the build itself is
        // not affected.
        if (configIsFolder) {
            QFile::remove(paths::ConfigFile());
            QVERIFY(QDir().mkpath(paths::ConfigFile()));
        }
        if (command == u"read") rig.ops.mnReadClick();
        if (command == u"write") rig.ops.mnWriteClick();
        if (command == u"writeAll") rig.ops.mnWriteAllClick();
        if (cmd) {
            QCOMPARE(rig.ops.Commands().Count(), 1);
            rig.ops.Commands().SetCurrentValue(rig.ops.Commands().Entries().first().id);
            rig.ops.mnRunCommandClick();
        }
        // The folder is removed before the checks, because a failing QCOMPARE returns early and
        // would otherwise leave it behind for later tests.
        if (configIsFolder) QDir(paths::ConfigFile()).removeRecursively();
        QCOMPARE(rig.host.errors.size(), 1);
        QVERIFY2(rig.host.errors[0].contains(errorPart), qPrintable(rig.host.errors[0]));
        QVERIFY(rig.Released());
        // No CONNECT line in the log shows that each error ended the command before any link was
        // made.
        QVERIFY(!rig.Logged(QStringLiteral("CONNECT")));
        QVERIFY(rig.ops.LastResult().failed);
    }

    // While Busy, every guarded command shows the busy text and changes nothing.
    void busyRefusal_data() {
        QTest::addColumn<QString>("command");
        // There is one row for each guarded command handler.
        for (const char* c : {"new", "read", "write", "writeAll", "command"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void busyRefusal() {
        QFETCH(QString, command);
        TRig rig(*env.fm, QStringLiteral("RX-Z9"));
        // A command is added and chosen by hand, so mnRunCommandClick would have something to run
        // if the guard failed to stop it.
        rig.ops.Commands().BeginUpdate();
        rig.ops.Commands().Add(5016, QStringLiteral("Komut"));
        rig.ops.Commands().EndUpdate();
        rig.ops.Commands().SetCurrentValue(5016);
        // The scope is held until the test returns, so the state stays busy through every handler
        // call below.
        TOperationScope busy(rig.ops.Context()); // another operation runs
        busy.Raise(false);
        // With the configuration file removed, any handler that got past the guard and stored the
        // selection would bring the file back; the last check relies on this.
        QFile::remove(paths::ConfigFile());
        if (command == u"new") rig.ops.mnNewClick();
        if (command == u"read") rig.ops.mnReadClick();
        if (command == u"write") rig.ops.mnWriteClick();
        if (command == u"writeAll") rig.ops.mnWriteAllClick();
        if (command == u"command") rig.ops.mnRunCommandClick();
        QCOMPARE(rig.Status(), kBusy);
        // Exactly one status text: the refusal shows only the busy text and no build or operation
        // status.
        QCOMPARE(rig.StatusTexts().size(), 1);
        QVERIFY(rig.state.Busy());
        QVERIFY(rig.host.confirms.isEmpty());
        QCOMPARE(rig.grid.EditorRowCount(), 0);
        QVERIFY(!QFile::exists(paths::ConfigFile()));
    }

    // User edits mark a row changed: italic header, negated tag; again leaves it so.
    void editsMarkRows() {
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        const QString name = QStringLiteral("row_1_5109");
        // The first edit marks the row: its tag becomes the negated register and its header turns
        // italic.
        QVERIFY(rig.Edit(name, 55));
        TGridRow* row = rig.Row(name);
        QCOMPARE(row->Tag(), -5109);
        QCOMPARE(row->HeaderStyle(), THeaderStyle::styleRowHeaderChanged);
        // Neither a second edit nor a direct EditValueChanged call negates the tag again, so -5109
        // stays -5109.
        QVERIFY(rig.Edit(name, 56));
        QCOMPARE(row->Tag(), -5109);
        rig.ops.EditValueChanged(row);
        QCOMPARE(row->Tag(), -5109);
        // A new build clears marks and edited values.
        rig.ops.mnNewClick();
        // The row is fetched again because the new build replaces the grid's rows. Its tag and
        // default come back unmarked.
        row = rig.Row(name);
        QCOMPARE(row->Tag(), 5109);
        QCOMPARE(row->ValueText(), QStringLiteral("80"));
    }

    // Writing needs a grid built for the selected model.
    void writeNeedsGridOfModel_data() {
        QTest::addColumn<bool>("build");
        QTest::newRow("no grid") << false;
        QTest::newRow("grid of another model") << true;
    }
    void writeNeedsGridOfModel() {
        QFETCH(bool, build);
        TRig rig(*env.fm, QStringLiteral("RX-Z9"));
        if (build) rig.ops.mnNewClick();
        // The selection changes after any build, so the grid, when it exists, belongs to RX-Z9 and
        // not to the model being written.
        rig.ops.SetDeviceText(QStringLiteral("RX-E5"));
        rig.ops.mnWriteAllClick();
        QCOMPARE(rig.host.messages,
                 QStringList{QStringLiteral("Öncelikle cihaz için ayarları listeletip, "
                                            "değişiklikleri yapmanız gerekmektedir.")});
        QVERIFY(!rig.Logged(QStringLiteral("CONNECT")));
        QVERIFY(rig.Released());
        // The handler stored the selection before the write refused.
        QCOMPARE(IniRead(QStringLiteral("AYAR"), QStringLiteral("Device"), QString()),
                 QStringLiteral("RX-E5"));
    }

    void confirmationNo_data() {
        QTest::addColumn<bool>("all");
        QTest::newRow("Yaz") << true;
        QTest::newRow("Degisiklikleri Yaz") << false;
    }
    void confirmationNo() {
        QFETCH(bool, all);
        TRig rig(*env.fm, QStringLiteral("RX-Z9"));
        rig.ops.mnNewClick();
        QFile::remove(paths::ConfigFile());
        // The host answers the single confirmation with no, so nothing is sent and the
        // configuration file must not come back.
        rig.host.confirmAnswers = {false};
        // When all is true, mnWriteClick runs and asks about all settings; otherwise
        // mnWriteAllClick runs and asks about changes.
        all ? rig.ops.mnWriteClick() : rig.ops.mnWriteAllClick();
        // The described question, then the model, the address and how many settings go out.
        int writable = 0;
        for (const TCatRow& r : env.Rows(QStringLiteral("RX-Z9")))
            writable += r.Writable();
        QCOMPARE(rig.host.confirms,
                 QStringList{(all ? QStringLiteral("Tüm ayarların cihaza gönderilmesini "
                                                   "istiyormusunuz?")
                                  : QStringLiteral("Yapılan değişikliklerin cihaza "
                                                   "gönderilmesini istiyormusunuz?")) +
                             QStringLiteral("\n\nModel RX-Z9, adres 1: %1 ayar gönderilecek.")
                                 .arg(all ? writable : 0)});
        QVERIFY(!QFile::exists(paths::ConfigFile()));
        QVERIFY(rig.Released());
    }

    void commandListWithoutCommands() {
        TRig rig(*env.fm, QStringLiteral("TEST-DUP"));
        rig.ops.mnNewClick();
        QCOMPARE(rig.ops.Commands().Count(), 0);
        QCOMPARE(rig.ops.Commands().CurrentValue(), 0);
        // With no commands and CurrentValue 0, the handler leaves the status at kBuilt and raises
        // no error.
        rig.ops.mnRunCommandClick(); // does nothing
        QCOMPARE(rig.Status(), kBuilt);
        QVERIFY(rig.host.errors.isEmpty());
    }

    void saveCommand_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("logLine");
        const QString one = QStringLiteral("Save Settings Command (1)");
        const QString other = QStringLiteral("Save Settings Command (65001)");
        // An empty logLine means no save line is logged. Exact RX-B2 gets 5007, but RX-B2S is not
        // an exact match and falls back to 65001 with a log line.
        QTest::newRow("RX-B2") << "RX-B2" << 5007 << "";
        QTest::newRow("RX-B2 only exactly") << "RX-B2S" << 65001 << other;
        QTest::newRow("RX-N4") << "RX-N4" << 5201 << "";
        // RX-A10 and X-RX-L2 match because they contain a listed name; RX-M3, RX-E5 and RX-L2
        // share register 1.
        QTest::newRow("contains RX-A1") << "RX-A10" << 5201 << "";
        QTest::newRow("RX-M3") << "RX-M3" << 1 << one;
        QTest::newRow("RX-E5") << "RX-E5" << 1 << one;
        QTest::newRow("contains RX-L2") << "X-RX-L2" << 1 << one;
        QTest::newRow("outside the table") << "RX-Z9" << 65001 << other;
    }
    void saveCommand() {
        QFETCH(QString, model);
        QFETCH(int, reg);
        QFETCH(QString, logLine);
        // SaveCommandFor is a pure lookup, so no rig or build is needed here.
        const TSaveCommand save = SaveCommandFor(model);
        QCOMPARE(save.reg, reg);
        QCOMPARE(save.logLine, logLine);
    }

    // The configuration's last model and address come back, the model list is the
    // catalogue's.
    void selectorsRestored() {
        // Both values are written before the rig exists, under the same [AYAR] keys the write
        // handler stores.
        IniWrite(QStringLiteral("AYAR"), QStringLiteral("Device"), QStringLiteral("RX-E5"));
        IniWrite(QStringLiteral("AYAR"), QStringLiteral("Address"), QStringLiteral("17"));
        TRig rig(*env.fm, QString());
        // The spy is attached before both calls, so a count of 1 means the restore emitted once
        // and filling the list emitted nothing.
        QSignalSpy changed(&rig.ops, &TDeviceOperations::DeviceTextChanged);
        rig.ops.RestoreSelection();
        rig.ops.FillModelList();
        QCOMPARE(rig.ops.DeviceText(), QStringLiteral("RX-E5"));
        QCOMPARE(rig.ops.AddressText(), QStringLiteral("17"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(rig.ops.ModelList().contains(QStringLiteral("RX-B2")));
        // BENCH-120 is a test model, so its presence shows that the list comes from the catalogue
        // and not from a fixed table.
        QVERIFY(rig.ops.ModelList().contains(QStringLiteral("BENCH-120")));
    }
};

// QTEST_MAIN creates the application object the macro chooses for the linked Qt modules, and then
// runs every private slot in order.
QTEST_MAIN(TestOperations)
#include "tst_operations.moc"
