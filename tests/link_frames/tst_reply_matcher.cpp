// Which received frame answers which request (TReplyMatcher): late replies to earlier
// requests, junk around a reply, damaged and too-long frames, repeats of one request.
//
// A row is a script. "send NAME EXCHANGE" remembers a send of the named request; "recv A + B"
// receives the named frames as one chunk; "wait MS" lets time pass; "expect EXCHANGE KIND
// [FRAME] [dropped=N] [junk=N] [remembered=N]" matches and checks the result. Each step is a
// millisecond after the one before; a send's reply is expected for 1000 ms.

#include "ModbusReplies.h"
#include "link/ReplyMatcher.h"

#include <QTest>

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
// "hex:01 03" (raw bytes).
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
        QTest::newRow("the late reply to the previous request is not taken")
            << QStringList{"send R10 1", "send R20 2",
                           "recv R10",   "expect 2 none dropped=1",
                           "recv R20",   "expect 2 answer R20 remembered=0"};
        QTest::newRow("late reply and own reply in one chunk") << QStringList{
            "send R10 1", "send R20 2", "recv R10 + R20", "expect 2 answer R20 dropped=1"};
        QTest::newRow("three unanswered sends, then another request")
            << QStringList{"send R10 1",     "send R10 1",
                           "send R10 1",     "send R20 2",
                           "recv R10 + R10", "expect 2 none dropped=2",
                           "recv R10",       "expect 2 none dropped=1",
                           "recv R20",       "expect 2 answer R20"};
        QTest::newRow("a lost reply: the next one of that shape is not trusted")
            << QStringList{"send R10 1", "send R20 2", "recv R20", "expect 2 none dropped=1"};
        QTest::newRow("a send whose time is over claims nothing") << QStringList{
            "send R10 1", "wait 2000", "send R20 2", "recv R20", "expect 2 answer R20"};
        QTest::newRow("an older send of another shape is settled by the reply") << QStringList{
            "send R10x2 1", "send R20 2", "recv R20", "expect 2 answer R20 remembered=0"};
        QTest::newRow("the repeat of a request takes the first send's reply") << QStringList{
            "send R10 1", "send R10 1", "recv R10", "expect 1 answer R10 remembered=1"};
        QTest::newRow("a broken CRC is the damaged reply")
            << QStringList{"send R10 1", "recv bad:R10", "expect 1 damaged remembered=0"};
        QTest::newRow("a broken reply to an older send is not this one's")
            << QStringList{"send R10x2 1",  "send R20 2", "recv bad:R10x2",
                           "expect 2 none", "recv R20",   "expect 2 answer R20"};
        QTest::newRow("one byte too long")
            << QStringList{"send R10 1", "recv long:R10", "expect 1 damaged"};
        QTest::newRow("a byte after the reply in a later chunk") << QStringList{
            "send R10 1", "recv R10", "expect 1 answer R10", "recv hex:00", "expect 1 none junk=1"};
        QTest::newRow("a wrong echo")
            << QStringList{"send W200 1", "recv echo:W200", "expect 1 damaged"};
        QTest::newRow("another address is junk")
            << QStringList{"send R10 1", "recv other:R10", "expect 1 none junk=7 remembered=1"};
        QTest::newRow("an exception reply")
            << QStringList{"send R10 1", "recv exception:R10", "expect 1 exception"};
        QTest::newRow("an exception for an older request of the same function") << QStringList{
            "send R10x2 1", "send R20 2",         "recv exception:R10x2", "expect 2 none dropped=1",
            "recv R20",     "expect 2 answer R20"};
        QTest::newRow("an older write's echo is told apart") << QStringList{
            "send W200 1", "send W201 2",         "recv W200", "expect 2 none dropped=1",
            "recv W201",   "expect 2 answer W201"};
        QTest::newRow("a reply inside what looks like a broken frame")
            << QStringList{"send R10 1", "recv hex:01 03 02 + R10", "expect 1 answer R10"};
        QTest::newRow("nothing sent: every frame is dropped or junk")
            << QStringList{"recv R10", "expect 1 none junk=7"};
    }
    void script() {
        QFETCH(QStringList, steps);
        TReplyMatcher matcher;
        qint64 nowUs = 0;
        for (const QString& step : steps) {
            nowUs += 1000;
            const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
            if (words.at(0) == u"send") {
                const QByteArray request = Request(words.at(1));
                QVERIFY2(!request.isEmpty(), qPrintable(step));
                matcher.Sent({request, ExpectedReplyLength(request), nowUs, nowUs + 1000000,
                              quint64(words.at(2).toInt())});
            } else if (words.at(0) == u"recv") {
                QByteArray bytes;
                for (const QString& name : step.mid(5).split(QStringLiteral(" + ")))
                    bytes += Frame(name.trimmed());
                matcher.Received(bytes);
            } else if (words.at(0) == u"wait") {
                nowUs += qint64(words.at(1).toInt()) * 1000;
            } else {
                QList<TReplyMatcher::TDropped> dropped;
                const TReplyMatcher::TMatch match =
                    matcher.Match(quint64(words.at(1).toInt()), nowUs, &dropped);
                QVERIFY2(match.kind == KindOf(words.at(2)),
                         qPrintable(step + u" got kind " + QString::number(int(match.kind))));
                for (const QString& word : words.mid(3)) {
                    const QString key = word.section(u'=', 0, 0);
                    const int value = word.section(u'=', 1).toInt();
                    if (key == u"dropped")
                        QVERIFY2(dropped.size() == value, qPrintable(step));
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

    // Before a request, how long the late reply to an earlier one could still pass for its
    // reply: only sends of the same shape count, and only while a device was heard.
    void confusableUntil() {
        TReplyMatcher matcher;
        matcher.Sent({Request("R10"), 7, 5000, 9000, 1}); // a lifetime of 4000
        matcher.Sent({Request("W200"), 8, 6000, 10000, 2});
        QCOMPARE(matcher.ConfusableUntil(Request("R20"), 0, 7000), 0);    // never heard
        QCOMPARE(matcher.ConfusableUntil(Request("R20"), 1000, 7000), 0); // silent for long
        QCOMPARE(matcher.ConfusableUntil(Request("R20"), 1001, 7000), 9000);
        QCOMPARE(matcher.ConfusableUntil(Request("R20"), 5500, 7000), 9000);
        QCOMPARE(matcher.ConfusableUntil(Request("R10x2"), 6500, 7000), 0); // another length
        QCOMPARE(matcher.ConfusableUntil(Request("W201"), 6500, 7000), 0);  // another echo
        QCOMPARE(matcher.ConfusableUntil(Request("W200"), 6500, 7000), 10000);
        QCOMPARE(matcher.ConfusableUntil(Request("R20"), 6500, 9001), 0); // over
        QVERIFY(TReplyMatcher::Confusable(Request("R10"), Request("R30")));
        QVERIFY(!TReplyMatcher::Confusable(Request("R10"), BuildReadRequest(2, 10, 1, 3)));
    }

    void rememberedSendsAreBounded() {
        TReplyMatcher matcher;
        for (int i = 0; i < TReplyMatcher::MaxRemembered + 10; ++i)
            matcher.Sent({Request("R10"), 7, i, 1000000, quint64(i)});
        QCOMPARE(int(matcher.Remembered().size()), TReplyMatcher::MaxRemembered);
        QCOMPARE(matcher.Remembered().front().exchange, quint64(10));
    }
};

QTEST_GUILESS_MAIN(TestReplyMatcher)
#include "tst_reply_matcher.moc"
