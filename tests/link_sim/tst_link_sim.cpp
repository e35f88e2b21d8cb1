// TLink against kolva-sim: reads and writes of every size, the device's faults, the device
// vanishing, and the connection opened from the configuration.

#include "FakeHost.h"
#include "SimProcess.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "link/Codecs.h"
#include "link/Link.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kolva;
using kolva::test::FakeHost;
using kolva::test::SimProcess;

namespace {

// Register r holds (r * 7 + 3) & 0xFFFF in the map given to the simulator.
quint16 MapValue(int reg) {
    return quint16((reg * 7 + 3) & 0xFFFF);
}

QByteArray MapData(int first, int count) {
    QByteArray data;
    for (int r = first; r < first + count; ++r) {
        data.append(char(MapValue(r) >> 8));
        data.append(char(MapValue(r) & 0xFF));
    }
    return data;
}

} // namespace

class TestLinkSim : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString mapFile_;
    TLog log_;
    FakeHost host_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<TLink> link_;

    // Starts the simulator with the register map and `args`, and connects through the
    // configuration (port = the simulator's pty, 38400 baud, time-out `timeoutMs`).
    bool Start(const QStringList& args, int timeoutMs = 150) {
        sim_ = std::make_unique<SimProcess>();
        if (!sim_->start(QStringList{"--map", mapFile_, "--journal-reads"} + args)) {
            qWarning() << sim_->errorString();
            return false;
        }
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), sim_->ptyPath());
        IniWrite(QStringLiteral("RTU"), QStringLiteral("baudrate"), QStringLiteral("38400"));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QString::number(timeoutMs));
        link_ = std::make_unique<TLink>(log_, host_);
        link_->Baglan(true);
        return link_->Connected();
    }
    // Requests the simulator saw, as journal lines.
    QStringList Journal() const { return sim_->journalLines(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        paths::SetDataDirOverride(dir_.path());
        mapFile_ = dir_.filePath(QStringLiteral("map.txt"));
        QFile map(mapFile_);
        QVERIFY(map.open(QIODevice::WriteOnly));
        for (int r = 1; r <= 300; ++r)
            map.write(QByteArray::number(r) + ' ' + QByteArray::number(MapValue(r)) + '\n');
        for (int r = 39990; r <= 40010; ++r)
            map.write(QByteArray::number(r) + ' ' + QByteArray::number(MapValue(r)) + '\n');
        map.write("65536 " + QByteArray::number(MapValue(65536)) + '\n');
    }
    void init() {
        log_.Clear();
        log_.chLog = true;
        log_.chLogAll = true;
        host_.messages.clear();
    }
    void cleanup() {
        link_.reset();
        sim_.reset();
    }

    void read_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 10 << 2;
        QTest::newRow("40001") << 40001 << 1;
        QTest::newRow("top register") << 65536 << 1;
        QTest::newRow("125") << 100 << 125;
    }
    void read() {
        QFETCH(int, first);
        QFETCH(int, count);
        QVERIFY(Start({}));
        const TExchangeResult r = link_->ReadRegisters(1, first, count);
        QVERIFY(r.Ok());
        QCOMPARE(r.data.toHex(' '), MapData(first, count).toHex(' '));
        QCOMPARE(Journal(), QStringList{QStringLiteral("3 %1 %2").arg(first).arg(count)});
    }

    void readOtherAddressGetsNoReply() {
        QVERIFY(Start({"--address", "7"}, 60));
        QVERIFY(!link_->ReadRegisters(1, 1, 1).Ok());
        const TExchangeResult r = link_->ReadRegisters(7, 1, 1);
        QVERIFY(r.Ok());
        QCOMPARE(r.data, MapData(1, 1));
    }

    void write_data() {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("06") << 6 << 200 << 1;
        QTest::newRow("16 one") << 16 << 5 << 1;
        QTest::newRow("16 two") << 16 << 40001 << 2;
        QTest::newRow("16 123") << 16 << 1 << 123;
    }
    void write() {
        QFETCH(int, function);
        QFETCH(int, first);
        QFETCH(int, count);
        QVERIFY(Start({}));
        QByteArray data;
        QStringList values;
        for (int i = 0; i < count; ++i) {
            const quint16 v = quint16(60000 + i * 3);
            data.append(char(v >> 8));
            data.append(char(v & 0xFF));
            values << QString::number(v);
        }
        QVERIFY(link_->WriteRegisters(1, first, count, quint8(function), data).Ok());
        QCOMPARE(Journal(), QStringList{QStringLiteral("%1 %2 ").arg(function).arg(first) +
                                        values.join(QLatin1Char(' '))});
        // Read back through the exchange.
        const TExchangeResult back = link_->ReadRegisters(1, first, count);
        QVERIFY(back.Ok());
        QCOMPARE(back.data, data);
    }

    void textRoundTrip() {
        QVERIFY(Start({}));
        QByteArray data;
        StringtoByteArray(data, 0, QStringLiteral("ÇALIŞ"), 8);
        QVERIFY(link_->WriteRegisters(1, 50, RegisterCount(QStringLiteral("string"), 8), 16, data)
                    .Ok());
        const TExchangeResult back = link_->ReadRegisters(1, 50, 4);
        QVERIFY(back.Ok());
        QCOMPARE(ByteArrayToString(back.data, 0, 8),
                 QStringLiteral("ÇALIŞ") + QString(3, QChar(0)));
    }

    void faults_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("sends");
        QTest::newRow("no reply") << QStringList{"--no-reply", "10"} << false << 3;
        QTest::newRow("answered on the third send")
            << QStringList{"--no-reply", "10", "--fault-limit", "2"} << true << 3;
        QTest::newRow("dropped at random, never three times")
            << QStringList{"--drop-fraction", "1", "--fault-limit", "1"} << true << 2;
        QTest::newRow("bad crc") << QStringList{"--bad-crc"} << false << 3;
        QTest::newRow("bad crc once")
            << QStringList{"--bad-crc", "--fault-limit", "1"} << true << 2;
        QTest::newRow("bad length") << QStringList{"--bad-length"} << false << 3;
        QTest::newRow("long once")
            << QStringList{"--bad-length", "--bad-length-mode", "long", "--fault-limit", "1"}
            << true << 2;
        QTest::newRow("exception") << QStringList{"--exception", "11:2"} << false << 1;
        // Junk in front of a reply is skipped: the reply behind it answers.
        QTest::newRow("noise") << QStringList{"--noise", "3"} << true << 1;
        QTest::newRow("split") << QStringList{"--split", "3"} << true << 1;
    }
    void faults() {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(int, sends);
        QVERIFY(Start(args));
        const TExchangeResult r = link_->ReadRegisters(1, 10, 2);
        QCOMPARE(r.Ok(), ok);
        QCOMPARE(r.sends, sends);
        QCOMPARE(r.data, ok ? MapData(10, 2) : QByteArray());
        QCOMPARE(log_.Lines().filter(QLatin1String(" SEND ")).size(), sends);
        // A request left unanswered may reach the device's journal after the link has given
        // up on it (a busy machine): the journal is awaited, the wait only bounds a hang.
        QTRY_COMPARE_WITH_TIMEOUT(Journal(), QStringList(sends, QStringLiteral("3 10 2")), 10000);
    }

    void exceptionOnWrite() {
        QVERIFY(Start({"--exception", "30:3"}));
        QByteArray data;
        InttoByteArray(data, 0, 5);
        const TExchangeResult r = link_->WriteRegisters(1, 30, 1, fnWriteSingle, data);
        QCOMPARE(r.status, TExchangeStatus::Refused);
        QCOMPARE(int(r.exceptionCode), 3);
        QCOMPARE(log_.Lines().filter(ExceptionName(3)).size(), 1);
    }

    void ignoredWriteStillAnswers() {
        // The device answers but keeps its value: the exchange itself succeeds.
        QVERIFY(Start({"--ignore-writes", "40"}));
        QByteArray data;
        InttoByteArray(data, 0, 1234);
        QVERIFY(link_->WriteRegisters(1, 40, 1, fnWriteSingle, data).Ok());
        const TExchangeResult back = link_->ReadRegisters(1, 40, 1);
        QVERIFY(back.Ok());
        QCOMPARE(back.data, MapData(40, 1));
    }

    void replyAfterTheTimeout() {
        // The reply comes 500 ms after the request, past the time-out of 150 ms: the link
        // listens on for it, takes it without asking again and says the device is slow.
        QVERIFY(Start({"--late", "500"}));
        const TExchangeResult r = link_->ReadRegisters(1, 10, 2);
        QVERIFY(r.Ok());
        QCOMPARE(r.sends, 1);
        QCOMPARE(r.data, MapData(10, 2));
        QCOMPARE(Journal(), QStringList{QStringLiteral("3 10 2")});
        QCOMPARE(log_.Lines().filter(QStringLiteral("Cihaz geç cevap veriyor")).size(), 1);
    }

    // A busy device that answers every request late (kolva-sim's --late: each reply held,
    // the device deaf meanwhile), or some of them (--delay with a fraction), while requests
    // of one shape follow each other: every read gets its own value, none fails, each request
    // goes out once.
    void slowDeviceIsReadCompletely_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("reads");
        QTest::newRow("every reply 1.5 time-outs late, busy") << QStringList{"--late", "300"} << 10;
        QTest::newRow("every reply 3 time-outs late, busy") << QStringList{"--late", "600"} << 6;
        QTest::newRow("some replies 5.5 time-outs late")
            << QStringList{"--delay", "1100", "--delay-fraction", "0.3", "--seed", "3"} << 10;
    }
    void slowDeviceIsReadCompletely() {
        QFETCH(QStringList, args);
        QFETCH(int, reads);
        QVERIFY(Start(args, 200));
        for (int i = 0; i < reads; ++i) {
            const int reg = 1 + (i * 37) % 280;
            const int count = i % 5 == 4 ? 2 : 1; // mostly one shape, now and then another
            const TExchangeResult r = link_->ReadRegisters(1, reg, count);
            QVERIFY2(r.Ok(), qPrintable(QString::number(reg)));
            QCOMPARE(r.data.toHex(' '), MapData(reg, count).toHex(' '));
        }
        QCOMPARE(Journal().size(), reads);
    }

    void negativeTimeout() {
        QVERIFY(Start({}, -1));
        QCOMPARE(link_->TimeoutMs(), -1);
        QVERIFY(!link_->ReadRegisters(1, 10, 1).Ok());
    }

    void closedPortWritesNothing() {
        QVERIFY(Start({}, 50));
        link_->Baglan(false);
        QVERIFY(!link_->Connected());
        const TExchangeResult r =
            link_->WriteRegisters(1, 30, 1, fnWriteSingle, QByteArray("\x00\x05", 2));
        QCOMPARE(r.status, TExchangeStatus::NotSent);
        QCOMPARE(r.sends, 0);
        QVERIFY(Journal().isEmpty());
    }

    void simulatorKilledMidExchange() {
        // The device vanishes while a reply is awaited: the exchange ends at once, not after
        // the time-outs of three sends.
        QVERIFY(Start({"--no-reply", "10"}, 2000));
        QSignalSpy changed(link_.get(), &TLink::ConnectedChanged);
        QTimer::singleShot(50, [this] { sim_->kill(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(link_->ReadRegisters(1, 10, 1).status, TExchangeStatus::LineLost);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!link_->Connected());
        QVERIFY(link_->LinkLost());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(log_.Lines().filter(QLatin1String("DISCONNECT")).size(), 1);
        // Later requests fail at once; the program goes on.
        clock.restart();
        QCOMPARE(link_->ReadRegisters(1, 11, 1).status, TExchangeStatus::LineLost);
        QVERIFY(clock.elapsed() < 500);
    }
};

QTEST_GUILESS_MAIN(TestLinkSim)
#include "tst_link_sim.moc"
