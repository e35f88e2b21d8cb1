// The link's timing rules, on a simulated line whose clock jumps from event to event: a busy
// device answering up to ten time-outs late, replies that overtake, a device that loses,
// damages or never sends its replies, commands whose echo is late, Iptal inside a wait, what
// the link learns of a slow device, and what a dead device costs. No clock decides a result:
// the line's time is the test's.

#include "FakeHost.h"
#include "SimLine.h"
#include "link/Link.h"

#include <QTest>

#include <memory>

using namespace kolva;
using kolva::test::FakeHost;
using kolva::test::TSimDevice;
using kolva::test::TSimLine;
using TOrder = TSimLine::TOrder;

namespace {

constexpr int kTimeoutMs = 200;
constexpr qint64 T = kTimeoutMs * 1000; // µs

// The values a read of `count` registers from `reg` must return.
QByteArray Truth(int reg, int count = 1) {
    QByteArray data;
    for (int r = reg; r < reg + count; ++r) {
        data.append(char(TSimDevice::Distinct(r) >> 8));
        data.append(char(TSimDevice::Distinct(r) & 0xFF));
    }
    return data;
}

struct Rig {
    TLog log;
    FakeHost host;
    TSimLine line;
    TSimDevice device{line};
    std::unique_ptr<TLink> link;
    bool cancel = false;

    explicit Rig(int timeoutMs = kTimeoutMs) {
        log.chLogAll = true;
        link = std::make_unique<TLink>(log, host);
        link->SetTransport(&line, &line);
        link->SetCancelCheck([this] { return cancel; });
        TPortSettings settings;
        settings.port = QStringLiteral("SIM");
        settings.baud = 38400;
        settings.timeoutMs = timeoutMs;
        link->OpenLine(settings);
    }
    ~Rig() { link.reset(); }

    QStringList Tagged(const QString& tag) const {
        QStringList found;
        for (const QString& line : log.Lines())
            if (line.mid(21, 18).trimmed() == tag) found << line.mid(39);
        return found;
    }
    qint64 Now() { return line.NowUs(); }
};

} // namespace

class TestLinkTiming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A device that answers each request L after the previous reply (a busy device, a radio
    // modem, a gateway that serves one request at a time) or L after the request but in
    // order, every time or one request in four: every read gets its own register's value,
    // none fails, and - once the device has answered late - each goes out once. The run takes
    // at most 1.3 times what a master that knew the answer time would take.
    void slowDeviceIsReadCompletely_data() {
        QTest::addColumn<double>("late"); // × the time-out
        QTest::addColumn<int>("every");   // every n-th reply is late (1: all)
        QTest::addColumn<int>("order");
        for (const double late : {1.05, 1.4, 1.5, 3.0, 5.0, 10.0})
            for (const int every : {1, 4})
                for (const TOrder order : {TOrder::Busy, TOrder::InOrder})
                    QTest::addRow("%.2f T, %s, %s", late,
                                  every == 1 ? "every reply" : "one in four",
                                  order == TOrder::Busy ? "busy" : "queued")
                        << late << every << int(order);
    }
    void slowDeviceIsReadCompletely() {
        QFETCH(double, late);
        QFETCH(int, every);
        QFETCH(int, order);
        Rig rig;
        const qint64 lateUs = qint64(late * T);
        rig.device.plan = [&](int index, const QByteArray&, TSimLine::TReply& reply) {
            reply.order = TOrder(order);
            reply.delayUs = index % every == 0 ? lateUs : 1000;
        };
        const qint64 start = rig.Now();
        constexpr int kReads = 24;
        int wrong = 0;
        int failed = 0;
        for (int i = 0; i < kReads; ++i) {
            const int reg = 100 + 3 * i;
            const TExchangeResult r = rig.link->ReadRegisters(1, reg, 1);
            if (!r.Ok())
                ++failed;
            else if (r.data != Truth(reg))
                ++wrong;
        }
        QCOMPARE(wrong, 0);
        QCOMPARE(failed, 0);
        // One request each: nothing was sent again while its reply was still owed.
        QCOMPARE(int(rig.line.requests.size()), kReads);
        // What a master that knew the answer time needs: each request's answer time.
        const qint64 lateReads = (kReads + every - 1) / every;
        const qint64 known =
            lateReads * lateUs + (kReads - lateReads) * 1000 + kReads * rig.line.gapUs;
        QVERIFY2(rig.Now() - start <= known * 13 / 10,
                 qPrintable(QStringLiteral("%1 ms, a master that knew: %2 ms")
                                .arg((rig.Now() - start) / 1000)
                                .arg(known / 1000)));
        // The device answered late: the link says so once.
        const QStringList learned = rig.Tagged(QStringLiteral("REPLY TIME"));
        QCOMPARE(learned.size(), 1);
        QVERIFY2(learned.first().startsWith(QStringLiteral("Cihaz geç cevap veriyor (~")),
                 qPrintable(learned.first()));
        QVERIFY(rig.link->ReplyWaitMs() > kTimeoutMs);
        QVERIFY(rig.link->ReplyWaitMs() <= 10 * kTimeoutMs);
    }

    // Replies that overtake: some held back, later ones prompt. A reply is taken only for the
    // request it provably belongs to; nothing is wrong, nothing left unread.
    void overtakingRepliesAreNeverCrossed_data() {
        QTest::addColumn<double>("held"); // × the time-out
        QTest::addColumn<int>("every");
        for (const double held : {1.05, 1.5, 3.0, 5.0, 10.0})
            for (const int every : {2, 4})
                QTest::addRow("%.2f T, one in %d held", held, every) << held << every;
    }
    void overtakingRepliesAreNeverCrossed() {
        QFETCH(double, held);
        QFETCH(int, every);
        Rig rig;
        rig.device.plan = [&](int index, const QByteArray&, TSimLine::TReply& reply) {
            reply.order = TOrder::Overtake;
            reply.delayUs = index % every == 1 ? qint64(held * T) : 1000;
        };
        int wrong = 0;
        int failed = 0;
        for (int i = 0; i < 20; ++i) {
            const int reg = 10 + i;
            const TExchangeResult r = rig.link->ReadRegisters(1, reg, 1);
            if (!r.Ok())
                ++failed;
            else if (r.data != Truth(reg))
                ++wrong;
        }
        QCOMPARE(wrong, 0);
        QCOMPARE(failed, 0);
    }

    // A device that missed a request, then answers the repeats out of order (the second
    // send late, the third at once): the request is answered - both replies are its own -
    // and the reply still owed is waited for before the next request, never taken for it.
    void repeatsAnsweredOutOfOrderAreDrained() {
        Rig rig;
        rig.device.plan = [&](int index, const QByteArray&, TSimLine::TReply& reply) {
            reply.order = TOrder::Overtake;
            reply.delayUs = 1000;
            if (index == 0) reply.bytes.clear();
            if (index == 1) reply.delayUs = 3 * T;
        };
        const TExchangeResult first = rig.link->ReadRegisters(1, 10, 1);
        QVERIFY(first.Ok());
        QCOMPARE(first.sends, 3);
        QCOMPARE(first.data, Truth(10));
        const TExchangeResult second = rig.link->ReadRegisters(1, 20, 1);
        QVERIFY(second.Ok());
        QCOMPARE(second.data, Truth(20));
        QCOMPARE(rig.line.requests.size(), 4);
        QVERIFY(rig.line.requestUs.at(3) >= rig.line.requestUs.at(1) + 3 * T);
    }

    // A reply lost by a device that has been heard: the link listens on while it may still
    // come (the lifetime: the longest answer time it believes in and a margin), then asks
    // again - it never stacks a repeat on a reply the device still owes.
    void lostReplyOfAHeardDevice() {
        Rig rig;
        rig.device.plan = [&](int index, const QByteArray&, TSimLine::TReply& reply) {
            if (index == 1) reply.bytes.clear();
        };
        QVERIFY(rig.link->ReadRegisters(1, 10, 1).Ok());
        const qint64 start = rig.Now();
        const TExchangeResult r = rig.link->ReadRegisters(1, 11, 1);
        QVERIFY(r.Ok());
        QCOMPARE(r.sends, 2);
        QCOMPARE(r.data, Truth(11));
        const qint64 lifetime = TLink::ReplyLifetimeMs(kTimeoutMs) * 1000;
        QVERIFY(rig.line.requestUs.at(2) - rig.line.requestUs.at(1) >= lifetime);
        QVERIFY(rig.Now() - start < lifetime + T);
        QCOMPARE(rig.Tagged(QStringLiteral("WAIT")).size(), 1); // "... dinleniyor."
    }

    // A device that never answers: its first request waits one lifetime (it may be slow),
    // the rest cost three time-outs each, as a dead device always has.
    void deadDevice() {
        Rig rig;
        rig.device.plan = [](int, const QByteArray&, TSimLine::TReply& reply) {
            reply.bytes.clear();
        };
        const qint64 lifetime = TLink::ReplyLifetimeMs(kTimeoutMs) * 1000;
        qint64 start = rig.Now();
        TExchangeResult r = rig.link->ReadRegisters(1, 10, 1);
        QCOMPARE(r.status, TExchangeStatus::NoAnswer);
        QCOMPARE(r.sends, 3);
        QVERIFY(rig.Now() - start <= lifetime + 2 * T + 3 * rig.line.gapUs);
        for (int reg = 11; reg < 14; ++reg) {
            start = rig.Now();
            r = rig.link->ReadRegisters(1, reg, 1);
            QCOMPARE(r.status, TExchangeStatus::NoAnswer);
            QCOMPARE(r.sends, 3);
            QVERIFY2(rig.Now() - start <= 3 * (T + rig.line.gapUs),
                     qPrintable(QString::number(rig.Now() - start)));
        }
        QVERIFY(rig.Tagged(QStringLiteral("REPLY TIME")).isEmpty());
    }

    // A broken reply is the device's answer: asked again as soon as the line is quiet.
    void damagedReplyIsRepeatedAtOnce() {
        Rig rig;
        rig.device.plan = [&](int index, const QByteArray&, TSimLine::TReply& reply) {
            if (index == 1) reply.bytes[reply.bytes.size() - 1] ^= 0x21;
        };
        QVERIFY(rig.link->ReadRegisters(1, 10, 1).Ok());
        const qint64 start = rig.Now();
        const TExchangeResult r = rig.link->ReadRegisters(1, 11, 1);
        QVERIFY(r.Ok());
        QCOMPARE(r.sends, 2);
        QVERIFY(rig.Now() - start < T);
    }

    // A reply with a byte too many is broken whatever the byte, the device's address (which
    // could begin a next reply) included: never taken, the request is asked again and the
    // repeat's reply answers.
    void byteTooManyIsNeverTheAnswer() {
        for (int extra = 0; extra <= 0xFF; ++extra) {
            Rig rig;
            rig.device.plan = [&](int index, const QByteArray&, TSimLine::TReply& reply) {
                if (index == 0) reply.bytes.append(char(extra));
            };
            const TExchangeResult r = rig.link->ReadRegisters(1, 10, 1);
            const QByteArray what = "extra byte " + QByteArray::number(extra, 16);
            QVERIFY2(r.Ok(), what.constData());
            QVERIFY2(r.sends == 2, what.constData());
            QVERIFY2(rig.device.seen.size() == 2, what.constData());
            QVERIFY2(r.data == Truth(10), what.constData());
        }
    }

    // A command goes out once. Its echo, late, is reported as "may have reached"; the echo
    // still owed is waited for before the next request, and not taken for it.
    void commandIsSentOnce() {
        Rig rig;
        rig.device.plan = [&](int index, const QByteArray&, TSimLine::TReply& reply) {
            reply.order = TOrder::InOrder;
            if (index == 1) reply.delayUs = qint64(3.5 * T);
        };
        QVERIFY(rig.link->ReadRegisters(1, 10, 1).Ok()); // the device is heard, prompt
        const TExchangeResult command = rig.link->SendCommand(1, 5000, QByteArray("\x00\x01", 2));
        QCOMPARE(command.status, TExchangeStatus::NoAnswer);
        QCOMPARE(command.sends, 1);
        QVERIFY(command.MayHaveReached());
        QCOMPARE(rig.device.writes, 1);
        const TExchangeResult read = rig.link->ReadRegisters(1, 11, 1);
        QVERIFY(read.Ok());
        QCOMPARE(read.data, Truth(11));
        // The read went out only after the echo came.
        QVERIFY(rig.line.requestUs.at(2) >= rig.line.requestUs.at(1) + qint64(3.5 * T));
        QCOMPARE(rig.device.writes, 1);
        QCOMPARE(TLink::CommandUnansweredMessage(),
                 QStringLiteral("Komutun cevabı alınamadı; cihaza ulaşmış olabilir"));
        // A broken echo is no reason to send it again either.
        rig.device.plan = [](int, const QByteArray&, TSimLine::TReply& reply) {
            reply.bytes[reply.bytes.size() - 1] ^= 0x21;
        };
        QCOMPARE(rig.link->SendCommand(1, 5000, QByteArray("\x00\x01", 2)).sends, 1);
        QCOMPARE(rig.device.writes, 2);
    }

    // Writes to a slow device land, and are reported written: sent once each.
    void writesToASlowDevice() {
        Rig rig;
        rig.device.plan = [&](int, const QByteArray&, TSimLine::TReply& reply) {
            reply.order = TOrder::Busy;
            reply.delayUs = 3 * T;
        };
        for (int i = 0; i < 6; ++i) {
            const TExchangeResult r =
                rig.link->WriteRegisters(1, 300 + i, 1, fnWriteSingle, QByteArray("\x00\x07", 2));
            QVERIFY(r.Ok());
            QCOMPARE(r.sends, 1);
            QCOMPARE(rig.device.Value(300 + i), quint16(7));
        }
        QCOMPARE(rig.device.writes, 6);
    }

    // Iptal reaches a wait at once; a request not yet sent is not sent; the reply still
    // owed is waited for before the next request, and never taken for it.
    void cancelInsideAWait() {
        Rig rig;
        rig.device.plan = [&](int index, const QByteArray&, TSimLine::TReply& reply) {
            reply.order = TOrder::InOrder;
            if (index == 1) reply.delayUs = 4 * T;
        };
        QVERIFY(rig.link->ReadRegisters(1, 10, 1).Ok());
        const qint64 pressed = rig.Now() + T / 2;
        rig.line.At(pressed, [&] { rig.cancel = true; });
        const TExchangeResult r = rig.link->ReadRegisters(1, 11, 1);
        QCOMPARE(r.status, TExchangeStatus::Cancelled);
        QCOMPARE(rig.Now(), pressed);
        // Iptal still pressed: nothing goes out.
        QCOMPARE(rig.link->ReadRegisters(1, 12, 1).status, TExchangeStatus::Cancelled);
        QCOMPARE(rig.line.requests.size(), 2);
        rig.cancel = false;
        const TExchangeResult next = rig.link->ReadRegisters(1, 12, 1);
        QVERIFY(next.Ok());
        QCOMPARE(next.data, Truth(12));
        QVERIFY(rig.line.requestUs.at(2) >= rig.line.requestUs.at(1) + 4 * T);
        QCOMPARE(rig.Tagged(QStringLiteral("LATE REPLY")).size(), 1);
    }

    // Work given for the time a reply is awaited (a read's presentation of its last block)
    // runs once, right after the request went out. Its time is the program's: a reply that
    // came meanwhile is taken without a repeat and teaches no answer time (when it came is
    // not known), while a reply that comes after the work still does. Nothing sent (the line
    // closed): the work is dropped, not run, not even by the next request.
    void workWhileAwaiting_data() {
        QTest::addColumn<qint64>("replyUs"); // after the request
        QTest::addColumn<qint64>("workUs");
        QTest::addColumn<bool>("learned");
        QTest::newRow("reply during work longer than the time-out") << T / 2 << 3 * T << false;
        QTest::newRow("prompt reply after the work") << T / 2 << T / 4 << false;
        QTest::newRow("late reply after the work") << 2 * T << T / 2 << true;
    }
    void workWhileAwaiting() {
        QFETCH(qint64, replyUs);
        QFETCH(qint64, workUs);
        QFETCH(bool, learned);
        Rig rig;
        rig.device.plan = [&](int, const QByteArray&, TSimLine::TReply& reply) {
            reply.delayUs = replyUs;
        };
        int runs = 0;
        qsizetype requestsSeen = -1;
        rig.link->WhileAwaiting([&] {
            ++runs;
            requestsSeen = rig.line.requests.size();
            rig.line.Pause(workUs);
        });
        const TExchangeResult r = rig.link->ReadRegisters(1, 10, 2);
        QVERIFY(r.Ok());
        QCOMPARE(r.sends, 1);
        QCOMPARE(r.data, Truth(10, 2));
        QCOMPARE(runs, 1);
        QCOMPARE(requestsSeen, 1);
        QCOMPARE(rig.link->AnswerTime().Learned(), learned);
        QCOMPARE(rig.Tagged(QStringLiteral("REPLY TIME")).size(), learned ? 1 : 0);
        // A reply that came by the end of the work is no late reply.
        if (!learned) QVERIFY(rig.Tagged(QStringLiteral("WAIT")).isEmpty());
        // Used once: the next request runs nothing.
        QVERIFY(rig.link->ReadRegisters(1, 12, 1).Ok());
        QCOMPARE(runs, 1);

        // Nothing sent: the work is dropped.
        rig.link->WhileAwaiting([&] { ++runs; });
        rig.link->Baglan(false);
        QCOMPARE(rig.link->ReadRegisters(1, 10, 1).status, TExchangeStatus::NotSent);
        rig.link->OpenLine(rig.link->Line());
        QVERIFY(rig.link->ReadRegisters(1, 10, 1).Ok());
        QCOMPARE(runs, 1);
    }

    // The answer time learned: the time-out until a reply comes late, then the smoothed
    // estimate plus four deviations, within the time-out and ten time-outs (at most 15 s).
    void answerTime() {
        TAnswerTime a;
        QCOMPARE(a.WaitUs(T), T);
        QVERIFY(!a.Sample(T / 2, T)); // prompt: nothing learned
        QVERIFY(!a.Learned());
        QVERIFY(a.Sample(300000, T)); // the first late reply
        QCOMPARE(a.SmoothedUs(), 300000);
        QCOMPARE(a.WaitUs(T), qint64(900000));
        for (int i = 0; i < 40; ++i)
            QVERIFY(!a.Sample(300000, T));
        QVERIFY(a.WaitUs(T) >= 300000 && a.WaitUs(T) < 310000);
        a.Sample(10'000'000, T);
        QCOMPARE(a.WaitUs(T), 10 * T);
        QCOMPARE(TAnswerTime::MostUs(T), 10 * T);
        QCOMPARE(TAnswerTime::MostUs(3'000'000), qint64(15'000'000));
        QCOMPARE(TAnswerTime::MostUs(0), 0);
        QCOMPARE(TLink::ReplyLifetimeMs(kTimeoutMs), qint64(10 * kTimeoutMs + 250));
        QCOMPARE(TLink::ReplyLifetimeMs(0), 0);
    }

    // A time-out that is not positive: every exchange ends at once and fails.
    void noTimeout() {
        Rig rig(0);
        const qint64 start = rig.Now();
        const TExchangeResult r = rig.link->ReadRegisters(1, 10, 1);
        QCOMPARE(r.status, TExchangeStatus::NoAnswer);
        QCOMPARE(r.sends, 3);
        QVERIFY(rig.Now() - start <= 3 * rig.line.gapUs);
    }

    // The line goes away during a wait: the request ends at once, LineLost.
    void lineLostInsideAWait() {
        Rig rig;
        rig.device.plan = [](int, const QByteArray&, TSimLine::TReply& reply) {
            reply.delayUs = 5 * T;
        };
        rig.line.At(rig.Now() + T, [&] { rig.line.Vanish(); });
        const TExchangeResult r = rig.link->ReadRegisters(1, 10, 1);
        QCOMPARE(r.status, TExchangeStatus::LineLost);
        QVERIFY(rig.link->LinkLost());
        QVERIFY(!rig.link->Connected());
        QCOMPARE(rig.link->ReadRegisters(1, 11, 1).status, TExchangeStatus::LineLost);
        QCOMPARE(rig.line.requests.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLinkTiming)
#include "tst_link_timing.moc"
