// "Cihaz Bul" against kolva-sim playing several devices on one line: which addresses answer,
// what counts as an answer, late replies never credited to the next address, and the guard
// (busy refusal, Iptal, a lost line).

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "operations/BusScan.h"

#include <QElapsedTimer>

using namespace kolva;
using namespace kolva::test;

namespace {

QList<int> Range(int from, int to) {
    QList<int> list;
    for (int a = from; a <= to; ++a)
        list << a;
    return list;
}

QList<int> Addresses(const QList<TScanHit>& hits) {
    QList<int> list;
    for (const TScanHit& h : hits)
        list << h.address;
    return list;
}

} // namespace

class TestBusScan : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    // A scan of `addresses` on the simulator's line at 9600 baud. The sweep alone: what the
    // devices found are is asked in identifiesEachDevice.
    static TScanOptions Options(const SimProcess& sim, const QList<int>& addresses,
                                int timeoutMs = 50) {
        TScanOptions o;
        o.identify = false;
        o.line.port = sim.ptyPath();
        o.bauds = {9600};
        o.addresses = addresses;
        o.reg = 5100;
        o.timeoutMs = timeoutMs;
        return o;
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
    }

    // Three devices on one line, 1 to 247 swept: exactly those three, each with its own
    // register value (never another's), reported as they answer, with the progress counting
    // every address.
    void findsEveryDeviceAndNothingElse() {
        // Each device holds its own value in the register asked for.
        const QString state = QDir(scratch.path()).filePath(QStringLiteral("scan-state"));
        for (const int a : {1, 17, 247}) {
            QFile f(state + u'.' + QString::number(a));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("5100 ") + QByteArray::number(4000 + a) + '\n');
        }
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {{5100, 4242}},
                             {QStringLiteral("--address"), QStringLiteral("1,17,247"),
                              QStringLiteral("--state"), state}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.log.chLogAll = true; // SEND lines: one per request
        QList<int> reported;
        int lastProgress = 0;
        const QList<TScanHit> hits =
            ScanBus(rig.ops, Options(sim, TScanOptions::DefaultAddresses()),
                    {.found = [&](const TScanHit& h) { reported << h.address; },
                     .progress =
                         [&](int done, int total) {
                             QCOMPARE(total, 247);
                             QCOMPARE(done, lastProgress + 1);
                             lastProgress = done;
                         }});
        QCOMPARE(Addresses(hits), (QList<int>{1, 17, 247}));
        QCOMPARE(reported, (QList<int>{1, 17, 247}));
        QCOMPARE(lastProgress, 247);
        for (const TScanHit& h : hits) {
            QCOMPARE(h.baud, 9600);
            QCOMPARE(h.kind, TProbeResult::TKind::Data);
            QCOMPARE(h.Answer(), QStringLiteral("veri: %1").arg(4000 + h.address));
        }
        QCOMPARE(rig.Status(), QStringLiteral("OK! Cihaz arama tamamlandı: 3 cihaz bulundu."));
        QVERIFY(rig.Released());
        // One request per address, no repeat.
        QCOMPARE(rig.log.Lines().filter(QStringLiteral("SEND")).size(), 247);
    }

    // What counts as a device: any valid frame, data or exception; a broken frame does not.
    void whatCountsAsAnAnswer_data() {
        QTest::addColumn<QStringList>("device");
        QTest::addColumn<QString>("answer"); // empty: no device
        QTest::newRow("registers") << QStringList{} << "veri: 7";
        QTest::newRow("exception 02")
            << QStringList{"--unmapped", "5100"}
            << QStringLiteral("hata yanıtı: kod 2 (%1)").arg(ExceptionName(2));
        QTest::newRow("busy device")
            << QStringList{"--exception", "5100:6"}
            << QStringLiteral("hata yanıtı: kod 6 (%1)").arg(ExceptionName(6));
        QTest::newRow("bad CRC") << QStringList{"--bad-crc"} << QString();
        QTest::newRow("silent") << QStringList{"--no-reply", "5100"} << QString();
    }
    void whatCountsAsAnAnswer() {
        QFETCH(QStringList, device);
        QFETCH(QString, answer);
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {{5100, 7}},
                             QStringList{"--address", "3"} + device));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.log.chLogAll = true; // SEND lines: one per request
        const QList<TScanHit> hits = ScanBus(rig.ops, Options(sim, Range(2, 4)));
        if (answer.isEmpty()) {
            QVERIFY(hits.isEmpty());
            QCOMPARE(rig.Status(), QStringLiteral("OK! Cihaz arama tamamlandı: cihaz bulunamadı."));
        } else {
            QCOMPARE(Addresses(hits), QList<int>{3});
            QCOMPARE(hits.first().Answer(), answer);
        }
        // Each address asked once, whatever came back.
        QCOMPARE(rig.log.Lines().filter(QStringLiteral("SEND")).size(), 3);
    }

    // A device slower than the scan's time-out answers while the next addresses are asked:
    // its reply is never taken for theirs (it is logged as late), so no device is made up.
    void lateReplyNeverCreditedToTheNextAddress() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {},
                             {QStringLiteral("--address"), QStringLiteral("5"),
                              QStringLiteral("--delay"), QStringLiteral("120")}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.log.chLogAll = true; // SEND lines: one per request
        const QList<TScanHit> hits = ScanBus(rig.ops, Options(sim, Range(4, 12), 50));
        QVERIFY2(hits.isEmpty(), qPrintable(QString::number(hits.value(0).address)));
        QVERIFY(rig.Logged(QStringLiteral("LATE REPLY")));
        QVERIFY(rig.Released());

        // With time enough, the same device is found at its own address only.
        const QList<TScanHit> slow = ScanBus(rig.ops, Options(sim, Range(4, 7), 300));
        QCOMPARE(Addresses(slow), QList<int>{5});
    }

    // Several speeds: each tried over every address, the hits say at which speed.
    void overSeveralSpeeds() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {},
                             {QStringLiteral("--address"), QStringLiteral("2")}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.log.chLogAll = true; // SEND lines: one per request
        TScanOptions o = Options(sim, Range(1, 3));
        o.bauds = {9600, 19200};
        const QList<TScanHit> hits = ScanBus(rig.ops, o);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits[0].baud, 9600);
        QCOMPARE(hits[1].baud, 19200);
        QVERIFY(rig.Logged(QStringLiteral("Adres 2, 19200 baud: cihaz yanıt verdi")));
    }

    // The guard: refused while another operation runs; Iptal stops between addresses; a
    // port that cannot be opened ends it at once; every way out releases the link.
    void guard() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {},
                             {QStringLiteral("--address"), QStringLiteral("2")}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.log.chLogAll = true; // SEND lines: one per request

        {
            TOperationScope busy(rig.ops.Context()); // another operation runs
            busy.Raise(false);
            QVERIFY(ScanBus(rig.ops, Options(sim, Range(1, 3))).isEmpty());
            QCOMPARE(rig.Status(), QString::fromUtf16(kBusyText));
            QVERIFY(rig.log.Lines().filter(QStringLiteral("SEND")).isEmpty());
        }

        const QList<TScanHit> hits =
            ScanBus(rig.ops, Options(sim, Range(1, 40)),
                    {.found = [&](const TScanHit&) { rig.ops.mnCancelClick(); }});
        QCOMPARE(Addresses(hits), QList<int>{2});
        QVERIFY(rig.ops.LastResult().cancelled);
        QCOMPARE(rig.Status(), QStringLiteral("Cihaz arama durduruldu: 1 cihaz bulundu."));
        QCOMPARE(rig.log.Lines().filter(QStringLiteral("SEND")).size(), 2);
        QVERIFY(rig.Released());

        TScanOptions nowhere = Options(sim, Range(1, 3));
        nowhere.line.port = scratch.filePath(QStringLiteral("no-such-tty"));
        QVERIFY(ScanBus(rig.ops, nowhere).isEmpty());
        QCOMPARE(rig.Status(), QStringLiteral("Bağlantı Sağlanamadı"));
        QCOMPARE(rig.host.messages.size(), 1); // the port error
        QVERIFY(rig.Released());
    }

    // The line goes away mid-scan: it stops at once and says so.
    void lineLost() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-B2"), scratch.path(), {},
                             {QStringLiteral("--address"), QStringLiteral("2")}));
        TRig rig(*env.fm, QStringLiteral("RX-B2"));
        rig.log.chLogAll = true; // SEND lines: one per request
        QElapsedTimer sinceLoss;
        const QList<TScanHit> hits =
            ScanBus(rig.ops, Options(sim, Range(1, 100), 200), {.found = [&](const TScanHit&) {
                        sim.kill();
                        sinceLoss.start();
                    }});
        QCOMPARE(Addresses(hits), QList<int>{2});
        QVERIFY(sinceLoss.elapsed() < 2000);
        QVERIFY2(rig.Status().startsWith(QStringLiteral("Hata! Cihaz bağlantısı kesildi; 98 adres "
                                                        "denenemedi")),
                 qPrintable(rig.Status()));
        QVERIFY(rig.Released());
    }

    // Devices of two models and one that says no model: each listed with what it is, its
    // serial number when it has one. The code registers are asked the selected model's first,
    // and no further once a model's code is there; then that model's serial number and
    // firmware.
    void identifiesEachDevice() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, QStringLiteral("RX-C3"), scratch.path(), {},
                             {"--address", "1,5,7,9", "--model-at", "7=RX-D4", "--model-at",
                              "9=RX-B2", "--serial", "KC3-%a", "--journal-reads"}));
        TRig rig(*env.fm, QStringLiteral("RX-C3"));
        // A device answers within a millisecond; the time-out only costs the empty addresses.
        TScanOptions o = Options(sim, Range(1, 10), 300);
        o.identify = true;
        o.likely = QStringLiteral("RX-C3");
        o.reg = 11; // RX-C3's "Kontrol Modu", 1
        const QList<TScanHit> hits = ScanBus(rig.ops, o);
        QStringList listed;
        for (const TScanHit& h : hits)
            listed << QStringLiteral("%1 %2 %3").arg(h.address).arg(h.Model(), h.Serial());
        QCOMPARE(listed, (QStringList{"1 RX-C3 KC3-1", "5 RX-C3 KC3-5", "7 RX-D4 ",
                                      "9 tanınmadı (register 30: 0) "}));
        QCOMPARE(hits[0].identity.firmware, QString()); // none set: an empty text
        QVERIFY(rig.Logged(QStringLiteral("Adres 5, 9600 baud: cihaz yanıt verdi (veri: 1; "
                                          "model RX-C3, seri no KC3-5).")));
        // The address, the selected model's code, its serial number and firmware; for the
        // other model its code after the selected one's; for the device without a code both.
        QStringList asked;
        for (const QString& line : sim.journalLines())
            if (line.startsWith(u"1:") || line.startsWith(u"7:") || line.startsWith(u"9:"))
                asked << line;
        QCOMPARE(asked,
                 (QStringList{"1: 3 11 1", "1: 3 30 1", "1: 3 31 5", "1: 3 36 3", "7: 3 11 1",
                              "7: 3 30 1", "7: 3 30 2", "9: 3 11 1", "9: 3 30 1", "9: 3 30 2"}));
        QVERIFY(rig.Released());
    }

    // The register a scan reads: the model's first setting's, or 1.
    void scanRegister_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("reg");
        QTest::newRow("RX-B2: its first setting") << "RX-B2" << 5100;
        QTest::newRow("FX-SIRA: catalogue order") << "FX-SIRA" << 10;
        QTest::newRow("commands only") << "FX-KOMUT" << 1;
        QTest::newRow("not in the catalogue") << "YOK-1" << 1;
    }
    void scanRegister() {
        QFETCH(QString, model);
        QFETCH(int, reg);
        TRig rig(*env.fm, model);
        QCOMPARE(ScanRegisterFor(rig.ops, model), reg);
    }
};

QTEST_MAIN(TestBusScan)
#include "tst_bus_scan.moc"
