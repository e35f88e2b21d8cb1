// The operations against slow and unruly devices, without a device: the link runs on a
// simulated line (tests/common/SimLine.h) whose clock jumps from event to event, so a device
// that answers ten time-outs late costs no time and no clock decides a result.
//
// A busy device (each reply L after the previous one: a device, radio modem or gateway that
// serves one request at a time) and replies that overtake (some held back, later ones prompt),
// at 1.05, 1.5, 3, 5 and 10 time-outs, every reply or one in four (one in two or four when
// overtaking): "Oku" one setting at a time and in blocks, "Yaz", "Karşılaştır", a write read
// back, "Komut Gönder". Each runs also against the same device answering at once; the slow
// run must end exactly as that one - the same values in the grid, on the device and in the
// comparison, the same outcomes, no error - with not one value taken from another request's
// reply, and every write and command sent once.

#include "../operations/OpsRig.h"
#include "FuzzInput.h"
#include "SimLine.h"

#include "history/History.h"
#include "operations/CommandList.h"
#include "operations/Comparison.h"
#include "operations/OperationState.h"

using namespace kolva;
using namespace kolva::test;
using TOrder = TSimLine::TOrder;

namespace {

// Hundreds of runs each write the configuration, which the program flushes to disk: the
// scratch folder goes to memory where there is one.
const bool kScratchInMemory = (fuzz::ScratchInMemory(), true);

const QString kModel = QStringLiteral("RX-B2");
constexpr int kTimeoutMs = 200;

// A device on a simulated line, behind the objects the main window owns.
struct TSlowRig {
    TSimLine line;
    TSimDevice device{line};
    TRig rig;

    explicit TSlowRig(Tfm& fm) : rig(fm, kModel) {
        rig.link.SetTransport(&line, &line);
        rig.log.chLogAll = true;
    }
};

// How the device answers: how late, how often, and whether later replies overtake.
struct TFault {
    TOrder order = TOrder::InOrder;
    double late = 0; // × the time-out; 0: every reply at once
    int every = 1;   // every n-th reply is late

    void Arm(TSimDevice& device) const {
        const TFault f = *this;
        device.plan = [f](int index, const QByteArray&, TSimLine::TReply& reply) {
            reply.order = f.order;
            const bool held =
                f.order == TOrder::Overtake ? index % f.every == f.every - 1 : index % f.every == 0;
            reply.delayUs = held && f.late > 0 ? qint64(f.late * kTimeoutMs * 1000) : 1000;
        };
    }
};

// What one operation left behind, to set against the same operation on a prompt device.
struct TRun {
    QMap<QString, QString> grid; // row name -> value
    QMap<int, quint16> device;   // register -> value after the run
    QStringList outcomes;        // a write's: "key kind verify deviceValue"
    QStringList comparison;      // "key state deviceValue"
    QString status;
    int errors = -1;
    int writeRequests = 0; // write requests the device received
    int writeSettings = 0; // write frames the operation meant to send (one per request)
};

} // namespace

Q_DECLARE_METATYPE(TFault)

class TestSlowDevice : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QList<TCatRow> rows_;

    // Runs `what` ("read", "blocks", "write", "compare", "verify", "verify-ignored",
    // "command", "command-after-read") on a device that answers as `fault` says.
    TRun Run(const QString& what, const TFault& fault) {
        env.Configure(QStringLiteral("SIM"), QString::number(kTimeoutMs));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastread"),
                 what == u"blocks" ? QStringLiteral("1") : QStringLiteral("0"));
        TSlowRig s(*env.fm);
        TRig& rig = s.rig;
        fault.Arm(s.device);
        if (what == u"verify-ignored") s.device.keepWrites = false;

        if (what == u"read" || what == u"blocks") {
            rig.ops.mnReadClick();
        } else if (what == u"write" || what.startsWith(u"verify")) {
            rig.ops.mnNewClick();
            rig.ops.SetVerifyOverride(what.startsWith(u"verify"));
            rig.ops.mnWriteClick();
        } else if (what == u"compare") {
            rig.ops.mnNewClick();
            rig.ops.mnCompareClick();
        } else if (what.startsWith(u"command")) {
            rig.ops.mnNewClick();
            if (what == u"command-after-read") rig.ops.mnReadClick();
            rig.ops.Commands().SetCurrentValue(903); // Cihazı Yeniden Başlat
            rig.ops.mnRunCommandClick();
        }

        TRun run;
        for (const TCatRow& r : rows_)
            if (const TGridRow* row = rig.Row(r.Name()))
                run.grid.insert(r.Name(), row->ValueText());
        for (const TCatRow& r : rows_)
            for (int k = 0; k < r.Count(); ++k)
                run.device.insert(r.reg + k, s.device.Value(r.reg + k));
        for (const TSettingOutcome& o : rig.ops.LastResult().outcomes)
            run.outcomes << QStringLiteral("%1 %2 %3 %4")
                                .arg(o.key)
                                .arg(int(o.kind))
                                .arg(int(o.verify))
                                .arg(o.deviceValue);
        for (const TCompareRow& r : rig.ops.LastComparison().rows)
            run.comparison
                << QStringLiteral("%1 %2 %3").arg(r.key, CompareStateText(r.state), r.deviceValue);
        run.status = rig.Status();
        run.errors = rig.ops.LastResult().errors;
        run.writeRequests = s.device.writes;
        QSet<QByteArray> distinct;
        for (const QByteArray& request : s.device.seen)
            if (quint8(request.at(1)) == fnWriteSingle || quint8(request.at(1)) == fnWriteMultiple)
                distinct.insert(request);
        run.writeSettings = int(distinct.size());
        if (!rig.Released()) run.status = QStringLiteral("not released");
        return run;
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        rows_ = env.Rows(kModel);
        QVERIFY(rows_.size() > 20);
    }

    void slowDevice_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<TFault>("fault");
        for (const char* what : {"read", "blocks", "write", "compare", "verify", "verify-ignored",
                                 "command-after-read"}) {
            for (const double late : {1.05, 1.5, 3.0, 5.0, 10.0}) {
                for (const int every : {1, 4})
                    QTest::addRow("%s, busy, %.2f T, %s", what, late,
                                  every == 1 ? "every reply" : "one in four")
                        << QString::fromLatin1(what) << TFault{TOrder::Busy, late, every};
                for (const int every : {2, 4})
                    QTest::addRow("%s, overtaking, %.2f T, one in %d held", what, late, every)
                        << QString::fromLatin1(what) << TFault{TOrder::Overtake, late, every};
            }
        }
    }
    void slowDevice() {
        QFETCH(QString, what);
        QFETCH(TFault, fault);
        const TRun prompt = Run(what, TFault{});
        if (what != u"verify-ignored") QCOMPARE(prompt.errors, 0);
        const TRun slow = Run(what, fault);
        QCOMPARE(slow.grid, prompt.grid);
        QCOMPARE(slow.device, prompt.device);
        QCOMPARE(slow.outcomes, prompt.outcomes);
        QCOMPARE(slow.comparison, prompt.comparison);
        QCOMPARE(slow.status, prompt.status);
        QCOMPARE(slow.errors, prompt.errors);
        // Every write and command went out once.
        QCOMPARE(slow.writeRequests, slow.writeSettings);
        QCOMPARE(slow.writeRequests, prompt.writeRequests);
    }

    // A device that acknowledges writes without keeping them: the read-back finds every
    // value that differs, however late the device answers - never "Doğrulandı" for a value
    // it does not hold.
    void verificationIsNotFooled() {
        const TRun run = Run(QStringLiteral("verify-ignored"), TFault{TOrder::Busy, 2.0, 1});
        int mismatches = 0;
        for (const QString& line : run.outcomes)
            mismatches += line.section(u' ', 2, 2).toInt() == int(TVerifyKind::Mismatch);
        QVERIFY(mismatches > 0);
        QVERIFY(run.status.startsWith(QStringLiteral("Hata! ")));
    }

    // "Komut Gönder" as the first request to a device slower than the time-out: sent once,
    // and reported as what it is - it may have reached the device.
    void commandToASlowDevice() {
        const TRun run = Run(QStringLiteral("command"), TFault{TOrder::Busy, 1.5, 1});
        QCOMPARE(run.status, QStringLiteral("Komutun cevabı alınamadı; cihaza ulaşmış olabilir"));
        QCOMPARE(run.writeRequests, 1);
        QCOMPARE(run.errors, 1);
        const TRun prompt = Run(QStringLiteral("command"), TFault{});
        QCOMPARE(prompt.status, QStringLiteral("OK"));
        QCOMPARE(prompt.writeRequests, 1);
    }

    // The next operation after a read cut short by Iptal waits for the reply the device
    // still owes. When Iptal is pressed, or the line is lost, meanwhile, the value (or the
    // command) announced in the change history is not sent, and the history says so instead
    // of leaving it "sent, outcome unknown"; nothing reaches the device. "Komut Gönder" does
    // not offer Iptal: its command goes out once the owed reply has come.
    void interruptedWhileAReplyIsOwed_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("result"); // THistoryResult of the value's settled line
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("writes"); // write requests the device received
        QTest::newRow("Yaz, Iptal")
            << "write"
            << "cancel" << int(THistoryResult::Skipped) << "iptal edildi, gönderilmedi" << 0;
        QTest::newRow("Komut Gönder, line lost")
            << "command"
            << "vanish" << int(THistoryResult::Skipped) << "gönderilmedi" << 0;
        QTest::newRow("Komut Gönder, Iptal not offered")
            << "command"
            << "cancel" << int(THistoryResult::Written) << "komut 903, register 5203" << 1;
    }
    void interruptedWhileAReplyIsOwed() {
        QFETCH(QString, what);
        QFETCH(QString, event);
        QFETCH(int, result);
        QFETCH(QString, note);
        QFETCH(int, writes);
        env.Configure(QStringLiteral("SIM"), QString::number(kTimeoutMs));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastread"), QStringLiteral("0"));
        TSlowRig s(*env.fm);
        TRig& rig = s.rig;
        constexpr qint64 T = kTimeoutMs * 1000;
        // The first reply comes five time-outs late, the rest at once.
        s.device.plan = [](int index, const QByteArray&, TSimLine::TReply& reply) {
            reply.order = TOrder::InOrder;
            reply.delayUs = index == 0 ? 5 * T : 1000;
        };
        QTemporaryDir folder;
        const THistory history(folder.filePath(QStringLiteral("gecmis.csv")));
        rig.ops.SetHistory(&history);
        rig.ops.mnNewClick();
        // A read, cut short by Iptal while its first reply is awaited: that reply is owed.
        const qint64 start = s.line.NowUs();
        s.line.At(start + T / 2, [&] { rig.ops.mnCancelClick(); });
        rig.ops.mnReadClick();
        QVERIFY(rig.Released());
        QCOMPARE(s.device.seen.size(), 1);
        QCOMPARE(s.line.Pending(), 1);
        // A new list: every setting has a value to write again (the read left the rows it
        // did not read without one), device-specific settings ticked to go out too.
        rig.ops.mnNewClick();
        rig.host.tickAll = true;

        // The next operation waits for the owed reply before it sends; the event meanwhile.
        s.line.At(start + 2 * T, [&] {
            if (event == u"cancel")
                rig.ops.mnCancelClick();
            else
                s.line.Vanish();
        });
        if (what == u"write") {
            rig.ops.mnWriteClick();
        } else {
            rig.ops.Commands().SetCurrentValue(903); // Cihazı Yeniden Başlat
            rig.ops.mnRunCommandClick();
        }
        QVERIFY(rig.Released());
        QCOMPARE(s.device.writes, writes);
        QCOMPARE(s.device.seen.size(), 1 + writes);
        if (writes > 0) QVERIFY(s.line.requestUs.at(1) >= start + 5 * T);

        QList<THistoryRecord> lines, settled;
        QVERIFY(history.Read(&lines, nullptr, nullptr, THistory::vwLines));
        QVERIFY(history.Read(&settled));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].result, THistoryResult::Sending);
        QCOMPARE(lines[1].token, lines[0].token);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(int(settled[0].result), result);
        QCOMPARE(settled[0].note, note);
        QCOMPARE(settled[0].caption, lines[0].caption);
        QCOMPARE(settled[0].value, lines[0].value);
    }
};

QTEST_GUILESS_MAIN(TestSlowDevice)
#include "tst_slow_device.moc"
