// kolva-sim against an independent Modbus master (libmodbus client) and raw frames.

#include "SimProcess.h"
#include "catalogue/Catalogue.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <modbus.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using kolva::test::SimProcess;

namespace {

// libmodbus as the bus master on the simulator's tty.
class Master {
public:
    // Opens an RTU context at 9600 baud, 8 data bits, no parity, 1 stop bit, addressed to the
    // given slave. If the context cannot be created, connected_ stays false, so ok() reports
    // failure and the other methods must not be called.
    explicit Master(const QString& path, int slave = 1, int timeoutMs = 300) {
        ctx_ = modbus_new_rtu(path.toLocal8Bit().constData(), 9600, 'N', 8, 1);
        if (!ctx_) return;
        modbus_set_slave(ctx_, slave);
        // The reply timeout goes in the microsecond argument with zero seconds, so 300 ms becomes
        // 300000 µs.
        modbus_set_response_timeout(ctx_, 0, static_cast<uint32_t>(timeoutMs) * 1000);
        // Allows 100 ms between bytes of one reply, which is what lets a reply sent in pieces with
        // short pauses still be read as one frame.
        modbus_set_byte_timeout(ctx_, 0, 100000);
        connected_ = modbus_connect(ctx_) == 0;
    }
    // Closes the line only if the connection succeeded, then frees the context whenever one was
    // created.
    ~Master() {
        if (!ctx_) return;
        if (connected_) modbus_close(ctx_);
        modbus_free(ctx_);
    }
    // Both the context and the connection are required; a path that cannot be opened, such as a
    // pty whose simulator was killed, gives false here.
    bool ok() const { return ctx_ && connected_; }

    // Reads registers first .. first + count - 1 (1-based); errno-style code on failure.
    int read(int first, int count, QList<quint16>* values = nullptr) {
        // The buffer is sized before the call because libmodbus writes count registers into it.
        QList<quint16> buf(count);
        // errno is cleared first, so a leftover value from an earlier call is never reported as
        // this read's failure.
        errno = 0;
        // libmodbus takes 0-based addresses, so register 1 is sent as address 0.
        const int rc = modbus_read_registers(ctx_, first - 1, count, buf.data());
        // A short count is a failure too. The libmodbus errno (ETIMEDOUT, EMBBADCRC, EMBX...) is
        // returned, or -1 if none was set, and *values is left untouched.
        if (rc != count) return errno ? errno : -1;
        if (values) *values = buf;
        return 0;
    }
    // Function 06. It succeeds only when libmodbus reports exactly one register written, and a
    // register number n goes out as address n - 1.
    int write06(int reg, quint16 value) {
        errno = 0;
        return modbus_write_register(ctx_, reg - 1, value) == 1 ? 0 : (errno ? errno : -1);
    }
    // Function 16. It succeeds only when the count libmodbus reports equals the number of values
    // sent.
    int write16(int first, const QList<quint16>& values) {
        errno = 0;
        const int rc =
            modbus_write_registers(ctx_, first - 1, static_cast<int>(values.size()), values.data());
        return rc == values.size() ? 0 : (errno ? errno : -1);
    }

private:
    modbus_t* ctx_ = nullptr;
    bool connected_ = false;
};

// Modbus RTU CRC-16. It starts at 0xFFFF, and for each byte the low bit is shifted out eight
// times, XORing the reflected polynomial 0xA001 whenever that bit was 1.
quint16 crc16(const QByteArray& data) {
    quint16 crc = 0xFFFF;
    for (char c : data) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Modbus RTU sends the CRC low byte first, then the high byte.
QByteArray withCrc(QByteArray frame) {
    const quint16 crc = crc16(frame);
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

// Builds a function 03 request: address, function, 0-based start address high/low, count high/low,
// then CRC. readRequest(1, 1, 2) gives 01 03 00 00 00 02 plus two CRC bytes, eight bytes in all.
QByteArray readRequest(int address, int first, int count) {
    QByteArray f;
    f.append(static_cast<char>(address));
    f.append(char(3));
    f.append(static_cast<char>((first - 1) >> 8));
    f.append(static_cast<char>((first - 1) & 0xFF));
    f.append(static_cast<char>(count >> 8));
    f.append(static_cast<char>(count & 0xFF));
    return withCrc(f);
}

// Four bytes is the least that can hold an address, a function and a CRC; anything shorter is
// rejected without computing.
bool crcValid(const QByteArray& frame) {
    if (frame.size() < 4) return false;
    // The CRC covers every byte except the trailing two, which are then compared low byte first.
    const quint16 crc = crc16(frame.left(frame.size() - 2));
    return static_cast<quint8>(frame[frame.size() - 2]) == (crc & 0xFF) &&
           static_cast<quint8>(frame[frame.size() - 1]) == (crc >> 8);
}

// The tty opened raw, for exchanges that libmodbus would refuse to make or to show.
class RawLine {
public:
    // The line is opened non-blocking so reads never stall, and without becoming the controlling
    // terminal. On failure fd_ stays -1 and ok() is false.
    explicit RawLine(const QString& path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return;
        // cfmakeraw turns off echo, line buffering and byte translation, so frames pass through
        // byte for byte.
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    // Takes over an open descriptor (e.g. a pty master).
    explicit RawLine(int fd) : fd_(fd) {}
    // Closing the descriptor is also what the simulator sees as a hangup when the descriptor is a
    // pty master.
    ~RawLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // True only when the whole frame went out in a single write; partial writes count as failure.
    bool send(const QByteArray& frame) {
        return ::write(fd_, frame.constData(), static_cast<size_t>(frame.size())) == frame.size();
    }
    // Whether a byte is waiting now.
    bool pending() {
        // A zero timeout makes this a snapshot: it does not wait for data.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Sends the frame and collects the answer until quietMs pass without a byte (bounded by
    // 3 s in all). *chunks counts the separate arrivals.
    QByteArray exchange(const QByteArray& frame, int quietMs = 150, int* chunks = nullptr) {
        // A failed or short write returns an empty answer without listening, which looks the same
        // as no reply.
        if (::write(fd_, frame.constData(), static_cast<size_t>(frame.size())) != frame.size())
            return {};
        return collect(quietMs, chunks);
    }
    // Each poll waits at most quietMs for the next byte, so a pause longer than quietMs ends the
    // answer. The 3 s bound is checked only before each wait, so the call can run up to quietMs
    // past it.
    QByteArray collect(int quietMs = 150, int* chunks = nullptr) {
        QByteArray got;
        QElapsedTimer total;
        total.start();
        // The count is reset even when nothing arrives, so callers read 0 chunks for silence.
        if (chunks) *chunks = 0;
        while (total.elapsed() < 3000) {
            pollfd p{fd_, POLLIN, 0};
            // Zero means the line stayed quiet for quietMs, and a negative value is a poll error;
            // both end the collection.
            if (::poll(&p, 1, quietMs) <= 0) break;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // The descriptor is non-blocking, so a read of zero or less ends the loop instead of
            // spinning.
            if (n <= 0) break;
            got.append(buf, n);
            // Each successful read counts as one arrival; pieces sent with pauses shorter than the
            // wait but longer than the read land as separate chunks.
            if (chunks) ++*chunks;
        }
        return got;
    }

private:
    int fd_ = -1;
};

} // namespace

// Each private slot is a Qt Test case, and a slot ending in _data supplies the rows that the slot
// of the same name runs once each. Most cases start their own simulator on a fresh pty, talk to it
// either through libmodbus or through raw frames, and then check replies, the journal, the
// register dump or state files.
class TestSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void readRanges_data();
    void readRanges();
    void writesAndJournal();
    void libmodbusFaults_data();
    void libmodbusFaults();
    void replyShapeFaults_data();
    void replyShapeFaults();
    void splitReplyStillDecodes();
    void faultLimitEndsTheFault();
    void ignoredWriteKeepsOldValue();
    void damagedRequestGetsNoReplyAndLineRecovers();
    void addresses_data();
    void addresses();
    void severalDevicesOnOneLine();
    void deviceLimits_data();
    void deviceLimits();
    void storeCommand_data();
    void storeCommand();
    void stateFileLoadedOverMap();
    void wireTimeSlowsTheReply();
    void delayQueuesRequestsInOrder();
    void overtakingReplies();
    void lineReopenedBetweenOperations();
    void exitOnHangup();
    void linkAndCleanExit();
    void attachToTty();
    void help();
    void badStart_data();
    void badStart();
    void catalogueDefaults();
    void identityAndModels();
    void identityOptions_data();
    void identityOptions();
    void shippedCatalogue();

private:
    // A catalogue of two models that say what they are (for the identity tests).
    QString identityCatalogue();
    // Writes into the test's temporary directory, replacing any earlier file of that name. The
    // path is returned even if the file could not be opened.
    QString writeFile(const QString& name, const QByteArray& text) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
        return path;
    }

    // All maps, state files, catalogues and links of the run live here and are removed with it.
    QTemporaryDir dir_;
    // Path of the shared register map written once by initTestCase and passed to most simulator
    // runs.
    QString map_;
};

// Runs once before all cases: it needs a usable temporary directory and the simulator binary, and
// it writes the shared map.
void TestSim::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(QFileInfo::exists(SimProcess::program()), qPrintable(SimProcess::program()));
    // Registers 1..130 hold 1000 + register; a few scattered ones for the edges.
    QByteArray map = "# test map\n";
    // Register r holds 1000 + r, so register 3 reads 1003 (0x03EB). Many raw-frame checks below
    // rely on this: 1001 = 0x03E9, 1002 = 0x03EA, 1004 = 0x03EC, 1005 = 0x03ED.
    for (int r = 1; r <= 130; ++r)
        map += QByteArray::number(r) + " " + QByteArray::number(1000 + r) + "\n";
    // Adds a hex value with a trailing comment, a hex register number (0xFFFF = 65535 holds 7),
    // the last register 65536 holding 65535, and a blank line, so the map parser meets each form.
    map += "5007 0x1234   # hex value\n0xFFFF 7\n65536 65535\n\n";
    map_ = writeFile("map.txt", map);
}

// Each row is a first register (1-based) and a count to read with libmodbus.
void TestSim::readRanges_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("one register") << 1 << 1;
    QTest::newRow("ten registers") << 1 << 10;
    // Registers 3..127 all lie inside the mapped 1..130, so every value is 1000 + register.
    QTest::newRow("125 registers, the most one read may ask") << 3 << 125;
    QTest::newRow("hex register and value") << 5007 << 1;
    // 65534..65536 reach the last addressable register: 65534 is unmapped (0), 65535 holds 7 and
    // 65536 holds 65535.
    QTest::newRow("last registers") << 65534 << 3;
    // Registers absent from the map read as 0 rather than raising an exception.
    QTest::newRow("never written, reads 0") << 40001 << 4;
}

// The expected values are not hard-coded: they come from parsing the same map file with
// SimProcess, and anything absent from it counts as 0.
void TestSim::readRanges() {
    QFETCH(int, first);
    QFETCH(int, count);
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_}), qPrintable(sim.errorString()));
    const QMap<int, quint16> expected = SimProcess::readRegisterFile(map_);
    Master m(sim.ptyPath());
    QVERIFY(m.ok());
    QList<quint16> values;
    QCOMPARE(m.read(first, count, &values), 0);
    QCOMPARE(values.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(values[i], expected.value(first + i, 0));
}

// --journal-reads adds reads to the journal, so the journal below holds every request in order.
void TestSim::writesAndJournal() {
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--journal-reads"}), qPrintable(sim.errorString()));
    Master m(sim.ptyPath());
    QVERIFY(m.ok());
    QCOMPARE(m.write06(10, 500), 0);
    // Writes 200..203; with register 199 and 204 never set, the six-register read below must show
    // zeros around them.
    QCOMPARE(m.write16(200, {1, 65535, 0, 42}), 0);
    // Register 65536 is sent as address 65535, the highest a request can name, and the write is
    // accepted.
    QCOMPARE(m.write06(65536, 9), 0);
    QList<quint16> values;
    QCOMPARE(m.read(199, 6, &values), 0);
    QCOMPARE(values, (QList<quint16>{0, 1, 65535, 0, 42, 0}));
    QCOMPARE(m.read(10, 1, &values), 0);
    QCOMPARE(values, QList<quint16>{500});
    // Writing past the last register is refused by the device and changes nothing.
    QCOMPARE(m.write16(65536, {1, 2}), EMBXILADD);

    // Each journal line is the function code, the first register, then either the written values
    // or, for reads, the count. The refused write is journaled too.
    QCOMPARE(sim.journalLines(), (QStringList{"6 10 500", "16 200 1 65535 0 42", "6 65536 9",
                                              "3 199 6", "3 10 1", "16 65536 1 2"}));
    const QMap<int, quint16> regs = sim.dumpRegisters();
    QCOMPARE(regs.value(10), quint16(500));
    QCOMPARE(regs.value(201), quint16(65535));
    // The dump leaves out registers holding 0, so a written 0 is simply absent.
    QVERIFY(!regs.contains(202)); // written 0: not listed
    QCOMPARE(regs.value(65536), quint16(9));
    // Register 65535 keeps the 7 from the map's "0xFFFF 7" line, so the refused two-register write
    // touched neither register.
    QCOMPARE(regs.value(65535), quint16(7)); // the refused write changed nothing
    QCOMPARE(regs.value(5007), quint16(0x1234));
}

// Each row gives fault options added after --map, a read range, and the libmodbus result expected
// from it.
void TestSim::libmodbusFaults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected"); // 0 or the errno libmodbus reports

    QTest::newRow("no fault") << QStringList{} << 5 << 2 << 0;
    // "3,6-8" is a register list; reading 5..6 touches 6, so no reply comes and libmodbus times
    // out.
    QTest::newRow("no reply on a touched register")
        << QStringList{"--no-reply", "3,6-8"} << 5 << 2 << ETIMEDOUT;
    // Reading register 4 touches none of 3, 6, 7 or 8, so the fault does not fire.
    QTest::newRow("no reply elsewhere") << QStringList{"--no-reply", "3,6-8"} << 4 << 1 << 0;
    QTest::newRow("every request dropped")
        << QStringList{"--drop-fraction", "1", "--seed", "1"} << 1 << 1 << ETIMEDOUT;
    QTest::newRow("no request dropped") << QStringList{"--drop-fraction", "0"} << 1 << 1 << 0;
    QTest::newRow("bad crc everywhere") << QStringList{"--bad-crc"} << 1 << 3 << EMBBADCRC;
    QTest::newRow("bad crc on listed register")
        << QStringList{"--bad-crc", "2"} << 1 << 3 << EMBBADCRC;
    QTest::newRow("bad crc not on this one") << QStringList{"--bad-crc", "20"} << 1 << 3 << 0;
    // A reply one byte short leaves libmodbus waiting for the missing byte until its timeout.
    QTest::newRow("short reply") << QStringList{"--bad-length", "--bad-length-mode", "short"} << 1
                                 << 2 << ETIMEDOUT;
    // Reading 5..8 covers register 7, which is set to answer exception code 2, reported as
    // EMBXILADD.
    QTest::newRow("illegal address") << QStringList{"--exception", "7:2"} << 5 << 4 << EMBXILADD;
    // Of the pairs 9:3 and 7:4, only register 7 is read, so code 4 (EMBXSFAIL) is the one
    // returned.
    QTest::newRow("server failure") << QStringList{"--exception", "9:3,7:4"} << 7 << 1 << EMBXSFAIL;
    QTest::newRow("busy") << QStringList{"--exception", "1:6"} << 1 << 1 << EMBXSBUSY;
    QTest::newRow("exception elsewhere") << QStringList{"--exception", "9:2"} << 1 << 8 << 0;
    // A reply 600 ms late misses the 300 ms response timeout the test gives the master.
    QTest::newRow("late reply") << QStringList{"--late", "600"} << 1 << 1 << ETIMEDOUT;
    QTest::newRow("read past the end") << QStringList{} << 65535 << 3 << EMBXILADD;
}

// The 300 ms master timeout is what turns the "late" and "no reply" rows into ETIMEDOUT rather
// than long waits.
void TestSim::libmodbusFaults() {
    QFETCH(QStringList, args);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, expected);
    SimProcess sim;
    QVERIFY2(sim.start(QStringList{"--map", map_} + args), qPrintable(sim.errorString()));
    Master m(sim.ptyPath(), 1, 300);
    QVERIFY(m.ok());
    QList<quint16> values;
    const int rc = m.read(first, count, &values);
    // The failure message shows both codes with their libmodbus texts, which separates a timeout
    // from a CRC or exception error at a glance.
    QVERIFY2(rc == expected, qPrintable(QStringLiteral("got %1 (%2), expected %3 (%4)")
                                            .arg(rc)
                                            .arg(modbus_strerror(rc))
                                            .arg(expected)
                                            .arg(modbus_strerror(expected))));
    // Values are checked only on success, since Master::read leaves them untouched when it fails.
    if (expected == 0)
        for (int i = 0; i < count; ++i)
            QCOMPARE(values[i], quint16(1000 + first + i));
}

// Each row gives fault options, the count of stray bytes expected before the reply, how far the
// reply's length is off, and whether its first nine bytes carry a valid CRC.
void TestSim::replyShapeFaults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("extraFirst");  // bytes before the proper reply
    QTest::addColumn<int>("lengthDelta"); // of the proper reply
    QTest::addColumn<bool>("crcOk");

    QTest::newRow("plain") << QStringList{} << 0 << 0 << true;
    // With seed 3 the five bytes of noise arrive ahead of the real reply.
    QTest::newRow("noise") << QStringList{"--noise", "5", "--seed", "3"} << 5 << 0 << true;
    QTest::newRow("one byte short")
        << QStringList{"--bad-length", "--bad-length-mode", "short"} << 0 << -1 << false;
    QTest::newRow("one byte long")
        << QStringList{"--bad-length", "--bad-length-mode", "long"} << 0 << 1 << true;
    // Naming register 1 alone still yields a short reply to a request that starts there.
    QTest::newRow("first of alternating is short")
        << QStringList{"--bad-length", "1"} << 0 << -1 << false;
    // The request reads registers 1 and 2, outside 50-60, so the reply keeps its normal shape.
    QTest::newRow("length fault on other registers")
        << QStringList{"--bad-length", "50-60"} << 0 << 0 << true;
    QTest::newRow("bad crc") << QStringList{"--bad-crc"} << 0 << 0 << false;
}

// Raw frames are used because libmodbus would reject these replies without showing what came on
// the wire.
void TestSim::replyShapeFaults() {
    QFETCH(QStringList, args);
    QFETCH(int, extraFirst);
    QFETCH(int, lengthDelta);
    QFETCH(bool, crcOk);
    SimProcess sim;
    QVERIFY2(sim.start(QStringList{"--map", map_} + args), qPrintable(sim.errorString()));
    RawLine line(sim.ptyPath());
    QVERIFY(line.ok());
    // A normal reply to reading 1..2 is 01 03 04 03E9 03EA plus CRC, nine bytes.
    const QByteArray reply = line.exchange(readRequest(1, 1, 2));
    QCOMPARE(reply.size(), extraFirst + 9 + lengthDelta);
    const QByteArray proper = reply.mid(extraFirst);
    // The two hex literals join into 01 03 04 03 E9 03 EA. The slice is clipped to the reply's
    // size so a shortened reply is compared only as far as it goes.
    QCOMPARE(proper.left(7), QByteArray::fromHex("0103040"
                                                 "3E903EA")
                                 .left(qMin(7, proper.size())));
    // For normal or long replies the CRC is checked over the first nine bytes, ignoring an extra
    // trailing byte. A short reply of eight bytes must fail the check as a whole.
    if (lengthDelta >= 0)
        QCOMPARE(crcValid(proper.left(9)), crcOk);
    else
        QVERIFY(!crcValid(proper));
}

// --split 4 sends the reply in four pieces with 20 ms between them.
void TestSim::splitReplyStillDecodes() {
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--split", "4", "--split-pause", "20"}),
             qPrintable(sim.errorString()));
    {
        // The raw line lives in its own block so its descriptor is closed before libmodbus opens
        // the same pty.
        RawLine line(sim.ptyPath());
        QVERIFY(line.ok());
        int chunks = 0;
        // A 150 ms quiet gap is longer than the 20 ms pauses, so all pieces join into one answer
        // while each read still counts as a chunk.
        const QByteArray reply = line.exchange(readRequest(1, 1, 10), 150, &chunks);
        // Ten registers give 3 header bytes, 20 data bytes and 2 CRC bytes, 25 in all.
        QCOMPARE(reply.size(), 25);
        QVERIFY(crcValid(reply));
        QCOMPARE(chunks, 4);
    }
    // libmodbus must reassemble split replies too; its 100 ms byte timeout outlasts the 20 ms
    // pauses.
    Master m(sim.ptyPath());
    QVERIFY(m.ok());
    QList<quint16> values;
    QCOMPARE(m.read(3, 20, &values), 0);
    QCOMPARE(values.first(), quint16(1003));
    QCOMPARE(values.last(), quint16(1022));
}

// No reply on register 1, a bad CRC on every register, and --fault-limit 2.
void TestSim::faultLimitEndsTheFault() {
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--no-reply", "1", "--bad-crc", "--fault-limit", "2",
                        "--journal-reads"}),
             qPrintable(sim.errorString()));
    // A 200 ms timeout keeps the two unanswered reads short.
    Master m(sim.ptyPath(), 1, 200);
    QVERIFY(m.ok());
    // While no-reply still fires, the requests for register 1 time out twice rather than getting a
    // bad CRC.
    QCOMPARE(m.read(1, 1), ETIMEDOUT);
    QCOMPARE(m.read(1, 1), ETIMEDOUT);
    // Register 2 is not on the no-reply list, so the bad CRC shows on its first two reads.
    QCOMPARE(m.read(2, 1), EMBBADCRC);
    QCOMPARE(m.read(2, 1), EMBBADCRC);
    QList<quint16> values;
    // After each fault has fired twice, a read touching both registers comes back clean with the
    // map's values.
    QCOMPARE(m.read(1, 2, &values), 0);
    QCOMPARE(values, (QList<quint16>{1001, 1002}));
    // The unanswered requests were received all the same.
    QCOMPARE(sim.journalLines(), (QStringList{"3 1 1", "3 1 1", "3 2 1", "3 2 1", "3 1 2"}));
}

// Register 11 is set to ignore writes, yet the writes are still acknowledged.
void TestSim::ignoredWriteKeepsOldValue() {
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--ignore-writes", "11"}), qPrintable(sim.errorString()));
    Master m(sim.ptyPath());
    QVERIFY(m.ok());
    // A block write over 10..12 changes 10 and 12 but leaves 11 at its map value 1011, and a
    // single write to 11 is likewise dropped.
    QCOMPARE(m.write16(10, {7, 8, 9}), 0);
    QCOMPARE(m.write06(11, 5), 0);
    QList<quint16> values;
    QCOMPARE(m.read(10, 3, &values), 0);
    QCOMPARE(values, (QList<quint16>{7, 1011, 9}));
    // The journal records both writes as received, ignored or not.
    QCOMPARE(sim.journalLines(), (QStringList{"16 10 7 8 9", "6 11 5"}));
}

// The device must stay silent on a bad frame and still answer the next good one.
void TestSim::damagedRequestGetsNoReplyAndLineRecovers() {
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_}), qPrintable(sim.errorString()));
    RawLine line(sim.ptyPath());
    QVERIFY(line.ok());
    QByteArray bad = readRequest(1, 1, 1);
    // Byte 7 is the CRC's high byte of the 8-byte request, so flipping one bit there makes the CRC
    // check fail.
    bad[7] = static_cast<char>(bad[7] ^ 0x01);
    QCOMPARE(line.exchange(bad), QByteArray());
    // Only an address and a function code, with no CRC, is not a frame the device answers.
    QCOMPARE(line.exchange(QByteArray::fromHex("0103")), QByteArray()); // cut short
    // Register 2 holds 1002 (0x03EA).
    const QByteArray good = line.exchange(readRequest(1, 2, 1));
    QCOMPARE(good, withCrc(QByteArray::fromHex("010302"
                                               "03EA")));
    // A read of more than 125 registers is refused with exception 03.
    QCOMPARE(line.exchange(readRequest(1, 1, 126)), withCrc(QByteArray::fromHex("018303")));
}

// A simAddress of 0 means no --address option is passed, leaving the device at its default address
// 1.
void TestSim::addresses_data() {
    QTest::addColumn<int>("simAddress");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("answered");
    QTest::newRow("default address 1") << 0 << 1 << true;
    QTest::newRow("other device") << 0 << 2 << false;
    QTest::newRow("address 7") << 7 << 7 << true;
    QTest::newRow("address 247") << 247 << 247 << true;
    // Addresses 248..255 are accepted as device addresses too.
    QTest::newRow("address 250") << 250 << 250 << true;
    QTest::newRow("address 255") << 255 << 255 << true;
    // A device at 250 does not also answer to 247.
    QTest::newRow("address 250 asked as 247") << 250 << 247 << false;
    // Address 0 is a broadcast: no device replies to it, even for a read.
    QTest::newRow("broadcast") << 5 << 0 << false;
}

// Each row reads register 3 at the asked address; an answer carries that address and the value
// 1003 (0x03EB).
void TestSim::addresses() {
    QFETCH(int, simAddress);
    QFETCH(int, asked);
    QFETCH(bool, answered);
    QStringList args{"--map", map_};
    if (simAddress) args << "--address" << QString::number(simAddress);
    SimProcess sim;
    QVERIFY2(sim.start(args), qPrintable(sim.errorString()));
    RawLine line(sim.ptyPath());
    QVERIFY(line.ok());
    const QByteArray reply = line.exchange(readRequest(asked, 3, 1));
    if (!answered) {
        QCOMPARE(reply, QByteArray());
        return;
    }
    QByteArray expected;
    expected.append(static_cast<char>(asked));
    expected.append(QByteArray::fromHex("030203EB"));
    QCOMPARE(reply, withCrc(expected));
}

// One simulator process serves all three addresses over a single pty.
void TestSim::severalDevicesOnOneLine() {
    // Three devices on one line, each answering its own address from its own registers;
    // the journal tags each line with the device's address, and each has its own state file.
    const QString state = dir_.filePath("bus-state.txt");
    SimProcess sim;
    // With several addresses, each device's state file takes the base path plus "." and its
    // address, as the checks below show.
    QVERIFY2(sim.start({"--map", map_, "--address", "1,17,250", "--journal-reads", "--state", state,
                        "--store-register", "9000"}),
             qPrintable(sim.errorString()));
    RawLine line(sim.ptyPath());
    QVERIFY(line.ok());
    for (int address : {1, 17, 250}) {
        QByteArray expected;
        expected.append(static_cast<char>(address));
        expected.append(QByteArray::fromHex("030203EB"));
        QCOMPARE(line.exchange(readRequest(address, 3, 1)), withCrc(expected));
    }
    // No device is at address 2, so the line stays silent.
    QCOMPARE(line.exchange(readRequest(2, 3, 1)), QByteArray());
    QCOMPARE(line.exchange(readRequest(247, 3, 1)), QByteArray()); // 250's stand-in is not 247
    // A write to 17 changes 17 only; the store command saves 17's state file only.
    QByteArray write = QByteArray::fromHex("1106000A01F4"); // 17: register 11 := 500
    QCOMPARE(line.exchange(withCrc(write)), withCrc(write));
    // 0x2327 = 8999 is register 9000, the store register, written with 1.
    QByteArray store = QByteArray::fromHex("11062327"
                                           "0001"); // 17: register 9000 := 1
    QCOMPARE(line.exchange(withCrc(store)), withCrc(store));
    QCOMPARE(sim.dumpRegistersOf(17).value(11), quint16(500));
    // Devices 1 and 250 keep the map value 1011 for register 11.
    QCOMPARE(sim.dumpRegistersOf(1).value(11), quint16(1011));
    QCOMPARE(sim.dumpRegistersOf(250).value(11), quint16(1011));
    // Only device 17 received the store command, so only its state file exists; neither device 1's
    // file nor the bare base path was written.
    QCOMPARE(SimProcess::readRegisterFile(state + ".17").value(11), quint16(500));
    QVERIFY(!QFileInfo::exists(state + ".1"));
    QVERIFY(!QFileInfo::exists(state));
    // A broadcast is carried out by every device, without a reply.
    QByteArray broadcast = QByteArray::fromHex("000600140007"); // register 21 := 7
    QCOMPARE(line.exchange(withCrc(broadcast)), QByteArray());
    for (int address : {1, 17, 250})
        QCOMPARE(sim.dumpRegistersOf(address).value(21), quint16(7));
    // With several addresses each journal line starts with the device address. The broadcast write
    // appears once per device.
    QCOMPARE(sim.journalLines(),
             (QStringList{"1: 3 3 1", "17: 3 3 1", "250: 3 3 1", "17: 6 11 500", "17: 6 9000 1",
                          "1: 6 21 7", "17: 6 21 7", "250: 6 21 7"}));
}

// Each row reads first..first+count-1 from address 1.
void TestSim::deviceLimits_data() {
    // What the device itself refuses; the request touches registers first..first+count-1.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected"); // exception code, 0: the registers, -1: no reply
    QTest::newRow("within the largest block") << QStringList{"--max-block", "10"} << 1 << 10 << 0;
    // A read of 11 registers against a largest block of 10 gets exception 03.
    QTest::newRow("over the largest block") << QStringList{"--max-block", "10"} << 1 << 11 << 3;
    // --max-block-silent drops the refused request without any reply.
    QTest::newRow("over it, silent")
        << QStringList{"--max-block", "10", "--max-block-silent"} << 1 << 11 << -1;
    // Reading 15..20 reaches register 20, the start of the unmapped range, so exception 02 comes
    // back.
    QTest::newRow("unmapped register inside") << QStringList{"--unmapped", "20-29"} << 15 << 6 << 2;
    // 10..19 ends just before the unmapped range, so it is answered normally.
    QTest::newRow("next to an unmapped range")
        << QStringList{"--unmapped", "20-29"} << 10 << 10 << 0;
    // Registers 1..125 are all listed in the shared map.
    QTest::newRow("mapped only: listed in the map")
        << QStringList{"--mapped-only"} << 1 << 125 << 0;
    // 125..134 runs past the map's last contiguous register 130, so exception 02.
    QTest::newRow("mapped only: past the map") << QStringList{"--mapped-only"} << 125 << 10 << 2;
    // The store register counts as mapped even though the map does not list it.
    QTest::newRow("mapped only: the store register")
        << QStringList{"--mapped-only", "--store-register", "9000"} << 9000 << 1 << 0;
}

void TestSim::deviceLimits() {
    QFETCH(QStringList, args);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, expected);
    SimProcess sim;
    QVERIFY2(sim.start(QStringList{"--map", map_} + args), qPrintable(sim.errorString()));
    RawLine line(sim.ptyPath());
    QVERIFY(line.ok());
    const QByteArray reply = line.exchange(readRequest(1, first, count));
    if (expected < 0) {
        QCOMPARE(reply, QByteArray());
    } else if (expected > 0) {
        // An exception reply is address 01, function 03 with its high bit set (83), the code, then
        // the CRC.
        QByteArray frame = QByteArray::fromHex("0183");
        frame.append(static_cast<char>(expected));
        QCOMPARE(reply, withCrc(frame));
    } else {
        // A normal reply is 3 header bytes, 2 per register and 2 CRC bytes.
        QCOMPARE(reply.size(), 5 + 2 * count);
        QVERIFY(crcValid(reply));
    }
    // A write into an unmapped register is refused the same way.
    if (args.contains("--unmapped")) {
        // Address 0x0015 is register 22, inside 20-29, so the write gets exception 02 under
        // function 06 | 0x80 = 86.
        QByteArray write = QByteArray::fromHex("010600150001"); // register 22 := 1
        QCOMPARE(line.exchange(withCrc(write)), withCrc(QByteArray::fromHex("018602")));
    }
}

// Each row pairs a model name with the register whose write of 1 triggers the store command for
// it.
void TestSim::storeCommand_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("storeRegister");
    QTest::newRow("RX-B2") << "RX-B2" << 5007;
    QTest::newRow("contains RX-N4") << "RX-N4-S" << 5201;
    QTest::newRow("contains RX-A1") << "X RX-A1" << 5201;
    QTest::newRow("RX-E5") << "RX-E5" << 1;
    QTest::newRow("RX-L2 variant") << "RX-L2-PLUS" << 1;
    // A longer name starting with RX-B2 does not get 5007; like an unlisted model it uses 65001.
    QTest::newRow("RX-B2 variant is not RX-B2") << "RX-B2X" << 65001;
    QTest::newRow("other model") << "RX-Z9" << 65001;
}

// The device starts with a model and a state path but no explicit store register, so the model
// alone selects it.
void TestSim::storeCommand() {
    QFETCH(QString, model);
    QFETCH(int, storeRegister);
    // The state path is unique per store register, and any leftover from an earlier run is
    // removed, so the existence checks below start from a missing file.
    const QString state = dir_.filePath("state-" + QString::number(storeRegister) + ".txt");
    QFile::remove(state);
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--model", model, "--state", state}),
             qPrintable(sim.errorString()));
    Master m(sim.ptyPath());
    QVERIFY(m.ok());
    // An ordinary write must not save state.
    QCOMPARE(m.write06(20, 77), 0);
    QVERIFY(!QFileInfo::exists(state));
    // Another value, or function 16, is an ordinary write.
    if (storeRegister != 1) {
        QCOMPARE(m.write06(storeRegister, 2), 0);
        QVERIFY(!QFileInfo::exists(state));
    }
    QCOMPARE(m.write06(storeRegister, 1), 0);
    QVERIFY(QFileInfo::exists(state));
    const QMap<int, quint16> saved = SimProcess::readRegisterFile(state);
    QCOMPARE(saved.value(20), quint16(77));
    // Register 65536 was never written, yet it is saved with its map value, so the whole register
    // set is saved, not just the changes.
    QCOMPARE(saved.value(65536), quint16(65535));
    // The store command does not change the register it is written to.
    const quint16 before = SimProcess::readRegisterFile(map_).value(storeRegister, 0);
    // The register keeps whatever it held before the store write: 2 after the ordinary write, or
    // the map's 1001 for register 1.
    const quint16 held = storeRegister != 1 ? 2 : before;
    QCOMPARE(saved.value(storeRegister, 0), held);
    QCOMPARE(sim.dumpRegisters().value(storeRegister, 0), held);
    // Writes are journaled even without --journal-reads, so the store write is the last line.
    QCOMPARE(sim.journalLines().last(), QStringLiteral("6 %1 1").arg(storeRegister));
}

// The state file gives register 1 the value 5, register 2 an explicit 0, and register 300 the
// value 300.
void TestSim::stateFileLoadedOverMap() {
    const QString state = writeFile("state.txt", "# saved\n1 5\n2 0\n300 300\n");
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--state", state, "--store-register", "9000"}),
             qPrintable(sim.errorString()));
    Master m(sim.ptyPath());
    QVERIFY(m.ok());
    QList<quint16> values;
    QCOMPARE(m.read(1, 3, &values), 0);
    // State values override the map: register 1 reads 5 and register 2 reads 0 instead of 1002,
    // while register 3 still reads the map's 1003.
    QCOMPARE(values, (QList<quint16>{5, 0, 1003}));
    // Register 300 is not in the map, so its value comes from the state file alone.
    QCOMPARE(m.read(300, 1, &values), 0);
    QCOMPARE(values, QList<quint16>{300});
    QCOMPARE(m.write06(3, 0), 0);
    // Register 9000 is the store register, so writing 1 saves the state.
    QCOMPARE(m.write06(9000, 1), 0);
    // Registers cleared since start-up are saved as 0, so the map does not bring them back.
    const QMap<int, quint16> saved = SimProcess::readRegisterFile(state);
    QVERIFY(saved.contains(2) && saved.contains(3));
    QCOMPARE(saved.value(2), quint16(0));
    QCOMPARE(saved.value(3), quint16(0));
    QCOMPARE(saved.value(1), quint16(5));
    // Register 4 never changed, yet it is saved with its map value 1004.
    QCOMPARE(saved.value(4), quint16(1004));
}

void TestSim::delayQueuesRequestsInOrder() {
    // A busy device: it goes on listening while it holds its replies back, and answers each
    // request 300 ms after it arrived, in the order they came.
    SimProcess sim;
    // The delay is 300 ms, and --journal-reads shows when each request was taken in.
    QVERIFY2(sim.start({"--map", map_, "--delay", "300", "--journal-reads"}),
             qPrintable(sim.errorString()));
    RawLine line(sim.ptyPath());
    QVERIFY(line.ok());
    QElapsedTimer clock;
    clock.start();
    QList<qint64> sentAt;
    QByteArray expected;
    // Requests are sent 40 ms apart. Each expected reply is 01 03 02 and the value as four hex
    // digits: 1001 becomes "3e9", padded to "03e9".
    for (int r : {1, 2, 3}) {
        QVERIFY(line.send(readRequest(1, r, 1)));
        sentAt << clock.elapsed();
        expected +=
            withCrc(QByteArray::fromHex("010302") +
                    QByteArray::fromHex(QByteArray::number(1000 + r, 16).rightJustified(4, '0')));
        QTest::qSleep(40);
    }
    // All three were taken in before the first reply went out.
    const QDeadlineTimer heard(2000);
    // Polls for up to 2 s until all three requests appear in the journal.
    while (sim.journalLines().size() < 3 && !heard.hasExpired())
        QTest::qSleep(5);
    QCOMPARE(sim.journalLines(), (QStringList{"3 1 1", "3 2 1", "3 3 1"}));
    // The no-early-reply check is made only if the first reply is not yet due.
    if (clock.elapsed() < 300) QVERIFY(!line.pending());

    QByteArray got;
    QList<qint64> arrivedAt; // when each reply was complete
    // Collecting with a 20 ms quiet gap lets each reply be timed close to its arrival.
    while (got.size() < expected.size() && clock.elapsed() < 5000) {
        got += line.collect(20);
        // Each reply is 7 bytes, so every 7 bytes received completes one reply and gets a
        // timestamp.
        while (arrivedAt.size() < got.size() / 7)
            arrivedAt << clock.elapsed();
    }
    QCOMPARE(got.toHex(' '), expected.toHex(' '));
    // Each reply must come at least 300 ms after its own request.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(
            arrivedAt.at(i) >= sentAt.at(i) + 300,
            qPrintable(
                QStringLiteral("reply %1 after %2 ms").arg(i).arg(arrivedAt.at(i) - sentAt.at(i))));

    // --delay-fraction 0: nothing is held back.
    SimProcess quick;
    // A delay fraction of 0 never applies the 5000 ms delay, so a reply within 2500 ms proves
    // nothing was held back.
    QVERIFY2(quick.start({"--map", map_, "--delay", "5000", "--delay-fraction", "0"}),
             qPrintable(quick.errorString()));
    RawLine direct(quick.ptyPath());
    clock.restart();
    // The first 7 expected bytes are exactly the reply for register 1.
    QCOMPARE(direct.exchange(readRequest(1, 1, 1)).toHex(' '), expected.left(7).toHex(' '));
    QVERIFY(clock.elapsed() < 2500);
}

void TestSim::overtakingReplies() {
    // A gateway with two paths: the first reply is held (--delay acts once), the second one,
    // asked after it, overtakes it.
    SimProcess sim;
    // --fault-limit 1 lets the 2000 ms delay fire once, so only the first request is held.
    QVERIFY2(sim.start({"--map", map_, "--delay", "2000", "--fault-limit", "1", "--overtake",
                        "--journal-reads"}),
             qPrintable(sim.errorString()));
    RawLine line(sim.ptyPath());
    QVERIFY(line.ok());
    // Builds the 7-byte reply for register r, holding 1000 + r.
    const auto reply = [](int r) {
        return withCrc(
            QByteArray::fromHex("010302") +
            QByteArray::fromHex(QByteArray::number(1000 + r, 16).rightJustified(4, '0')));
    };
    // Both requests are sent back to back before any reply is read.
    QVERIFY(line.send(readRequest(1, 1, 1)));
    QVERIFY(line.send(readRequest(1, 2, 1)));
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    // Collects until both 7-byte replies are in, or 10 s have passed.
    while (got.size() < 14 && clock.elapsed() < 10000)
        got += line.collect(20);
    // The reply for register 2 must come first, overtaking the held reply for register 1.
    QCOMPARE(got.toHex(' '), QByteArray(reply(2) + reply(1)).toHex(' '));
}

void TestSim::wireTimeSlowsTheReply() {
    // 125 registers at 9600 baud: (8 + 255 + 3.5) characters x 11 bits is about 305 ms.
    SimProcess sim;
    // --baud 9600 makes the simulator spend wire time on each frame.
    QVERIFY2(sim.start({"--map", map_, "--baud", "9600"}), qPrintable(sim.errorString()));
    // The 2000 ms timeout leaves room for a reply of about 305 ms.
    Master m(sim.ptyPath(), 1, 2000);
    QVERIFY(m.ok());
    QElapsedTimer t;
    t.start();
    QCOMPARE(m.read(1, 125), 0);
    // The bound is 250 ms rather than 305 to leave room for timing slack.
    QVERIFY2(t.elapsed() >= 250, qPrintable(QString::number(t.elapsed())));
}

void TestSim::lineReopenedBetweenOperations() {
    SimProcess sim;
    // The 400 ms lateness fires once because of --fault-limit 1.
    QVERIFY2(sim.start({"--map", map_, "--late", "400", "--fault-limit", "1"}),
             qPrintable(sim.errorString()));
    {
        // A 100 ms timeout makes the master give up and close the line before the late reply is
        // due.
        Master m(sim.ptyPath(), 1, 100);
        QVERIFY(m.ok());
        QCOMPARE(m.read(1, 1), ETIMEDOUT); // closed before the late reply comes
    }
    // Waiting 600 ms outlasts the 400 ms lateness, so the late reply has been sent by the time the
    // line is reopened.
    QTest::qWait(600);
    // The late reply went nowhere: the next opener starts on a quiet line.
    RawLine line(sim.ptyPath());
    QVERIFY(line.ok());
    // Nothing may be waiting for the new opener.
    QCOMPARE(line.collect(100), QByteArray());
    // Register 4 holds 1004 (0x03EC).
    QCOMPARE(line.exchange(readRequest(1, 4, 1)), withCrc(QByteArray::fromHex("010302"
                                                                              "03EC")));
    // The simulator must have survived the master closing the line with a reply still pending.
    QVERIFY(sim.isRunning());
}

void TestSim::exitOnHangup() {
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--exit-on-hangup"}), qPrintable(sim.errorString()));
    // The wait gives the simulator time to exit if it wrongly treated the unopened line as hung
    // up.
    QTest::qWait(100);
    QVERIFY(sim.isRunning()); // nobody opened the line yet
    {
        Master m(sim.ptyPath());
        QVERIFY(m.ok());
        QCOMPARE(m.read(1, 1), 0);
    }
    // Closing the only opener is the hangup, after which the simulator must exit with status 0.
    QTRY_VERIFY_WITH_TIMEOUT(!sim.isRunning(), 5000);
    QCOMPARE(sim.exitCode(), 0);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
}

// --link makes a symlink that points at the pty.
void TestSim::linkAndCleanExit() {
    const QString link = dir_.filePath("ttyKOLVA");
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--link", link}), qPrintable(sim.errorString()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.ptyPath());
    {
        // Opens the pty through the link to show the link is usable as a path.
        Master m(link);
        QVERIFY(m.ok());
        QCOMPARE(m.write06(42, 4242), 0);
    }
    // stop() must end the process in a way that removes the link.
    QVERIFY(sim.stop());
    QVERIFY(!QFileInfo(link).isSymLink());
    // The dump is written at exit too.
    QCOMPARE(SimProcess::readRegisterFile(sim.dumpPath()).value(42), quint16(4242));

    // SIGINT ends it cleanly as well.
    QVERIFY2(sim.start({"--map", map_}), qPrintable(sim.errorString()));
    ::kill(static_cast<pid_t>(sim.pid()), SIGINT);
    QTRY_VERIFY_WITH_TIMEOUT(!sim.isRunning(), 5000);
    QCOMPARE(sim.exitCode(), 0);

    // SIGKILL takes the tty away.
    QVERIFY2(sim.start({"--map", map_}), qPrintable(sim.errorString()));
    // The path is kept before the kill, so the check can try to open a pty that no longer exists.
    const QString pty = sim.ptyPath();
    sim.kill();
    QVERIFY(!sim.isRunning());
    Master gone(pty);
    QVERIFY(!gone.ok());
}

// --tty attaches the device to an existing tty instead of creating its own pty.
void TestSim::attachToTty() {
    // The test makes the pty pair and keeps the master; the device attaches to the slave.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // The slave's name is taken from openpty and passed to the simulator.
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC); // the simulator must not inherit our end
    // The RawLine takes ownership of the master and closes it when reset.
    auto line = std::make_unique<RawLine>(master);
    SimProcess sim;
    QVERIFY2(sim.start({"--map", map_, "--tty", name, "--exit-on-hangup"}),
             qPrintable(sim.errorString()));
    // The reported tty path must be the one passed in, not a new pty.
    QCOMPARE(sim.ptyPath(), QString::fromLocal8Bit(name));
    // Register 5 holds 1005 (0x03ED).
    QCOMPARE(line->exchange(readRequest(1, 5, 1)), withCrc(QByteArray::fromHex("010302"
                                                                               "03ED")));
    // Closing the master is the hangup that --exit-on-hangup must react to.
    line.reset(); // the other end goes away
    QTRY_VERIFY_WITH_TIMEOUT(!sim.isRunning(), 5000);
    QCOMPARE(sim.exitCode(), 0);
}

// --help must exit 0 and name each of the listed options on standard output.
void TestSim::help() {
    QProcess p;
    p.start(SimProcess::program(), {"--help"});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray text = p.readAllStandardOutput();
    for (const char* option :
         {"--tty",           "--link",    "--address",        "--map",       "--catalogue",
          "--state",         "--journal", "--dump",           "--baud",      "--no-reply",
          "--drop-fraction", "--bad-crc", "--bad-length",     "--exception", "--noise",
          "--late",          "--delay",   "--delay-fraction", "--split",     "--ignore-writes",
          "--exit-on-hangup"})
        QVERIFY2(text.contains(option), option);
}

// Each row is a set of arguments that must stop start-up, and a fragment the error message must
// contain.
void TestSim::badStart_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "unknown option";
    QTest::newRow("address 0") << QStringList{"--address", "0"} << "--address";
    QTest::newRow("address 256") << QStringList{"--address", "256"} << "--address";
    QTest::newRow("address list with 0") << QStringList{"--address", "1,0"} << "--address";
    QTest::newRow("backward address range") << QStringList{"--address", "9-3"} << "--address";
    QTest::newRow("block of 126") << QStringList{"--max-block", "126"} << "--max-block";
    QTest::newRow("silent without a block")
        << QStringList{"--max-block-silent"} << "--max-block-silent needs --max-block";
    QTest::newRow("bad unmapped list") << QStringList{"--unmapped", "x"} << "register list";
    QTest::newRow("missing value") << QStringList{"--map"} << "needs a value";
    QTest::newRow("bad register list") << QStringList{"--no-reply", "5,9-3"} << "register list";
    QTest::newRow("register 0") << QStringList{"--ignore-writes", "0"} << "register list";
    QTest::newRow("bad exception") << QStringList{"--exception", "5"} << "--exception";
    QTest::newRow("exception code 12") << QStringList{"--exception", "5:12"} << "--exception";
    QTest::newRow("fraction above 1") << QStringList{"--drop-fraction", "1.5"} << "--drop-fraction";
    QTest::newRow("delay fraction below 0")
        << QStringList{"--delay-fraction", "-0.1"} << "--delay-fraction";
    QTest::newRow("negative delay") << QStringList{"--delay", "-5"} << "--delay";
    QTest::newRow("overtake without delay") << QStringList{"--overtake"} << "--overtake needs";
    QTest::newRow("catalogue without model") << QStringList{"--catalogue", "x.db"} << "--model";
    QTest::newRow("missing map") << QStringList{"--map", "/nonexistent/map.txt"} << "cannot open";
    QTest::newRow("bad map value") << QStringList{"--map", "@bad-value"} << ":3:";
    QTest::newRow("bad map register") << QStringList{"--map", "@bad-register"} << ":1:";
    QTest::newRow("map line with three fields") << QStringList{"--map", "@three"} << ":2:";
    QTest::newRow("tty that does not exist")
        << QStringList{"--tty", "/nonexistent/tty"} << "/nonexistent/tty";
    QTest::newRow("tcp port too large") << QStringList{"--tcp", "65536"} << "bad --tcp";
    QTest::newRow("modbus-tcp port not a number")
        << QStringList{"--modbus-tcp", "x"} << "bad --modbus-tcp";
    QTest::newRow("both servers on one port")
        << QStringList{"--tcp", "5020", "--modbus-tcp", "5020"} << "different ports";
    QTest::newRow("a pty option with a server")
        << QStringList{"--modbus-tcp", "0", "--link", "/tmp/x"} << "are for the pty";
    QTest::newRow("stale replies without Modbus TCP")
        << QStringList{"--tcp", "0", "--stale-reply"} << "--stale-reply needs --modbus-tcp";
    QTest::newRow("an address nobody has")
        << QStringList{"--tcp", "0", "--listen", "no.such.invalid"} << "--listen no.such.invalid";
}

// The start must fail, leave no process running and end with a nonzero exit code.
void TestSim::badStart() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // Placeholder names that badStart turns into real files in the temporary directory.
    const QMap<QString, QByteArray> files{{"@bad-value", "1 2\n# fine\n3 65536\n"},
                                          {"@bad-register", "65537 1\n"},
                                          {"@three", "1 1\n2 2 2\n"}};
    // Each placeholder becomes the path of a file named without its "@".
    for (QString& a : args)
        if (files.contains(a)) a = writeFile(a.mid(1) + ".txt", files.value(a));
    SimProcess sim;
    QVERIFY(!sim.start(args));
    QVERIFY2(sim.errorString().contains(message), qPrintable(sim.errorString()));
    QVERIFY(!sim.isRunning());
    QVERIFY(sim.exitCode() != 0);
}

// Builds a SQLite catalogue from the CSV and returns its path, or an empty string if the build
// failed; callers check for empty.
QString TestSim::identityCatalogue() {
    // SIM-A: a model code as a number, a serial number, a firmware version. RX-E5-SIM: its
    // code as text at the same registers, no serial number; it keeps the store register of
    // the RX-E5 family (1).
    const QByteArray csv =
        "id,device,command,group,group_caption,caption,register,type,min,max,decimal,readonly,"
        "hint,default,combo,writecmd,nocopy,comm,identity\n"
        "1,SIM-A,0,1,G,Ayar,10,integer,0,65535,,0,,5,,,0,,\n"
        "2,SIM-A,0,2,K,Model Kodu,30,integer,0,65535,,1,,4103,,,0,,model\n"
        "3,SIM-A,0,2,K,Seri Numarası,31,stringswap,0,8,,1,,,,,1,,serial\n"
        "4,SIM-A,0,2,K,Yazılım Sürümü,35,string,0,4,,1,,1.2,,,0,,firmware\n"
        "11,RX-E5-SIM,0,1,G,Ayar,10,integer,0,65535,,0,,9,,,0,,\n"
        "12,RX-E5-SIM,0,2,K,Model Kodu,30,string,4,4,,1,,E5SM,,,0,,model\n";
    // The catalogue path is the same on every call, so each call builds it again in the same
    // place.
    const QString db = dir_.filePath("identity.sqlite");
    const kolva::TBuildResult built = kolva::BuildCatalogue(csv, db, kolva::TBuildOptions{});
    return built.ok ? db : QString();
}

void TestSim::identityAndModels() {
    // Three devices: two of SIM-A with serial numbers of their own, one of another model.
    // Each answers from its own model's registers, keeps its own store register and (with
    // --mapped-only) its own registers.
    const QString db = identityCatalogue();
    QVERIFY(!db.isEmpty());
    const QString state = dir_.filePath("id-state.txt");
    SimProcess sim;
    // "KA-%a" sets a serial for every device, and the test expects device 1 to report "KA-1".
    // "5=KA-0005" overrides it for device 5, and device 7 takes the second model.
    QVERIFY2(sim.start({"--catalogue", db, "--model", "SIM-A", "--address", "1,5,7", "--model-at",
                        "7=RX-E5-SIM", "--serial", "KA-%a", "--serial", "5=KA-0005",
                        "--journal-reads", "--mapped-only", "--state", state}),
             qPrintable(sim.errorString()));
    QList<quint16> v;
    // Packs text two characters per register with the first character high, padding an odd last
    // register's low byte with 0.
    const auto words = [](const QByteArray& t) { // "stringswap": first character high
        QList<quint16> out;
        for (int i = 0; i < t.size(); i += 2)
            out << quint16(quint8(t[i]) << 8 | (i + 1 < t.size() ? quint8(t[i + 1]) : 0));
        return out;
    };
    {
        Master m1(sim.ptyPath(), 1);
        QVERIFY(m1.ok());
        QCOMPARE(m1.read(30, 1, &v), 0);
        QCOMPARE(v, QList<quint16>{4103});
        QCOMPARE(m1.read(31, 4, &v), 0);
        // The serial is padded with NUL characters to 8 characters, filling 4 registers.
        QCOMPARE(v, words(QByteArrayLiteral("KA-1\0\0\0\0")));
        QCOMPARE(m1.read(35, 2, &v), 0); // "string": first character low
        // A plain string puts the first character in the low byte, so "1.2" becomes '.' high with
        // '1' low, then '2' alone.
        QCOMPARE(v, (QList<quint16>{'.' << 8 | '1', '2'}));
    }
    {
        Master m5(sim.ptyPath(), 5);
        QVERIFY(m5.ok());
        QCOMPARE(m5.read(30, 5, &v), 0);
        // Reading 30..34 returns the model code and then device 5's own serial, which replaces the
        // "KA-%a" pattern.
        QCOMPARE(v, QList<quint16>{4103} + words(QByteArrayLiteral("KA-0005\0")));
    }
    {
        Master m7(sim.ptyPath(), 7);
        QVERIFY(m7.ok());
        QCOMPARE(m7.read(30, 2, &v), 0);
        // "E5SM" as a plain string: 'E' low and '5' high, then 'S' low and 'M' high.
        QCOMPARE(v, (QList<quint16>{'5' << 8 | 'E', 'M' << 8 | 'S'}));
        QCOMPARE(m7.read(10, 1, &v), 0);
        // Register 10 holds RX-E5-SIM's default 9, not SIM-A's 5.
        QCOMPARE(v, QList<quint16>{9});
        // With --mapped-only, registers 31..34 exist only for SIM-A, so device 7 refuses them.
        QVERIFY(m7.read(31, 4, &v) != 0); // SIM-A's serial registers: not this device's
        // Its store command is RX-E5's: register 1 keeps its value and the state is saved.
        QCOMPARE(m7.write06(1, 1), 0);
    }
    // The store command left register 1 at 0 and saved device 7's state file.
    QCOMPARE(sim.dumpRegistersOf(7).value(1), quint16(0));
    QVERIFY(QFileInfo::exists(state + ".7"));
    {
        Master m1(sim.ptyPath(), 1);
        QVERIFY(m1.ok());
        // The same write to device 1 is refused, because SIM-A's catalogue has no register 1.
        QVERIFY(m1.write06(1, 1) != 0); // SIM-A has no register 1 (its store register: 65001)
    }
    // The refused write did not save device 1's state.
    QVERIFY(!QFileInfo::exists(state + ".1"));
    // Refused requests are journaled too, each tagged with its device's address.
    QCOMPARE(sim.journalLines(),
             (QStringList{"1: 3 30 1", "1: 3 31 4", "1: 3 35 2", "5: 3 30 5", "7: 3 30 2",
                          "7: 3 10 1", "7: 3 31 4", "7: 6 1 1", "1: 6 1 1"}));
}

// Each row gives the arguments that follow --catalogue and the error fragment expected; an empty
// fragment means the start must succeed.
void TestSim::identityOptions_data() {
    QTest::addColumn<QStringList>("args"); // after --catalogue <db>
    QTest::addColumn<QString>("message");  // empty: starts
    QTest::newRow("serial of a model without one, named")
        << QStringList{"--model", "RX-E5-SIM", "--serial", "1=X1"} << "no serial-number row";
    // A serial given for every device is accepted even when the model has no serial-number row.
    QTest::newRow("serial for every device, a model without one")
        << QStringList{"--model", "RX-E5-SIM", "--serial", "X1"} << "";
    QTest::newRow("serial too long")
        << QStringList{"--model", "SIM-A", "--serial", "ABCDEFGHI"} << "longer than the 8";
    QTest::newRow("serial of no device")
        << QStringList{"--model", "SIM-A", "--serial", "9=X"} << "no device at address 9";
    QTest::newRow("model of no device")
        << QStringList{"--model", "SIM-A", "--model-at", "2=RX-E5-SIM"} << "no device at address 2";
    QTest::newRow("model without LIST=")
        << QStringList{"--model", "SIM-A", "--model-at", "RX-E5-SIM"} << "bad --model-at";
    QTest::newRow("model not in the catalogue")
        << QStringList{"--model", "SIM-A", "--address", "1,2", "--model-at", "2=YOK"}
        << "no rows for model 'YOK'";
}

// Whether the start succeeds must match whether an error fragment is given.
void TestSim::identityOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString db = identityCatalogue();
    QVERIFY(!db.isEmpty());
    SimProcess sim;
    const bool started = sim.start(QStringList{"--catalogue", db} + args);
    QCOMPARE(started, message.isEmpty());
    if (!started) QVERIFY2(sim.errorString().contains(message), qPrintable(sim.errorString()));
    // Without a catalogue the options mean nothing.
    SimProcess bare;
    // The identity options without any catalogue must fail with their own message.
    QVERIFY(!bare.start({"--serial", "X1"}));
    QVERIFY(bare.errorString().contains("need --catalogue"));
}

void TestSim::catalogueDefaults() {
    // Every type, a decimal comma, an empty default, a default that fits no type, a command
    // row, and another model on the same registers.
    const QByteArray csv =
        "id,device,command,group,group_caption,caption,register,type,min,max,decimal,readonly,"
        "hint,default,combo,writecmd\n"
        "1,SIM-T,0,1,G,Tam,10,integer,0,65535,,0,,500,,\n"
        "2,SIM-T,0,1,G,Isaretli,11,signedint,-100,100,,0,,-2,,\n"
        "3,SIM-T,0,1,G,Secim,12,combo,0,65535,,0,,2,0:a;1:b;2:c,\n"
        "4,SIM-T,0,1,G,Uzun,20,long,0,999999,,0,,100000,,\n"
        "5,SIM-T,0,1,G,Ondalik,22,double,0,100,1,0,,\"12,5\",,\n"
        "6,SIM-T,0,1,G,Eksi,24,double,-9,9,1,0,,-2.5,,\n"
        "7,SIM-T,0,2,H,Metin,30,string,0,5,,0,,ABC,,\n"
        "8,SIM-T,0,2,H,Ters,40,stringswap,0,4,,0,,WXYZ,,\n"
        "9,SIM-T,0,2,H,Bos,50,integer,0,10,,0,,,,\n"
        "10,SIM-T,0,2,H,Bozuk,51,integer,0,10,,0,,on,,\n"
        "11,SIM-T,0,2,H,Sigmaz,52,integer,0,10,,0,,70000,,\n"
        "12,SIM-T,1,9,Komut,Sifirla,200,integer,0,0,,0,,5,,\n"
        "13,SIM-O,0,1,G,Baska,10,integer,0,65535,,0,,999,,\n"
        "14,SIM-O,0,1,G,Baska,50,integer,0,65535,,0,,999,,\n";
    // The catalogue file is separate from the identity tests' catalogue.
    const QString db = dir_.filePath("sim-t.sqlite");
    // Lenient mode lets the rows with defaults that fit no type into the catalogue instead of
    // failing the build.
    kolva::TBuildOptions faultsAllowed; // the defaults that fit no type are the point here
    faultsAllowed.lenient = true;
    const kolva::TBuildResult built = kolva::BuildCatalogue(csv, db, faultsAllowed);
    QVERIFY2(built.ok, qPrintable(built.ErrorText()));
    // The map sets register 11, which the catalogue gives -2, to 7.
    const QString map = writeFile("over.txt", "11 7\n");

    SimProcess sim;
    QVERIFY2(sim.start({"--catalogue", db, "--model", "SIM-T"}), qPrintable(sim.errorString()));
    Master m(sim.ptyPath());
    QVERIFY(m.ok());
    QList<quint16> v;
    QCOMPARE(m.read(10, 3, &v), 0);
    // The signed default -2 is stored in two's complement as 0xFFFE, and the combo default 2 is
    // stored as is.
    QCOMPARE(v, (QList<quint16>{500, 0xFFFE, 2}));
    QCOMPARE(m.read(20, 6, &v), 0);
    // 100000 = 0x186A0, stored low word first: 0x86A0, then 0x0001.
    QCOMPARE(v[0], quint16(100000 & 0xFFFF)); // low word first
    QCOMPARE(v[1], quint16(100000 >> 16));
    // The doubles are stored as floats in CDAB word order, which modbus_get_float_cdab reads back.
    // The decimal comma in "12,5" is read as 12.5.
    QCOMPARE(modbus_get_float_cdab(v.data() + 2), 12.5f);
    QCOMPARE(modbus_get_float_cdab(v.data() + 4), -2.5f);
    QCOMPARE(m.read(30, 4, &v), 0); // "string": first character in the low byte
    // "ABC" with the first character low: 'A' low, 'B' high, then 'C' low, with the rest zero.
    QCOMPARE(v, (QList<quint16>{'B' << 8 | 'A', 'C', 0, 0}));
    QCOMPARE(m.read(40, 3, &v), 0); // "stringswap": first character in the high byte
    // "WXYZ" with the first character high fills two registers; the third register stays 0.
    QCOMPARE(v, (QList<quint16>{'W' << 8 | 'X', 'Y' << 8 | 'Z', 0}));
    QCOMPARE(m.read(50, 3, &v), 0); // empty default, and the two bad ones: 0
    // An empty default, the text "on" and 70000 (too large for one register) all leave 0.
    QCOMPARE(v, (QList<quint16>{0, 0, 0}));
    // The two bad defaults are reported on stderr by row id.
    QVERIFY2(sim.stderrText().contains("row 10"), qPrintable(sim.stderrText()));
    QVERIFY2(sim.stderrText().contains("row 11"), qPrintable(sim.stderrText()));
    // The command row's register is writable and starts at 0.
    QCOMPARE(m.read(200, 1, &v), 0);
    QCOMPARE(v, QList<quint16>{0});
    QCOMPARE(m.write06(200, 5), 0);
    // No --journal-reads here, so only the write appears in the journal.
    QCOMPARE(sim.journalLines(), QStringList{"6 200 5"});

    // A map goes over the catalogue; another model has its own defaults.
    SimProcess over;
    QVERIFY2(over.start({"--catalogue", db, "--model", "SIM-T", "--map", map}),
             qPrintable(over.errorString()));
    // The map's 7 replaces the catalogue's value for register 11, while register 10 keeps its
    // catalogue default.
    QCOMPARE(over.dumpRegisters().value(11), quint16(7));
    QCOMPARE(over.dumpRegisters().value(10), quint16(500));
    SimProcess other;
    QVERIFY2(other.start({"--catalogue", db, "--model", "SIM-O"}), qPrintable(other.errorString()));
    const QMap<int, quint16> regs = other.dumpRegisters();
    // The other model loads only its own two rows, even though it shares register 10 and 50 with
    // SIM-T.
    QCOMPARE(regs, (QMap<int, quint16>{{10, 999}, {50, 999}}));

    // Unknown model, missing catalogue.
    SimProcess bad;
    // An unknown model stops start-up with an error that names it.
    QVERIFY(!bad.start({"--catalogue", db, "--model", "SIM-X"}));
    QVERIFY2(bad.errorString().contains("SIM-X"), qPrintable(bad.errorString()));
    // A missing catalogue file stops start-up with an error that names the file.
    QVERIFY(!bad.start({"--catalogue", dir_.filePath("none.sqlite"), "--model", "SIM-T"}));
    QVERIFY2(bad.errorString().contains("none.sqlite"), qPrintable(bad.errorString()));
}

void TestSim::shippedCatalogue() {
    // Every model of the shipped catalogue loads; its whole-number settings hold their
    // defaults and the store command saves them.
    const QString db = QDir(qEnvironmentVariable("KOLVA_BIN_DIR")).filePath("db.sqlite");
    if (!QFileInfo::exists(db)) QSKIP("the catalogue was not built");
    QString error;
    const QStringList models = kolva::ReadModels(db, &error);
    QVERIFY2(!models.isEmpty(), qPrintable(error));
    for (const QString& model : models) {
        const QList<kolva::TCatalogueRow> rows = kolva::ReadModelRows(db, model, &error);
        QVERIFY2(!rows.isEmpty(), qPrintable(error));
        SimProcess sim;
        QVERIFY2(sim.start({"--catalogue", db, "--model", model}), qPrintable(sim.errorString()));
        // Any stderr line containing "kolva-sim" counts as a start-up warning that the catalogue
        // should not cause.
        QVERIFY2(!sim.stderrText().contains("kolva-sim"), qPrintable(sim.stderrText()));
        const QMap<int, quint16> regs = sim.dumpRegisters();
        int checked = 0;
        for (const kolva::TCatalogueRow& row : rows) {
            // Only setting rows of integer or combo type whose default parses as a whole number
            // are compared with the dump.
            if (row.command != 0 || (row.type != "integer" && row.type != "combo")) continue;
            bool ok = false;
            const int value = row.defaultValue.toInt(&ok);
            if (!ok) continue;
            // A register missing from the dump counts as 0 in this comparison.
            QVERIFY2(regs.value(row.registerNo, 0) == value,
                     qPrintable(model + " register " + QString::number(row.registerNo)));
            ++checked;
        }
        // Every model must have at least one register checked this way.
        QVERIFY2(checked > 0, qPrintable(model));
    }
}

// Generates main() for a Qt Test run that needs no GUI. The moc include is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
