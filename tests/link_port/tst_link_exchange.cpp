// The Modbus exchange of TLink against a scripted device on a real pseudo-terminal:
// accepted and refused replies, the three-send rule, exceptions, late and stray replies, the
// silence before a request, Iptal inside a wait, logging, and the connection built from the
// configuration (exclusive open, the reasons a port cannot be opened, line settings). The
// scripted device answers by events - a request, the link saying it listens on - so no
// margin between sleeps decides a result; the timing rules themselves are tested on a
// simulated line (tests/link_timing).

#include "FakeHost.h"
#include "ModbusReplies.h"
#include "PtyPeer.h"
#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "link/ComPort.h"
#include "link/Link.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kolva;
using kolva::test::FakeHost;
using kolva::test::PtyPeer;
using Piece = PtyPeer::Piece;

namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
QByteArray WithCrc(QByteArray frame) {
    AppendCrc(frame);
    return frame;
}

// Register r (1-based) of the scripted device holds 0x1000 + r.
QByteArray DataOf(int firstRegister, int count) {
    QByteArray data;
    for (int r = firstRegister; r < firstRegister + count; ++r) {
        data.append(char((0x1000 + r) >> 8));
        data.append(char((0x1000 + r) & 0xFF));
    }
    return data;
}

// What a correct device answers.
QByteArray GoodReply(const QByteArray& request) {
    return test::CorrectReply(request, [](int r) { return quint16(0x1000 + r); });
}

QList<Piece> Answer(const QString& kind, const QByteArray& request) {
    const QByteArray good = GoodReply(request);
    if (kind == QLatin1String("good")) return {{0, good}};
    if (kind == QLatin1String("none")) return {};
    if (kind == QLatin1String("badcrc")) {
        QByteArray bad = good;
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x55);
        return {{0, bad}};
    }
    if (kind == QLatin1String("long")) return {{0, good + QByteArray(1, '\0')}};
    if (kind == QLatin1String("short")) return {{0, good.left(good.size() - 1)}};
    if (kind == QLatin1String("otheraddress")) {
        QByteArray other = good.left(good.size() - 2);
        other[0] = char(other.at(0) + 1);
        return {{0, WithCrc(other)}};
    }
    if (kind == QLatin1String("wrongecho")) {
        QByteArray other = good.left(good.size() - 2);
        other[5] = char(other.at(5) ^ 0x01);
        return {{0, WithCrc(other)}};
    }
    if (kind == QLatin1String("exception2")) {
        QByteArray exception = request.left(1);
        exception.append(char(quint8(request.at(1)) | 0x80));
        exception.append(char(2));
        return {{0, WithCrc(exception)}};
    }
    if (kind == QLatin1String("split"))
        return {{0, good.left(2)}, {20, good.mid(2, 3)}, {20, good.mid(5)}};
    if (kind == QLatin1String("noise")) return {{0, Hex("55 AA") + good}};
    if (kind == QLatin1String("glitch")) return {{0, Hex("00")}, {5, good}};
    return {};
}

struct Fixture {
    TLog log;
    FakeHost host;
    PtyPeer peer;
    std::unique_ptr<TLink> link;
    QStringList kinds; // answer of each request in turn; "good" after the list
    bool cancel = false;

    explicit Fixture(int timeoutMs = 150, qint32 baud = 38400) {
        log.chLogAll = true;
        link = std::make_unique<TLink>(log, host);
        link->SetCancelCheck([this] { return cancel; });
        TPortSettings line;
        line.port = peer.Path();
        line.baud = baud;
        line.timeoutMs = timeoutMs;
        link->OpenLine(line);
        peer.script = [this](int index, const QByteArray& request) {
            return Answer(index < kinds.size() ? kinds.at(index) : QStringLiteral("good"), request);
        };
    }
    QStringList LinesTagged(const QString& tag) const {
        QStringList found;
        for (const QString& line : log.Lines())
            if (line.mid(21, 18).trimmed() == tag) found << line.mid(39);
        return found;
    }
};

} // namespace

class TestLinkExchange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(PtyPeer().IsValid()); }

    void read_data() {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("sends");
        QTest::addColumn<bool>("heard"); // bytes came back, whatever they were
        QTest::newRow("good") << QStringList{"good"} << true << 1 << true;
        QTest::newRow("reply in pieces") << QStringList{"split"} << true << 1 << true;
        // The first send is owed for its lifetime (the device may be slow); then the device
        // counts as absent and the repeats wait one time-out each.
        QTest::newRow("third send answered")
            << QStringList{"none", "none", "good"} << true << 3 << true;
        QTest::newRow("never answered")
            << QStringList{"none", "none", "none"} << false << 3 << false;
        QTest::newRow("bad crc is refused") << QStringList{"badcrc", "good"} << true << 2 << true;
        QTest::newRow("other address is refused")
            << QStringList{"otheraddress", "good"} << true << 2 << true;
        QTest::newRow("one byte long") << QStringList{"long", "long", "long"} << false << 3 << true;
        QTest::newRow("one byte short")
            << QStringList{"short", "short", "good"} << true << 3 << true;
        QTest::newRow("noise before reply") << QStringList{"noise"} << true << 1 << true;
        QTest::newRow("a turnaround glitch before the reply")
            << QStringList{"glitch"} << true << 1 << true;
        QTest::newRow("exception ends at once") << QStringList{"exception2"} << false << 1 << true;
    }
    void read() {
        QFETCH(QStringList, kinds);
        QFETCH(bool, ok);
        QFETCH(int, sends);
        QFETCH(bool, heard);
        Fixture f;
        f.kinds = kinds;
        const TExchangeResult r = f.link->ReadRegisters(1, 10, 3);
        QCOMPARE(r.Ok(), ok);
        QCOMPARE(r.sends, sends);
        QCOMPARE(r.heard, heard);
        QCOMPARE(f.peer.requests.size(), sends);
        for (const QByteArray& request : f.peer.requests)
            QCOMPARE(request, BuildReadRequest(1, 10, 3, fnReadHolding));
        QCOMPARE(r.data, ok ? DataOf(10, 3) : QByteArray());
        QCOMPARE(f.LinesTagged(QStringLiteral("SEND")).size(), sends);
        QCOMPARE(f.LinesTagged(QStringLiteral("RECEIVE")).size(), sends);
    }

    void exceptionIsLogged() {
        Fixture f;
        f.kinds = QStringList{"exception2"};
        const TExchangeResult r = f.link->ReadRegisters(1, 10, 1);
        QCOMPARE(r.status, TExchangeStatus::Refused);
        QCOMPARE(int(r.exceptionCode), 2);
        const QStringList errors = f.LinesTagged(QStringLiteral("Hata"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QLatin1String("2")) &&
                     errors.first().contains(ExceptionName(2)),
                 qPrintable(errors.first()));
        QVERIFY(f.log.Lines().last().contains(QLatin1String("ERROR")));
    }

    void write_data() {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("frame"); // every send; empty: nothing sent
        QTest::addColumn<int>("sends");
        const QByteArray single = Hex("01 06 00 C7 00 05 F8 34");
        const QByteArray multiple = Hex("01 10 00 00 00 02 04 00 0A 01 02 53 FC");
        QTest::newRow("06 count ignored")
            << 6 << 200 << 7 << Hex("00 05 99") << QStringList{"good"} << true << single << 1;
        QTest::newRow("06 wrong echo")
            << 6 << 200 << 1 << Hex("00 05") << QStringList{"wrongecho", "wrongecho", "wrongecho"}
            << false << single << 3;
        QTest::newRow("06 exception")
            << 6 << 200 << 1 << Hex("00 05") << QStringList{"exception2"} << false << single << 1;
        QTest::newRow("16") << 16 << 1 << 2 << Hex("00 0A 01 02 77") << QStringList{"good"} << true
                            << multiple << 1;
        // A wrong echo is the device's answer; the echo lost then is owed for its lifetime
        // before the write goes out again.
        QTest::newRow("16 wrong count echoed")
            << 16 << 1 << 2 << Hex("00 0A 01 02") << QStringList{"wrongecho", "none", "good"}
            << true << multiple << 3;
        QTest::newRow("06 data missing")
            << 6 << 200 << 1 << Hex("05") << QStringList{} << false << QByteArray() << 0;
        QTest::newRow("16 data missing")
            << 16 << 1 << 2 << Hex("00 0A 01") << QStringList{} << false << QByteArray() << 0;
        QTest::newRow("register 0")
            << 6 << 0 << 1 << Hex("00 05") << QStringList{} << false << QByteArray() << 0;
        QTest::newRow("function 3 is no write")
            << 3 << 1 << 1 << Hex("00 05") << QStringList{} << false << QByteArray() << 0;
    }
    void write() {
        QFETCH(int, function);
        QFETCH(int, reg);
        QFETCH(int, count);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, kinds);
        QFETCH(bool, ok);
        QFETCH(QByteArray, frame);
        QFETCH(int, sends);
        Fixture f;
        f.kinds = kinds;
        const TExchangeResult r = f.link->WriteRegisters(1, reg, count, quint8(function), data);
        QCOMPARE(r.Ok(), ok);
        QCOMPARE(r.sends, sends);
        QCOMPARE(f.peer.requests.size(), sends);
        for (const QByteArray& request : f.peer.requests)
            QCOMPARE(request.toHex(' '), frame.toHex(' '));
        if (sends == 0) {
            // Refused before sending: only a request that could not be built is reported.
            QCOMPARE(r.status, TExchangeStatus::NotSent);
            QCOMPARE(f.LinesTagged(QStringLiteral("SEND")).size(), 0);
            QCOMPARE(f.LinesTagged(QStringLiteral("Hata")).size(), function == 3 ? 0 : 1);
        }
    }

    // A reply later than the time-out, from a device that has been heard: the link listens on
    // for it - the device answers when the link says it does - and takes it without sending
    // the request again; the answer time is learned and said once.
    void lateReplyIsWaitedFor() {
        Fixture f;
        QVERIFY(f.link->ReadRegisters(1, 10, 1).Ok());
        f.peer.script = [&](int, const QByteArray& request) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(&f.log, &TLog::LineAdded, &f.peer,
                                  [&f, request, connection](const QString& line) {
                                      if (!line.contains(QStringLiteral("dinleniyor"))) return;
                                      QObject::disconnect(*connection);
                                      f.peer.Write(GoodReply(request));
                                  });
            return QList<Piece>{};
        };
        const TExchangeResult r = f.link->ReadRegisters(1, 20, 1);
        QVERIFY(r.Ok());
        QCOMPARE(r.sends, 1);
        QCOMPARE(r.data, DataOf(20, 1));
        QCOMPARE(f.peer.requests.size(), 2);
        const QStringList learned = f.LinesTagged(QStringLiteral("REPLY TIME"));
        QCOMPARE(learned.size(), 1);
        QVERIFY2(learned.first().contains(QRegularExpression(QStringLiteral(
                     "^Cihaz geç cevap veriyor \\(~\\d+ ms\\); bekleme süresi \\d+ ms$"))),
                 qPrintable(learned.first()));
        QVERIFY(f.link->ReplyWaitMs() > 150);
    }

    // A reply that turns up after its request has been given up, while the program goes on
    // with other work (events run), is never taken for the next request's reply, though that
    // request has the same shape.
    void strayBytesAreDropped() {
        Fixture f(100);
        QVERIFY(f.link->ReadRegisters(1, 10, 1).Ok());
        f.peer.Write(GoodReply(f.peer.requests.at(0)));
        QVERIFY(PtyPeer::WaitFor([&] { return !f.link->Matcher().Unmatched().isEmpty(); }));
        const TExchangeResult r = f.link->ReadRegisters(1, 20, 1);
        QVERIFY(r.Ok());
        QCOMPARE(r.data, DataOf(20, 1));
        QCOMPARE(r.sends, 1);
    }

    // A broken reply is repeated as soon as the line is quiet, not after the time-out.
    void brokenReplyRepeatedAtOnce_data() {
        QTest::addColumn<int>("function");
        QTest::addColumn<QString>("kind");
        QTest::newRow("bad crc") << 3 << "badcrc";
        QTest::newRow("one byte long") << 3 << "long";
        QTest::newRow("other address") << 3 << "otheraddress";
        QTest::newRow("wrong echo") << 6 << "wrongecho";
    }
    void brokenReplyRepeatedAtOnce() {
        QFETCH(int, function);
        QFETCH(QString, kind);
        Fixture f(5000);
        f.kinds = QStringList{kind};
        QElapsedTimer clock;
        clock.start();
        const TExchangeResult r =
            function == 3 ? f.link->ReadRegisters(1, 10, 1)
                          : f.link->WriteRegisters(1, 10, 1, fnWriteSingle, Hex("00 05"));
        QVERIFY(r.Ok());
        QCOMPARE(f.peer.requests.size(), 2);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    }

    // A line that never falls silent (a babbling device, a broken adapter) does not hold the
    // request back for ever: after a time-out it goes out all the same.
    void babblingLineDoesNotHang() {
        // At 300 baud the line must be quiet for 128 ms; a byte comes every 20 ms, from another
        // thread, as a device's does: it goes on while the link sleeps.
        Fixture f(100, 300);
        f.kinds = QStringList{"none", "none", "none"};
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::thread babble([&] {
            while (!stop) {
                f.peer.Write(Hex("55"));
                ++written;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QVERIFY(PtyPeer::WaitFor([&] { return written > 2; }));
        QElapsedTimer clock;
        clock.start();
        const bool ok = f.link->ReadRegisters(1, 10, 1).Ok();
        stop = true;
        babble.join();
        QVERIFY(!ok);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(f.peer.requests.size() >= 1);
        QVERIFY(f.LinesTagged(QStringLiteral("WAIT"))
                    .contains(QStringLiteral("Hat sessizleşmedi; istek yine de gönderiliyor.")));
    }

    // Every request follows 3.5 characters of silence after the last byte received: the
    // first, the repeats after broken replies, and the requests after a good reply.
    void silenceBeforeEveryRequest_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("silenceUs");
        QTest::newRow("9600") << 9600 << 4011;
        QTest::newRow("19200") << 19200 << 2006;
        QTest::newRow("38400") << 38400 << 1750;
        QTest::newRow("115200") << 115200 << 1750;
    }
    void silenceBeforeEveryRequest() {
        QFETCH(int, baud);
        QFETCH(int, silenceUs);
        Fixture f(1000, baud);
        f.kinds = QStringList{"good", "badcrc", "good", "noise", "long", "good"};
        for (int reg : {1, 2, 3, 4})
            QVERIFY(f.link->ReadRegisters(1, reg, 1).Ok());
        QCOMPARE(f.peer.requests.size(), 6);
        for (int i = 1; i < f.peer.quietBeforeUs.size(); ++i)
            QVERIFY2(f.peer.quietBeforeUs.at(i) >= silenceUs,
                     qPrintable(QStringLiteral("request %1 after %2 us")
                                    .arg(i)
                                    .arg(f.peer.quietBeforeUs.at(i))));
    }

    void logSwitches_data() {
        QTest::addColumn<bool>("chLog");
        QTest::addColumn<bool>("chLogAll");
        QTest::addColumn<int>("lines");
        QTest::newRow("both on") << true << true << 3;
        QTest::newRow("level 3 hidden") << true << false << 0;
        QTest::newRow("log off") << false << true << 0;
    }
    void logSwitches() {
        QFETCH(bool, chLog);
        QFETCH(bool, chLogAll);
        QFETCH(int, lines);
        Fixture f(60);
        f.kinds = QStringList{"none", "none", "none"};
        f.log.chLog = chLog;
        f.log.chLogAll = chLogAll;
        QVERIFY(!f.link->ReadRegisters(1, 1, 1).Ok());
        const QStringList sent = f.LinesTagged(QStringLiteral("SEND"));
        const QStringList received = f.LinesTagged(QStringLiteral("RECEIVE"));
        QCOMPARE(sent.size(), lines);
        QCOMPARE(received.size(), lines);
        for (const QString& line : sent)
            QCOMPARE(line, QStringLiteral("01 03 00 00 00 01 84 0A "));
        for (const QString& line : received)
            QCOMPARE(line, QString());
    }

    void receiveLineShowsReply() {
        Fixture f;
        QVERIFY(f.link->ReadRegisters(1, 10, 1).Ok());
        QCOMPARE(f.LinesTagged(QStringLiteral("RECEIVE")),
                 QStringList{Ascii2Hex(GoodReply(BuildReadRequest(1, 10, 1, 3)))});
    }

    void timeoutNotPositive_data() {
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("negative") << -1;
        QTest::newRow("zero") << 0;
    }
    void timeoutNotPositive() {
        QFETCH(int, timeoutMs);
        Fixture f(timeoutMs);
        QVERIFY(!f.link->ReadRegisters(1, 10, 1).Ok());
        QVERIFY(!f.link->WriteRegisters(1, 10, 1, fnWriteSingle, Hex("AB CD")).Ok());
    }

    void closedPortSendsNothing() {
        // A closed port: the exchange returns at once, sends nothing and says why.
        Fixture f(1000);
        f.link->Baglan(false);
        const TExchangeResult read = f.link->ReadRegisters(1, 10, 1);
        const TExchangeResult write = f.link->WriteRegisters(1, 10, 1, fnWriteSingle, Hex("AB CD"));
        QCOMPARE(read.status, TExchangeStatus::NotSent);
        QCOMPARE(write.status, TExchangeStatus::NotSent);
        QCOMPARE(read.sends + write.sends, 0);
        QCOMPARE(f.LinesTagged(QStringLiteral("SEND")).size(), 0);
        QCOMPARE(f.LinesTagged(QStringLiteral("Hata")),
                 QStringList(2, QStringLiteral("Port kapalı; istek gönderilmedi.")));
        QVERIFY(!f.link->LinkLost());
        QCoreApplication::processEvents();
        QVERIFY(f.peer.received.isEmpty());
    }

    void eventsRunWhileWaiting() {
        Fixture f(150);
        f.kinds = QStringList{"none", "none", "none"};
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        QVERIFY(!f.link->ReadRegisters(1, 10, 1).Ok());
        QVERIFY(ran);
    }

    // Iptal ends a wait as soon as it is pressed, however long the time-out: the request
    // comes back cancelled, nothing more is sent.
    void cancelReachesTheWait() {
        Fixture f(60000);
        f.peer.script = [&](int, const QByteArray&) {
            QTimer::singleShot(0, [&] { f.cancel = true; });
            return QList<Piece>{};
        };
        QElapsedTimer clock;
        clock.start();
        const TExchangeResult r = f.link->ReadRegisters(1, 10, 1);
        QCOMPARE(r.status, TExchangeStatus::Cancelled);
        QCOMPARE(r.sends, 1);
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(f.peer.requests.size(), 1);
    }

    void deviceVanishesMidExchange() {
        Fixture f(3000);
        QSignalSpy changed(f.link.get(), &TLink::ConnectedChanged);
        QVERIFY(f.link->Connected());
        f.peer.script = [&](int, const QByteArray&) {
            QTimer::singleShot(0, [&] { f.peer.Hangup(); });
            return QList<Piece>{};
        };
        const TExchangeResult r = f.link->ReadRegisters(1, 10, 1);
        QCOMPARE(r.status, TExchangeStatus::LineLost);
        QVERIFY(!f.link->Connected());
        QVERIFY(f.link->LinkLost());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        QCOMPARE(f.peer.requests.size(), 1);
        QCOMPARE(f.LinesTagged(QStringLiteral("DISCONNECT")).size(), 1);
        QVERIFY(f.LinesTagged(QStringLiteral("Hata"))
                    .contains(QStringLiteral(
                        "Cihaz bağlantısı kesildi: port kendiliğinden kapandı (cihaz "
                        "çıkarıldı ya da kapandı).")));
        // Later requests return at once, sending nothing.
        QCOMPARE(f.link->ReadRegisters(1, 11, 1).status, TExchangeStatus::LineLost);
        QCOMPARE(f.LinesTagged(QStringLiteral("SEND")).size(), 1);
    }

    // --- The connection from the configuration ---

    void init() {
        configDir_ = std::make_unique<QTemporaryDir>();
        paths::SetDataDirOverride(configDir_->path());
    }
    void cleanup() { paths::SetDataDirOverride(QString()); }

    void connectWithDefaults() {
        // No keys at all: COM1 at 9600 8N1, 1500 ms; COM1 does not exist here, so the open
        // fails and is reported once in a box and twice in the log, with the ports that exist.
        TLog log;
        FakeHost host;
        TLink link(log, host);
        QSignalSpy changed(&link, &TLink::ConnectedChanged);
        link.Baglan(true);
        QCOMPARE(link.Line().port, QStringLiteral("COM1"));
        QCOMPARE(link.Line().baud, 9600);
        QCOMPARE(int(link.Line().dataBits), 8);
        QCOMPARE(link.Line().stopBits, sbONE);
        QCOMPARE(link.Line().parity, ptNONE);
        QCOMPARE(link.TimeoutMs(), 1500);
        for (const keys::Key& key : {keys::comport, keys::baudrate, keys::databits, keys::stopbit,
                                     keys::parity, keys::timeoutConnect}) {
            TIniFile ini(paths::ConfigFile());
            bool found = false;
            QCOMPARE(ini.Read(key.Section(), key.Name(), &found), key.Default());
            QVERIFY(found);
        }
        const QString message = QStringLiteral(
            "COM Port Açıklamadı. Port numarası yanlış yada başka program kullanıyor olabilir");
        QCOMPARE(TLink::OpenFailedMessage(), message);
        QCOMPARE(log.StatusText(), message);
        QCOMPARE(log.Lines().size(), 4);
        QVERIFY(log.Lines().at(0).contains(QLatin1String("BILGI")));
        QVERIFY(log.Lines().at(1).contains(QLatin1String("ERROR       Hata")));
        QVERIFY(log.Lines().at(1).endsWith(message));
        // Then the system's reason, and which ports there are (COM1 is not one of them).
        QVERIFY(log.Lines().at(2).contains(QLatin1String("ERROR       Hata")));
        QVERIFY2(log.Lines().at(2).contains(QStringLiteral("Port bulunamadı: /dev/COM1 yok")),
                 qPrintable(log.Lines().at(2)));
        QVERIFY(
            log.Lines().at(3).contains(QStringLiteral("\"COM1\" adlı port bu bilgisayarda yok")));
        // The box says what the log says: the described words, the reason, the ports.
        QCOMPARE(host.messages, QStringList{message + u'\n' + log.Lines().at(2).mid(39) + u'\n' +
                                            log.Lines().at(3).mid(39)});
        QVERIFY(!link.Connected());
        QCOMPARE(changed.size(), 0);
    }

    void lineSettings_data() {
        QTest::addColumn<QString>("stopbit");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("databits");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("parityCode");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<QStringList>("warnings"); // among the level-1 lines (%F: the file)
        const QString unusable =
            QStringLiteral("Yapılandırma değeri kullanılamaz: [RTU] %1 (%F); %2.");
        const QString noParity = QStringLiteral("parite olmadan (none) açılıyor (even, none, odd)");
        const QString oneStop = QStringLiteral("1 stop biti kullanılıyor (1, 1.5, 2)");
        QTest::newRow("1.5 odd") << "1.5"
                                 << "odd"
                                 << "8" << int(sbONE5) << int(ptODD) << 8
                                 << QStringList{"1.5 stop biti bu sistemde kullanılamaz; port 2 "
                                                "stop biti ile açıldı."};
        // (A pty keeps 8 data bits and no parity, whatever it is asked, and says so.)
        QTest::newRow("2 even, data bits as the low 8 bits")
            << "2"
            << "even"
            << "263" << int(snTWO) << int(ptEVEN) << 7
            << QStringList{unusable.arg("databits=263",
                                        "sayının alt 8 biti, 7 veri biti kullanılıyor (5..8)")};
        QTest::newRow("2.0 Even") << "2.0"
                                  << "Even"
                                  << "8" << int(sbONE) << int(ptNONE) << 8
                                  << QStringList{unusable.arg("stopbit=2.0", oneStop),
                                                 unusable.arg("parity=Even", noParity)};
        // Nine data bits are named where they are read; the port is asked for the 8 used.
        QTest::newRow("1,5 mark, 9 data bits")
            << "1,5"
            << "mark"
            << "9" << int(sbONE) << int(ptNONE) << 8
            << QStringList{unusable.arg("databits=9", "8 veri biti kullanılıyor (5..8)"),
                           unusable.arg("stopbit=1,5", oneStop),
                           unusable.arg("parity=mark", noParity)};
    }
    void lineSettings() {
        QFETCH(QString, stopbit);
        QFETCH(QString, parity);
        QFETCH(QString, databits);
        QFETCH(int, stopBits);
        QFETCH(int, parityCode);
        QFETCH(int, dataBits);
        QFETCH(QStringList, warnings);
        PtyPeer peer;
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), peer.Path());
        IniWrite(QStringLiteral("RTU"), QStringLiteral("baudrate"), QStringLiteral("19200"));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("databits"), databits);
        IniWrite(QStringLiteral("RTU"), QStringLiteral("stopbit"), stopbit);
        IniWrite(QStringLiteral("RTU"), QStringLiteral("parity"), parity);
        IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QStringLiteral("-5"));
        TLog log;
        log.chLogAll = true;
        FakeHost host;
        TLink link(log, host);
        link.Baglan(true);
        QCOMPARE(link.Line().baud, 19200);
        QCOMPARE(int(link.Line().dataBits), dataBits);
        QCOMPARE(int(link.Line().stopBits), stopBits);
        QCOMPARE(int(link.Line().parity), parityCode);
        QCOMPARE(link.TimeoutMs(), -5);
        QVERIFY(link.Connected()); // settings a pty refuses do not fail the open
        QVERIFY(host.messages.isEmpty());
        QStringList logged;
        for (const QString& line : log.Lines())
            if (line.mid(9, 12).trimmed() == QLatin1String("WARNING")) logged << line.mid(39);
        const QString file = QDir::toNativeSeparators(paths::ConfigFile());
        // A time-out of 0 or below is taken, with its hint.
        warnings << QStringLiteral("Cevap zaman aşımı -5 ms: [RTU] timeout=-5 (%F); hiçbir cevap "
                                   "beklenmez, her istek cevapsız sayılır. Ayarlar'da \"Zaman "
                                   "Aşımı\"nı girin (ör. 1500; 1 ile 60000 ms arasında olmalı).");
        for (QString warning : warnings)
            QVERIFY2(logged.contains(warning.replace(QStringLiteral("%F"), file)),
                     qPrintable(logged.join(u'|')));
        // Each of them is also told to whoever shows it (the companion's stderr).
        QSignalSpy noted(&link, &TLink::SettingNote);
        link.Baglan(false);
        link.Baglan(true);
        QStringList said;
        for (const QList<QVariant>& n : noted)
            said << n.at(0).toString();
        for (const QString& warning : std::as_const(warnings))
            QVERIFY2(said.contains(QString(warning).replace(QStringLiteral("%F"), file)),
                     qPrintable(said.join(u'|')));
    }

    // A speed the line cannot have opens nothing and says so, with the range; the port never
    // runs at another speed than the one asked. From the configuration the reading stops
    // with the key and the file (before the port is touched); a line given directly (Cihaz
    // Bul, a device's new speed) is refused with its own message.
    void badBaudRateIsRefused_data() {
        QTest::addColumn<QString>("baud");
        QTest::newRow("negative") << "-9600";
        QTest::newRow("zero") << "0";
        QTest::newRow("299") << "299";
        QTest::newRow("4000001") << "4000001";
    }
    void badBaudRateIsRefused() {
        QFETCH(QString, baud);
        PtyPeer peer;
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), peer.Path());
        IniWrite(QStringLiteral("RTU"), QStringLiteral("baudrate"), baud);
        TLog log;
        FakeHost host;
        TLink link(log, host);
        try {
            link.Baglan(true);
            QFAIL("not refused");
        } catch (const EConvertError& e) {
            QVERIFY2(e.text().startsWith(u"Yapılandırmadaki hız kullanılamaz: [RTU] baudrate=" +
                                         baud + u" ("),
                     qPrintable(e.text()));
        }
        QVERIFY(!link.Connected());
        QVERIFY(host.messages.isEmpty());
        TPortSettings given;
        given.port = peer.Path();
        given.baud = baud.toInt();
        QVERIFY(!link.OpenLine(given));
        const QString message = u"Geçersiz baud hızı: " + baud +
                                u" (300 ile 4000000 bit/s arasında olmalı). Port açılmadı; "
                                u"program ayarlarından geçerli bir hız seçin.";
        QCOMPARE(host.messages, QStringList{message});
        QVERIFY(log.Lines().last().endsWith(message));
        QVERIFY(log.Lines().last().contains(QLatin1String("ERROR")));
        if (baud.toInt() > 0) return; // the port itself takes what the driver takes
        // The port itself refuses such a speed too.
        TComPort port;
        TPortSettings line;
        line.port = peer.Path();
        line.baud = baud.toInt();
        QVERIFY_THROWS_EXCEPTION(EComError, port.Open(line));
        QVERIFY(!port.IsOpen());
    }

    // The port is held exclusively: a second opener - this program again, or another program
    // holding the device's lock - gets the open-failure message and the reason in the log.
    void portIsHeldExclusively() {
        PtyPeer peer;
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), peer.Path());
        TLog log;
        FakeHost host;
        TLink first(log, host);
        first.Baglan(true);
        QVERIFY(first.Connected());

        TLog otherLog;
        FakeHost otherHost;
        TLink second(otherLog, otherHost);
        second.Baglan(true);
        QVERIFY(!second.Connected());
        // The holder is named: here this very process.
        const QString why = u"Port başka bir program tarafından kullanılıyor: " + peer.Path() +
                            u" (pid " + QString::number(QCoreApplication::applicationPid()) +
                            u", test_link_exchange)";
        QCOMPARE(otherHost.messages.size(), 1);
        QVERIFY2(otherHost.messages.at(0).startsWith(
                     QStringLiteral("COM Port Açıklamadı. Port numarası yanlış yada "
                                    "başka program kullanıyor olabilir\n") +
                     why),
                 qPrintable(otherHost.messages.at(0)));
        QVERIFY2(otherLog.Lines().last().contains(why), qPrintable(otherLog.Lines().last()));
        first.Baglan(false);
        second.Baglan(true);
        QVERIFY(second.Connected());
    }
    void portHeldByAnotherProgram() {
        PtyPeer peer;
        QProcess holder;
        holder.start(QStringLiteral(LINK_LOCK_HELPER), {peer.Path()});
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), peer.Path());
        TLog log;
        FakeHost host;
        TLink link(log, host);
        link.Baglan(true);
        QVERIFY(!link.Connected());
        const QString why = u"Port başka bir program tarafından kullanılıyor: " + peer.Path() +
                            u" (pid " + QString::number(holder.processId()) +
                            u", link_lock_helper)";
        QCOMPARE(host.messages.size(), 1);
        QVERIFY2(host.messages.at(0).startsWith(TLink::OpenFailedMessage() + u'\n' + why),
                 qPrintable(host.messages.at(0)));
        QVERIFY2(log.Lines().last().contains(why), qPrintable(log.Lines().last()));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        link.Baglan(true);
        QVERIFY(link.Connected());
    }

    // The reason logged after the open-failure message, for each kind of failure.
    void openFailureReasons_data() {
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        using P = TComPort::TOpenProblem;
        QTest::newRow("missing")
            << int(P::Missing) << QString()
            << "Port bulunamadı: /dev/ttyUSB0 yok (sistem: E). Cihazın takılı olduğunu ve port "
               "adını kontrol edin.";
        QTest::newRow("permission") << int(P::Denied) << "dialout"
                                    << "Porta erişim izni yok: /dev/ttyUSB0 (sistem: E). Portu "
                                       "kullanmak için kullanıcının 'dialout' grubunda olması "
                                       "gerekir: sudo usermod -aG dialout $USER, ardından oturumu "
                                       "kapatıp yeniden açın.";
        QTest::newRow("in use") << int(P::InUse) << "pid 4711, kolva-ayar"
                                << "Port başka bir program tarafından kullanılıyor: /dev/ttyUSB0 "
                                   "(pid 4711, kolva-ayar) (sistem: E). O programı kapatın ya da "
                                   "portu bırakmasını bekleyin.";
        QTest::newRow("in use, nobody named")
            << int(P::InUse) << QString()
            << "Port başka bir program tarafından kullanılıyor: /dev/ttyUSB0 (sistem: E). O "
               "programı kapatın ya da portu bırakmasını bekleyin.";
        QTest::newRow("folder") << int(P::Folder) << QString()
                                << "Port açılamadı: /dev/ttyUSB0 bir klasör, seri port değil. "
                                   "Port adını kontrol edin (ör. /dev/ttyUSB0).";
        QTest::newRow("not a serial port")
            << int(P::NotSerial) << "sıradan bir dosya"
            << "Port açılamadı: /dev/ttyUSB0 seri port değil (sıradan bir dosya) (sistem: E). "
               "Port adını kontrol edin (ör. /dev/ttyUSB0).";
        QTest::newRow("other") << int(P::Other) << QString()
                               << "Port açılamadı: /dev/ttyUSB0 (sistem: E).";
    }
    void openFailureReasons() {
        QFETCH(int, problem);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        QCOMPARE(TComPort::DescribeOpenFailure(QStringLiteral("/dev/ttyUSB0"),
                                               TComPort::TOpenProblem(problem), QStringLiteral("E"),
                                               detail),
                 text);
    }

    // Opening what is no serial port, against real things on this machine: the box (the
    // window's, through the host) holds the described words and below them the reason, the
    // log the same lines. `path` is made in a scratch folder ("%D"); "%P" is the path opened,
    // "%ENOTTY" the system's text for that error in the user's language.
    void openFailuresOfRealPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "%D/ttyGONE"
                                 << "Port bulunamadı: %P yok (sistem: No such file or "
                                    "directory). Cihazın takılı olduğunu ve port adını kontrol "
                                    "edin.";
        QTest::newRow("a link to nothing")
            << "%D/dangling"
            << "Port bulunamadı: %P yok (sistem: No such file or directory). Cihazın takılı "
               "olduğunu ve port adını kontrol edin.";
        QTest::newRow("folder") << "%D/folder"
                                << "Port açılamadı: %P bir klasör, seri port değil. Port adını "
                                   "kontrol edin (ör. /dev/ttyUSB0).";
        QTest::newRow("regular file")
            << "%D/file"
            << "Port açılamadı: %P seri port değil (sıradan bir dosya) (sistem: %ENOTTY). Port "
               "adını kontrol edin (ör. /dev/ttyUSB0).";
        QTest::newRow("a device that is no terminal")
            << "/dev/null"
            << "Port açılamadı: %P seri port değil (bir aygıt, ama terminal değil) (sistem: "
               "%ENOTTY). Port adını kontrol edin (ör. /dev/ttyUSB0).";
    }
    void openFailuresOfRealPaths() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("folder")));
        QFile file(scratch.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(scratch.filePath(QStringLiteral("gone")),
                            scratch.filePath(QStringLiteral("dangling"))));
        path.replace(QStringLiteral("%D"), scratch.path());
        reason.replace(QStringLiteral("%P"), path);
        reason.replace(QStringLiteral("%ENOTTY"), QString::fromLocal8Bit(std::strerror(ENOTTY)));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), path);
        TLog log;
        FakeHost host;
        TLink link(log, host);
        link.Baglan(true);
        QVERIFY(!link.Connected());
        QCOMPARE(link.OpenFailure(), reason);
        QCOMPARE(host.messages.size(), 1);
        const QStringList box = host.messages.at(0).split(u'\n');
        QCOMPARE(box.value(0), TLink::OpenFailedMessage());
        QCOMPARE(box.value(1), reason);
        // A path that is there lists no other ports; a missing one names those there are.
        QCOMPARE(box.size(), path.contains(QStringLiteral("/folder")) ||
                                     path.contains(QStringLiteral("/file")) || path == u"/dev/null"
                                 ? 2
                                 : 3);
        QVERIFY2(log.Lines().at(2).endsWith(reason), qPrintable(log.Lines().join(u'\n')));
    }

    // A device closed to the user: the box names the group that grants it and the command
    // that adds the user to it. (Root is let in everywhere: nothing to see then.)
    void openFailureOfADeviceClosedToTheUser() {
        if (::geteuid() == 0) QSKIP("root opens every device");
        PtyPeer peer;
        QVERIFY(::chmod(QFile::encodeName(peer.Path()).constData(), 0) == 0);
        const QString group = TComPort::DeviceGroup(peer.Path());
        QVERIFY(!group.isEmpty());
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), peer.Path());
        TLog log;
        FakeHost host;
        TLink link(log, host);
        link.Baglan(true);
        QVERIFY(!link.Connected());
        QCOMPARE(host.messages.size(), 1);
        const QStringList box = host.messages.at(0).split(u'\n');
        QCOMPARE(box.value(0), TLink::OpenFailedMessage());
        QVERIFY2(
            box.value(1).startsWith(u"Porta erişim izni yok: " + peer.Path() + u" (sistem: ") &&
                box.value(1).endsWith(u"). Portu kullanmak için kullanıcının '" + group +
                                      u"' grubunda olması gerekir: sudo usermod -aG " + group +
                                      u" $USER, ardından oturumu kapatıp yeniden açın."),
            qPrintable(box.value(1)));
    }

    // Who holds a device: an flock, a lock file whose process lives (Qt's form: pid, then the
    // program), or another process that merely has it open; nobody when the lock file's
    // process is gone or nothing holds it.
    void holderOfADevice_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("flock") << "flock";
        // The process that took the lock has ended; its child holds the device and the lock.
        QTest::newRow("flock handed to a child") << "handover";
        QTest::newRow("lock file") << "lockfile";
        QTest::newRow("lock file of a process gone") << "stale";
        QTest::newRow("open only") << "open";
        QTest::newRow("nobody") << "none";
    }
    void holderOfADevice() {
        QFETCH(QString, how);
        PtyPeer peer;
        QTemporaryDir locks;
        QProcess holder;
        qint64 named = 0;
        int fifo = -1; // the handed-over holder lives until this closes
        if (how == u"handover") {
            const QString path = locks.filePath(QStringLiteral("hold"));
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            holder.start(QStringLiteral(LINK_LOCK_HELPER),
                         {QStringLiteral("--handover"), peer.Path(), path});
            QVERIFY(holder.waitForFinished(10000));
            QCOMPARE(holder.exitCode(), 0);
            const QList<QByteArray> said = holder.readAllStandardOutput().trimmed().split(' ');
            QCOMPARE(said.value(0), QByteArray("locked"));
            named = said.value(1).toLongLong();
            QVERIFY(named > 0 && named != holder.processId());
            // Opening the writing end waits for the child to open the reading end.
            fifo = ::open(QFile::encodeName(path).constData(), O_WRONLY);
            QVERIFY(fifo >= 0);
        }
        if (how == u"flock" || how == u"open") {
            holder.start(QStringLiteral(LINK_LOCK_HELPER),
                         how == u"open" ? QStringList{QStringLiteral("--open-only"), peer.Path()}
                                        : QStringList{peer.Path()});
            QVERIFY(holder.waitForReadyRead(10000));
            QCOMPARE(holder.readAllStandardOutput().trimmed(),
                     how == u"open" ? QByteArray("open") : QByteArray("locked"));
            named = holder.processId();
        }
        if (how == u"lockfile" || how == u"stale") {
            // A process of ours that lives on, or one that has ended (its id is free again).
            QProcess gone;
            gone.start(QStringLiteral(LINK_LOCK_HELPER), {});
            QVERIFY(gone.waitForFinished(10000));
            const qint64 pid = how == u"stale" ? gone.processId() : qint64(::getpid());
            QFile lock(locks.filePath(u"LCK.." + peer.Path().mid(5).replace(u'/', u'_')));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(pid) + "\nminicom\nhost\n");
            lock.close();
            named = how == u"stale" ? 0 : pid;
        }
        const QString found = TComPort::FindHolder(peer.Path(), {locks.path()});
        const QString program = how == u"lockfile" ? QStringLiteral("test_link_exchange")
                                                   : QStringLiteral("link_lock_helper");
        if (fifo >= 0) ::close(fifo);
        QCOMPARE(found, named ? QStringLiteral("pid %1, %2").arg(named).arg(program) : QString());
        if (holder.state() != QProcess::NotRunning) {
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(10000));
        }
    }

    // The group named for a permission problem is the one that owns the device file.
    void deviceGroupIsTheFilesGroup() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ttyFAKE"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const group* dialout = ::getgrnam("dialout");
        if (dialout &&
            ::chown(QFile::encodeName(path).constData(), uid_t(-1), dialout->gr_gid) == 0)
            QCOMPARE(TComPort::DeviceGroup(path), QStringLiteral("dialout"));
        const group* own = ::getgrgid(::getegid());
        QVERIFY(own);
        QVERIFY(::chown(QFile::encodeName(path).constData(), uid_t(-1), own->gr_gid) == 0);
        QCOMPARE(TComPort::DeviceGroup(path), QString::fromLocal8Bit(own->gr_name));
        QCOMPARE(TComPort::DeviceGroup(dir.filePath(QStringLiteral("missing"))), QString());
    }

    void connectAndDisconnect() {
        PtyPeer peer;
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), peer.Path());
        TLog log;
        log.chLogAll = true;
        FakeHost host;
        TLink link(log, host);
        QSignalSpy changed(&link, &TLink::ConnectedChanged);
        link.Baglan(false); // closed already: nothing
        link.Baglan(true);
        link.Baglan(true); // open already: settings re-read, nothing logged
        QVERIFY(link.Connected());
        link.Baglan(false);
        link.Baglan(false);
        QVERIFY(!link.Connected());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(changed.at(1).at(0).toBool(), false);
        QStringList tags;
        for (const QString& line : log.Lines())
            tags << line.mid(21, 18).trimmed() + ":" + line.mid(39);
        QCOMPARE(tags, (QStringList{"CONNECT:" + peer.Path() + " Bağlanıldı.",
                                    "DISCONNECT:" + peer.Path() + " Bağlantı kesildi."}));
        QVERIFY(host.messages.isEmpty());
    }

    void notANumber_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("baudrate") << "baudrate"
                                  << "fast";
        QTest::newRow("databits") << "databits"
                                  << "8.0";
        QTest::newRow("timeout") << "timeout"
                                 << "1,5";
    }
    void notANumber() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        PtyPeer peer;
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), peer.Path());
        IniWrite(QStringLiteral("RTU"), key, value);
        TLog log;
        FakeHost host;
        TLink link(log, host);
        QVERIFY_THROWS_EXCEPTION(EConvertError, link.Baglan(true));
        QVERIFY(!link.Connected());
        QVERIFY(!link.LinkLost());
        QVERIFY(host.messages.isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> configDir_;
};

QTEST_GUILESS_MAIN(TestLinkExchange)
#include "tst_link_exchange.moc"
