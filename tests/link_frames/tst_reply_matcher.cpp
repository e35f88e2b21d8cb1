// Which received frame answers which request (TReplyMatcher): late replies to earlier
// requests, replies that cannot be told apart, junk around a reply, damaged and too-long
// frames, frames that stop arriving, repeats of one request; and which replies are owed.
//
// A row is a script. "send NAME EXCHANGE" remembers a send of the named request; "recv A + B"
// receives the named frames as one chunk; "wait MS" lets time pass; "expect EXCHANGE KIND
// [FRAME] [dropped=N] [junk=N] [remembered=N]" matches and checks the result ("expect-quiet"
// matches as after a quiet line). Each step is a millisecond after the one before; a send's
// reply may come for 1000 ms.

#include "ModbusReplies.h"
#include "link/ReplyMatcher.h"

#include <QTest>

#include <algorithm>

using namespace kolva;
using TKind = TReplyMatcher::TKind;

namespace {

QByteArray Hex(const QString& text) {
    return QByteArray::fromHex(text.toLatin1().replace(' ', ""));
}

QByteArray WithCrc(QByteArray frame) {
    AppendCrc(frame);
    return frame;
}

// The requests of the scripts, by name: reads of one register (all alike in shape), a read
// of two, and writes of one register.
QByteArray Request(const QString& name) {
    if (name == u"R10") return BuildReadRequest(1, 10, 1, fnReadHolding);
    if (name == u"R20") return BuildReadRequest(1, 20, 1, fnReadHolding);
    if (name == u"R30") return BuildReadRequest(1, 30, 1, fnReadHolding);
    if (name == u"R10x2") return BuildReadRequest(1, 10, 2, fnReadHolding);
    if (name == u"W200") return BuildWriteSingleRequest(1, 200, Hex("00 05"));
    if (name == u"W201") return BuildWriteSingleRequest(1, 201, Hex("00 05"));
    return {};
}

// A correct reply: register r holds r * 3 + 1.
QByteArray GoodReply(const QByteArray& request) {
    return test::CorrectReply(request, [](int r) { return quint16(r * 3 + 1); });
}

// A frame by name: "R10" (the correct reply to R10), "bad:R10" (its CRC broken),
// "long:R10" (one byte more), "other:R10" (from address 2), "exception:R10" (code 2),
// "echo:W200" (a wrong echo with a good CRC), "part1:R10" / "part2:R10" (its two halves),
// "addr:R10" (its CRC broken so that its last byte is the device's address: a frame might
// begin there), "hex:01 03" (raw bytes).
QByteArray Frame(const QString& name) {
    const qsizetype colon = name.indexOf(u':');
    if (colon < 0) return GoodReply(Request(name));
    const QString kind = name.left(colon);
    const QString rest = name.mid(colon + 1);
    if (kind == u"hex") return Hex(rest);
    const QByteArray request = Request(rest);
    QByteArray good = GoodReply(request);
    if (kind == u"bad") {
        good[good.size() - 1] = char(good.at(good.size() - 1) ^ 0x5A);
        return good;
    }
    if (kind == u"long") return good + QByteArray(1, '\0');
    if (kind == u"addr") {
        good[good.size() - 1] = good.at(0);
        if (CrcOk(good)) good[good.size() - 2] = char(good.at(good.size() - 2) ^ 0x5A);
        return good;
    }
    if (kind == u"part1") return good.left(3);
    if (kind == u"part2") return good.mid(3);
    if (kind == u"other") {
        QByteArray other = good.left(good.size() - 2);
        other[0] = char(2);
        return WithCrc(other);
    }
    if (kind == u"exception") {
        QByteArray exception = request.left(1);
        exception.append(char(quint8(request.at(1)) | 0x80));
        exception.append(char(2));
        return WithCrc(exception);
    }
    if (kind == u"echo") {
        QByteArray echo = request.left(6);
        echo[5] = char(echo.at(5) ^ 1);
        return WithCrc(echo);
    }
    return {};
}

TKind KindOf(const QString& text) {
    if (text == u"answer") return TKind::Answer;
    if (text == u"exception") return TKind::Exception;
    if (text == u"damaged") return TKind::Damaged;
    if (text == u"ambiguous") return TKind::Ambiguous;
    return TKind::None;
}

} // namespace

class TestReplyMatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void script_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("the reply") << QStringList{"send R10 1", "recv R10", "expect 1 answer R10"};
        QTest::newRow("a reply in two pieces")
            << QStringList{"send R10 1", "recv part1:R10", "expect 1 none", "recv part2:R10",
                           "expect 1 answer R10"};
        QTest::newRow("a junk byte in front")
            << QStringList{"send R10 1", "recv hex:00 + R10", "expect 1 answer R10 junk=1"};
        QTest::newRow("junk that looks like a reply's start")
            << QStringList{"send R10 1", "recv hex:01 03 02", "expect 1 none", "recv R10",
                           "expect 1 answer R10 junk=3"};
        QTest::newRow("a late reply that may be this request's is taken for neither")
            << QStringList{"send R10 1", "send R20 2",
                           "recv R10",   "expect 2 ambiguous dropped=1",
                           "recv R20",   "expect 2 ambiguous dropped=1 remembered=0"};
        QTest::newRow("late reply and own reply in one chunk") << QStringList{
            "send R10 1", "send R20 2", "recv R10 + R20", "expect 2 ambiguous dropped=1"};
        QTest::newRow("a reply of another shape is told apart; the older send stays owed")
            << QStringList{"send R10x2 1", "send R20 2",
                           "recv R20",     "expect 2 answer R20 remembered=1",
                           "recv R10x2",   "expect 2 none dropped=1 remembered=0"};
        QTest::newRow("an earlier send's reply is not settled by a later one")
            << QStringList{"send R10x2 1",
                           "send R20 2",
                           "recv R20",
                           "expect 2 answer R20",
                           "send R30 3",
                           "recv R10x2",
                           "expect 3 none dropped=1",
                           "recv R30",
                           "expect 3 answer R30 remembered=0"};
        QTest::newRow("a send whose time is over claims nothing") << QStringList{
            "send R10 1", "wait 2000", "send R20 2", "recv R20", "expect 2 answer R20"};
        QTest::newRow("the repeat of a request takes the first send's reply") << QStringList{
            "send R10 1", "send R10 1", "recv R10", "expect 1 answer R10 remembered=1"};
        QTest::newRow("a broken CRC is the damaged reply")
            << QStringList{"send R10 1", "recv bad:R10", "expect 1 damaged remembered=0"};
        QTest::newRow("a broken reply to an older send of another shape is not this one's")
            << QStringList{"send R10x2 1",  "send R20 2", "recv bad:R10x2",
                           "expect 2 none", "recv R20",   "expect 2 answer R20"};
        QTest::newRow("a broken reply that may be an older send's is not this send's")
            << QStringList{"send R10 1", "send R20 2", "recv bad:R10",
                           "expect 2 ambiguous dropped=1"};
        QTest::newRow("a broken reply that may begin another frame gives way when quiet")
            << QStringList{"send R10 1",
                           "recv addr:R10",
                           "expect 1 none remembered=1",
                           "expect-quiet 1 damaged remembered=0",
                           "send R20 2",
                           "recv R20",
                           "expect 2 answer R20"};
        QTest::newRow("the start of a frame that stopped arriving is junk when quiet")
            << QStringList{"send R10 1",    "recv part1:R10",
                           "expect 1 none", "expect-quiet 1 none junk=3",
                           "recv R10",      "expect 1 answer R10 junk=3"};
        QTest::newRow("one byte too long")
            << QStringList{"send R10 1", "recv long:R10", "expect 1 damaged"};
        // A byte right behind a valid reply that could begin another frame (the device's
        // address) is not told from a byte too many by its value: the reply is held until a
        // frame follows or the line is quiet.
        QTest::newRow("one byte too long, the byte the device's address")
            << QStringList{"send R10 1", "recv R10 + hex:01", "expect 1 none remembered=1",
                           "expect-quiet 1 damaged R10 remembered=0"};
        QTest::newRow("one byte too long, the start of a reply's header") << QStringList{
            "send R10 1", "recv R10 + hex:01 03", "expect 1 none", "expect-quiet 1 damaged R10"};
        QTest::newRow("a reply whose next one has begun waits for it")
            << QStringList{"send R10x2 1",           "send R20 2",
                           "recv R10x2 + part1:R20", "expect 2 none dropped=0 remembered=2",
                           "recv part2:R20",         "expect 2 answer R20 dropped=1 remembered=0"};
        QTest::newRow("a byte after the reply in a later chunk") << QStringList{
            "send R10 1", "recv R10", "expect 1 answer R10", "recv hex:00", "expect 1 none junk=1"};
        QTest::newRow("a wrong echo")
            << QStringList{"send W200 1", "recv echo:W200", "expect 1 damaged"};
        QTest::newRow("another address is junk")
            << QStringList{"send R10 1", "recv other:R10", "expect 1 none junk=7 remembered=1"};
        QTest::newRow("an exception reply")
            << QStringList{"send R10 1", "recv exception:R10", "expect 1 exception"};
        QTest::newRow("an exception that may be an older request's is taken for neither")
            << QStringList{"send R10x2 1", "send R20 2", "recv exception:R10x2",
                           "expect 2 ambiguous dropped=1"};
        QTest::newRow("an older write's echo is told apart") << QStringList{
            "send W200 1", "send W201 2",         "recv W200", "expect 2 none dropped=1",
            "recv W201",   "expect 2 answer W201"};
        QTest::newRow("a reply inside what looks like a broken frame")
            << QStringList{"send R10 1", "recv hex:01 03 02 + R10", "expect 1 answer R10"};
        QTest::newRow("nothing sent: every frame is dropped or junk")
            << QStringList{"recv R10", "expect 1 none junk=7"};
        // Replies that name their request (Modbus TCP's transaction id, "tag"): "send NAME
        // EXCHANGE tag=N", "tagged N FRAME" receives a whole frame naming N.
        QTest::newRow("tagged: the reply naming the send answers it")
            << QStringList{"send R10 1 tag=1", "tagged 1 R10", "expect 1 answer R10 remembered=0"};
        QTest::newRow("tagged: another request's reply of the same shape is dropped by its id")
            << QStringList{"send R10 1 tag=1", "send R20 2 tag=2",
                           "tagged 1 R10",     "expect 2 none dropped=1 remembered=1",
                           "tagged 2 R20",     "expect 2 answer R20"};
        QTest::newRow("tagged: an id no send carries is stale, whatever its shape") << QStringList{
            "send R10 1 tag=5", "tagged 9 R10", "expect 1 none dropped=1 stale=1 remembered=1",
            "tagged 5 R10", "expect 1 answer R10"};
        QTest::newRow("tagged: the send's reply broken")
            << QStringList{"send R10 1 tag=1", "tagged 1 bad:R10", "expect 1 damaged"};
        QTest::newRow("tagged: a byte more is broken, not a reply and junk")
            << QStringList{"send R10 1 tag=1", "tagged 1 long:R10", "expect 1 damaged junk=0"};
        QTest::newRow("tagged: from another address")
            << QStringList{"send R10 1 tag=1", "tagged 1 other:R10", "expect 1 damaged"};
        QTest::newRow("tagged: an exception")
            << QStringList{"send R10 1 tag=3", "tagged 3 exception:R10", "expect 1 exception"};
        QTest::newRow("tagged: an exception two requests could claim is the named one's")
            << QStringList{"send R10 1 tag=1", "send R20 2 tag=2", "tagged 2 exception:R20",
                           "expect 2 exception"};
    }
    void script() {
        QFETCH(QStringList, steps);
        TReplyMatcher matcher;
        matcher.SetLifetime(1000000);
        qint64 nowUs = 0;
        for (const QString& step : steps) {
            nowUs += 1000;
            const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
            if (words.at(0) == u"send") {
                const QByteArray request = Request(words.at(1));
                QVERIFY2(!request.isEmpty(), qPrintable(step));
                const qint64 tag =
                    words.size() > 3 ? words.at(3).section(u'=', 1).toLongLong() : -1;
                matcher.Sent({request, ExpectedReplyLength(request), nowUs,
                              quint64(words.at(2).toInt()), 0, tag});
            } else if (words.at(0) == u"tagged") {
                matcher.ReceivedFrame(Frame(words.at(2)), words.at(1).toLongLong());
            } else if (words.at(0) == u"recv") {
                QByteArray bytes;
                for (const QString& name : step.mid(5).split(QStringLiteral(" + ")))
                    bytes += Frame(name.trimmed());
                matcher.Received(bytes);
            } else if (words.at(0) == u"wait") {
                nowUs += qint64(words.at(1).toInt()) * 1000;
            } else {
                QList<TReplyMatcher::TDropped> dropped;
                const TReplyMatcher::TMatch match = matcher.Match(
                    quint64(words.at(1).toInt()), nowUs, words.at(0) == u"expect-quiet", &dropped);
                QVERIFY2(match.kind == KindOf(words.at(2)),
                         qPrintable(step + u" got kind " + QString::number(int(match.kind))));
                for (const QString& word : words.mid(3)) {
                    const QString key = word.section(u'=', 0, 0);
                    const int value = word.section(u'=', 1).toInt();
                    if (key == u"dropped")
                        QVERIFY2(dropped.size() == value, qPrintable(step));
                    else if (key == u"stale")
                        QVERIFY2(std::count_if(dropped.begin(), dropped.end(),
                                               [](const TReplyMatcher::TDropped& d) {
                                                   return d.why ==
                                                          TReplyMatcher::TDropped::TWhy::Stale;
                                               }) == value,
                                 qPrintable(step));
                    else if (key == u"junk")
                        QVERIFY2(matcher.JunkSinceSend() == value,
                                 qPrintable(step + u" junk " +
                                            QString::number(matcher.JunkSinceSend())));
                    else if (key == u"remembered")
                        QVERIFY2(int(matcher.Remembered().size()) == value,
                                 qPrintable(step + u" remembered " +
                                            QString::number(matcher.Remembered().size())));
                    else
                        QVERIFY2(match.frame == Frame(word), qPrintable(step));
                }
            }
        }
    }

    // Which replies are owed: a send's, while its lifetime lasts, unless its device is known
    // to be absent - asked, and not heard, for a whole lifetime before the send; none once
    // answered. A device heard again makes its sends owed again.
    void owed() {
        TReplyMatcher matcher;
        matcher.SetLifetime(4000);
        const quint64 read = matcher.Sent({Request("R10"), 7, 5000, 1});
        // The first request to a device not heard before: it may be slow.
        QVERIFY(matcher.Owed(matcher.Remembered().front(), 6000));
        QCOMPARE(matcher.OwedUntil(read, 6000), 9000);
        matcher.Sent({Request("W200"), 8, 5500, 2});
        matcher.Received(Frame("W200"));
        QCOMPARE(matcher.Match(2, 6500).kind, TKind::Answer);
        QCOMPARE(matcher.HeardUs(1), 6500);
        QCOMPARE(matcher.AskedUs(1), TReplyMatcher::NeverHeard);
        QCOMPARE(matcher.OwedUntil(read, 7000), 9000);
        QCOMPARE(matcher.OwedByOthersUntil(1, 9, 7000), 9000);
        QCOMPARE(matcher.OwedByOthersUntil(1, 1, 7000), 0); // its own exchange
        QCOMPARE(matcher.OwedByOthersUntil(2, 9, 7000), 0); // another device
        QCOMPARE(matcher.OwedCount(7000), 1);
        QCOMPARE(matcher.OwedUntil(read, 9000), 0); // its lifetime is over

        // Asked in vain for a whole lifetime: absent, its later sends owe nothing ...
        TReplyMatcher silent;
        silent.SetLifetime(4000);
        silent.Sent({Request("R10"), 7, 0, 1});
        const quint64 late = silent.Sent({Request("R20"), 7, 4000, 2});
        const quint64 later = silent.Sent({Request("R30"), 7, 4100, 3});
        QCOMPARE(silent.OwedUntil(late, 4200), 0);
        QCOMPARE(silent.OwedUntil(later, 4200), 0);
        QCOMPARE(silent.AskedUs(1), 0);
        // ... until it is heard: then they are owed again.
        silent.Received(Frame("R30"));
        QCOMPARE(silent.Match(3, 4300).kind, TKind::Ambiguous); // R20's reply looks alike
        QCOMPARE(silent.OwedUntil(later, 4400), 8100);
        QCOMPARE(silent.OwedCount(4400), 1);

        // A lifetime of 0 (no time-out): nothing is ever owed.
        matcher.SetLifetime(0);
        QCOMPARE(matcher.OwedCount(7000), 0);

        QVERIFY(TReplyMatcher::Confusable(Request("R10"), Request("R30")));
        QVERIFY(!TReplyMatcher::Confusable(Request("R10"), Request("R10x2")));
        QVERIFY(!TReplyMatcher::Confusable(Request("W200"), Request("W201")));
        QVERIFY(!TReplyMatcher::Confusable(Request("R10"), BuildReadRequest(2, 10, 1, 3)));
    }
};

QTEST_GUILESS_MAIN(TestReplyMatcher)
#include "tst_reply_matcher.moc"
