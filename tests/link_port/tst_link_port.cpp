// TComPort, the serial line under the exchange, over a real pseudo-terminal: open and close,
// every chunk delivered as it comes, port names, the line's silence, and a device that
// vanishes.

#include "PtyPeer.h"
#include "link/ComPort.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using kolva::EComError;
using kolva::TComPort;
using kolva::TPortSettings;
using kolva::test::PtyPeer;

namespace {

// Builds the settings for one test line: only the port and the baud rate are set here, 38400
// unless given, and every other field keeps its default.
TPortSettings LineOn(const QString& port, qint32 baud = 38400) {
    TPortSettings line;
    line.port = port;
    line.baud = baud;
    return line;
}

} // namespace

class TestLinkPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openFailureThenSuccess() {
        PtyPeer peer;
        QVERIFY(peer.IsValid());
        TComPort port;
        try {
            // A path that cannot exist makes Open throw EComError instead of leaving the port half
            // open.
            port.Open(LineOn(QStringLiteral("/nonexistent/ttyKOLVA")));
            QFAIL("Open of a missing port did not raise");
        } catch (const EComError& e) {
            QVERIFY2(e.text().startsWith(
                         QLatin1String("TCOMPORT : cannot open /nonexistent/ttyKOLVA\r")),
                     qPrintable(e.text()));
            // The system's own reason follows the carriage return.
            QVERIFY(e.text().size() >
                    QStringLiteral("TCOMPORT : cannot open /nonexistent/ttyKOLVA\r").size());
            // OpenFailure keeps a message for the user after the failed open; the later successful
            // open empties it again.
            QVERIFY(port.OpenFailure().startsWith(QStringLiteral("Port bulunamadı")));
        }
        QVERIFY(!port.IsOpen());

        port.Open(LineOn(peer.Path()));
        QVERIFY(port.IsOpen());
        QCOMPARE(port.Name(), peer.Path());
        QVERIFY(port.OpenFailure().isEmpty());
    }

    void openAndCloseOnce() {
        PtyPeer peer;
        TComPort port;
        port.Close();
        QVERIFY(!port.IsOpen());
        port.Open(LineOn(peer.Path()));
        // Open on a port that is already open does nothing, so Line() still names the first port
        // and no exception is thrown for the missing path.
        port.Open(LineOn(QStringLiteral("/nonexistent/ttyKOLVA"))); // open already: nothing
        QCOMPARE(port.Line().port, peer.Path());
        port.Close();
        // A second Close on a closed port is harmless.
        port.Close();
        QVERIFY(!port.IsOpen());
        // A closed port can be opened again.
        port.Open(LineOn(peer.Path()));
        QVERIFY(port.IsOpen());
    }

    void portNames_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("full path") << "full";
        QTest::newRow("name under /dev") << "bare";
        QTest::newRow("symlink") << "link";
    }
    void portNames() {
        QFETCH(QString, form);
        PtyPeer peer;
        QTemporaryDir dir;
        QString name = peer.Path();
        if (form == QLatin1String("bare")) {
            // mid(5) drops the leading "/dev/", so "/dev/pts/3" becomes "pts/3", and DevicePath
            // must turn it back into the full path.
            name = peer.Path().mid(5); // "pts/N"
            QCOMPARE(TComPort::DevicePath(name), peer.Path());
        } else if (form == QLatin1String("link")) {
            name = dir.filePath(QStringLiteral("ttyKOLVA"));
            // The symlink in the temporary directory points at the pty, so Open must reach the
            // device through the link.
            QVERIFY(QFile::link(peer.Path(), name));
        }
        TComPort port;
        port.Open(LineOn(name));
        QVERIFY(port.IsOpen());
        port.Send("\x01\x02");
        QVERIFY(PtyPeer::WaitFor([&] { return peer.received.size() == 2; }));
    }

    void sendWhenClosedIsDropped() {
        PtyPeer peer;
        TComPort port;
        // Send on a closed port drops its bytes without error; only "kept" may reach the peer.
        port.Send("lost");
        port.Open(LineOn(peer.Path()));
        port.Send("kept");
        QVERIFY(PtyPeer::WaitFor([&] { return peer.received.size() >= 4; }));
        port.Close();
        port.Send("lost");
        // Gives any late write one pass of the event loop before the peer's bytes are compared.
        QCoreApplication::processEvents();
        QCOMPARE(peer.received, QByteArray("kept"));
    }

    void everyChunkIsDelivered() {
        PtyPeer peer;
        TComPort port;
        QList<QByteArray> chunks;
        port.BytesArrived = [&](const QByteArray& data) { chunks << data; };
        port.Open(LineOn(peer.Path()));
        peer.Write("\x01\x03\x02");
        // Waiting here, before the second write, keeps the two writes from arriving as one read.
        QVERIFY(PtyPeer::WaitFor([&] { return chunks.size() == 1; }));
        // The explicit length of 4 is needed because the leading zero byte would end a C string.
        peer.Write(QByteArray("\x00\x05\x78\x47", 4));
        QVERIFY(PtyPeer::WaitFor([&] { return chunks.size() == 2; }));
        QCOMPARE(chunks.at(0), QByteArray("\x01\x03\x02"));
        QCOMPARE(chunks.at(1), QByteArray("\x00\x05\x78\x47", 4));
    }

    void noDeliveryAfterClose() {
        PtyPeer peer;
        TComPort port;
        int calls = 0;
        port.BytesArrived = [&](const QByteArray&) { ++calls; };
        port.Open(LineOn(peer.Path()));
        peer.Write("x");
        // Close comes before the event loop has run, so readiness caused by the write is still
        // pending.
        port.Close();
        // Whatever events the write caused have run; none reached the callback.
        QCoreApplication::processEvents();
        // Polling by hand on a closed port must not call BytesArrived either.
        port.PollInput();
        QCOMPARE(calls, 0);
    }

    void vanishingDeviceClosesThePort() {
        auto peer = std::make_unique<PtyPeer>();
        TComPort port;
        int lost = 0;
        port.Lost = [&] {
            // Lost is called only after the port is already closed.
            QVERIFY(!port.IsOpen());
            ++lost;
        };
        port.Open(LineOn(peer->Path()));
        QVERIFY(!port.Vanished());
        peer->Hangup();
        QVERIFY(PtyPeer::WaitFor([&] { return !port.IsOpen(); }));
        QCOMPARE(lost, 1);
        QVERIFY(port.Vanished());
        // Send and Close after the loss must not call Lost a second time.
        port.Send("nobody");
        port.Close();
        QCOMPARE(lost, 1);
    }

    // 3.5 characters of 11 bits, rounded up; a fixed 1.75 ms above 19200 baud.
    void silence_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("us");
        // 3.5 characters of 11 bits is 38.5 bits; at 9600 baud that is 4010.4 µs, rounded up to
        // 4011, and at 1200 it is 32083.3, giving 32084.
        QTest::newRow("9600") << 9600 << qint64(4011);
        QTest::newRow("19200") << 19200 << qint64(2006);
        QTest::newRow("38400") << 38400 << qint64(1750);
        QTest::newRow("1200") << 1200 << qint64(32084);
        // Zero baud falls back to the fixed 1750 µs instead of dividing by it.
        QTest::newRow("not positive") << 0 << qint64(1750);
    }
    void silence() {
        QFETCH(int, baud);
        QFETCH(qint64, us);
        QCOMPARE(TComPort::SilenceUs(baud), us);
    }
};

QTEST_GUILESS_MAIN(TestLinkPort)
#include "tst_link_port.moc"
