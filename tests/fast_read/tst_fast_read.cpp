// Block reads ("Hızlı okuma") end to end against kolva-sim: the same values, log lines,
// errors and closing message as one request per setting, in fewer requests; the fallback when
// the device refuses a block; the limit the read learns; Iptal and a lost line between
// blocks; and, with block reads off, exactly the requests of one setting at a time.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "operations/ReadPlan.h"

#include <QElapsedTimer>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kReadOk = QStringLiteral("OK! Ayar okuma işlemi tamamlandı.");

// The journal line of a read request.
int ReadCount(const QString& line) {
    const QStringList parts = line.split(u' ');
    return parts.size() == 3 && parts[0] == u"3" ? parts[2].toInt() : 0;
}

// What one "Oku" left behind.
struct TOutcome {
    QMap<QString, QString> grid; // row name -> value
    QStringList perSetting;      // "AYAR OKU" and failure lines, without their time
    QString status;
    int errors = -1;
    QStringList requests; // the journal's read lines of this read
    int sends = 0;        // SEND lines
    QList<int> sleeps;
    bool released = false;
};

} // namespace

class TestFastRead : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    // The models of the fixture catalogue that have settings (but TEST-SPIN, whose command
    // row kolva-sim refuses to load).
    QStringList Models() const {
        QSqlQuery q(env.fm->DB());
        q.exec(QStringLiteral("SELECT DISTINCT device FROM settings WHERE command = 0 ORDER BY "
                              "device"));
        QStringList list;
        while (q.next())
            if (q.value(0).toString() != u"TEST-SPIN") list << q.value(0).toString();
        return list;
    }

    // Block reads in the configuration: off (key absent) when `blocks` is empty.
    static void SetFast(const QString& blocks, int gap = 0, int max = 125) {
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastread"), blocks);
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastgap"), QString::number(gap));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastmax"), QString::number(max));
    }

    // One "Oku" of `model` at address 1, the simulator already running.
    TOutcome Read(SimProcess& sim, const QString& model,
                  const std::function<void(TRig&)>& arm = {}) {
        const int journalBefore = int(sim.journalLines().size());
        TRig rig(*env.fm, model);
        rig.log.chLogAll = true;
        if (arm) arm(rig);
        rig.ops.mnReadClick();
        TOutcome o;
        for (const TCatRow& r : env.Rows(model))
            if (const TGridRow* row = rig.Row(r.Name())) o.grid.insert(r.Name(), row->ValueText());
        for (const QString& line : rig.log.Lines()) {
            if (line.contains(u"Okunacak olan ayar: ") || line.contains(u"Okunan değer:") ||
                line.contains(u"okunurken hata oluştu") || line.contains(u"okunamadı:"))
                o.perSetting << line.mid(9);
            if (line.contains(u"SEND")) ++o.sends;
        }
        o.status = rig.Status();
        o.errors = rig.ops.LastResult().errors;
        o.requests = sim.journalLines().mid(journalBefore);
        o.sleeps = rig.host.sleeps;
        o.released = rig.Released();
        return o;
    }

    bool StartSim(SimProcess& sim, const QString& model, const QStringList& extra = {}) {
        QStringList args{QStringLiteral("--journal-reads")};
        args << extra;
        if (!env.StartSim(sim, model, scratch.path(), DeviceRegisters(env.Rows(model)), args))
            return false;
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
        QVERIFY(Models().size() >= 10);
    }

    // Every fixture model, with and without gaps and small blocks: block reads fill the grid
    // with exactly what one request per setting gives, log the same lines per setting in the
    // same order, count the same errors and close with the same message - in fewer requests,
    // none over the largest block, each a register range the settings share.
    void sameAsOneByOne_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("max");
        for (const QString& m : Models()) {
            QTest::addRow("%s, adjacent", qPrintable(m)) << m << 0 << 125;
            QTest::addRow("%s, gaps of 11, blocks of 9", qPrintable(m)) << m << 11 << 9;
        }
    }
    void sameAsOneByOne() {
        QFETCH(QString, model);
        QFETCH(int, gap);
        QFETCH(int, max);
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        env.Configure(sim.ptyPath());
        const TOutcome one = Read(sim, model);
        SetFast(QStringLiteral("1"), gap, max);
        const TOutcome blocks = Read(sim, model);

        QVERIFY(!one.grid.isEmpty());
        QCOMPARE(blocks.grid, one.grid);
        QCOMPARE(blocks.perSetting, one.perSetting);
        QCOMPARE(blocks.status, one.status);
        QCOMPARE(blocks.errors, one.errors);
        QVERIFY(blocks.released);

        // Requests: one per setting before; blocks now, each within the limit.
        QCOMPARE(one.requests.size(), one.sends);
        QCOMPARE(blocks.requests.size(), blocks.sends);
        QVERIFY(blocks.requests.size() <= one.requests.size());
        for (const QString& line : blocks.requests) {
            const int count = ReadCount(line);
            QVERIFY2(count >= 1, qPrintable(line));
            const bool single = one.requests.contains(line);
            QVERIFY2(single || count <= max, qPrintable(line));
        }
        // Settings whose registers touch within the gap share a request.
        const QList<TCatRow> rows = env.Rows(model);
        bool neighbours = false;
        for (int k = 1; k < rows.size(); ++k) {
            const int unused = rows[k].reg - (rows[k - 1].reg + rows[k - 1].Count());
            if (unused >= 0 && unused <= gap &&
                rows[k].reg + rows[k].Count() - rows[k - 1].reg <= max)
                neighbours = true;
        }
        // (TEST-BAD's read ends in its grid build, before any request.)
        if (neighbours && one.requests.size() > 1)
            QVERIFY2(blocks.requests.size() < one.requests.size(),
                     qPrintable(blocks.requests.join(u", ") + u" / " + one.requests.join(u", ")));
        // RX-M3 keeps its pause after each request.
        if (model == u"RX-M3") {
            QList<int> sleeps(blocks.requests.size(), 50);
            sleeps << 100;
            QCOMPARE(blocks.sleeps, sleeps);
        }
    }

    // With block reads off - no key, "0", or any other text, whatever the gap and block keys
    // say - the read sends exactly one request per setting, in catalogue order.
    void offSendsOneRequestPerSetting_data() {
        QTest::addColumn<QString>("fastread");
        QTest::newRow("no key") << QString();
        QTest::newRow("0") << "0";
        QTest::newRow("yes") << "yes";
    }
    void offSendsOneRequestPerSetting() {
        QFETCH(QString, fastread);
        const QString model = QStringLiteral("RX-B2");
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        env.Configure(sim.ptyPath());
        if (!fastread.isNull()) SetFast(fastread, 20, 30);
        const TOutcome o = Read(sim, model);
        QStringList expected;
        for (const TCatRow& r : env.Rows(model))
            expected << QStringLiteral("3 %1 %2").arg(r.reg).arg(r.Count());
        QCOMPARE(o.requests, expected);
        QCOMPARE(o.sends, expected.size());
        QCOMPARE(o.status, kReadOk);
    }

    // A block the device refuses - exception 03 for a read longer than it takes, exception 02
    // for registers it does not have, or no answer at all - is read again one setting at a
    // time: every value still right, nothing counted as failed, the closing message OK.
    void fallback_data() {
        QTest::addColumn<QStringList>("device");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QString>("why");
        QTest::newRow("exception 03: the device takes 8 registers")
            << QStringList{"--max-block", "8"} << 0 << "hata yanıtı, kod 3";
        QTest::newRow("exception 02: unused registers in the gap are not there")
            << QStringList{"--mapped-only"} << 11 << "hata yanıtı, kod 2";
        QTest::newRow("no answer: the device ignores reads over 8 registers")
            << QStringList{"--max-block", "8", "--max-block-silent"} << 0 << "yanıt yok";
    }
    void fallback() {
        QFETCH(QStringList, device);
        QFETCH(int, gap);
        QFETCH(QString, why);
        const QString model = QStringLiteral("RX-B2");
        SimProcess sim;
        QVERIFY(StartSim(sim, model, device));
        env.Configure(sim.ptyPath());
        SetFast(QString());
        const TOutcome one = Read(sim, model);
        QCOMPARE(one.status, kReadOk);
        SetFast(QStringLiteral("1"), gap);
        QStringList warnings;
        const TOutcome blocks = Read(sim, model, [&](TRig& rig) {
            QObject::connect(&rig.log, &TLog::LineAdded, [&](const QString& line) {
                if (line.contains(u"Blok okunamadı")) warnings << line;
            });
        });
        QCOMPARE(blocks.grid, one.grid);
        QCOMPARE(blocks.perSetting, one.perSetting);
        QCOMPARE(blocks.status, kReadOk);
        QCOMPARE(blocks.errors, 0);
        QVERIFY(!warnings.isEmpty());
        QVERIFY2(warnings.first().contains(why), qPrintable(warnings.first()));
        // Each refused block's settings were read alone afterwards.
        QVERIFY(blocks.requests.size() > warnings.size());
        QVERIFY(blocks.released);
    }

    // The device takes at most 10 registers: each refused block halves the largest block of
    // the run, so only a few are refused and every request after the last refusal is
    // answered - the limit is kept for the rest of the read.
    void learnedLimit() {
        const QString model = QStringLiteral("BENCH-120");
        SimProcess sim;
        QVERIFY(StartSim(sim, model, {QStringLiteral("--max-block"), QStringLiteral("10")}));
        env.Configure(sim.ptyPath());
        SetFast(QString());
        const TOutcome one = Read(sim, model);
        SetFast(QStringLiteral("1"));
        const TOutcome blocks = Read(sim, model);
        QCOMPARE(blocks.grid, one.grid);
        QCOMPARE(blocks.status, kReadOk);

        QList<int> refused;
        int lastRefused = -1;
        for (int i = 0; i < blocks.requests.size(); ++i)
            if (ReadCount(blocks.requests[i]) > 10) {
                refused << ReadCount(blocks.requests[i]);
                lastRefused = i;
            }
        QVERIFY(!refused.isEmpty());
        QVERIFY2(refused.size() <= 5, qPrintable(blocks.requests.join(u", ")));
        for (int i = 1; i < refused.size(); ++i)
            QVERIFY(refused[i] <= refused[i - 1] / 2);
        // After the last refusal: blocks, each within what the device takes.
        int after = 0, merged = 0;
        for (int i = lastRefused + 1; i < blocks.requests.size(); ++i) {
            const int count = ReadCount(blocks.requests[i]);
            QVERIFY(count <= 10);
            ++after;
            merged += count > 2;
        }
        QVERIFY(after > 0);
        QVERIFY(merged > 0);
    }

    // Iptal during a block read: the block under way is finished and shown; no request
    // follows; the closing message is the cancelled read's.
    void cancelBetweenBlocks() {
        const QString model = QStringLiteral("BENCH-120");
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        env.Configure(sim.ptyPath());
        SetFast(QStringLiteral("1"), 0, 20);
        const QList<TCatRow> rows = env.Rows(model);
        bool cancelled = false;
        const TOutcome o = Read(sim, model, [&](TRig& rig) {
            QObject::connect(&rig.log, &TLog::LineAdded, [&, r = &rig](const QString& line) {
                if (!cancelled && line.contains(u"Okunacak olan ayar: " + rows[1].caption)) {
                    cancelled = true;
                    r->ops.mnCancelClick();
                }
            });
        });
        QVERIFY(cancelled);
        QCOMPARE(o.requests.size(), 1);
        QCOMPARE(o.status, kReadOk);
        QVERIFY(o.released);
        // The first block's settings were all read (and logged); nothing after it.
        const int first = ReadCount(o.requests.first());
        int read = 0, registers = 0;
        while (read < rows.size() && registers + rows[read].Count() <= first)
            registers += rows[read++].Count();
        QCOMPARE(int(o.perSetting.filter(u"Okunan değer:").size()), read);
    }

    // The line goes away during a block read: the read stops at once, says how many
    // settings were not read (those of the block under way and every later one), and takes
    // nothing from nowhere.
    void lineLostDuringBlocks() {
        const QString model = QStringLiteral("BENCH-120");
        const QList<TCatRow> rows = env.Rows(model);
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        env.Configure(sim.ptyPath(), QStringLiteral("1500"));
        SetFast(QStringLiteral("1"), 0, 20);
        int sends = 0;
        QElapsedTimer sinceLoss;
        const TOutcome o = Read(sim, model, [&](TRig& rig) {
            QObject::connect(&rig.log, &TLog::LineAdded, [&](const QString& line) {
                if (line.contains(u"SEND") && ++sends == 2) {
                    sim.kill();
                    sinceLoss.start();
                }
            });
        });
        QVERIFY(sinceLoss.isValid());
        QVERIFY2(sinceLoss.elapsed() < 3000, qPrintable(QString::number(sinceLoss.elapsed())));
        QVERIFY(o.released);
        const int read = int(o.perSetting.filter(u"Okunan değer:").size());
        QVERIFY(read > 1);
        const int notDone = int(rows.size()) - read;
        QCOMPARE(o.status,
                 QStringLiteral("Hata! Cihaz bağlantısı kesildi; %1 ayar okunamadı: %1 Hata")
                     .arg(notDone));
        QCOMPARE(o.errors, notDone);
    }

    // Configuration values that are no numbers or out of range: the read says so and uses
    // the default or the nearest allowed value.
    void badConfiguration() {
        const QString model = QStringLiteral("RX-B2");
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        env.Configure(sim.ptyPath());
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastread"), QStringLiteral("1"));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastgap"), QStringLiteral("iki"));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastmax"), QStringLiteral("500"));
        QStringList warnings;
        const TOutcome o = Read(sim, model, [&](TRig& rig) {
            QObject::connect(&rig.log, &TLog::LineAdded, [&](const QString& line) {
                if (line.contains(u"[KOLVA]")) warnings << line;
            });
        });
        QCOMPARE(o.status, kReadOk);
        QCOMPARE(warnings.size(), 2);
        QVERIFY(warnings[0].contains(u"fastgap=iki"));
        QVERIFY(warnings[1].contains(u"fastmax=500"));
        QVERIFY(o.requests.size() < env.Rows(model).size());
        const TReadPlanConfig c = TReadPlanConfig::FromConfiguration();
        QCOMPARE(c, (TReadPlanConfig{true, 0, 125}));
    }
};

QTEST_MAIN(TestFastRead)
#include "tst_fast_read.moc"
