// The port list a technician reads: USB adapters first and recognisable, the stable by-id
// name as the value, and the log's hint when the configured port does not exist.

#include "FakeHost.h"
#include "FakePorts.h"

#include "config/Ini.h"
#include "config/Paths.h"
#include "link/Link.h"
#include "link/Log.h"
#include "link/PortList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kolva;
using namespace kolva::test;

class TestPorts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Order (USB first, the system's order within each group), field values and labels.
    void portList_data() {
        QTest::addColumn<QList<TPortInfo>>("ports");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("labels");

        QTest::newRow("built-in ports keep the system's order")
            << QList<TPortInfo>{Builtin("COM3"), Builtin("COM1")} << QStringList{"COM3", "COM1"}
            << QStringList{"COM3", "COM1"};
        QTest::newRow("adapter after built-in ports comes first, by its stable name")
            << QList<TPortInfo>{Builtin("ttyS0"), Builtin("ttyS1"),
                                Adapter("ttyUSB0", "FT232R USB UART", "FTDI", "A10K3XYZ",
                                        kFtdiById)}
            << QStringList{kFtdiById, "ttyS0", "ttyS1"}
            << QStringList{"ttyUSB0 — USB: FT232R USB UART, FTDI, seri no A10K3XYZ", "ttyS0",
                           "ttyS1"};
        QTest::newRow("two adapters keep their order; no stable name: the port name")
            << QList<TPortInfo>{Builtin("COM1", "Communications Port (COM1)"),
                                Adapter("COM7", "USB Serial Port", "FTDI", ""),
                                Adapter("COM5", "USB-SERIAL CH340", "wch.cn", "")}
            << QStringList{"COM7", "COM5", "COM1"}
            << QStringList{"COM7 — USB: USB Serial Port, FTDI",
                           "COM5 — USB: USB-SERIAL CH340, wch.cn",
                           "COM1 — Communications Port (COM1)"};
        // A USB tty the system tells nothing more of is still an adapter; a maker that
        // repeats the description is shown once.
        TPortInfo bare = Builtin("ttyACM0");
        TPortInfo same = Adapter("ttyUSB3", "Prolific", "prolific", " ");
        QTest::newRow("little known")
            << QList<TPortInfo>{Builtin("ttyS0"), bare, same}
            << QStringList{"ttyACM0", "ttyUSB3", "ttyS0"}
            << QStringList{"ttyACM0 — USB", "ttyUSB3 — USB: Prolific", "ttyS0"};
        QTest::newRow("none") << QList<TPortInfo>{} << QStringList{} << QStringList{};
    }
    void portList() {
        QFETCH(QList<TPortInfo>, ports);
        QFETCH(QStringList, values);
        QFETCH(QStringList, labels);
        const QList<TPortEntry> entries = PortList(ports);
        QStringList gotValues, gotLabels;
        for (const TPortEntry& entry : entries) {
            gotValues << entry.value;
            gotLabels << entry.label;
        }
        QCOMPARE(gotValues, values);
        QCOMPARE(gotLabels, labels);
    }

    // The tip names everything known, the stable name and the USB identifiers included.
    void portDetails() {
        const TPortEntry adapter =
            PortList({Adapter("ttyUSB0", "FT232R USB UART", "FTDI", "A10K3XYZ", kFtdiById)})
                .first();
        QVERIFY(adapter.usb);
        QCOMPARE(adapter.details.split('\n'),
                 QStringList({"Port: /dev/ttyUSB0", "Kalıcı ad: " + kFtdiById,
                              "Açıklama: FT232R USB UART", "Üretici: FTDI", "Seri no: A10K3XYZ",
                              "USB kimliği: 0403:6001"}));
        const TPortEntry builtin = PortList({Builtin("ttyS0")}).first();
        QVERIFY(!builtin.usb);
        QCOMPARE(builtin.details, QStringLiteral("Port: /dev/ttyS0"));
    }

    // Stable names: every link of the folder by the device it points to; other files and
    // dangling links are no names.
    void stableNames() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("dev/serial/by-id")));
        const QString byId = root.filePath(QStringLiteral("dev/serial/by-id"));
        const QString device = root.filePath(QStringLiteral("dev/ttyUSB0"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString link = byId + QStringLiteral("/usb-FTDI_FT232R_A10K3XYZ-if00-port0");
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), link));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("dev/gone")),
                            byId + QStringLiteral("/usb-gone")));
        QFile plain(byId + QStringLiteral("/not-a-link"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        const QHash<QString, QString> names = StableNames(byId);
        QCOMPARE(names.size(), 1);
        QCOMPARE(names.value(QFileInfo(device).canonicalFilePath()), link);
        QVERIFY(StableNames(root.filePath(QStringLiteral("no-such-folder"))).isEmpty());
    }

    void missingPortText() {
        const QList<TPortEntry> present =
            PortList({Builtin("ttyS0"), Adapter("ttyUSB0", "FT232R USB UART", "FTDI", "A1")});
        QCOMPARE(MissingPortText(QStringLiteral("COM1"), present),
                 QStringLiteral("\"COM1\" adlı port bu bilgisayarda yok. Bulunan seri portlar: "
                                "ttyUSB0 — USB: FT232R USB UART, FTDI, seri no A1; ttyS0. Doğru "
                                "portu Ayarlar penceresinde port taramasıyla seçebilirsiniz."));
        QCOMPARE(MissingPortText(QStringLiteral("COM1"), {}),
                 QStringLiteral("\"COM1\" adlı port bu bilgisayarda yok ve hiç seri port "
                                "bulunamadı. USB adaptörünün takılı olduğunu denetleyin."));
    }

    // A failed open adds the hint at level 2 only when the configured port does not exist
    // (a port that exists but cannot be opened needs another kind of help).
    void openFailureHint_data() {
        QTest::addColumn<bool>("exists");
        QTest::newRow("port missing") << false;
        QTest::newRow("port exists") << true;
    }
    void openFailureHint() {
        QFETCH(bool, exists);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        paths::SetDataDirOverride(config.path());
        // A folder exists but is no serial port, so its open fails too.
        const QString port = exists ? config.path() : config.filePath(QStringLiteral("ttyYOK9"));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), port);
        TLog log;
        FakeHost host;
        TLink link(log, host);
        link.Baglan(true);
        paths::SetDataDirOverride(QString());
        QVERIFY(!link.Connected());
        // The box starts with the described words; the reason and the hint follow.
        QCOMPARE(host.messages.size(), 1);
        QVERIFY(host.messages.at(0).startsWith(TLink::OpenFailedMessage() + u'\n'));

        const QString hint = QStringLiteral("\"%1\" adlı port bu bilgisayarda yok").arg(port);
        QStringList hints;
        for (const QString& line : log.Lines())
            if (line.contains(hint)) hints << line;
        QCOMPARE(hints.size(), exists ? 0 : 1);
        if (!exists) {
            QVERIFY(hints.first().contains(QLatin1String("ERROR       Hata")));
            QVERIFY(hints.first().endsWith(MissingPortText(port, PortList(SystemPorts()))));
        }
        QCOMPARE(host.messages.at(0).contains(hint), !exists);
    }
};

QTEST_MAIN(TestPorts)
#include "tst_ports.moc"
