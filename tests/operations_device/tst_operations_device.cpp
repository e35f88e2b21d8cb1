// Reading, writing and device commands end to end: catalogue, grid model, link and kolva-sim
// over a pty. Expected register contents and grid texts are worked out here from the
// catalogue and the device's register layout, independently of the program's codecs.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kBusy = QString::fromUtf16(kBusyText);
const QString kReadOk = QStringLiteral("OK! Ayar okuma işlemi tamamlandı.");
const QString kWriteOk = QStringLiteral("OK! Ayar kaydetme işlemi tamamlandı.");

QStringList SampleModels() {
    return {QStringLiteral("RX-B2"),  QStringLiteral("RX-M3"), QStringLiteral("RX-N4"),
            QStringLiteral("RX-A10"), QStringLiteral("RX-E5"), QStringLiteral("RX-Z9")};
}

int StoreRegister(const QString& model) {
    if (model == u"RX-B2") return 5007;
    if (model.contains(u"RX-N4") || model.contains(u"RX-A1")) return 5201;
    if (model == u"RX-M3" || model == u"RX-E5") return 1;
    return 65001;
}

// The function code the device must see for a setting.
int Function(const QString& model, const TCatRow& r) {
    int fn = 16;
    if (r.writecmd == 6) fn = 6;
    if (model == u"RX-M3") fn = 6;
    if (r.type == u"string" || r.type == u"stringswap") fn = 16;
    return fn;
}

// Journal lines of one setting written with `regs`.
QStringList WriteLines(const QString& model, const TCatRow& r, const QList<quint16>& regs) {
    QStringList lines;
    if (Function(model, r) == 6) {
        for (int i = 0; i < regs.size(); ++i)
            lines << QStringLiteral("6 %1 %2").arg(r.reg + i).arg(regs[i]);
    } else {
        QString line = QStringLiteral("16 %1").arg(r.reg);
        for (quint16 v : regs)
            line += QStringLiteral(" %1").arg(v);
        lines << line;
    }
    return lines;
}

QList<quint16> Regs(const QMap<int, quint16>& dump, const TCatRow& r) {
    QList<quint16> regs;
    for (int i = 0; i < r.Count(); ++i)
        regs << dump.value(r.reg + i, 0);
    return regs;
}

} // namespace

class TestOperationsDevice : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    // Starts kolva-sim for `model` (catalogue defaults, then `regs`) and points the
    // configuration at it.
    bool StartSim(SimProcess& sim, const QString& model, const QMap<int, quint16>& regs = {},
                  const QStringList& extra = {}) {
        return env.StartSim(sim, model, scratch.path(), regs, extra);
    }

    static void OnLine(TRig& rig, const QString& part, std::function<void()> action) {
        OnLogLine(rig.log, part, std::move(action));
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
    }

    // Every setting of every sample model read from the device: each grid value is what
    // the device holds, decoded by the setting's type.
    void readEveryModel_data() {
        QTest::addColumn<QString>("model");
        for (const QString& m : SampleModels())
            QTest::newRow(qPrintable(m)) << m;
    }
    void readEveryModel() {
        QFETCH(QString, model);
        const QList<TCatRow> rows = env.Rows(model);
        const QMap<int, quint16> regs = DeviceRegisters(rows);
        SimProcess sim;
        QVERIFY(StartSim(sim, model, regs));
        TRig rig(*env.fm, model, QStringLiteral("1"));
        rig.ops.mnReadClick();

        QCOMPARE(rig.Status(), kReadOk);
        QCOMPARE(rig.grid.ModelName(), model); // built by the read
        const QMap<int, quint16> held = sim.dumpRegisters();
        QVERIFY(!held.isEmpty());
        for (const TCatRow& r : rows) {
            TGridRow* row = rig.Row(r.Name());
            QVERIFY2(row, qPrintable(r.Name()));
            QCOMPARE(row->ValueText(), Decode(r, Regs(held, r)));
            QCOMPARE(row->Tag(), r.reg); // reading leaves the marks alone
        }
        QVERIFY(rig.Released());
        QCOMPARE(rig.ops.LastResult().errors, 0);
        QList<int> sleeps;
        if (model == u"RX-M3") sleeps.fill(50, rows.size());
        sleeps << 100; // one reply time-out before closing
        QCOMPARE(rig.host.sleeps, sleeps);
        QCOMPARE(IniRead(QStringLiteral("AYAR"), QStringLiteral("Device"), QString()), model);
        QCOMPARE(IniRead(QStringLiteral("AYAR"), QStringLiteral("Address"), QString()),
                 QStringLiteral("1"));
    }

    // Single values worked out by hand.
    void readValues_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("regs"); // register, value, register, value, ...
        QTest::addColumn<QString>("expected");
        const QString sep = DecimalSeparator();
        QTest::newRow("double 12.5 with 2 decimals")
            << "RX-M3"
            << "row_2_111" << QList<int>{111, 0x0000, 112, 0x4148}
            << QStringLiteral("12") + sep + QStringLiteral("50");
        // registers that hold no number: no value (never a "0"), and a failure of the read
        QTest::newRow("double NaN: no value")
            << "RX-B2"
            << "row_2_5001" << QList<int>{5001, 0, 5002, 0x7FC0} << "";
        QTest::newRow("signedint negative") << "RX-B2"
                                            << "row_2_5006" << QList<int>{5006, 0xFF85} << "-123";
        QTest::newRow("integer 65535") << "RX-B2"
                                       << "row_1_5109" << QList<int>{5109, 0xFFFF} << "65535";
        QTest::newRow("long low word first")
            << "RX-B2"
            << "row_2_5008" << QList<int>{5008, 0x5678, 5009, 0x1234} << "305419896";
        QTest::newRow("long negative")
            << "RX-B2"
            << "row_2_5008" << QList<int>{5008, 0xFFFE, 5009, 0xFFFF} << "-2";
        QTest::newRow("string trimmed of blanks and NULs")
            << "RX-B2"
            << "row_1_5100"
            << QList<int>{5100, 'A' << 8 | ' ', 5101, ' ' << 8 | 'B', 5102, 0x0900, 5103, 0, 5104,
                          0,    5105,           0,    5106,           0,    5107,   0}
            << "AB";
        QTest::newRow("stringswap keeps blanks and NULs")
            << "RX-B2"
            << "row_7_5060" << QList<int>{5060, ' ' << 8 | 'A', 5061, 'B' << 8 | ' ', 5062, 0, 5063,
                                          0,    5064,           0,    5065,           0}
            << QStringLiteral(" AB ") + QString(8, QChar(0));
        QTest::newRow("string in Windows-1254")
            << "RX-B2"
            << "row_1_5100" << QList<int>{5100, 0xDDDE, 5101, 0, 5102, 0, 5103, 0,
                                          5104, 0,      5105, 0, 5106, 0, 5107, 0}
            << "Şİ";
    }
    void readValues() {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(QList<int>, regs);
        QFETCH(QString, expected);
        QMap<int, quint16> map;
        for (int i = 0; i + 1 < regs.size(); i += 2)
            map[regs[i]] = quint16(regs[i + 1]);
        SimProcess sim;
        QVERIFY(StartSim(sim, model, map));
        TRig rig(*env.fm, model);
        rig.ops.mnReadClick();
        QCOMPARE(rig.Status(),
                 expected.isEmpty()
                     ? QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: 1 Hata")
                     : kReadOk);
        QCOMPARE(rig.Row(name)->ValueText(), expected);
        QCOMPARE(rig.Row(name)->HasValue(), !expected.isEmpty());
    }

    // A register that never answers, or answers with an exception: counted, reported, left
    // without a value (never a "0" or an empty text that looks read); the read goes on.
    void readFailures_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no reply, number") << QStringList{"--no-reply", "5109"} << "row_1_5109"
                                          << "Ekran Parlaklığı (%)";
        QTest::newRow("no reply, text") << QStringList{"--no-reply", "5103"} << "row_1_5100"
                                        << "Cihaz Adı";
        QTest::newRow("exception reply") << QStringList{"--exception", "5045:2"} << "row_5_5045"
                                         << "Alarm Gecikmesi (sn)";
    }
    void readFailures() {
        QFETCH(QStringList, fault);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2"), {}, fault));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnReadClick();
        QVERIFY(!rig.Row(name)->HasValue());
        QCOMPARE(rig.Row(name)->ValueText(), QString());
        QCOMPARE(rig.Row(name)->DisplayText(), QString());
        QCOMPARE(rig.Row(name)->Origin.why, QStringLiteral("okunamadı"));
        QCOMPARE(rig.Status(), QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: 1 Hata"));
        QVERIFY(rig.Logged(QStringLiteral("Hata! ") + caption +
                           QStringLiteral(" okunurken hata oluştu.")));
        QVERIFY(rig.Logged(QStringLiteral("READ ERROR")));
        QCOMPARE(rig.ops.LastResult().errors, 1);
        // Every other setting was read.
        QCOMPARE(rig.Row(QStringLiteral("row_2_5000"))->ValueText(), QStringLiteral("5"));
        QVERIFY(rig.Released());
    }

    // Iptal during a read: it reaches the link at once - the setting about to be asked is
    // not sent, no other is read - the link is closed and the guard released; the closing
    // message says how many settings were not read (never "OK!"), and those rows have no
    // value.
    void cancelMidRead() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2"), {}, {QStringLiteral("--journal-reads")}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        OnLine(rig, QStringLiteral("Okunacak olan ayar: Nominal Frekans"),
               [&] { rig.ops.mnCancelClick(); });
        rig.ops.mnReadClick();
        const QStringList journal = sim.journalLines();
        QVERIFY(!journal.isEmpty());
        QCOMPARE(journal.last(), QStringLiteral("3 5003 1"));
        QCOMPARE(journal.size(), 7); // the 8th setting in catalogue order was not asked
        const QList<TCatRow> rows = env.Rows(QStringLiteral("RX-B2"));
        QCOMPARE(rig.Status(),
                 QStringLiteral("İptal edildi: %1 ayar okunmadı").arg(rows.size() - 7));
        QVERIFY(rig.ops.LastResult().cancelled);
        QCOMPARE(rig.ops.LastResult().status, TRunStatus::Cancelled);
        for (int k = 0; k < rows.size(); ++k)
            QVERIFY2(rig.Row(rows[k].Name())->HasValue() == (k < 7), qPrintable(rows[k].Name()));
        QCOMPARE(rig.Row(rows[8].Name())->Origin.why,
                 QStringLiteral("okunmadı: okuma iptal edildi"));
        QVERIFY(rig.Released());
    }

    // Other commands while a read runs are refused with the busy text; the read goes on.
    void busyWhileReading() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2")));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        OnLine(rig, QStringLiteral("Okunacak olan ayar: Nominal Frekans"), [&] {
            rig.ops.mnWriteClick();
            rig.ops.mnWriteAllClick();
            rig.ops.mnNewClick();
            rig.ops.mnReadClick();
            rig.ops.Commands().SetCurrentValue(903); // a command chosen
            rig.ops.mnRunCommandClick();
        });
        rig.ops.mnReadClick();
        int refusals = 0;
        for (const QString& line : rig.log.Lines())
            refusals += line.contains(kBusy);
        QCOMPARE(refusals, 5);
        QVERIFY(rig.host.confirms.isEmpty());
        QCOMPARE(rig.Status(), kReadOk);
        QCOMPARE(rig.grid.EditorRowCount(), env.Rows(QStringLiteral("RX-B2")).size());
        QVERIFY(sim.journalLines().isEmpty()); // nothing was written
    }

    // The port cannot be opened: the configuration keys are written all the same, the
    // guard is never raised, "Bağlantı Sağlanamadı" is shown.
    void connectFails_data() {
        QTest::addColumn<bool>("read");
        QTest::newRow("Oku") << true;
        QTest::newRow("Degisiklikleri Yaz") << false;
    }
    void connectFails() {
        QFETCH(bool, read);
        env.Configure(scratch.filePath(QStringLiteral("no-such-tty")));
        TRig rig(*env.fm, QStringLiteral("RX-Z9"), QStringLiteral("7"));
        if (!read) rig.ops.mnNewClick();
        QSignalSpy busy(&rig.state, &TOperationState::BusyChanged);
        read ? rig.ops.mnReadClick() : rig.ops.mnWriteAllClick();
        QCOMPARE(rig.Status(), QStringLiteral("Bağlantı Sağlanamadı"));
        QCOMPARE(busy.size(), 0);
        QCOMPARE(IniRead(QStringLiteral("AYAR"), QStringLiteral("Device"), QString()),
                 QStringLiteral("RX-Z9"));
        QCOMPARE(IniRead(QStringLiteral("AYAR"), QStringLiteral("Address"), QString()),
                 QStringLiteral("7"));
        QCOMPARE(rig.host.messages.size(), 1); // the port error
        QVERIFY(rig.Released());
    }

    // The pause before the link closes is one reply time-out, but never more than a second:
    // a long time-out does not hold a finished run. For reads and writes alike.
    void closingPauseCapped_data() {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("pauseMs");
        for (bool write : {false, true}) {
            const char* what = write ? "Degisiklikleri Yaz" : "Oku";
            QTest::addRow("%s, time-out 100", what) << write << 100 << 100;
            QTest::addRow("%s, time-out 1000", what) << write << 1000 << 1000;
            QTest::addRow("%s, time-out 60000", what) << write << 60000 << 1000;
        }
    }
    void closingPauseCapped() {
        QFETCH(bool, write);
        QFETCH(int, timeoutMs);
        QFETCH(int, pauseMs);
        const QString model = QStringLiteral("RX-B2");
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        env.Configure(sim.ptyPath(), QString::number(timeoutMs));
        TRig rig(*env.fm, model);
        if (write) {
            rig.ops.mnNewClick();
            rig.ops.mnWriteAllClick(); // nothing changed: the store command alone
            QCOMPARE(rig.Status(), kWriteOk);
        } else {
            rig.ops.mnReadClick();
            QCOMPARE(rig.Status(), kReadOk);
        }
        QCOMPARE(rig.host.sleeps, QList<int>{pauseMs});
        QVERIFY(rig.Released());
    }

    // "Degisiklikleri Yaz": exactly the edited settings, each with its function code, then
    // the model's store command; marks cleared; a second run sends only the store command.
    void writeChanged_data() {
        QTest::addColumn<QString>("model");
        for (const QString& m : SampleModels())
            QTest::newRow(qPrintable(m)) << m;
    }
    void writeChanged() {
        QFETCH(QString, model);
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        // The device answers every request: a time-out long enough that a loaded machine
        // never makes the link send a write twice, which the journal would show.
        const int timeoutMs = 1000;
        env.Configure(sim.ptyPath(), QString::number(timeoutMs));
        TRig rig(*env.fm, model);
        rig.ops.mnNewClick();

        // The first writable setting of every type gets a new value.
        QStringList expected;
        QList<TCatRow> edited;
        QSet<QString> types;
        for (const TCatRow& r : env.Rows(model)) {
            if (!r.Writable() || types.contains(r.type)) continue;
            types.insert(r.type);
            TGridRow* row = rig.Row(r.Name());
            QVariant value;
            if (r.type == u"integer" || r.type == u"signedint")
                value = int(row->LowerBound()) + 1;
            else if (r.type == u"combo")
                value = row->Choices.first().value == row->Value.toInt()
                            ? row->Choices.last().value
                            : row->Choices.first().value;
            else if (r.type == u"double")
                value = (row->LowerBound() + row->UpperBound()) / 2 + 0.25;
            else if (r.type == u"long")
                value = r.max > r.min ? QString::number(r.max - 1) : QStringLiteral("-123456");
            else
                value = r.min == r.max ? QStringLiteral("1234567890").left(r.max)
                                       : QStringLiteral("Yeni Ad").left(r.max);
            QVERIFY2(rig.Edit(r.Name(), value), qPrintable(r.Name()));
            QVariant sent = value;
            if (r.type == u"long") sent = value.toString().toLongLong();
            expected << WriteLines(model, r, Encode(r, sent));
            edited << r;
        }
        QVERIFY(types.size() >= 5);
        expected << QStringLiteral("6 %1 1").arg(StoreRegister(model));

        rig.ops.mnWriteAllClick();
        QCOMPARE(sim.journalLines(), expected);
        QCOMPARE(rig.Status(), kWriteOk);
        QVERIFY(rig.Released());
        const QMap<int, quint16> held = sim.dumpRegisters();
        for (const TCatRow& r : edited) {
            TGridRow* row = rig.Row(r.Name());
            QCOMPARE(row->Tag(), r.reg);
            QCOMPARE(row->HeaderStyle(), THeaderStyle::styleRowHeader);
            QCOMPARE(Regs(held, r),
                     Encode(r, r.type == u"long" ? QVariant(row->Value.toString().toLongLong())
                                                 : row->Value));
        }
        QList<int> sleeps;
        if (model == u"RX-M3") sleeps.fill(60, edited.size());
        sleeps << timeoutMs; // the closing pause is one time-out
        QCOMPARE(rig.host.sleeps, sleeps);

        rig.ops.mnWriteAllClick();
        expected << QStringLiteral("6 %1 1").arg(StoreRegister(model));
        QCOMPARE(sim.journalLines(), expected);
    }

    // "Yaz" after a read: every writable setting (readonly = 0) once, in catalogue order -
    // those that change how the device is reached (a comm role) after all others - never a
    // read-only one (1 or NULL), then the store command; the device keeps its values.
    void writeAll_data() {
        QTest::addColumn<QString>("model");
        for (const QString& m : SampleModels())
            QTest::newRow(qPrintable(m)) << m;
    }
    void writeAll() {
        QFETCH(QString, model);
        const QList<TCatRow> rows = env.Rows(model);
        const QMap<int, quint16> regs = DeviceRegisters(rows, false);
        SimProcess sim;
        QVERIFY(StartSim(sim, model, regs));
        TRig rig(*env.fm, model);
        rig.ops.mnReadClick();
        QCOMPARE(rig.Status(), kReadOk);
        const QMap<int, quint16> before = sim.dumpRegisters();
        rig.ops.mnWriteClick();
        QCOMPARE(rig.Status(), kWriteOk);

        QStringList expected;
        for (bool comm : {false, true})
            for (const TCatRow& r : rows)
                if (r.Writable() && r.comm.isEmpty() != comm)
                    expected << WriteLines(model, r, Regs(before, r));
        expected << QStringLiteral("6 %1 1").arg(StoreRegister(model));
        QCOMPARE(sim.journalLines(), expected);
        QVERIFY(rig.Released());
        QCOMPARE(rig.host.confirms.size(), 1);
    }

    // Ctrl held as "Yaz" starts hides the alarm groups for this write and later ones.
    void writeWithCtrl() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2")));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        QVERIFY(rig.Row(QStringLiteral("row_5_5040")));
        const QMap<int, quint16> held = sim.dumpRegisters();
        rig.host.ctrl = true;
        rig.host.tickAll = true; // the device-specific settings too (a fresh grid's are none's)
        rig.ops.mnWriteClick();
        QVERIFY(rig.state.HideAlarmGroups());
        QStringList expected;
        for (bool comm : {false, true})
            for (const TCatRow& r : env.Rows(QStringLiteral("RX-B2")))
                if (r.Writable() && !r.groupCaption.contains(u"Alarm") && r.comm.isEmpty() != comm)
                    expected << WriteLines(QStringLiteral("RX-B2"), r, Regs(held, r));
        expected << QStringLiteral("6 5007 1");
        QCOMPARE(sim.journalLines(), expected);
        QCOMPARE(rig.Status(), kWriteOk);
    }

    // Values a register cannot hold are refused and counted, never cut; the row stays
    // marked and nothing of it is sent.
    void writeRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("integer 70000") << "row_1_5109" << QVariant(70000);
        QTest::newRow("integer text") << "row_1_5109" << QVariant(QStringLiteral("abc"));
        QTest::newRow("integer empty") << "row_1_5109" << QVariant(QString());
        QTest::newRow("signedint 40000") << "row_2_5006" << QVariant(40000);
        QTest::newRow("combo -1") << "row_1_5108" << QVariant(-1);
        QTest::newRow("double beyond single precision") << "row_2_5001" << QVariant(1e39);
        QTest::newRow("long beyond 32 bits")
            << "row_2_5008" << QVariant(QStringLiteral("4294967296"));
        QTest::newRow("string longer than max")
            << "row_1_5100" << QVariant(QStringLiteral("12345678901234567"));
        // The setting's own limits are limits too.
        QTest::newRow("bus address 0 against min 1") << "row_3_5020" << QVariant(0);
        QTest::newRow("bus address 248 against max 247") << "row_3_5020" << QVariant(248);
        QTest::newRow("double above its max") << "row_2_5001" << QVariant(500.5);
        QTest::newRow("signedint below its min") << "row_2_5006" << QVariant(-1001);
        // Sent as 0x1A before: a character the device's code page lacks.
        QTest::newRow("character outside Windows-1254")
            << "row_1_5100" << QVariant(QStringLiteral("Pano Ω"));
    }
    void writeRefused() {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2")));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        TGridRow* row = rig.Row(name);
        rig.grid.SetValue(row, value); // as a loaded settings file may bring it
        rig.ops.EditValueChanged(row);
        QVERIFY(rig.Edit(QStringLiteral("row_5_5045"), 7));
        rig.host.tickAll = true; // a bus address is device-specific: ticked to be sent
        rig.ops.mnWriteAllClick();
        QCOMPARE(sim.journalLines(), (QStringList{"16 5045 7", "6 5007 1"}));
        // counted with its reason
        QCOMPARE(rig.Status(),
                 QStringLiteral("Hata! Ayar kaydetme işleminde hatalar oluştu, 1 "
                                "ayar değeri geçersiz olduğu için yazılmadı: 1 Hata"));
        QVERIFY(row->Tag() < 0);
        QVERIFY(rig.Logged(row->Caption));
        QVERIFY(rig.Released());
    }

    // The fixed-length and numeric-password rules of text settings.
    void textRules_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("journal");
        const QString fixed4 =
            QStringLiteral("Ayar sabit olarak 4 karakter uzunluğunda isteniyor. İstediğiniz "
                           "değer farklı olduğu için kaydedilmeyecek!\r\nGrup: Güvenlik\r\nAyar: "
                           "Kullanıcı Şifre");
        QTest::newRow("fixed length, OK skips")
            << "RX-B2"
            << "row_4_5030"
            << "12" << true << fixed4 << QStringList{"16 5045 7", "6 5007 1"};
        QTest::newRow("fixed length, Cancel ends without store")
            << "RX-B2"
            << "row_4_5030"
            << "12" << false << fixed4 << QStringList{};
        QTest::newRow("password not a number")
            << "RX-B2"
            << "row_4_5030"
            << "abcd" << true
            << QStringLiteral("Şifre ayarları sayısal olmak zorundadır.\r\nGrup: "
                              "Güvenlik\r\nAyar: Kullanıcı Şifre")
            << QStringList{"16 5045 7", "6 5007 1"};
        QTest::newRow("password, lower-case şifre")
            << "RX-B2"
            << "row_4_5032"
            << "abcdef" << true
            << QStringLiteral("Şifre ayarları sayısal olmak zorundadır.\r\nGrup: "
                              "Güvenlik\r\nAyar: Yönetici şifre")
            << QStringList{"16 5045 7", "6 5007 1"};
        QTest::newRow("password -inf is not a number")
            << "RX-B2"
            << "row_4_5030"
            << "-inf" << true
            << QStringLiteral("Şifre ayarları sayısal olmak zorundadır.\r\nGrup: "
                              "Güvenlik\r\nAyar: Kullanıcı Şifre")
            << QStringList{"16 5045 7", "6 5007 1"};
        QTest::newRow("numeric password written")
            << "RX-B2"
            << "row_4_5030"
            << "4321" << true << QString()
            << QStringList{QStringLiteral("16 5030 %1 %2").arg('3' << 8 | '4').arg('1' << 8 | '2'),
                           "16 5045 7", "6 5007 1"};
        QTest::newRow("fixed length stringswap")
            << "RX-A10"
            << "row_1_3006"
            << "TR01" << true
            << QStringLiteral("Ayar sabit olarak 6 karakter uzunluğunda isteniyor. İstediğiniz "
                              "değer farklı olduğu için kaydedilmeyecek!\r\nGrup: Genel "
                              "Ayarlar\r\nAyar: Tesis Kodu")
            << QStringList{"16 3062 7", "6 5201 1"};
    }
    void textRules() {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, ok);
        QFETCH(QString, warning);
        QFETCH(QStringList, journal);
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        TRig rig(*env.fm, model);
        rig.ops.mnNewClick();
        QVERIFY(rig.Edit(name, value));
        // A later setting, to see whether the run goes on.
        QVERIFY(rig.Edit(
            model == u"RX-B2" ? QStringLiteral("row_5_5045") : QStringLiteral("row_4_3062"), 7));
        rig.host.warningAnswers = {ok};
        rig.ops.mnWriteAllClick();
        QCOMPARE(rig.host.warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(sim.journalLines(), journal);
        // a rejected setting is not an error; a Cancel on its warning ends the run as Iptal
        QCOMPARE(rig.Status(),
                 ok ? kWriteOk : QStringLiteral("İptal edildi: hiçbir ayar yazılmadı."));
        if (!warning.isEmpty()) {
            QVERIFY(rig.Logged(QStringLiteral("Hata")));
            QVERIFY(rig.Row(name)->Tag() < 0);
        }
        QVERIFY(rig.Released());
    }

    // A failed write is counted and the row stays marked; a two-register setting sent with
    // function 06 succeeds only when both halves do.
    void writeFailures_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("noReply");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("journal");
        QTest::newRow("single register")
            << "RX-B2"
            << "5109"
            << "row_1_5109" << QVariant(50)
            << QStringList{"16 5109 50", "16 5109 50", "16 5109 50", "16 5045 7", "6 5007 1"};
        QTest::newRow("second half of a double over 06")
            << "RX-M3"
            << "112"
            << "row_2_111" << QVariant(2.5)
            << QStringList{"6 111 0",     "6 112 16416", "6 112 16416",
                           "6 112 16416", "6 135 7",     "6 1 1"};
    }
    void writeFailures() {
        QFETCH(QString, model);
        QFETCH(QString, noReply);
        QFETCH(QString, failing);
        QFETCH(QVariant, value);
        QFETCH(QStringList, journal);
        SimProcess sim;
        QVERIFY(StartSim(sim, model, {}, {QStringLiteral("--no-reply"), noReply}));
        TRig rig(*env.fm, model);
        rig.ops.mnNewClick();
        QVERIFY(rig.Edit(failing, value));
        const QString other =
            model == u"RX-B2" ? QStringLiteral("row_5_5045") : QStringLiteral("row_4_135");
        QVERIFY(rig.Edit(other, 7));
        rig.ops.mnWriteAllClick();
        QCOMPARE(sim.journalLines(), journal);
        QCOMPARE(rig.Status(),
                 QStringLiteral("Hata! Ayar kaydetme işleminde hatalar oluştu: 1 Hata"));
        QVERIFY(rig.Row(failing)->Tag() < 0);
        QVERIFY(rig.Row(other)->Tag() > 0);
        QVERIFY(rig.Logged(QStringLiteral("Hata! ") + rig.Row(failing)->Caption +
                           QStringLiteral(" kaydedilirken hata oluştu.")));
        QVERIFY(rig.Released());
    }

    // The store command is checked: unanswered, or answered with an exception, it is one
    // error, named at level 2; what was written before it stays written.
    void storeCommandChecked_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QStringList>("journal");
        QTest::newRow("no reply") << QStringList{"--no-reply", "5007"}
                                  << QStringList{"16 5045 7", "6 5007 1", "6 5007 1", "6 5007 1"};
        QTest::newRow("exception")
            << QStringList{"--exception", "5007:4"} << QStringList{"16 5045 7", "6 5007 1"};
    }
    void storeCommandChecked() {
        QFETCH(QStringList, fault);
        QFETCH(QStringList, journal);
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2"), {}, fault));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        QVERIFY(rig.Edit(QStringLiteral("row_5_5045"), 7));
        rig.ops.mnWriteAllClick();
        QCOMPARE(sim.journalLines(), journal);
        QCOMPARE(rig.Status(),
                 QStringLiteral("Hata! Ayar kaydetme işleminde hatalar oluştu: 1 Hata"));
        bool named = false;
        for (const QString& line : rig.log.Lines())
            named = named || (line.contains(QStringLiteral("ERROR")) &&
                              line.contains(QStringLiteral("Kaydetme komutu (register 5007)")));
        QVERIFY(named);
        const TRunResult& result = rig.ops.LastResult();
        QVERIFY(result.store.sent);
        QVERIFY(!result.store.ok);
        QCOMPARE(result.store.reg, 5007);
        QCOMPARE(sim.dumpRegisters().value(5045), quint16(7));
        QVERIFY(rig.Row(QStringLiteral("row_5_5045"))->Tag() > 0);
        QVERIFY(rig.Released());
    }

    // What became of every setting the write took up, in catalogue order (the new bus
    // address, which changes how the device is reached, last), with the edited read-only
    // (readonly NULL) row named at level 1 and counted in the status bar; its mark stays.
    // The device takes up its new address (kolva-sim --comm-live) and is found there.
    void outcomesOfAWrite() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2"), {},
                         {QStringLiteral("--no-reply"), "5109", QStringLiteral("--comm-live")}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        QVERIFY(rig.Edit(QStringLiteral("row_1_5109"), 50));               // no answer
        QVERIFY(rig.Edit(QStringLiteral("row_3_5020"), 9));                // written
        rig.grid.SetValue(rig.Row(QStringLiteral("row_3_5021")), 9999999); // refused
        rig.ops.EditValueChanged(rig.Row(QStringLiteral("row_3_5021")));
        QVERIFY(rig.Edit(QStringLiteral("row_3_5023"), 250));  // readonly NULL
        QVERIFY(rig.Edit(QStringLiteral("row_4_5030"), "12")); // fixed-length rule
        QVERIFY(rig.Edit(QStringLiteral("row_5_5045"), 7));    // written
        rig.host.warningAnswers = {true};
        rig.host.tick = QStringList{QStringLiteral("Modbus Adresi"), QStringLiteral("Baud Hızı")};
        rig.ops.mnWriteAllClick();

        const TRunResult& result = rig.ops.LastResult();
        QCOMPARE(result.model, QStringLiteral("RX-B2"));
        QCOMPARE(result.address, 1);
        QStringList got;
        for (const TSettingOutcome& o : result.outcomes)
            got << QStringLiteral("%1 %2 %3").arg(o.key).arg(int(o.kind)).arg(o.value);
        QCOMPARE(got, (QStringList{
                          QStringLiteral("1_5109 %1 50").arg(int(TOutcomeKind::Failed)),
                          QStringLiteral("3_5021 %1 9999999").arg(int(TOutcomeKind::Refused)),
                          QStringLiteral("4_5030 %1 12").arg(int(TOutcomeKind::SkippedRule)),
                          QStringLiteral("5_5045 %1 7").arg(int(TOutcomeKind::Written)),
                          QStringLiteral("3_5020 %1 9").arg(int(TOutcomeKind::Written)),
                          QStringLiteral("3_5023 %1 250").arg(int(TOutcomeKind::SkippedReadOnly)),
                      }));
        QVERIFY(!result.outcomes[1].reason.isEmpty());
        QCOMPARE(result.contact.where, TContactOutcome::TWhere::New);
        QCOMPARE(rig.ops.AddressText(), QStringLiteral("9"));
        QVERIFY(result.store.sent && result.store.ok);
        QCOMPARE(result.errors, 2);
        QCOMPARE(result.message,
                 QStringLiteral("Hata! Ayar kaydetme işleminde hatalar oluştu, 1 ayar değeri "
                                "geçersiz olduğu için yazılmadı: 2 Hata"));
        // (Then the selection follows the device to its new address, the last status.)
        QVERIFY(rig.Logged(QStringLiteral("1 değiştirilmiş ayar katalogda yazılabilir olmadığı "
                                          "için cihaza yazılmadı.")));
        QCOMPARE(rig.Status(), QStringLiteral("Program ayarları cihazın yeni haberleşme "
                                              "ayarlarına çevrildi: adres 9, 9600 bit/s, 8N1."));
        QVERIFY(rig.Logged(QStringLiteral("WARNING     AYAR YAZ          Cevap Gecikmesi (ms)  "
                                          "(3_5023) değiştirildi ama yazılmadı")));
        QVERIFY(rig.Row(QStringLiteral("row_3_5023"))->Tag() < 0);
        QCOMPARE(sim.journalLines(), (QStringList{"16 5109 50", "16 5109 50", "16 5109 50",
                                                  "16 5045 7", "6 5020 9", "6 5007 1"}));

        // "Yaz" tells the same about the read-only row.
        rig.ops.mnWriteClick();
        QCOMPARE(OfKind(rig.ops.LastResult().outcomes, TOutcomeKind::SkippedReadOnly).size(), 1);
    }

    // What a write policy leaves out: device-specific settings, and settings whose value
    // could not be read; each named at level 1, none an error.
    void writePolicy() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2")));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        const QMap<int, quint16> held = sim.dumpRegisters();
        TWritePolicy policy;
        policy.deviceSettings = TWritePolicy::TDeviceSettings::Skip;
        policy.failedInSource = {QStringLiteral("1_5109")};
        rig.ops.SetWritePolicy(policy);
        rig.ops.mnWriteClick();
        QCOMPARE(rig.Status(), kWriteOk);
        QStringList expected;
        for (const TCatRow& r : env.Rows(QStringLiteral("RX-B2")))
            if (r.Writable() && r.reg != 5109 && !QList<int>{5020, 5021, 5022}.contains(r.reg))
                expected << WriteLines(QStringLiteral("RX-B2"), r, Regs(held, r));
        expected << QStringLiteral("6 5007 1");
        QCOMPARE(sim.journalLines(), expected);
        const QList<TSettingOutcome>& outcomes = rig.ops.LastResult().outcomes;
        QStringList device;
        for (const TSettingOutcome& o : OfKind(outcomes, TOutcomeKind::SkippedDeviceSetting))
            device << o.key;
        QCOMPARE(device, (QStringList{"3_5020", "3_5021", "3_5022"}));
        QCOMPARE(OfKind(outcomes, TOutcomeKind::SkippedFailedInSource).size(), 1);
        QVERIFY(rig.Logged(QStringLiteral("Modbus Adresi  (3_5020) yazılmadı: cihaza özel")));
    }

    // The odd "stringswap" read from a device is written back as it was read.
    void oddStringswapRoundTrip() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("FX-SIRA")));
        TRig rig(*env.fm, QStringLiteral("FX-SIRA"));
        rig.ops.mnReadClick();
        QCOMPARE(rig.Status(), kReadOk);
        QCOMPARE(rig.Row(QStringLiteral("row_3_32"))->ValueText(),
                 QStringLiteral("ABCDEFG") + QChar(0));
        const QMap<int, quint16> held = sim.dumpRegisters();
        rig.ops.mnWriteClick();
        QCOMPARE(rig.Status(), kWriteOk);
        QString etiket = QStringLiteral("16 32");
        for (int i = 0; i < 4; ++i)
            etiket += QStringLiteral(" %1").arg(held.value(32 + i));
        QVERIFY2(sim.journalLines().contains(etiket), qPrintable(sim.journalLines().join('|')));
        QCOMPARE(sim.dumpRegisters(), held);
    }

    // Where the grid's values came from: a read sets the address and line and lists what
    // it could not read; an edit takes its row off that list; a build forgets it all.
    void readRecordsItsSource() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2"), {}, {QStringLiteral("--no-reply"), "5109"}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"), QStringLiteral("1"));
        rig.ops.mnReadClick();
        const TValueSource& source = rig.ops.Source();
        QCOMPARE(source.address, 1);
        QCOMPARE(source.line.comport, sim.ptyPath());
        QCOMPARE(source.line.baudrate, QStringLiteral("9600"));
        QCOMPARE(source.line.parity, QStringLiteral("none"));
        QCOMPARE(source.failed, QStringList{QStringLiteral("1_5109")});
        QVERIFY(source.readAt.isValid());
        QVERIFY(rig.Edit(QStringLiteral("row_1_5109"), 40));
        QVERIFY(rig.ops.Source().failed.isEmpty());
        QCOMPARE(rig.ops.Source().address, 1);
        // Undone, the row holds the value it was not read with again; redone, the user's.
        QVERIFY(rig.grid.Undo());
        QCOMPARE(rig.ops.Source().failed, QStringList{QStringLiteral("1_5109")});
        QVERIFY(rig.grid.Redo());
        QVERIFY(rig.ops.Source().failed.isEmpty());

        // Iptal: the rows not reached keep other values, so they count as not read.
        OnLine(rig, QStringLiteral("Okunacak olan ayar: Nominal Frekans"),
               [&] { rig.ops.mnCancelClick(); });
        rig.ops.mnReadClick();
        QVERIFY(rig.ops.Source().failed.contains(QStringLiteral("1_5109")));
        QVERIFY(rig.ops.Source().failed.contains(QStringLiteral("3_5020")));
        QVERIFY(!rig.ops.Source().failed.contains(QStringLiteral("2_5000")));

        rig.ops.mnNewClick();
        QCOMPARE(rig.ops.Source(), TValueSource());
    }

    // Command values: 0..65535, and down to -32768 as the 16-bit two's complement.
    void commandValues_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("frame"); // "" = refused, nothing sent
        QTest::newRow("-1 is FFFF") << 9302 << "6 20 65535";
        QTest::newRow("-32768") << 9303 << "6 21 32768";
        QTest::newRow("65535") << 9304 << "6 22 65535";
        QTest::newRow("-32769") << 9305 << "";
        QTest::newRow("65536") << 9306 << "";
    }
    void commandValues() {
        QFETCH(int, id);
        QFETCH(QString, frame);
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("TEST-CMD")));
        TRig rig(*env.fm, QStringLiteral("TEST-CMD"));
        rig.ops.mnNewClick();
        rig.ops.Commands().SetCurrentValue(id);
        rig.ops.mnRunCommandClick();
        if (frame.isEmpty()) {
            QVERIFY(sim.journalLines().isEmpty());
            QCOMPARE(rig.host.errors.size(), 1);
            QVERIFY(rig.host.errors[0].contains(QStringLiteral("-32768..65535")));
        } else {
            QCOMPARE(sim.journalLines(), QStringList{frame});
            QCOMPARE(rig.Status(), QStringLiteral("OK"));
            QVERIFY(rig.host.errors.isEmpty());
        }
        QVERIFY(rig.Released());
    }

    // Iptal during "Yaz": it reaches the link at once - the setting about to be sent is not -
    // no further setting; the store command only when the user asks for it for what was
    // written; the closing message says how many were written and whether the device will
    // keep them - never "OK!".
    void cancelMidWrite_data() {
        QTest::addColumn<bool>("store");
        QTest::newRow("store command declined") << false;
        QTest::newRow("store command chosen") << true;
    }
    void cancelMidWrite() {
        QFETCH(bool, store);
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2")));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        OnLine(rig, QStringLiteral("Yazılacak olan ayar: Nominal Frekans"),
               [&] { rig.ops.mnCancelClick(); });
        rig.host.confirmAnswers = {true, store}; // the write; the store command after Iptal
        rig.ops.mnWriteClick();
        const QStringList journal = sim.journalLines();
        QVERIFY(!journal.isEmpty());
        int written = 0; // the settings before "Nominal Frekans" (5004), which is not sent
        for (const TCatRow& r : env.Rows(QStringLiteral("RX-B2"))) {
            if (r.reg == 5004) break;
            if (r.Writable()) ++written;
        }
        QCOMPARE(rig.host.confirms.size(), 2);
        QVERIFY(
            rig.host.confirms[1].contains(QStringLiteral("%1 ayar cihaza yazıldı").arg(written)));
        if (store) {
            QCOMPARE(journal.size(), written + 1);
            QCOMPARE(journal.last(), QStringLiteral("6 5007 1"));
            QCOMPARE(rig.Status(),
                     QStringLiteral("İptal edildi: %1 ayar yazıldı ve kaydetme komutu gönderildi.")
                         .arg(written));
        } else {
            QCOMPARE(journal.size(), written);
            QCOMPARE(journal.last(), QStringLiteral("16 5003 1000"));
            QCOMPARE(rig.Status(),
                     QStringLiteral("İptal edildi: %1 ayar yazıldı, kaydetme komutu gönderilmedi; "
                                    "cihazın enerjisi kesildiğinde bu değerler kaybolabilir.")
                         .arg(written));
        }
        QVERIFY(rig.ops.LastResult().cancelled);
        QCOMPARE(rig.ops.LastResult().status, TRunStatus::Cancelled);
        QCOMPARE(rig.ops.LastResult().counts.done, written);
        QVERIFY(rig.Released());
    }

    // A catalogue row without a grid row (the alarm filter changed since the build) is
    // skipped and counted.
    // The device's line goes away mid-run (USB adapter pulled, device gone): the run stops at
    // once - not after the time-outs of every setting left - says the connection was lost
    // and how many settings were not done, and releases the guard. A read leaves the unread
    // settings as they were; a write sends no store command.
    void lineLostMidRun_data() {
        QTest::addColumn<QString>("run");
        QTest::newRow("Oku") << "read";
        QTest::newRow("Yaz") << "write";
        QTest::newRow("Komut Gönder") << "command";
    }
    void lineLostMidRun() {
        QFETCH(QString, run);
        const QString model = QStringLiteral("RX-B2");
        const QList<TCatRow> rows = env.Rows(model);
        SimProcess sim;
        QVERIFY(StartSim(sim, model, {}, {QStringLiteral("--journal-reads")}));
        env.Configure(sim.ptyPath(), QStringLiteral("1500"));
        TRig rig(*env.fm, model);
        rig.log.chLogAll = true;
        if (run == u"write") {
            rig.ops.mnNewClick();
            QVERIFY(rig.Row(rows[0].Name())); // the grid shows the model's defaults
            rig.host.tickAll = true;          // device-specific settings too
        }
        if (run == u"command") {
            rig.ops.UpdateCommandList(model);
            rig.ops.Commands().SetCurrentValue(rig.ops.Commands().Entries().last().id);
        }
        QElapsedTimer sinceLoss;
        // The 8th setting (or the command's request) is the first the line cannot carry.
        const QString trigger = run == u"read"    ? u"Okunacak olan ayar: " + rows[7].caption
                                : run == u"write" ? u"Yazılacak olan ayar: " + rows[7].caption
                                                  : QStringLiteral("SEND");
        OnLine(rig, trigger, [&] {
            sim.kill();
            sinceLoss.start();
        });
        if (run == u"read")
            rig.ops.mnReadClick();
        else if (run == u"write")
            rig.ops.mnWriteClick();
        else
            rig.ops.mnRunCommandClick();
        QVERIFY(sinceLoss.isValid());
        QVERIFY2(sinceLoss.elapsed() < 3000, qPrintable(QString::number(sinceLoss.elapsed())));
        QVERIFY(rig.Released());
        QVERIFY(rig.Logged(QStringLiteral("Cihaz bağlantısı kesildi: port kendiliğinden kapandı")));
        if (run == u"command") {
            QCOMPARE(rig.Status(), QStringLiteral("İşlem Başarısız: cihaz bağlantısı kesildi."));
            return;
        }
        int notDone = int(rows.size()) - 7;
        if (run == u"write") {
            notDone = 0;
            for (int k = 7; k < rows.size(); ++k)
                notDone += rows[k].Writable();
        }
        const QString status =
            run == u"read"
                ? QStringLiteral("Hata! Cihaz bağlantısı kesildi; %1 ayar okunamadı: %1 Hata")
                : QStringLiteral("Hata! Cihaz bağlantısı kesildi; %1 ayar kaydedilemedi, "
                                 "kaydetme komutu gönderilmedi: %1 Hata");
        QCOMPARE(rig.Status(), status.arg(notDone));
        QCOMPARE(rig.ops.LastResult().errors, notDone);
        // Nothing was made up for the settings left: a read leaves them without a value, a
        // write leaves them as they were.
        for (int k = 7; k < rows.size(); ++k) {
            const TGridRow* row = rig.Row(rows[k].Name());
            if (run == u"read") {
                QVERIFY2(!row->HasValue(), qPrintable(rows[k].Name()));
                QCOMPARE(row->Origin.why, QStringLiteral("okunmadı: cihaz bağlantısı kesildi"));
            } else if (rows[k].type != u"string" && rows[k].type != u"stringswap" &&
                       rows[k].type != u"combo" && !rows[k].def.isEmpty()) {
                QCOMPARE(row->ValueText(), rows[k].def);
            }
        }
        QCOMPARE(rig.log.Lines().filter(QStringLiteral("SEND")).size(),
                 rig.log.Lines().filter(QStringLiteral("RECEIVE")).size());
    }

    // A device that answers late - every reply, or only some - as a busy device queues its
    // requests: "Oku" shows every setting's own value or reports it failed, never the value
    // of another setting.
    void readFromALateDevice_data() {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<QString>("fraction");
        QTest::newRow("every reply 1.2 time-outs") << 120 << "1";
        QTest::newRow("some replies 2.5 time-outs") << 250 << "0.3";
    }
    void readFromALateDevice() {
        QFETCH(int, lateMs);
        QFETCH(QString, fraction);
        const QString model = QStringLiteral("RX-B2");
        const QList<TCatRow> rows = env.Rows(model);
        const QMap<int, quint16> regs = DeviceRegisters(rows);
        SimProcess sim;
        QVERIFY(StartSim(sim, model, regs,
                         {QStringLiteral("--delay"), QString::number(lateMs),
                          QStringLiteral("--delay-fraction"), fraction, QStringLiteral("--seed"),
                          QStringLiteral("3")}));
        TRig rig(*env.fm, model);
        rig.ops.mnReadClick();
        QVERIFY(rig.Released());
        int failed = 0;
        for (int k = 0; k < rows.size(); ++k) {
            const QString failure = rows[k].caption + u" okunurken hata oluştu.";
            if (rig.Logged(failure)) {
                ++failed;
                continue;
            }
            QCOMPARE(rig.Row(rows[k].Name())->ValueText(),
                     Decode(rows[k], Encode(rows[k], DeviceValue(rows[k], k))));
        }
        QCOMPARE(rig.ops.LastResult().errors, failed);
        QVERIFY(failed < rows.size());
    }

    void readRowMissingFromGrid() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2"), {}, {QStringLiteral("--journal-reads")}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.host.ctrl = true;
        rig.ops.mnNewClick(); // alarm groups hidden
        rig.host.ctrl = false;
        rig.state.SetHideAlarmGroups(false);
        rig.ops.mnReadClick();
        QCOMPARE(rig.Status(), QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: 4 Hata"));
        for (const QString& line : sim.journalLines())
            QVERIFY(!line.startsWith("3 504"));
        QVERIFY(rig.Released());
    }

    // Writing with the alarm groups back in the query: "Yaz" counts the settings the grid
    // lacks; "Degisiklikleri Yaz" passes over them, since they cannot have been changed.
    void writeRowsMissingFromGrid() {
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2")));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.host.ctrl = true;
        rig.ops.mnNewClick(); // alarm groups hidden
        rig.host.ctrl = false;
        rig.state.SetHideAlarmGroups(false);
        rig.ops.mnWriteAllClick();
        QCOMPARE(rig.Status(), kWriteOk);
        rig.ops.mnWriteClick();
        QVERIFY(rig.Status().startsWith(QStringLiteral("Hata! Ayar kaydetme")));
        QVERIFY(rig.Released());
    }

    // "Komut Gönder": the command's default to its register with function 06.
    void runCommand_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("status");
        QTest::newRow("a command chosen") << 903 << QStringList{} << "6 5203 1"
                                          << "OK";
        QTest::newRow("value 165") << 902 << QStringList{} << "6 5202 165"
                                   << "OK";
        // Sent once, never again: without its echo it may still have reached the device.
        QTest::newRow("no reply") << 903 << QStringList{"--no-reply", "5203"} << "6 5203 1"
                                  << QString::fromUtf8(
                                         "Komutun cevabı alınamadı; cihaza ulaşmış olabilir");
    }
    void runCommand() {
        QFETCH(int, id);
        QFETCH(QStringList, fault);
        QFETCH(QString, frame);
        QFETCH(QString, status);
        SimProcess sim;
        QVERIFY(StartSim(sim, QStringLiteral("RX-B2"), {}, fault));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.ops.mnNewClick();
        // the list opens on no command: nothing is sent until one is chosen
        QCOMPARE(rig.ops.Commands().CurrentValue(), 0);
        rig.ops.mnRunCommandClick();
        QCOMPARE(rig.Status(), QStringLiteral("Önce gönderilecek komutu seçin."));
        QVERIFY(rig.host.confirms.isEmpty());
        rig.ops.Commands().SetCurrentValue(id);
        QSignalSpy busy(&rig.state, &TOperationState::BusyChanged);
        QSignalSpy cancel(&rig.state, &TOperationState::CancelEnabledChanged);
        rig.ops.mnRunCommandClick();
        QString caption;
        for (const TCatRow& c : env.Rows(QStringLiteral("RX-B2"), true))
            if (c.id == id) caption = c.caption;
        QCOMPARE(
            rig.host.confirms,
            QStringList{QStringLiteral("«%1» komutu adres 1 cihaza gönderilsin mi?").arg(caption)});
        QCOMPARE(sim.journalLines(), QStringList{frame}); // sent once
        QCOMPARE(rig.Status(), status);
        QCOMPARE(busy.size(), 2);
        QCOMPARE(cancel.size(), 0);
        QVERIFY(rig.host.sleeps.isEmpty());
        QVERIFY(rig.Released());
    }
};

QTEST_MAIN(TestOperationsDevice)
#include "tst_operations_device.moc"
