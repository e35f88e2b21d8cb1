// The connection's configuration: its kind, server, TCP port and connect time-out read from the
// program's section with their defaults written back (an old configuration means the serial
// port, untouched), and the companion's --port texts (serial ports and URLs).

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "config/PortSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kolva;

// Tests TPortSettings::FromConfiguration, ParseConnection and ParseBaudList against a
// configuration file in a fresh temporary data directory, so each row starts with no file at all.
// A row writes its keys with IniWrite, reads the settings back, and compares the fields, the notes
// list or the EConvertError text. For the KOLVA keys it also checks what the file holds
// afterwards. Expected error texts carry %F, which is replaced by the file's native path so they
// match on each platform. The metatype declaration lets TLinkKind be a column of the data tables.
Q_DECLARE_METATYPE(TLinkKind)

class TestConnection : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    // Reads one KOLVA key straight from the configuration file through a fresh TIniFile. It sets
    // *found, so an absent key can be told apart from one written empty, which the empty-server
    // row needs.
    static QString Kolva(const QString& key, bool* found) {
        return TIniFile(paths::ConfigFile()).Read(QStringLiteral("KOLVA"), key, found);
    }

private slots:
    // Runs before each test function and each of its data rows, so no row sees keys left by
    // another.
    void init() {
        QVERIFY(tmp.isValid());
        paths::SetDataDirOverride(tmp.path());
        // Both overrides are set before ConfigFile() is called, so the remove and every later
        // IniWrite act on the file inside tmp.
        paths::SetExecutableOverride(tmp.filePath(QStringLiteral("kolva-ayar")));
        QFile::remove(paths::ConfigFile());
    }
    // Clears both overrides with empty strings, so nothing after this test keeps pointing into the
    // temporary directory.
    void cleanup() {
        paths::SetDataDirOverride({});
        paths::SetExecutableOverride({});
    }

    // What the connect reads, and what the file holds afterwards. `given` are KOLVA keys set
    // before ("key=value"); `written` the KOLVA keys the file holds after the read.
    void keys_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<TLinkKind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("tcpPort");
        QTest::addColumn<int>("connectMs");
        QTest::addColumn<QStringList>("written");
        // With no KOLVA keys the read falls back to serial and writes back link=serial only. It
        // does not add host, tcpport or connecttimeout for a serial line.
        QTest::newRow("old configuration: the serial port, only the kind written back")
            << QStringList{} << lkSERIAL << "" << 502 << 3000 << QStringList{"link=serial"};
        // Under a serial kind a stale host is neither read (host stays empty) nor removed from the
        // file.
        QTest::newRow("serial, a server left from before is not read")
            << QStringList{"link=serial", "host=10.0.0.5"} << lkSERIAL << "" << 502 << 3000
            << QStringList{"link=serial", "host=10.0.0.5"};
        // Example: link=modbus-tcp with host=gw.local yields port 502 and 3000 ms, and both
        // defaults appear in the file after the read.
        QTest::newRow("Modbus TCP: port 502 and the connect time-out written back")
            << QStringList{"link=modbus-tcp", "host=gw.local"} << lkMODBUSTCP << "gw.local" << 502
            << 3000
            << QStringList{"link=modbus-tcp", "host=gw.local", "tcpport=502",
                           "connecttimeout=3000"};
        // RTU over TCP has its own default port, 4001 rather than 502; the connect time-out
        // default is the same 3000.
        QTest::newRow("RTU over TCP: port 4001 written back")
            << QStringList{"link=rtu-tcp", "host=10.0.0.7"} << lkRTUTCP << "10.0.0.7" << 4001
            << 3000
            << QStringList{"link=rtu-tcp", "host=10.0.0.7", "tcpport=4001", "connecttimeout=3000"};
        // Values already in the file are taken as written and not rewritten; the host here is a
        // bare IPv6 literal.
        QTest::newRow("the user's port and time-out kept")
            << QStringList{"link=rtu-tcp", "host=::1", "tcpport=5020", "connecttimeout=800"}
            << lkRTUTCP << "::1" << 5020 << 800
            << QStringList{"link=rtu-tcp", "host=::1", "tcpport=5020", "connecttimeout=800"};
        // A network kind without a host is written back as an empty host= key, and the settings
        // keep the host empty.
        QTest::newRow("an empty server stays empty (the connect says so)")
            << QStringList{"link=modbus-tcp"} << lkMODBUSTCP << "" << 502 << 3000
            << QStringList{"link=modbus-tcp", "host=", "tcpport=502", "connecttimeout=3000"};
    }
    void keys() {
        QFETCH(QStringList, given);
        QFETCH(TLinkKind, kind);
        QFETCH(QString, host);
        QFETCH(int, tcpPort);
        QFETCH(int, connectMs);
        QFETCH(QStringList, written);
        // Every row also sets an RTU comport, to check that the serial keys are still read from
        // [RTU] whatever the link kind.
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), QStringLiteral("/dev/ttyUSB3"));
        for (const QString& g : given)
            IniWrite(QStringLiteral("KOLVA"), g.section(u'=', 0, 0), g.section(u'=', 1));
        const TPortSettings line = TPortSettings::FromConfiguration();
        QCOMPARE(line.kind, kind);
        QCOMPARE(line.host, host);
        QCOMPARE(line.tcpPort, tcpPort);
        QCOMPARE(line.connectTimeoutMs, connectMs);
        QCOMPARE(line.port, QStringLiteral("/dev/ttyUSB3")); // the serial keys as always
        // 1500 is the reply time-out when [RTU] timeout is unset, separate from connectTimeoutMs.
        QCOMPARE(line.timeoutMs, 1500);
        QStringList held;
        // Only these four keys are looked at, in this fixed order, so written must list them in
        // the same order. A key the file lacks is left out rather than shown empty.
        for (const char* key : {"link", "host", "tcpport", "connecttimeout"}) {
            bool found = false;
            const QString value = Kolva(QString::fromLatin1(key), &found);
            if (found) held << QString::fromLatin1(key) + u'=' + value;
        }
        QCOMPARE(held, written);
    }

    // A kind the program does not know, or a number that is none: the connect stops with an
    // error naming the key and the file, before anything is opened.
    void badKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // modbustcp lacks the hyphen and Modbus-TCP differs only in case. Both are refused, so
        // kind names must match exactly.
        QTest::newRow("kind") << "link"
                              << "modbustcp";
        QTest::newRow("kind in capitals") << "link"
                                          << "Modbus-TCP";
        QTest::newRow("port") << "tcpport"
                              << "beş";
        QTest::newRow("connect time-out") << "connecttimeout"
                                          << "3s";
    }
    void badKeys() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The network kind and a host are written first so the read reaches the TCP keys. A row
        // whose key is link then overwrites the kind.
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), QStringLiteral("modbus-tcp"));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("host"), QStringLiteral("gw"));
        IniWrite(QStringLiteral("KOLVA"), key, value);
        try {
            TPortSettings::FromConfiguration();
            // Reached only if FromConfiguration returned normally.
            QFAIL("no error");
        } catch (const EConvertError& e) {
            // The message must hold the bad value, the key qualified as "[KOLVA] key", and the
            // file's native path.
            QVERIFY2(e.text().contains(value), qPrintable(e.text()));
            QVERIFY2(e.text().contains(u"[KOLVA] " + key), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(paths::ConfigFile())),
                     qPrintable(e.text()));
        }
    }

    // A number of the line's that is none: in the program's words, with the key, the value,
    // the file, what it may be and what to do.
    void notWholeNumbers_data() {
        QTest::addColumn<QString>("entry");   // "SECTION/key=value"
        QTest::addColumn<QString>("message"); // %F the configuration
        // Each expected message names the section and key, the value, %F for the file, the allowed
        // range and which setting to correct.
        QTest::newRow("speed") << "RTU/baudrate=abc"
                               << "Yapılandırmadaki hız bir tam sayı değil: [RTU] baudrate=abc "
                                  "(%F); hız 300 ile 4000000 bit/s arasında olmalı. Ayarlar'da "
                                  "geçerli bir hız seçin.";
        QTest::newRow("data bits") << "RTU/databits=abc"
                                   << "Yapılandırmadaki veri biti bir tam sayı değil: [RTU] "
                                      "databits=abc (%F); veri biti 5 ile 8 arasında olmalı. "
                                      "Ayarlar'da \"Data Bit\"i düzeltin.";
        QTest::newRow("time-out") << "RTU/timeout=abc"
                                  << "Yapılandırmadaki cevap zaman aşımı bir tam sayı değil: "
                                     "[RTU] timeout=abc (%F); cevap zaman aşımı 1 ile 60000 ms "
                                     "arasında olmalı. Ayarlar'da \"Zaman Aşımı\"nı düzeltin.";
        // The TCP port row goes through the same whole-number check as the three serial rows.
        QTest::newRow("TCP port") << "KOLVA/tcpport=beş"
                                  << "Yapılandırmadaki TCP portu bir tam sayı değil: [KOLVA] "
                                     "tcpport=beş (%F); TCP portu 1 ile 65535 arasında olmalı. "
                                     "Ayarlar'da \"TCP Port\"u düzeltin.";
    }
    void notWholeNumbers() {
        QFETCH(QString, entry);
        QFETCH(QString, message);
        // A KOLVA entry needs a network link, or its TCP key would not be read. The RTU rows use
        // serial, since over the network the serial keys are not checked (see networkLineLimits).
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"),
                 entry.startsWith(u"KOLVA") ? QStringLiteral("modbus-tcp")
                                            : QStringLiteral("serial"));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("host"), QStringLiteral("gw"));
        // Example: "RTU/baudrate=abc" gives section RTU, key baudrate and value abc.
        IniWrite(entry.section(u'/', 0, 0), entry.section(u'/', 1).section(u'=', 0, 0),
                 entry.section(u'=', 1));
        try {
            TPortSettings::FromConfiguration();
            QFAIL("no error");
        } catch (const EConvertError& e) {
            // The whole text is compared, not a part, so any change to the wording, range or hint
            // shows up here.
            QCOMPARE(e.text(),
                     QString(message).replace(QStringLiteral("%F"),
                                              QDir::toNativeSeparators(paths::ConfigFile())));
        }
    }

    // --port: a serial port as it is, or a server as a URL.
    void urls_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TLinkKind>("kind");
        QTest::addColumn<QString>("target"); // port, or host:port as Endpoint() spells it
        // A text without one of the known schemes is taken as a serial port name, unchanged.
        QTest::newRow("device") << "/dev/ttyUSB0" << lkSERIAL << "/dev/ttyUSB0";
        QTest::newRow("windows port") << "COM3" << lkSERIAL << "COM3";
        QTest::newRow("rtu over tcp") << "socket://10.0.0.5:4001" << lkRTUTCP << "10.0.0.5:4001";
        QTest::newRow("rtu over tcp, a name")
            << "socket://gw-3.panel:950" << lkRTUTCP << "gw-3.panel:950";
        QTest::newRow("modbus tcp, default port")
            << "modbus-tcp://10.0.0.5" << lkMODBUSTCP << "10.0.0.5:502";
        QTest::newRow("modbus tcp, own port")
            << "modbus-tcp://10.0.0.5:5020" << lkMODBUSTCP << "10.0.0.5:5020";
        // An IPv6 host is given in brackets, and Endpoint() keeps the brackets before adding
        // :port.
        QTest::newRow("modbus tcp, IPv6")
            << "modbus-tcp://[fe80::1]" << lkMODBUSTCP << "[fe80::1]:502";
        QTest::newRow("rtu over tcp, IPv6 loopback")
            << "socket://[::1]:4001" << lkRTUTCP << "[::1]:4001";
    }
    void urls() {
        QFETCH(QString, text);
        QFETCH(TLinkKind, kind);
        QFETCH(QString, target);
        TPortSettings line;
        QString error;
        QVERIFY2(ParseConnection(text, &line, &error), qPrintable(error));
        QCOMPARE(line.kind, kind);
        // Network() picks what to compare: host:port for both TCP kinds, the port name for serial.
        QCOMPARE(line.Network() ? line.Endpoint() : line.port, target);
    }

    void badUrls_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        // Each row gives a fragment the error must contain, not the whole message.
        QTest::newRow("empty") << ""
                               << "port adı boş";
        QTest::newRow("another scheme") << "rfc2217://10.0.0.5:4001"
                                        << "desteklenen biçimler";
        QTest::newRow("socket without port") << "socket://10.0.0.5"
                                             << "port yok";
        QTest::newRow("no host") << "modbus-tcp://:502"
                                 << "sunucu adı yok";
        QTest::newRow("port not a number") << "socket://10.0.0.5:x"
                                           << "port 1..65535";
        // 0 and 70000 lie one below and past the end of 1..65535 respectively, and get the same
        // range error as a non-number.
        QTest::newRow("port 0") << "modbus-tcp://10.0.0.5:0"
                                << "port 1..65535";
        QTest::newRow("port too large") << "socket://10.0.0.5:70000"
                                        << "port 1..65535";
        // Anything after the port, whether a path or options, is refused with the port range
        // error, not taken apart.
        QTest::newRow("a path after the port") << "socket://10.0.0.5:4001/x"
                                               << "port 1..65535";
        QTest::newRow("options after the port") << "socket://h:4001?logging=debug"
                                                << "port 1..65535";
        // An IPv6 address without brackets is refused with the port range error rather than a host
        // error.
        QTest::newRow("IPv6 without brackets") << "modbus-tcp://fe80::1"
                                               << "port 1..65535";
        // An opening bracket with no closing one makes the host invalid.
        QTest::newRow("IPv6 left open") << "modbus-tcp://[fe80::1"
                                        << "sunucu adı geçersiz";
        // After the closing bracket only :PORT may follow.
        QTest::newRow("junk after IPv6") << "modbus-tcp://[::1]x"
                                         << "yalnız :PORT";
        QTest::newRow("blank in the name") << "socket://gate way:4001"
                                           << "sunucu adı geçersiz";
        // Schemes are matched case-sensitively, so an upper-case one counts as unsupported.
        QTest::newRow("scheme in capitals") << "SOCKET://h:1"
                                            << "desteklenen biçimler";
    }
    void badUrls() {
        QFETCH(QString, text);
        QFETCH(QString, why);
        TPortSettings line;
        // A port is preset so the checks below can see that a refused text leaves line as it was.
        line.port = QStringLiteral("COM9");
        QString error;
        QVERIFY(!ParseConnection(text, &line, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
        // The error must fit on a single line.
        QVERIFY(!error.contains(u'\n'));
        QCOMPARE(line.kind, lkSERIAL); // nothing taken from a text refused
        QCOMPARE(line.port, QStringLiteral("COM9"));
    }

    // A device heard on one line is the one on the other only when kind and server (or the
    // serial port and its framing) are the same.
    void sameLine() {
        // Two network settings match on kind, host and tcpPort. Here the reply time-out and the
        // baud rate differ, and the settings still match.
        TPortSettings a;
        a.kind = lkMODBUSTCP;
        a.host = QStringLiteral("10.0.0.5");
        a.tcpPort = 502;
        TPortSettings b = a;
        b.timeoutMs = a.timeoutMs + 100;
        b.baud = 19200; // no meaning on the network
        QVERIFY(a.SameLine(b));
        // Changing the port alone is enough to make them differ.
        b.tcpPort = 503;
        QVERIFY(!a.SameLine(b));
        b = a;
        b.kind = lkRTUTCP;
        QVERIFY(!a.SameLine(b));
        b = a;
        b.host = QStringLiteral("10.0.0.6");
        QVERIFY(!a.SameLine(b));
        // For a network kind, Describe() gives the kind's name followed by host:port.
        QCOMPARE(a.Describe(), QStringLiteral("Modbus TCP 10.0.0.5:502"));
        // A default-constructed TPortSettings is serial, as badUrls also relies on, so only its
        // port is set.
        TPortSettings serial;
        serial.port = QStringLiteral("/dev/ttyUSB0");
        // A serial line does not match the Modbus TCP one.
        QVERIFY(!serial.SameLine(a));
        // For serial, Describe() is just the port name.
        QCOMPARE(serial.Describe(), QStringLiteral("/dev/ttyUSB0"));
    }

    // The line keys against what the line can have: a speed outside 300..4000000 bit/s or a
    // reply time-out above 60 s is refused with the key, the value, the file and the range
    // (nothing else is put in its place); a value the line is opened without as written is
    // taken as it always was and named with what is used instead; a time-out of 0 or below
    // gets its hint. Each row sets one RTU key of an otherwise default serial configuration.
    void lineLimits_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("refusal"); // %F: the configuration file
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("used"); // baud/dataBits/parity/stopBits/timeout
        // %1 takes the value here, while %F is left for the test body to replace with the file
        // path.
        const QString speed = QStringLiteral(
            "Yapılandırmadaki hız kullanılamaz: [RTU] baudrate=%1 (%F); hız 300 ile 4000000 "
            "bit/s arasında olmalı. Ayarlar'da geçerli bir hız seçin.");
        const QString time = QStringLiteral(
            "Yapılandırmadaki cevap zaman aşımı kullanılamaz: [RTU] timeout=%1 (%F); en çok "
            "60000 ms (60 s) olabilir. Ayarlar'da \"Zaman Aşımı\"nı düzeltin.");
        // The hint repeats the value twice through %1, once as milliseconds and once in the
        // key=value.
        const QString hint = QStringLiteral(
            "Cevap zaman aşımı %1 ms: [RTU] timeout=%1 (%F); hiçbir cevap beklenmez, her istek "
            "cevapsız sayılır. Ayarlar'da \"Zaman Aşımı\"nı girin (ör. 1500; 1 ile 60000 ms "
            "arasında olmalı).");
        const QString unusable =
            QStringLiteral("Yapılandırma değeri kullanılamaz: [RTU] %1 (%F); %2.");
        // 299 and 4000001 lie one past each end of 300..4000000 and are refused, while 300 and
        // 4000000 are taken with no note.
        QTest::newRow("baud 299") << "baudrate"
                                  << "299" << speed.arg(299) << QStringList{} << "";
        QTest::newRow("baud 300") << "baudrate"
                                  << "300"
                                  << "" << QStringList{} << "300/8/none/1/1500";
        QTest::newRow("baud 4000000") << "baudrate"
                                      << "4000000"
                                      << "" << QStringList{} << "4000000/8/none/1/1500";
        QTest::newRow("baud 4000001") << "baudrate"
                                      << "4000001" << speed.arg(4000001) << QStringList{} << "";
        // Zero and negative speeds get the same speed refusal, not a separate message.
        QTest::newRow("baud 0") << "baudrate"
                                << "0" << speed.arg(0) << QStringList{} << "";
        QTest::newRow("baud -9600") << "baudrate"
                                    << "-9600" << speed.arg(-9600) << QStringList{} << "";
        // 60000 is the top of the reply time-out range and is accepted unchanged.
        QTest::newRow("timeout 60000") << "timeout"
                                       << "60000"
                                       << "" << QStringList{} << "9600/8/none/1/60000";
        QTest::newRow("timeout 60001") << "timeout"
                                       << "60001" << time.arg(60001) << QStringList{} << "";
        // INT_MAX is refused with the ordinary over-limit message.
        QTest::newRow("timeout 2147483647")
            << "timeout"
            << "2147483647" << time.arg(2147483647) << QStringList{} << "";
        // Zero and negative time-outs are not refused. They are used as written and only add the
        // hint note.
        QTest::newRow("timeout 0") << "timeout"
                                   << "0"
                                   << "" << QStringList{hint.arg(0)} << "9600/8/none/1/0";
        QTest::newRow("timeout -5") << "timeout"
                                    << "-5"
                                    << "" << QStringList{hint.arg(-5)} << "9600/8/none/1/-5";
        // A data-bit count outside 5..8 is not refused. It is replaced by 8 and a note says so.
        QTest::newRow("databits 9")
            << "databits"
            << "9"
            << "" << QStringList{unusable.arg("databits=9", "8 veri biti kullanılıyor (5..8)")}
            << "9600/8/none/1/1500";
        // 263 is 256 + 7, so its low 8 bits are 7, which is inside 5..8. That 7 is used, and the
        // note says where it came from.
        QTest::newRow("databits 263: its low 8 bits")
            << "databits"
            << "263"
            << ""
            << QStringList{unusable.arg("databits=263",
                                        "sayının alt 8 biti, 7 veri biti kullanılıyor (5..8)")}
            << "9600/7/none/1/1500";
        QTest::newRow("databits 7") << "databits"
                                    << "7"
                                    << "" << QStringList{} << "9600/7/none/1/1500";
        QTest::newRow("parity mark")
            << "parity"
            << "mark"
            << ""
            << QStringList{unusable.arg("parity=mark",
                                        "parite olmadan (none) açılıyor (even, none, odd)")}
            << "9600/8/none/1/1500";
        // Parity names are matched case-sensitively, so EVEN falls back to none just like mark.
        QTest::newRow("parity EVEN")
            << "parity"
            << "EVEN"
            << ""
            << QStringList{unusable.arg("parity=EVEN",
                                        "parite olmadan (none) açılıyor (even, none, odd)")}
            << "9600/8/none/1/1500";
        QTest::newRow("parity odd") << "parity"
                                    << "odd"
                                    << "" << QStringList{} << "9600/8/odd/1/1500";
        QTest::newRow("stop bits 3")
            << "stopbit"
            << "3"
            << "" << QStringList{unusable.arg("stopbit=3", "1 stop biti kullanılıyor (1, 1.5, 2)")}
            << "9600/8/none/1/1500";
        // Only a dot is accepted in 1.5; "1,5" falls back to one stop bit with a note.
        QTest::newRow("stop bits 1,5")
            << "stopbit"
            << "1,5"
            << ""
            << QStringList{unusable.arg("stopbit=1,5", "1 stop biti kullanılıyor (1, 1.5, 2)")}
            << "9600/8/none/1/1500";
        QTest::newRow("stop bits 1.5") << "stopbit"
                                       << "1.5"
                                       << "" << QStringList{} << "9600/8/none/1.5/1500";
    }
    void lineLimits() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        QFETCH(QStringList, notes);
        QFETCH(QString, used);
        const QString file = QDir::toNativeSeparators(paths::ConfigFile());
        IniWrite(QStringLiteral("RTU"), key, value);
        // got starts with a placeholder, so a row expecting no notes passes only if
        // FromConfiguration replaced the list.
        QStringList got{QStringLiteral("not set")};
        try {
            const TPortSettings line = TPortSettings::FromConfiguration(&got);
            QVERIFY2(refusal.isEmpty(), "not refused");
            // Packs the opened values into one string. With nothing else set that string is
            // 9600/8/none/1/1500, so each row shows exactly which field its key changed.
            QCOMPARE(QStringLiteral("%1/%2/%3/%4/%5")
                         .arg(line.baud)
                         .arg(int(line.dataBits))
                         .arg(ParityText(line.parity), StopBitText(line.stopBits))
                         .arg(line.timeoutMs),
                     used);
            // Notes are expected with the file's native path in place of %F.
            for (QString& note : notes)
                note.replace(QStringLiteral("%F"), file);
            QCOMPARE(got, notes);
        } catch (const EConvertError& e) {
            // A throw on a row that expects no refusal fails and shows the thrown text.
            QVERIFY2(!refusal.isEmpty(), qPrintable(e.text()));
            QCOMPARE(e.text(), QString(refusal).replace(QStringLiteral("%F"), file));
        }
        // Refused or not, the value in the file is the one written there.
        QCOMPARE(TIniFile(paths::ConfigFile()).Read(QStringLiteral("RTU"), key), value);
    }

    // Over the network the serial line's speed and framing mean nothing: not refused, not
    // named; the time-outs are the connection's and keep their limits.
    void networkLineLimits() {
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), QStringLiteral("modbus-tcp"));
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("host"), QStringLiteral("gw"));
        // A speed of 1, parity mark and 9 data bits would each be refused or noted on a serial
        // line.
        IniWrite(QStringLiteral("RTU"), QStringLiteral("baudrate"), QStringLiteral("1"));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("parity"), QStringLiteral("mark"));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("databits"), QStringLiteral("9"));
        QStringList notes;
        QCOMPARE(TPortSettings::FromConfiguration(&notes).kind, lkMODBUSTCP);
        // Over the network none of them produces a note.
        QCOMPARE(notes, QStringList{});
        // The connect time-out keeps the 60000 ms limit, so 60001 is refused even over the
        // network.
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("connecttimeout"),
                 QStringLiteral("60001"));
        QVERIFY_THROWS_EXCEPTION(EConvertError, TPortSettings::FromConfiguration());
    }

    // Speed lists (scan, Cihaz Bul): each speed in range, each once.
    void baudLists_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint32>>("bauds");
        QTest::addColumn<QString>("error");
        QTest::newRow("two") << "9600, 19200" << QList<qint32>{9600, 19200} << "";
        // A repeated speed is dropped; the first occurrence keeps its place, and the edge values
        // 300 and 4000000 are accepted.
        QTest::newRow("edges, a repeat") << "300,4000000,300" << QList<qint32>{300, 4000000} << "";
        // One bad entry refuses the whole list, even when an earlier entry was valid.
        QTest::newRow("too slow") << "9600,299" << QList<qint32>{}
                                  << "299 bit/s kullanılamaz: hız 300 ile 4000000 bit/s "
                                     "arasında olmalı";
        QTest::newRow("too fast") << "4000001" << QList<qint32>{}
                                  << "4000001 bit/s kullanılamaz: hız 300 ile 4000000 bit/s "
                                     "arasında olmalı";
        QTest::newRow("no number") << "9600,x" << QList<qint32>{}
                                   << "'x' bir hız değil (300 ile 4000000 bit/s arasında olmalı)";
        // Text with only separators and blanks counts as no speed at all.
        QTest::newRow("empty") << " , " << QList<qint32>{} << "hız yok (ör. 9600,19200)";
    }
    void baudLists() {
        QFETCH(QString, text);
        QFETCH(QList<qint32>, bauds);
        QFETCH(QString, error);
        QList<qint32> got;
        QString why;
        // The return value must be true exactly when no error is expected. why is compared even on
        // success, so it must stay empty then.
        QCOMPARE(ParseBaudList(text, &got, &why), error.isEmpty());
        QCOMPARE(why, error);
        // The parsed list is checked only when the text was accepted.
        if (error.isEmpty()) QCOMPARE(got, bauds);
    }
};

// Runs the tests under a QCoreApplication, since they only touch files and strings.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
