// Block reads ("Hızlı okuma") end to end against kolva-sim: the same values, log lines,
// errors and closing message as one request per setting, in fewer requests; the fallback when
// the device refuses a block; the limit the read learns; Iptal and a lost line between
// blocks; and, with block reads off, exactly the requests of one setting at a time.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "operations/CommandList.h"
#include "operations/OperationContext.h"
#include "operations/ReadPlan.h"

#include <QElapsedTimer>

Q_DECLARE_METATYPE(kolva::TReadPlanConfig)
Q_DECLARE_METATYPE(QList<kolva::TSetting>)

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

// A setting at `reg` of `type` (texts: `max` characters) for the plan.
TSetting PlanSetting(int reg, const QString& type, int max = 0) {
    TSettingMeta m;
    m.reg = reg;
    m.regOk = true;
    m.max = max;
    m.type = TSettingType(type);
    m.key = QStringLiteral("1_%1").arg(reg);
    TSetting s;
    s.meta = std::make_shared<const TSettingMeta>(m);
    return s;
}

// The requests a plan forms, each as "first+count:reg@offset,reg@offset".
QStringList Requests(TReadPlan& plan, const QList<TSetting>& settings) {
    QStringList out;
    const auto take = [&] {
        while (plan.HasRequest()) {
            const TReadRequest r = plan.Take();
            QStringList targets;
            for (const TReadTarget& t : r.targets)
                targets << QStringLiteral("%1@%2").arg(t.setting.meta->reg).arg(t.offset);
            out << QStringLiteral("%1+%2:").arg(r.first).arg(r.count) + targets.join(u',');
        }
    };
    for (const TSetting& s : settings) {
        plan.Add(s);
        take();
    }
    plan.Finish();
    take();
    return out;
}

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

    // Which settings share a request and where each one's registers start in the answer:
    // neighbours only, within the gap and the largest block, a setting never split, a
    // register going backwards or overlapping starting a new request.
    void planForms_data() {
        QTest::addColumn<TReadPlanConfig>("config");
        QTest::addColumn<QList<TSetting>>("settings");
        QTest::addColumn<QStringList>("requests");
        const QList<TSetting> mixed{PlanSetting(10, "integer"),       PlanSetting(11, "long"),
                                    PlanSetting(13, "double"),        PlanSetting(15, "string", 5),
                                    PlanSetting(18, "stringswap", 3), PlanSetting(21, "combo")};
        QTest::newRow("off: one request each")
            << TReadPlanConfig{} << mixed << QStringList{"10+1:10@0", "11+2:11@0", "13+2:13@0",
                                                         "15+3:15@0", "18+2:18@0", "21+1:21@0"};
        QTest::newRow("adjacent: one block, long/double/texts at their offsets")
            << TReadPlanConfig{true, 0, 125} << mixed
            << QStringList{"10+10:10@0,11@1,13@3,15@5,18@8", "21+1:21@0"};
        QTest::newRow("gap 1 bridges the unused register 20")
            << TReadPlanConfig{true, 1, 125} << mixed
            << QStringList{"10+12:10@0,11@1,13@3,15@5,18@8,21@11"};
        QTest::newRow("largest block 4: a long is never split")
            << TReadPlanConfig{true, 0, 4} << mixed
            << QStringList{"10+3:10@0,11@1", "13+2:13@0", "15+3:15@0", "18+2:18@0", "21+1:21@0"};
        QTest::newRow("backwards and overlapping registers start anew")
            << TReadPlanConfig{true, 5, 125}
            << QList<TSetting>{PlanSetting(30, "integer"), PlanSetting(31, "long"),
                               PlanSetting(32, "integer"), PlanSetting(20, "integer"),
                               PlanSetting(21, "integer")}
            << QStringList{"30+3:30@0,31@1", "32+1:32@0", "20+2:20@0,21@1"};
        QTest::newRow("out-of-range configuration is brought into range")
            << TReadPlanConfig{true, -3, 0}
            << QList<TSetting>{PlanSetting(1, "integer"), PlanSetting(2, "integer")}
            << QStringList{"1+1:1@0", "2+1:2@0"};
    }
    void planForms() {
        QFETCH(TReadPlanConfig, config);
        QFETCH(QList<TSetting>, settings);
        QFETCH(QStringList, requests);
        TReadPlan plan(config);
        QCOMPARE(Requests(plan, settings), requests);
    }

    // What a refused block teaches the rest of the run: exception 02 for a block spanning
    // unused registers - span none from now on, the size stays; any other refusal (exception
    // 03, no answer, exception 02 of a block without unused registers) - half the size.
    void planLearns_data() {
        QTest::addColumn<int>("exception");
        QTest::addColumn<bool>("unused");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QStringList>("next");
        QTest::newRow("exception 02, unused registers")
            << 2 << true << 125 << 0 << QStringList{"40+4:40@0,41@1,42@2,43@3", "45+1:45@0"};
        QTest::newRow("exception 02, none unused")
            << 2 << false << 2 << 2 << QStringList{"40+2:40@0,41@1", "42+2:42@0,43@1", "45+1:45@0"};
        QTest::newRow("exception 03")
            << 3 << true << 3 << 2 << QStringList{"40+3:40@0,41@1,42@2", "43+3:43@0,45@2"};
        QTest::newRow("no answer")
            << 0 << true << 3 << 2 << QStringList{"40+3:40@0,41@1,42@2", "43+3:43@0,45@2"};
    }
    void planLearns() {
        QFETCH(int, exception);
        QFETCH(bool, unused);
        QFETCH(int, limit);
        QFETCH(int, gap);
        QFETCH(QStringList, next);
        TReadPlan plan({true, 2, 125});
        for (const TSetting& s : {PlanSetting(10, "integer"), PlanSetting(11, "long"),
                                  PlanSetting(unused ? 15 : 13, "integer")})
            plan.Add(s);
        plan.Finish();
        const TReadRequest refused = plan.Take();
        QCOMPARE(refused.targets.size(), 3);
        plan.BlockRefused(refused, quint8(exception));
        QCOMPARE(plan.Limit(), limit);
        QCOMPARE(plan.Gap(), gap);
        QCOMPARE(Requests(plan, {PlanSetting(40, "integer"), PlanSetting(41, "integer"),
                                 PlanSetting(42, "integer"), PlanSetting(43, "integer"),
                                 PlanSetting(45, "integer")}),
                 next);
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
        // RX-M3 keeps its pause after each request (a request the link had to send again
        // on a loaded machine is one request, paused after once).
        if (model == u"RX-M3") {
            qsizetype distinct = 0;
            for (qsizetype k = 0; k < blocks.requests.size(); ++k)
                distinct += k == 0 || blocks.requests[k] != blocks.requests[k - 1];
            QList<int> sleeps(distinct, 50);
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
        QTest::addColumn<QString>("learned");
        QTest::newRow("exception 03: the device takes 8 registers")
            << QStringList{"--max-block", "8"} << 0 << "hata yanıtı, kod 3"
            << "registerlik bloğu okutmadı";
        QTest::newRow("exception 02: unused registers in the gap are not there")
            << QStringList{"--mapped-only"} << 11 << "hata yanıtı, kod 2"
            << "kullanılmayan registerler yok";
        QTest::newRow("no answer: the device ignores reads over 8 registers")
            << QStringList{"--max-block", "8", "--max-block-silent"} << 0 << "yanıt yok"
            << "registerlik bloğu okutmadı";
    }
    void fallback() {
        QFETCH(QStringList, device);
        QFETCH(int, gap);
        QFETCH(QString, why);
        QFETCH(QString, learned);
        const QString model = QStringLiteral("RX-B2");
        SimProcess sim;
        QVERIFY(StartSim(sim, model, device));
        env.Configure(sim.ptyPath());
        SetFast(QString());
        const TOutcome one = Read(sim, model);
        QCOMPARE(one.status, kReadOk);
        SetFast(QStringLiteral("1"), gap);
        QStringList warnings, lessons;
        const TOutcome blocks = Read(sim, model, [&](TRig& rig) {
            QObject::connect(&rig.log, &TLog::LineAdded, [&](const QString& line) {
                if (line.contains(u"Blok okunamadı")) warnings << line;
                if (line.contains(learned)) lessons << line;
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
        // The run learned from the first refusal: a device without the unused registers is
        // asked for no more blocks across them, so that is refused once only.
        QVERIFY(!lessons.isEmpty());
        if (gap > 0) QCOMPARE(warnings.size(), 1);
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

    // The entry point other operations read through: only the settings `wanted` picks are
    // asked for and handed over - blocks or not, each with the device's value for it - and the
    // others are neither read nor counted.
    void readThroughPlanWanted_data() {
        QTest::addColumn<bool>("blocks");
        QTest::newRow("one request each") << false;
        QTest::newRow("blocks") << true;
    }
    void readThroughPlanWanted() {
        QFETCH(bool, blocks);
        const QString model = QStringLiteral("BENCH-120");
        const QList<TCatRow> rows = env.Rows(model);
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        env.Configure(sim.ptyPath());
        TRig rig(*env.fm, model);
        TCommandList commands;
        TOperationContext ctx{rig.host, rig.log, rig.link, *env.fm, rig.grid, rig.state,
                              commands, {},      {},       {},      {}};
        QVERIFY(ctx.Connect());
        // Every third setting, and two neighbours, so that some share a block.
        QSet<QString> wanted;
        for (int k = 0; k < rows.size(); ++k)
            if (k % 3 == 0 || k == 4) wanted << rows[k].Name().mid(4);
        QMap<QString, QString> got;
        TSettingsWalk walk(ctx, {.query = catalogue_rows::qkRead,
                                 .model = model,
                                 .lookup = TGridLookup::Optional,
                                 .device = true});
        const int before = int(sim.journalLines().size());
        const TPlanReadResult read = ReadThroughPlan(
            ctx, walk, 1, model, TReadPlanConfig{blocks, 0, 125},
            [&](const TSetting& s, bool ok, const TDecoded& value, const TExchangeResult&) {
                QVERIFY(ok && value.valid);
                QVERIFY2(!got.contains(s.meta->key), qPrintable(s.meta->key));
                got.insert(s.meta->key, value.text);
            },
            [&](const TSetting& s) { return wanted.contains(s.meta->key); });
        ctx.Disconnect();
        QCOMPARE(read.errors, 0);
        QCOMPARE(read.notDone, 0);
        QMap<QString, QString> expected;
        for (int k = 0; k < rows.size(); ++k)
            if (wanted.contains(rows[k].Name().mid(4)))
                expected.insert(rows[k].Name().mid(4),
                                Decode(rows[k], Encode(rows[k], DeviceValue(rows[k], k))));
        QCOMPARE(got, expected);
        const QStringList requests = sim.journalLines().mid(before);
        if (blocks)
            QVERIFY(requests.size() < wanted.size());
        else
            QCOMPARE(requests.size(), wanted.size());
    }

    // Iptal during a block read. Pressed once the first block's reply is in: the block is
    // shown, no request follows. Pressed while the first block's values are being shown -
    // the next block's request is then already on its way: its wait ends, nothing of its
    // reply is taken. Either way the first block's settings all have their values, the
    // others none, and the closing message says how many settings were not read.
    void cancelBetweenBlocks_data() {
        QTest::addColumn<bool>("inFlight");
        QTest::addColumn<int>("requests");
        QTest::newRow("after the first block's reply") << false << 1;
        QTest::newRow("while the next block is in flight") << true << 2;
    }
    void cancelBetweenBlocks() {
        QFETCH(bool, inFlight);
        QFETCH(int, requests);
        const QString model = QStringLiteral("BENCH-120");
        SimProcess sim;
        QVERIFY(StartSim(sim, model));
        env.Configure(sim.ptyPath());
        SetFast(QStringLiteral("1"), 0, 20);
        const QList<TCatRow> rows = env.Rows(model);
        bool cancelled = false;
        const TOutcome o = Read(sim, model, [&](TRig& rig) {
            QObject::connect(&rig.log, &TLog::LineAdded, [&, r = &rig](const QString& line) {
                const bool at = inFlight ? line.contains(u"Okunacak olan ayar: " + rows[1].caption)
                                         : line.contains(u"RECEIVE");
                if (!cancelled && at) {
                    cancelled = true;
                    r->ops.mnCancelClick();
                }
            });
        });
        QVERIFY(cancelled);
        // (The requests that went out, by the log: the device may not have taken in the one
        // whose wait Iptal ended by the time the read is over.)
        QCOMPARE(o.sends, requests);
        QVERIFY(o.released);
        // The first block's settings were all read (and logged); nothing after it.
        const int first = ReadCount(o.requests.first());
        int read = 0, registers = 0;
        while (read < rows.size() && registers + rows[read].Count() <= first)
            registers += rows[read++].Count();
        QCOMPARE(int(o.perSetting.filter(u"Okunan değer:").size()), read);
        for (int k = 0; k < rows.size(); ++k)
            QVERIFY2(o.grid.value(rows[k].Name()).isEmpty() == (k >= read),
                     qPrintable(rows[k].Name() + u": " + o.grid.value(rows[k].Name())));
        QCOMPARE(o.status,
                 QStringLiteral("İptal edildi: %1 ayar okunmadı").arg(rows.size() - read));
    }

    // A block's values are shown while the next block's request is on its way. When that
    // request is answered with an exception or a damaged reply, the values shown are still
    // the first block's own and the refused block is read again setting by setting: the grid
    // and the lines per setting are those of one request per setting. The log keeps SEND and
    // RECEIVE in wire order, the first block's values come after its RECEIVE (while the next
    // request is out: between its SEND and its RECEIVE), and the refusal after them.
    void valuesWhileNextBlockInFlight_data() {
        // (%1: the register of the second block's first setting.)
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("answered") << QStringList() << QString();
        QTest::newRow("exception 04") << QStringList{"--exception", "%1:4"} << "hata yanıtı, kod 4";
        QTest::newRow("damaged reply") << QStringList{"--bad-crc", "%1"} << "yanıt yok";
    }
    void valuesWhileNextBlockInFlight() {
        QFETCH(QStringList, fault);
        QFETCH(QString, why);
        const QString model = QStringLiteral("BENCH-120");
        const QList<TCatRow> rows = env.Rows(model);
        // Blocks of at most 20 registers: the first block's settings, the second's first.
        int inFirst = 0, registers = 0;
        while (inFirst < rows.size() && registers + rows[inFirst].Count() <= 20)
            registers += rows[inFirst++].Count();
        QVERIFY(inFirst > 1 && inFirst < rows.size());
        QStringList device;
        for (const QString& arg : fault)
            device << QString(arg).replace(QStringLiteral("%1"),
                                           QString::number(rows[inFirst].reg));
        SimProcess sim;
        QVERIFY(StartSim(sim, model, device));
        env.Configure(sim.ptyPath());
        SetFast(QString());
        const TOutcome one = Read(sim, model);
        SetFast(QStringLiteral("1"), 0, 20);
        QStringList lines;
        const TOutcome blocks = Read(sim, model, [&](TRig& rig) {
            QObject::connect(&rig.log, &TLog::LineAdded,
                             [&](const QString& line) { lines << line; });
        });
        QCOMPARE(blocks.grid, one.grid);
        QCOMPARE(blocks.perSetting, one.perSetting);
        QCOMPARE(blocks.status, one.status);
        QCOMPARE(blocks.errors, one.errors);
        QCOMPARE(ReadCount(blocks.requests.value(0)), registers);

        QList<int> sends, receives, values;
        int refusal = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(u" SEND ")) sends << i;
            if (lines[i].contains(u" RECEIVE ")) receives << i;
            if (lines[i].contains(u"Okunan değer:")) values << i;
            if (refusal < 0 && lines[i].contains(u"Blok okunamadı")) refusal = i;
        }
        // Wire order: each send, then what came back for it.
        QCOMPARE(receives.size(), sends.size());
        for (int k = 0; k < sends.size(); ++k) {
            QVERIFY(sends[k] < receives[k]);
            if (k + 1 < sends.size()) QVERIFY(receives[k] < sends[k + 1]);
        }
        QVERIFY(sends.size() >= 2);
        QVERIFY(values.size() >= inFirst);
        for (int k = 0; k < inFirst; ++k) {
            QVERIFY2(values[k] > sends[1] && values[k] < receives[1],
                     qPrintable(lines.mid(values[k] - 1, 3).join(u'\n')));
        }
        if (why.isEmpty()) {
            QCOMPARE(refusal, -1);
            QCOMPARE(blocks.status, kReadOk);
        } else {
            QVERIFY(refusal > receives[1] && refusal > values[inFirst - 1]);
            QVERIFY2(lines[refusal].contains(why), qPrintable(lines[refusal]));
            QVERIFY(blocks.errors > 0);
        }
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
