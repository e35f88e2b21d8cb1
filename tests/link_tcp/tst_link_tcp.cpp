// TLink over the network against kolva-sim on loopback: RTU frames over a TCP stream (a serial
// device server) and Modbus TCP (a gateway), each on a free port the system gave the
// simulator. Reads and writes with the journal, the bytes the log shows, the network's own
// faults (name not resolved, refused, connect time-out, the connection dropped mid-read), a
// stale transaction id, a gateway's exception 0x0B and a slow gateway.

#include "FakeHost.h"
#include "SimProcess.h"
#include "config/ConfigKeys.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "link/Link.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A listening socket on a free loopback port whose queue of connections is full: a connect to
// it gets no answer at all (the system drops its SYN), as a server behind a firewall that
// drops packets.
class TSilentServer {
public:
    TSilentServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 0) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // The queue takes one connection; the ones after it are dropped.
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_ << fd;
        }
    }
    ~TSilentServer() {
        for (int fd : fillers_)
            ::close(fd);
        ::close(listen_);
    }
    int Port() const { return port_; }

private:
    int listen_ = -1;
    int port_ = 0;
    QList<int> fillers_;
};

// A free loopback port nobody listens on.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

QString Kind(TLinkKind kind) {
    return LinkKindText(kind);
}

} // namespace

class TestLinkTcp : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString mapFile_;
    TLog log_;
    FakeHost host_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<TLink> link_;

    // Points the configuration at a server of `kind` (reply time-out `timeoutMs`).
    void Configure(TLinkKind kind, const QString& host, int port, int timeoutMs = 150,
                   int connectMs = 3000) {
        QFile::remove(paths::ConfigFile());
        IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QString::number(timeoutMs));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), Kind(kind));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("host"), host);
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("tcpport"), QString::number(port));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("connecttimeout"),
                 QString::number(connectMs));
    }
    // Starts the simulator serving `kind` with the register map and `args`, and connects
    // through the configuration.
    bool Start(TLinkKind kind, const QStringList& args, int timeoutMs = 150) {
        sim_ = std::make_unique<SimProcess>();
        const QString option =
            kind == lkMODBUSTCP ? QStringLiteral("--modbus-tcp") : QStringLiteral("--tcp");
        if (!sim_->start(QStringList{option, "0", "--map", mapFile_, "--journal-reads"} + args)) {
            qWarning() << sim_->errorString();
            return false;
        }
        Configure(kind, sim_->host(), kind == lkMODBUSTCP ? sim_->modbusTcpPort() : sim_->tcpPort(),
                  timeoutMs);
        link_ = std::make_unique<TLink>(log_, host_);
        link_->Baglan(true);
        return link_->Connected();
    }
    QStringList Journal() const { return sim_->journalLines(); }
    QStringList Logged(const QString& tag) const {
        QStringList lines;
        for (const QString& line : log_.Lines())
            if (line.contains(u' ' + tag + u' ')) lines << line.trimmed();
        return lines;
    }
    static void AddKinds() {
        QTest::addColumn<int>("kind");
        QTest::newRow("RTU over TCP") << int(lkRTUTCP);
        QTest::newRow("Modbus TCP") << int(lkMODBUSTCP);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        paths::SetDataDirOverride(dir_.path());
        mapFile_ = dir_.filePath(QStringLiteral("map.txt"));
        QFile map(mapFile_);
        QVERIFY(map.open(QIODevice::WriteOnly));
        for (int r = 1; r <= 300; ++r)
            map.write(QByteArray::number(r) + ' ' + QByteArray::number(MapValue(r)) + '\n');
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

    // Reads and writes of every size reach the device as they would on a serial line (the
    // journal), and the values come back.
    void roundTrip_data() { AddKinds(); }
    void roundTrip() {
        QFETCH(int, kind);
        QVERIFY(Start(TLinkKind(kind), {}));
        for (const auto& [first, count] : {std::pair{1, 1}, {10, 2}, {100, 125}}) {
            const TExchangeResult r = link_->ReadRegisters(1, first, count);
            QVERIFY(r.Ok());
            QCOMPARE(r.sends, 1);
            QCOMPARE(r.data.toHex(' '), MapData(first, count).toHex(' '));
        }
        QByteArray one("\x12\x34", 2);
        QVERIFY(link_->WriteRegisters(1, 200, 1, fnWriteSingle, one).Ok());
        QByteArray three("\x00\x01\xFF\xFE\x80\x00", 6);
        QVERIFY(link_->WriteRegisters(1, 210, 3, fnWriteMultiple, three).Ok());
        QVERIFY(link_->SendCommand(1, 220, QByteArray("\x00\x01", 2)).Ok());
        const TExchangeResult back = link_->ReadRegisters(1, 210, 3);
        QVERIFY(back.Ok());
        QCOMPARE(back.data, three);
        QCOMPARE(Journal(), (QStringList{"3 1 1", "3 10 2", "3 100 125", "6 200 4660",
                                         "16 210 1 65534 32768", "6 220 1", "3 210 3"}));
    }

    // CONNECT names the server; SEND and RECEIVE show the bytes on the wire: with Modbus TCP
    // the MBAP header (transaction id, protocol 0, length, unit id) and no CRC.
    void logShowsTheWire_data() { AddKinds(); }
    void logShowsTheWire() {
        QFETCH(int, kind);
        QVERIFY(Start(TLinkKind(kind), {"--address", "5"}));
        QVERIFY(link_->ReadRegisters(5, 10, 2).Ok());
        QVERIFY(link_->ReadRegisters(5, 20, 1).Ok());
        const QString endpoint =
            QStringLiteral("127.0.0.1:%1")
                .arg(kind == lkMODBUSTCP ? sim_->modbusTcpPort() : sim_->tcpPort());
        QCOMPARE(Logged(QStringLiteral("CONNECT")).size(), 1);
        QVERIFY2(Logged(QStringLiteral("CONNECT")).first().contains(endpoint + u" ("),
                 qPrintable(Logged(QStringLiteral("CONNECT")).first()));
        const QStringList sends = Logged(QStringLiteral("SEND"));
        const QStringList receives = Logged(QStringLiteral("RECEIVE"));
        QCOMPARE(sends.size(), 2);
        QCOMPARE(receives.size(), 2);
        const QString reply = MapData(10, 2).toHex(' ').toUpper();
        if (kind == lkMODBUSTCP) {
            // Two requests, two transaction ids; the reply repeats its request's.
            QVERIFY2(sends[0].endsWith(QStringLiteral("00 01 00 00 00 06 05 03 00 09 00 02")),
                     qPrintable(sends[0]));
            QVERIFY2(sends[1].endsWith(QStringLiteral("00 02 00 00 00 06 05 03 00 13 00 01")),
                     qPrintable(sends[1]));
            QVERIFY2(receives[0].endsWith(u"00 01 00 00 00 07 05 03 04 " + reply),
                     qPrintable(receives[0]));
        } else {
            QVERIFY2(sends[0].endsWith(QStringLiteral("05 03 00 09 00 02 15 8D")),
                     qPrintable(sends[0]));
            QVERIFY2(receives[0].contains(u"05 03 04 " + reply + u' '), qPrintable(receives[0]));
        }
    }

    // The server cannot be reached: the reason in the user's words (a box and the log), the
    // link stays closed, and nothing is waited for beyond the connect time-out.
    void unreachable_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("server"); // "refused", "unknown", "silent", "empty"
        QTest::addColumn<QString>("reason");
        for (int kind : {int(lkRTUTCP), int(lkMODBUSTCP)}) {
            const QString k = Kind(TLinkKind(kind));
            QTest::newRow(qPrintable(k + u" refused")) << kind << "refused"
                                                       << "Bağlantı reddedildi";
            QTest::newRow(qPrintable(k + u" name not resolved"))
                << kind << "unknown"
                << "Sunucu bulunamadı: 'kolva-yok.invalid' adı çözümlenemedi";
            QTest::newRow(qPrintable(k + u" connect time-out")) << kind << "silent"
                                                                << "Bağlantı zaman aşımı";
            QTest::newRow(qPrintable(k + u" no server given")) << kind << "empty"
                                                               << "Sunucu adresi girilmemiş";
        }
    }
    void unreachable() {
        QFETCH(int, kind);
        QFETCH(QString, server);
        QFETCH(QString, reason);
        TSilentServer silent;
        QVERIFY(silent.Port() > 0);
        QString hostName = QStringLiteral("127.0.0.1");
        int port = ClosedPort();
        if (server == u"unknown") hostName = QStringLiteral("kolva-yok.invalid");
        if (server == u"empty") hostName.clear();
        if (server == u"silent") port = silent.Port();
        Configure(TLinkKind(kind), hostName, port, 150, 300);
        link_ = std::make_unique<TLink>(log_, host_);
        link_->Baglan(true);
        QVERIFY(!link_->Connected());
        QCOMPARE(host_.messages.size(), 1);
        QVERIFY2(host_.messages.first().startsWith(QStringLiteral("Bağlantı kurulamadı: ")),
                 qPrintable(host_.messages.first()));
        QVERIFY2(host_.messages.first().contains(reason), qPrintable(host_.messages.first()));
        QCOMPARE(log_.Lines().filter(reason).size(), 1);
        QVERIFY(log_.Lines().filter(QStringLiteral("COM Port")).isEmpty());
        if (server == u"silent") QVERIFY(host_.messages.first().contains(QStringLiteral("300 ms")));
        const TExchangeResult r = link_->ReadRegisters(1, 1, 1);
        QCOMPARE(r.status, TExchangeStatus::NotSent);
        QCOMPARE(r.sends, 0);
    }

    // The server closes the connection while a reply is awaited: the exchange ends at once
    // as on a pulled adapter, and says so.
    void droppedMidRead_data() { AddKinds(); }
    void droppedMidRead() {
        QFETCH(int, kind);
        QVERIFY(Start(TLinkKind(kind), {"--no-reply", "10"}, 2000));
        QSignalSpy changed(link_.get(), &TLink::ConnectedChanged);
        QElapsedTimer sinceLoss;
        QObject::connect(&log_, &TLog::LineAdded, this, [&](const QString& line) {
            if (line.contains(QLatin1String(" SEND ")) && !sinceLoss.isValid()) {
                sim_->kill();
                sinceLoss.start();
            }
        });
        QCOMPARE(link_->ReadRegisters(1, 10, 1).status, TExchangeStatus::LineLost);
        QVERIFY(sinceLoss.isValid());
        QVERIFY2(sinceLoss.elapsed() < 2000, qPrintable(QString::number(sinceLoss.elapsed())));
        QVERIFY(link_->LinkLost());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(
            log_.Lines().filter(QStringLiteral("Cihaz bağlantısı kesildi: bağlantı koptu")).size(),
            1);
        QCOMPARE(link_->ReadRegisters(1, 11, 1).status, TExchangeStatus::LineLost);
    }

    // A gateway that sends each connection's previous reply again before the new one: the
    // stale reply names a transaction id long answered and is dropped by it - never taken for
    // the request awaited, though its shape fits that request exactly.
    void staleTransactionIdDropped() {
        QVERIFY(Start(lkMODBUSTCP, {"--stale-reply"}));
        for (int reg = 1; reg <= 8; ++reg) {
            const TExchangeResult r = link_->ReadRegisters(1, reg, 1);
            QVERIFY(r.Ok());
            QCOMPARE(r.sends, 1);
            QCOMPARE(r.data, MapData(reg, 1));
        }
        const QStringList late = log_.Lines().filter(QStringLiteral("LATE REPLY"));
        QCOMPARE(late.size(), 7);
        for (int id = 1; id <= 7; ++id)
            QCOMPARE(late.filter(QStringLiteral("İşlem numarası %1 olan yanıt").arg(id)).size(), 1);
        QCOMPARE(Journal().size(), 8);
    }

    // A gateway's exception 0x0B (the device behind it did not answer) or 0x0A: the request
    // is refused once, named in Turkish, and not asked again; a unit id no device has gets
    // the same from the gateway.
    void gatewayExceptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("code");
        QTest::newRow("0x0B for a register") << QStringList{"--exception", "10:11"} << 1 << 11;
        QTest::newRow("0x0A for a register") << QStringList{"--exception", "10:10"} << 1 << 10;
        QTest::newRow("0x0B for a unit no device has") << QStringList{} << 9 << 11;
    }
    void gatewayExceptions() {
        QFETCH(QStringList, args);
        QFETCH(int, address);
        QFETCH(int, code);
        QVERIFY(Start(lkMODBUSTCP, args));
        const TExchangeResult r = link_->ReadRegisters(quint8(address), 10, 1);
        QCOMPARE(r.status, TExchangeStatus::Refused);
        QCOMPARE(int(r.exceptionCode), code);
        QCOMPARE(r.sends, 1);
        const QString name = code == 11 ? QStringLiteral("Ağ geçidi hedef cihazı yanıt vermedi")
                                        : QStringLiteral("Ağ geçidi yolu kullanılamıyor");
        QCOMPARE(log_.Lines().filter(name).size(), 1);
        QCOMPARE(Logged(QStringLiteral("SEND")).size(), 1);
        // The next request goes out at once: nothing is owed.
        QVERIFY(link_->ReadRegisters(1, 11, 1).Ok());
        QVERIFY(log_.Lines().filter(QStringLiteral("WAIT")).isEmpty());
    }

    // A slow gateway (each reply 300 ms after its request, the time-out 100 ms): the link
    // listens on instead of repeating, learns the answer time, and every read is its own.
    void slowGateway_data() { AddKinds(); }
    void slowGateway() {
        QFETCH(int, kind);
        QVERIFY(Start(TLinkKind(kind), {"--delay", "300"}, 100));
        for (int reg = 1; reg <= 4; ++reg) {
            const TExchangeResult r = link_->ReadRegisters(1, reg * 3, 1);
            QVERIFY(r.Ok());
            QCOMPARE(r.sends, 1);
            QCOMPARE(r.data, MapData(reg * 3, 1));
        }
        QCOMPARE(Journal().size(), 4);
        QCOMPARE(log_.Lines().filter(QStringLiteral("Cihaz geç cevap veriyor")).size(), 1);
    }

    // Broken replies are refused and asked again as on a serial line: a damaged CRC (on
    // Modbus TCP, which has none, a damaged unit id), a byte too few or too many, junk in
    // front of a reply (skipped), a reply in pieces.
    void brokenReplies_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("sends");
        for (int kind : {int(lkRTUTCP), int(lkMODBUSTCP)}) {
            const QString k = Kind(TLinkKind(kind));
            QTest::newRow(qPrintable(k + u" damaged once"))
                << kind << QStringList{"--bad-crc", "--fault-limit", "1"} << 2;
            QTest::newRow(qPrintable(k + u" short once"))
                << kind
                << QStringList{"--bad-length", "--bad-length-mode", "short", "--fault-limit", "1"}
                << 2;
            QTest::newRow(qPrintable(k + u" long once"))
                << kind
                << QStringList{"--bad-length", "--bad-length-mode", "long", "--fault-limit", "1"}
                << 2;
            QTest::newRow(qPrintable(k + u" noise")) << kind << QStringList{"--noise", "3"} << 1;
            QTest::newRow(qPrintable(k + u" split")) << kind << QStringList{"--split", "3"} << 1;
        }
    }
    void brokenReplies() {
        QFETCH(int, kind);
        QFETCH(QStringList, args);
        QFETCH(int, sends);
        QVERIFY(Start(TLinkKind(kind), args << "--seed"
                                            << "7"));
        const TExchangeResult r = link_->ReadRegisters(1, 10, 2);
        QVERIFY(r.Ok());
        QCOMPARE(r.sends, sends);
        QCOMPARE(r.data, MapData(10, 2));
        QCOMPARE(Journal(), QStringList(sends, QStringLiteral("3 10 2")));
    }

    // One connection per operation, and nobody's alone: two links talk to one server at once.
    void twoClientsAtOnce_data() { AddKinds(); }
    void twoClientsAtOnce() {
        QFETCH(int, kind);
        QVERIFY(Start(TLinkKind(kind), {}));
        TLog otherLog;
        FakeHost otherHost;
        TLink other(otherLog, otherHost);
        other.Baglan(true);
        QVERIFY(other.Connected());
        QCOMPARE(other.ReadRegisters(1, 5, 1).data, MapData(5, 1));
        QCOMPARE(link_->ReadRegisters(1, 6, 1).data, MapData(6, 1));
        other.Baglan(false);
        link_->Baglan(false);
        QVERIFY(!link_->Connected());
        // Open again: a new connection, the same server.
        link_->Baglan(true);
        QVERIFY(link_->Connected());
        QCOMPARE(link_->ReadRegisters(1, 7, 1).data, MapData(7, 1));
        QCOMPARE(Logged(QStringLiteral("CONNECT")).size(), 2);
        QCOMPARE(Logged(QStringLiteral("DISCONNECT")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLinkTcp)
#include "tst_link_tcp.moc"
