// CRC-16, request frames, reply checks and the hexadecimal log text of the Modbus exchange.

#include "link/Mbap.h"
#include "link/Modbus.h"

#include <QSet>
#include <QTest>

using namespace kolva;

namespace {
// Spaces are stripped before decoding, so rows can write bytes in readable pairs.
QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
// A frame with a good CRC, so that a row fails only for the fault it is about.
QByteArray WithCrc(const char* text) {
    // Appends a matching CRC, so the row can fail only on the fault it is about.
    QByteArray frame = Hex(text);
    AppendCrc(frame);
    return frame;
}
} // namespace

class TestLinkFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void crc_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("crc");
        // The two trailing bytes are the check value's place and are not covered.
        QTest::newRow("read 1") << Hex("01 03 00 00 00 01 00 00") << 0x0A84;
        QTest::newRow("read 10") << Hex("01 03 00 00 00 0A FF FF") << 0xCDC5;
        // For "123456789" the CRC-16/MODBUS check value is 0x4B37; the "xx" tail is the uncovered
        // place.
        QTest::newRow("check string") << QByteArray("123456789xx") << 0x4B37;
        QTest::newRow("one covered byte") << Hex("00 12 34") << 0x40BF;
        // With only the two uncovered bytes, nothing is folded in and the initial 0xFFFF comes
        // back; an empty frame gives the same.
        QTest::newRow("two bytes") << Hex("01 03") << 0xFFFF;
        QTest::newRow("empty") << QByteArray() << 0xFFFF;
    }
    void crc() {
        QFETCH(QByteArray, frame);
        QFETCH(int, crc);
        QCOMPARE(int(CRC(frame)), crc);
    }

    // Registers are numbered from 1: register 1 goes out as 00 00, 40001 as 9C 40, and 65536 as FF
    // FF. The expected reply length is 5 + 2 * count, e.g. 10 registers give 25 and 125 give 255.
    void readRequest_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("expected");
        QTest::newRow("one register") << 1 << 1 << 1 << Hex("01 03 00 00 00 01 84 0A") << 7;
        QTest::newRow("ten registers") << 1 << 1 << 10 << Hex("01 03 00 00 00 0A C5 CD") << 25;
        QTest::newRow("register 40001") << 1 << 40001 << 1 << Hex("01 03 9C 40 00 01 AB 8E") << 7;
        QTest::newRow("top register, 125")
            << 255 << 65536 << 125 << Hex("FF 03 FF FF 00 7D 90 11") << 255;
    }
    void readRequest() {
        QFETCH(int, address);
        QFETCH(int, reg);
        QFETCH(int, count);
        QFETCH(QByteArray, frame);
        QFETCH(int, expected);
        // fnReadHolding is sent as function 03.
        const QByteArray built = BuildReadRequest(quint8(address), reg, count, fnReadHolding);
        QCOMPARE(built.toHex(' '), frame.toHex(' '));
        QCOMPARE(ExpectedReplyLength(built), expected);
    }

    void writeRequests() {
        // Function 06 takes the first two bytes of RegisterData, whatever follows them.
        QCOMPARE(BuildWriteSingleRequest(1, 200, Hex("00 05 77 77")).toHex(' '),
                 Hex("01 06 00 C7 00 05 F8 34").toHex(' '));
        // Byte count 04 is 2 * count, so only the first four data bytes are sent and 99 is left
        // out.
        QCOMPARE(BuildWriteMultipleRequest(1, 1, 2, Hex("00 0A 01 02 99")).toHex(' '),
                 Hex("01 10 00 00 00 02 04 00 0A 01 02 53 FC").toHex(' '));
        // Both write replies echo address, function, register and value or count, plus the CRC: 8
        // bytes.
        QCOMPARE(ExpectedReplyLength(Hex("01 06 00 C7 00 05 F8 34")), 8);
        QCOMPARE(ExpectedReplyLength(Hex("01 10 00 00 00 02 04 00 0A 01 02 53 FC")), 8);
    }

    void checkReply_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("code");
        const QByteArray read1 = Hex("01 03 00 00 00 01 84 0A");
        const QByteArray write06 = Hex("01 06 00 01 FF FE 18 7A");
        const QByteArray write16 = Hex("01 10 00 00 00 02 04 00 0A 01 02 53 FC");
        const int incomplete = int(TReplyState::Incomplete), valid = int(TReplyState::Valid),
                  exception = int(TReplyState::Exception), invalid = int(TReplyState::Invalid);

        // A seven-byte reply: address, function, byte count 02, one register word and the CRC.
        QTest::newRow("read ok") << read1 << Hex("01 03 02 00 05 78 47") << valid << 0;
        QTest::newRow("read nothing") << read1 << QByteArray() << incomplete << 0;
        // A reply shorter than expected is still being received, so it is Incomplete, not Invalid.
        QTest::newRow("read short") << read1 << Hex("01 03 02 00 05 78") << incomplete << 0;
        // One byte too many is Invalid.
        QTest::newRow("read one byte long")
            << read1 << Hex("01 03 02 00 05 78 47 00") << invalid << 0;
        QTest::newRow("read bad crc") << read1 << Hex("01 03 02 00 05 78 48") << invalid << 0;
        QTest::newRow("read other address") << read1 << WithCrc("02 03 02 00 05") << invalid << 0;
        QTest::newRow("read other function") << read1 << WithCrc("01 04 02 00 05") << invalid << 0;
        // Byte count 01 disagrees with the one register asked for.
        QTest::newRow("read wrong byte count")
            << read1 << WithCrc("01 03 01 00 05") << invalid << 0;
        // Function 0x83 is 0x03 with the top bit set; exception code 02 is written out through the
        // pointer.
        QTest::newRow("exception") << read1 << Hex("01 83 02 C0 F1") << exception << 2;
        // A five-byte frame that fails its CRC is not taken as an exception; it is shorter than
        // the seven expected, so Incomplete, and the code stays 0.
        QTest::newRow("exception bad crc") << read1 << Hex("01 83 02 C0 F2") << incomplete << 0;
        // An exception for function 03 does not answer a 06 request, so the check keeps waiting.
        QTest::newRow("exception of another function")
            << write06 << Hex("01 83 02 C0 F1") << incomplete << 0;
        QTest::newRow("06 echo") << write06 << write06 << valid << 0;
        // A 06 reply must echo the written value exactly; FF FF against FF FE is Invalid.
        QTest::newRow("06 echo other value")
            << write06 << Hex("01 06 00 01 FF FF D9 BA") << invalid << 0;
        // The 16 reply echoes start and count only, not the data.
        QTest::newRow("16 echo") << write16 << Hex("01 10 00 00 00 02 41 C8") << valid << 0;
        QTest::newRow("16 echo other count")
            << write16 << Hex("01 10 00 00 00 03 80 08") << invalid << 0;
    }
    void checkReply() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, state);
        QFETCH(int, code);
        // Starts at 0, and every row without an exception expects it still at 0.
        quint8 exceptionCode = 0;
        const TReplyState got =
            CheckReply(request, reply, ExpectedReplyLength(request), &exceptionCode);
        QCOMPARE(int(got), state);
        QCOMPARE(int(exceptionCode), code);
    }

    void ascii2Hex_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Each byte becomes two uppercase hex digits followed by a space, the last one included.
        QTest::newRow("two bytes") << Hex("01 AB") << "01 AB ";
        QTest::newRow("zero and top") << Hex("00 FF 0F") << "00 FF 0F ";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void ascii2Hex() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(Ascii2Hex(bytes), text);
    }

    // Modbus TCP's framing: a request is its RTU frame's PDU behind the header; replies are
    // cut off the stream at the header's length, whatever pieces they come in, and bytes that
    // begin no plausible header are skipped.
    void mbapRequest() {
        // Register 10 goes out as 00 09. The MBAP header is transaction 12 34, protocol 00 00 and
        // length 6: unit 07 plus the five-byte PDU, with the RTU CRC dropped.
        const QByteArray rtu = BuildReadRequest(7, 10, 2, fnReadHolding);
        QCOMPARE(MbapRequest(0x1234, rtu).toHex(' '),
                 QByteArray("12 34 00 00 00 06 07 03 00 09 00 02"));
        const QByteArray write = BuildWriteMultipleRequest(255, 1, 1, QByteArray("\xAB\xCD", 2));
        // Length 9 counts the unit id and the eight PDU bytes.
        QCOMPARE(MbapRequest(1, write).toHex(' '),
                 QByteArray("00 01 00 00 00 09 ff 10 00 00 00 01 02 ab cd"));
        // A two-byte frame gives an empty request.
        QVERIFY(MbapRequest(1, QByteArray("\x01\x03", 2)).isEmpty());
    }
    void mbapReader_data() {
        // Each reply shows its transaction id and the RTU frame built from it, with the CRC cut
        // off for display. Skipped counts bytes thrown away and held counts bytes kept for later.
        QTest::addColumn<QStringList>("chunks"); // hex
        QTest::addColumn<QStringList>("frames"); // "id: rtu frame without its CRC"
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("held");
        QTest::newRow("one reply") << QStringList{"00 07 00 00 00 05 01 03 02 00 2a"}
                                   << QStringList{"7: 01 03 02 00 2a"} << 0 << 0;
        QTest::newRow("in pieces, the header split")
            << QStringList{"00", "07 00 00 00", "05 01 03 02", "00 2a"}
            << QStringList{"7: 01 03 02 00 2a"} << 0 << 0;
        QTest::newRow("two in one chunk, an exception second")
            << QStringList{"00 01 00 00 00 05 01 03 02 00 2a 00 02 00 00 00 03 05 83 0b"}
            << QStringList{"1: 01 03 02 00 2a", "2: 05 83 0b"} << 0 << 0;
        // The three bytes ff ff 13 begin no plausible header and are skipped.
        QTest::newRow("junk in front is skipped")
            << QStringList{"ff ff 13 00 07 00 00 00 05 01 03 02 00 2a"}
            << QStringList{"7: 01 03 02 00 2a"} << 3 << 0;
        // The last two bytes may begin a header: held until more comes.
        QTest::newRow("a protocol id that is not 0 is no header")
            << QStringList{"00 07 00 01 00 05 01 03 02 00 2a"} << QStringList{} << 9 << 2;
        // A length of 2 is too short for any reply: 6 of the 8 bytes are skipped and 2 held.
        QTest::newRow("a length too short for a reply")
            << QStringList{"00 07 00 00 00 02 01 03"} << QStringList{} << 6 << 2;
        // Function 04 is not accepted as a reply header: 9 skipped, 2 held.
        QTest::newRow("a function the link never sends")
            << QStringList{"00 07 00 00 00 05 01 04 02 00 2a"} << QStringList{} << 9 << 2;
        // The 2 bytes held from the first chunk are dropped once the next reply follows: 9 + 2 =
        // 11 skipped.
        QTest::newRow("held bytes that begin no header give way to the next reply")
            << QStringList{"00 07 00 01 00 05 01 03 02 00 2a", "00 08 00 00 00 05 01 03 02 00 2b"}
            << QStringList{"8: 01 03 02 00 2b"} << 11 << 0;
        // The header promises 5 bytes after itself, but only 2 have come, so all 8 wait.
        QTest::newRow("the start of a reply is held")
            << QStringList{"00 07 00 00 00 05 01 03"} << QStringList{} << 0 << 8;
    }
    void mbapReader() {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, frames);
        QFETCH(int, skipped);
        QFETCH(int, held);
        // Each chunk is appended, then Next is drained until it finds no whole reply, as bytes
        // would arrive from a socket.
        TMbapReader reader;
        QStringList got;
        for (const QString& chunk : chunks) {
            reader.Append(QByteArray::fromHex(chunk.toLatin1()));
            TMbapFrame frame;
            while (reader.Next(&frame)) {
                // The reader hands out RTU frames carrying a CRC, and it must check out.
                QVERIFY(CrcOk(frame.rtu));
                got << QString::number(frame.transaction) + u": " +
                           QString::fromLatin1(frame.rtu.left(frame.rtu.size() - 2).toHex(' '));
            }
        }
        QCOMPARE(got, frames);
        QCOMPARE(int(reader.Skipped()), skipped);
        QCOMPARE(int(reader.Held()), held);
    }

    void exceptionNames() {
        // Every standard code has its own name in both languages; others share a generic one.
        const QList<int> codes{1, 2, 3, 4, 5, 6, 8, 10, 11};
        QSet<QString> names;
        for (int code : codes) {
            const QString name = ExceptionName(quint8(code));
            // " / " separates the two language versions of the name.
            QVERIFY2(name.contains(QLatin1String(" / ")), qPrintable(name));
            names.insert(name);
        }
        // No two listed codes share a name.
        QCOMPARE(names.size(), codes.size());
        QVERIFY(!names.contains(ExceptionName(7)));
        // Unlisted codes, here 7 and 200, get the same generic name, which differs from every
        // listed one.
        QCOMPARE(ExceptionName(7), ExceptionName(200));
        QVERIFY(ExceptionName(2).startsWith(QLatin1String("Illegal data address")));
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestLinkFrames)
#include "tst_link_frames.moc"
