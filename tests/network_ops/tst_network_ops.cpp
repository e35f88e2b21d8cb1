// The device operations over the network, end to end against kolva-sim on loopback: a serial
// device server (RTU over TCP) and a Modbus TCP gateway, each on a free port the system gave
// the simulator. "Oku", "Degisiklikleri Yaz" with its read-back, "Karşılaştır" and
// "Seçilenleri Yaz", "Komut Gönder", "Kaydet", the report and the change history; a
// connection dropped mid-run; a gateway that cannot reach the device; "Cihaz Bul" behind a
// gateway.

#include "../operations/OpsRig.h"
#include "SimProcess.h"

#include "history/History.h"
#include "operations/BusScan.h"
#include "operations/Comparison.h"
#include "operations/SnapshotOps.h"
#include "report/Report.h"
#include "snapshot/SnapshotInfo.h"

#include "link/TcpPort.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kReadOk = QStringLiteral("OK! Ayar okuma işlemi tamamlandı.");
const QString kWriteOk = QStringLiteral("OK! Ayar kaydetme işlemi tamamlandı.");
const QString kModel = QStringLiteral("RX-B2");

QStringList Writes(const QStringList& journal) {
    QStringList writes;
    for (const QString& line : journal)
        if (!line.startsWith(u"3 ")) writes << line;
    return writes;
}

// A socket whose connection stays pending: no server is asked, nothing completes it. When
// the connect begins it tells `connecting`; Refuse() then ends it as a refused connection.
class TPendingSocket : public QTcpSocket {
public:
    using QTcpSocket::connectToHost;
    void connectToHost(const QString&, quint16, OpenMode, NetworkLayerProtocol) override {
        setSocketState(ConnectingState);
        if (connecting) connecting();
    }
    void Refuse() {
        if (state() != ConnectingState) return;
        refused = true;
        setSocketState(UnconnectedState);
        setSocketError(ConnectionRefusedError);
        Q_EMIT errorOccurred(ConnectionRefusedError);
    }
    std::function<void()> connecting;
    bool refused = false;
};

} // namespace

class TestNetworkOps : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    // Starts kolva-sim for `model` behind a server of `kind` (its catalogue defaults, then
    // `regs`) and points the configuration at it: reply time-out `timeout` ms.
    bool Start(SimProcess& sim, TLinkKind kind, const QString& model,
               const QMap<int, quint16>& regs = {}, const QStringList& extra = {},
               const QString& timeout = QStringLiteral("100")) {
        QStringList args{kind == lkMODBUSTCP ? QStringLiteral("--modbus-tcp")
                                             : QStringLiteral("--tcp"),
                         QStringLiteral("0")};
        args << extra;
        if (!env.StartSim(sim, model, scratch.path(), regs, args)) return false;
        env.Configure(QStringLiteral("COM9"), timeout); // the serial port is not used
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), LinkKindText(kind));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("host"), sim.host());
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("tcpport"),
                 QString::number(kind == lkMODBUSTCP ? sim.modbusTcpPort() : sim.tcpPort()));
        return true;
    }
    static QString Connection(TLinkKind kind, const SimProcess& sim) {
        return LinkKindCaption(kind) +
               QStringLiteral(" 127.0.0.1:%1")
                   .arg(kind == lkMODBUSTCP ? sim.modbusTcpPort() : sim.tcpPort());
    }
    static void AddKinds() {
        QTest::addColumn<int>("kind");
        QTest::newRow("RTU over TCP") << int(lkRTUTCP);
        QTest::newRow("Modbus TCP") << int(lkMODBUSTCP);
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
    }

    void cancelWhileConnecting_data();
    void cancelWhileConnecting();

    // Every operation that talks to the device, one after the other on one server: each
    // opens its own connection, sends what it sends on a serial line (the journal), and the
    // records name the connection.
    void everyOperation_data() { AddKinds(); }
    void everyOperation() {
        QFETCH(int, kind);
        const QList<TCatRow> rows = env.Rows(kModel);
        const QMap<int, quint16> regs = DeviceRegisters(rows);
        SimProcess sim;
        QVERIFY(Start(sim, TLinkKind(kind), kModel, regs, {QStringLiteral("--journal-reads")}));
        const QString connection = Connection(TLinkKind(kind), sim);
        TRig rig(*env.fm, kModel);
        rig.log.chLog = true;
        rig.log.chLogAll = true;
        const THistory history(scratch.filePath(LinkKindText(TLinkKind(kind)) + u".csv"));
        QFile::remove(history.FileName());
        rig.ops.SetHistory(&history);

        // Oku: every setting its own value, one request each.
        rig.ops.mnReadClick();
        QCOMPARE(rig.Status(), kReadOk);
        QStringList reads;
        for (const TCatRow& r : rows) {
            QCOMPARE(rig.Row(r.Name())->ValueText(), Decode(r, [&] {
                         QList<quint16> v;
                         for (int i = 0; i < r.Count(); ++i)
                             v << regs.value(r.reg + i);
                         return v;
                     }()));
            reads << QStringLiteral("3 %1 %2").arg(r.reg).arg(r.Count());
        }
        QCOMPARE(sim.journalLines(), reads);
        QVERIFY(rig.Released());
        QCOMPARE(rig.log.Lines().filter(QStringLiteral(" CONNECT ")).size(), 1);
        QVERIFY(rig.Logged(connection.mid(connection.lastIndexOf(u' ') + 1)));

        // Where the values came from: the connection, not a serial line.
        const TValueSource& source = rig.ops.Source();
        QCOMPARE(source.address, 1);
        QCOMPARE(source.line.link, LinkKindText(TLinkKind(kind)));
        QCOMPARE(source.line.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(source.line.Connection(), connection);
        QVERIFY(source.line.comport.isEmpty());
        const QString file = scratch.filePath(LinkKindText(TLinkKind(kind)) + u".ini");
        mnSaveClick(rig.ops, [&] { return file; });
        QCOMPARE(IniRead(snapshot_info::Section(), QStringLiteral("link"), {}, file),
                 LinkKindText(TLinkKind(kind)));
        QCOMPARE(IniRead(snapshot_info::Section(), QStringLiteral("tcpport"), {}, file),
                 connection.section(u':', -1));
        QVERIFY(IniRead(snapshot_info::Section(), QStringLiteral("comport"), {}, file).isEmpty());
        const TReport report = report::CollectReport(rig.ops);
        bool named = false;
        for (const auto& field : report.fields) {
            QVERIFY(field.label != u"Seri Port");
            named = named || (field.label == u"Bağlantı" && field.value == connection);
        }
        QVERIFY(named);

        // Degisiklikleri Yaz, read back: the write, the store command, the read-back.
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("verifywrite"), QStringLiteral("1"));
        QVERIFY(rig.Edit(QStringLiteral("row_1_5109"), 50));
        rig.ops.mnWriteAllClick();
        QCOMPARE(rig.Status(), kWriteOk);
        QVERIFY(rig.ops.LastResult().verified);
        QCOMPARE(sim.journalLines().mid(reads.size()),
                 (QStringList{"16 5109 50", "6 5007 1", "3 5109 1"}));

        // Karşılaştır, then Seçilenleri Yaz of the one difference.
        QVERIFY(rig.Edit(QStringLiteral("row_2_5000"), 9));
        rig.ops.mnCompareClick();
        const TComparison& cmp = rig.ops.LastComparison();
        QCOMPARE(cmp.Count(TCompareState::Different), 1);
        QCOMPARE(cmp.line.Connection(), connection);
        rig.ops.WriteSelected({QStringLiteral("2_5000")});
        QCOMPARE(rig.ops.LastResult().message, kWriteOk);
        QCOMPARE(Writes(sim.journalLines()),
                 (QStringList{"16 5109 50", "6 5007 1", "16 5000 9", "6 5007 1"}));
        QCOMPARE(sim.dumpRegisters().value(5000), quint16(9));

        // Komut Gönder: the command goes out once.
        rig.ops.UpdateCommandList(kModel);
        rig.ops.Commands().SetCurrentValue(rig.ops.Commands().Entries().last().id);
        rig.ops.mnRunCommandClick();
        QCOMPARE(rig.ops.LastResult().message, QStringLiteral("OK"));
        QCOMPARE(Writes(sim.journalLines()).size(), 5);
        QVERIFY(rig.Released());
        // Each operation its own connection, closed at its end.
        QCOMPARE(rig.log.Lines().filter(QStringLiteral(" CONNECT ")).size(),
                 rig.log.Lines().filter(QStringLiteral(" DISCONNECT ")).size());
        QCOMPARE(rig.log.Lines().filter(QStringLiteral(" CONNECT ")).size(), 5);

        // The change history names the connection on every record.
        QList<THistoryRecord> records;
        QVERIFY(history.Read(&records, nullptr, nullptr, THistory::vwLines));
        QVERIFY(records.size() >= 6);
        for (const THistoryRecord& r : records)
            QCOMPARE(r.connection, connection);
    }

    // The server goes away mid-run: the run stops at once, says the connection was lost and
    // how many settings were not done, as on a pulled adapter.
    void connectionDroppedMidRun_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("run");
        for (int kind : {int(lkRTUTCP), int(lkMODBUSTCP)})
            for (const char* run : {"read", "write"})
                QTest::newRow(
                    qPrintable(LinkKindText(TLinkKind(kind)) + u' ' + QString::fromLatin1(run)))
                    << kind << QString::fromLatin1(run);
    }
    void connectionDroppedMidRun() {
        QFETCH(int, kind);
        QFETCH(QString, run);
        const QList<TCatRow> rows = env.Rows(kModel);
        SimProcess sim;
        QVERIFY(Start(sim, TLinkKind(kind), kModel, {}, {}, QStringLiteral("1500")));
        TRig rig(*env.fm, kModel);
        if (run == u"write") {
            rig.ops.mnNewClick();
            rig.host.tickAll = true; // device-specific settings too
        }
        QElapsedTimer sinceLoss;
        const QString trigger =
            (run == u"read" ? u"Okunacak olan ayar: " : u"Yazılacak olan ayar: ") + rows[7].caption;
        OnLogLine(rig.log, trigger, [&] {
            sim.kill();
            sinceLoss.start();
        });
        if (run == u"read")
            rig.ops.mnReadClick();
        else
            rig.ops.mnWriteClick();
        QVERIFY(sinceLoss.isValid());
        QVERIFY2(sinceLoss.elapsed() < 3000, qPrintable(QString::number(sinceLoss.elapsed())));
        QVERIFY(rig.Released());
        QVERIFY(rig.Logged(QStringLiteral("Cihaz bağlantısı kesildi: bağlantı koptu")));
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
    }

    // A gateway that cannot reach the device for a register (exception 0x0B): that setting
    // fails, named, once - one request, never repeated; with block reads every setting of the
    // block fails without being asked again one by one.
    void gatewayCannotReach_data() {
        QTest::addColumn<bool>("blocks");
        QTest::newRow("one setting a request") << false;
        QTest::newRow("blocks") << true;
    }
    void gatewayCannotReach() {
        QFETCH(bool, blocks);
        const QList<TCatRow> rows = env.Rows(kModel);
        SimProcess sim;
        QVERIFY(Start(sim, lkMODBUSTCP, kModel, {},
                      {QStringLiteral("--journal-reads"), QStringLiteral("--exception"),
                       QStringLiteral("5109:11")}));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastread"),
                 blocks ? QStringLiteral("1") : QStringLiteral("0"));
        TRig rig(*env.fm, kModel);
        rig.ops.mnReadClick();
        const QStringList journal = sim.journalLines();
        // The request that touched 5109, and the settings it carried.
        QString refused;
        for (const QString& line : journal) {
            const QStringList f = line.split(u' ');
            if (f[1].toInt() <= 5109 && 5109 < f[1].toInt() + f[2].toInt()) {
                QVERIFY2(refused.isEmpty(), qPrintable(journal.join(u'\n')));
                refused = line;
            }
        }
        QVERIFY(!refused.isEmpty());
        const int first = refused.section(u' ', 1, 1).toInt();
        const int count = refused.section(u' ', 2, 2).toInt();
        int failed = 0;
        for (const TCatRow& r : rows)
            failed += r.reg >= first && r.reg < first + count;
        QVERIFY(failed >= 1);
        if (blocks) QVERIFY(failed > 1); // the fixture's 5109 has neighbours
        QCOMPARE(rig.ops.LastResult().errors, failed);
        QCOMPARE(rig.log.Lines().filter(QStringLiteral("READ ERROR")).size(), failed);
        // Refused once by the link, named; with blocks the read says why it asks no further.
        QCOMPARE(rig.log.Lines()
                     .filter(QStringLiteral("Cihaz hata yanıtı verdi: kod 11 (Gateway "
                                            "target device failed to respond / Ağ "
                                            "geçidi hedef cihazı yanıt vermedi)"))
                     .size(),
                 1);
        QCOMPARE(rig.log.Lines().filter(QStringLiteral("ağ geçidi cihaza ulaşamadı")).size(),
                 blocks ? 1 : 0);
        QCOMPARE(rig.Status(),
                 QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: %1 Hata").arg(failed));
    }

    // Nobody at the address behind the server - not a byte back over RTU over TCP, only the
    // gateway's 0x0B over Modbus TCP: after the first three settings the read asks, naming
    // the connection where a serial line's speed would stand; Hayır ends it, honestly counted.
    void silentDeviceBehindAServer_data() { AddKinds(); }
    void silentDeviceBehindAServer() {
        QFETCH(int, kind);
        const QList<TCatRow> rows = env.Rows(kModel);
        SimProcess sim;
        QVERIFY(Start(
            sim, TLinkKind(kind), kModel, {},
            {QStringLiteral("--journal-reads"), QStringLiteral("--address"), QStringLiteral("3")}));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastread"), QStringLiteral("0"));
        const QString connection = Connection(TLinkKind(kind), sim);
        TRig rig(*env.fm, kModel, QStringLiteral("5"));
        rig.host.confirmAnswers = {false};
        rig.ops.mnReadClick();
        QCOMPARE(rig.host.confirms,
                 QStringList{QStringLiteral("Cihaz cevap vermiyor (adres 5, %1). Adresi ve "
                                            "bağlantıyı kontrol edin ya da Cihaz Bul'u "
                                            "kullanın. Okumaya devam edilsin mi?")
                                 .arg(connection)});
        QCOMPARE(rig.log.Lines().filter(QStringLiteral("Okunacak olan ayar")).size(), 3);
        QCOMPARE(rig.Status(), QStringLiteral("Hata! Cihaz cevap vermiyor (adres 5, %1), okuma "
                                              "durduruldu: %2 ayar okunmadı: %2 Hata")
                                   .arg(connection)
                                   .arg(rows.size()));
        QVERIFY(sim.journalLines().isEmpty()); // the device at 3 was never asked
        QVERIFY(rig.Released());
    }

    // "Cihaz Bul" behind a gateway: every address asked once (no speed sweep, whatever the
    // speed list says), the devices found by their own answers, the gateway's 0x0B for an
    // address with no device not taken for a device.
    void scanBehindAGateway_data() { AddKinds(); }
    void scanBehindAGateway() {
        QFETCH(int, kind);
        SimProcess sim;
        QVERIFY(Start(sim, TLinkKind(kind), kModel, {},
                      {QStringLiteral("--journal-reads"), QStringLiteral("--address"),
                       QStringLiteral("3,7")}));
        TRig rig(*env.fm, kModel);
        TScanOptions options;
        options.line = TPortSettings::FromConfiguration();
        options.bauds = {9600, 19200};
        for (int a = 1; a <= 8; ++a)
            options.addresses << a;
        options.reg = 5109;
        const QList<TScanHit> hits = ScanBus(rig.ops, options);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits[0].address, 3);
        QCOMPARE(hits[1].address, 7);
        for (const TScanHit& hit : hits) {
            QCOMPARE(hit.baud, 0);
            QCOMPARE(hit.kind, TProbeResult::TKind::Data);
        }
        // Each device found is asked what it is: the models' code registers (this
        // catalogue's RX-C3 and RX-D4 hold theirs at 30), none of which it holds.
        QCOMPARE(sim.journalLines(), (QStringList{"3: 3 5109 1", "3: 3 30 1", "3: 3 30 2",
                                                  "7: 3 5109 1", "7: 3 30 1", "7: 3 30 2"}));
        QCOMPARE(rig.ops.LastResult().message,
                 QStringLiteral("OK! Cihaz arama tamamlandı: 2 cihaz bulundu."));
        QCOMPARE(rig.log.Lines().filter(QStringLiteral("ağ geçidi cihaza ulaşamadı")).size(),
                 kind == lkMODBUSTCP ? 6 : 0);
        QVERIFY(rig.log.Lines().filter(QStringLiteral(" baud")).isEmpty());
        QVERIFY(rig.Released());
    }
};

// Iptal while the connection to the server is awaited: the window is busy and offers Iptal
// during the wait, Iptal ends it at once and the run ends as cancelled - nothing sent, no
// message box, Busy and Iptal released, the grid as it was (an edit not yet written stays).
// The connection never completes by itself: the scripted user presses Iptal once the connect
// has begun, and the server refuses it only after that, so a wait that ignored Iptal would
// end as a failed connection.
void TestNetworkOps::cancelWhileConnecting_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("operation");
    for (const auto& [kind, name] :
         {std::pair{lkRTUTCP, "RTU over TCP"}, std::pair{lkMODBUSTCP, "Modbus TCP"}})
        for (const char* operation : {"Oku", "Degisiklikleri Yaz", "Komut Gönder"})
            QTest::addRow("%s, %s", name, operation) << int(kind) << QString::fromUtf8(operation);
}

void TestNetworkOps::cancelWhileConnecting() {
    QFETCH(int, kind);
    QFETCH(QString, operation);
    const bool read = operation == u"Oku";
    const bool write = operation == u"Degisiklikleri Yaz";
    env.Configure(QStringLiteral("COM9"));
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), LinkKindText(TLinkKind(kind)));
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("tcpport"), QStringLiteral("502"));
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("connecttimeout"), QStringLiteral("60000"));
    TRig rig(*env.fm, kModel);
    rig.ops.mnNewClick();
    const QString row = QStringLiteral("row_1_5109");
    if (write) QVERIFY(rig.Edit(row, 50));
    rig.ops.UpdateCommandList(kModel);
    QVERIFY(!rig.ops.Commands().Entries().isEmpty());
    rig.ops.Commands().SetCurrentValue(rig.ops.Commands().Entries().first().id);
    const QString shown = rig.Row(row)->ValueText();
    const int rows = rig.grid.EditorRowCount();

    auto* socket = new TPendingSocket;
    TTcpPort port(kind == lkMODBUSTCP ? TTcpPort::TFraming::Mbap : TTcpPort::TFraming::Rtu, socket);
    rig.link.SetTransport(&port, nullptr);
    const auto unbind = qScopeGuard([&] { rig.link.SetTransport(nullptr, nullptr); });
    bool busy = false, offered = false;
    socket->connecting = [&] {
        busy = rig.state.Busy();
        offered = rig.state.CancelEnabled();
        // The click, and after it the server's refusal as the next event.
        QMetaObject::invokeMethod(
            &rig.state,
            [&] {
                rig.state.mnCancelClick();
                QMetaObject::invokeMethod(
                    socket, [socket] { socket->Refuse(); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    };
    read ? rig.ops.mnReadClick() : write ? rig.ops.mnWriteAllClick() : rig.ops.mnRunCommandClick();
    QCoreApplication::processEvents();
    QVERIFY(!socket->refused); // the wait ended at Iptal, not at the refusal after it

    QVERIFY(busy);
    QVERIFY(offered);
    QCOMPARE(rig.Status(), QStringLiteral("İptal edildi"));
    QCOMPARE(rig.ops.LastResult().status, TRunStatus::Cancelled);
    QVERIFY(rig.ops.LastResult().cancelled);
    QVERIFY(rig.host.messages.isEmpty());
    QVERIFY(rig.host.errors.isEmpty());
    QVERIFY(rig.log.Lines().filter(QStringLiteral("SEND")).isEmpty());
    QVERIFY(rig.Released());
    QCOMPARE(rig.grid.EditorRowCount(), rows);
    QCOMPARE(rig.Row(row)->ValueText(), shown);
    if (write) QVERIFY(rig.ops.UnwrittenEdits().contains(rig.Row(row)));
}

QTEST_GUILESS_MAIN(TestNetworkOps)
#include "tst_network_ops.moc"
