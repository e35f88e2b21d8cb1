// Runs the reply fuzz entry over pseudo-random inputs (fixed seeds) and over the fuzz
// target's seed corpus - the findings of earlier fuzzing among them - so the ordinary suite
// keeps the target's promises checked: the reply checks of one request, the link and a
// misbehaving device on a simulated line, where no reply may ever answer another request, and
// Modbus TCP's replies matched by their transaction ids.

#include "FuzzReply.h"

#include <QTest>

#include <random>
#include <vector>

class TestFuzzReplyReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replyChecks_data() {
        QTest::addColumn<int>("mode"); // bit 0 of the input's mode byte
        QTest::newRow("arbitrary bytes") << 0;
        QTest::newRow("correct reply with flipped bits") << 1;
    }
    void replyChecks() {
        QFETCH(int, mode);
        std::mt19937 random(20261211u + unsigned(mode));
        std::vector<std::uint8_t> input;
        for (int run = 0; run < 2500; ++run) {
            input.resize(6 + random() % 300);
            for (auto& b : input)
                b = std::uint8_t(random());
            // Mostly small counts and chunks, so that complete replies are common.
            input[4] = std::uint8_t(random() % (run % 4 == 0 ? 256 : 4));
            input[5] = std::uint8_t((input[5] & ~1u) | unsigned(mode));
            for (std::size_t i = 6; i < input.size(); i += 1 + input[i])
                input[i] %= 9;
            kolva::fuzz::FuzzReplyInput(input.data(), input.size());
        }
    }

    // Thousands of requests - reads, writes, commands - against a device that misses
    // requests, loses, damages and pads its replies and answers up to ten time-outs late, in
    // order or overtaking, with Iptal now and then.
    void simulatedLine_data() {
        QTest::addColumn<int>("lost");    // of 9 sends, this many lost or not heard ...
        QTest::addColumn<int>("broken");  // ... this many damaged or too long ...
        QTest::addColumn<int>("lateMax"); // ... and every reply up to lateMax/255 of 10 time-outs
        QTest::addColumn<bool>("overtake");
        QTest::newRow("late, nothing lost") << 0 << 0 << 255 << false;
        QTest::newRow("late and lost") << 2 << 0 << 255 << false;
        QTest::newRow("late, lost and broken") << 2 << 2 << 255 << false;
        QTest::newRow("late, lost and broken, overtaking") << 2 << 2 << 255 << true;
        QTest::newRow("within the time-out, lost and broken") << 2 << 2 << 25 << false;
        QTest::newRow("around the time-out, overtaking") << 1 << 1 << 60 << true;
    }
    void simulatedLine() {
        QFETCH(int, lost);
        QFETCH(int, broken);
        QFETCH(int, lateMax);
        QFETCH(bool, overtake);
        std::mt19937 random(777u + unsigned(lost * 31 + broken * 7 + lateMax) + overtake);
        std::vector<std::uint8_t> input;
        for (int run = 0; run < 30; ++run) {
            input.clear();
            for (int request = 0; request < 120; ++request) {
                input.push_back(std::uint8_t(random())); // kind
                // flags: bit 0 overtaking, bit 1 Iptal (rare), bits 2.. when
                std::uint8_t flags = overtake && random() % 2 ? 1 : 0;
                if (random() % 40 == 0) flags |= std::uint8_t(2 | (random() % 64) << 2);
                input.push_back(flags);
                for (int send = 0; send < 3; ++send) {
                    const unsigned pick = random() % 9;
                    // fate: 0 lost, 4 not heard, 1 damaged, 2 too long, 3 exception (rare),
                    // else good
                    std::uint8_t fate = 5;
                    if (int(pick) < lost)
                        fate = random() % 2 ? 0 : 4;
                    else if (int(pick) < lost + broken)
                        fate = std::uint8_t(1 + random() % 2);
                    else if (random() % 50 == 0)
                        fate = 3;
                    input.push_back(fate);
                    input.push_back(std::uint8_t(random() % (lateMax + 1)));
                    const std::uint8_t junk = std::uint8_t(random() % 6 == 0 ? random() % 5 : 0);
                    input.push_back(junk);
                    for (int k = 0; k < junk; ++k)
                        input.push_back(std::uint8_t(random()));
                }
            }
            kolva::fuzz::FuzzLinkInput(input.data(), input.size());
        }
    }

    // Modbus TCP: hundreds of reads with ids of their own against a server that answers any
    // of them - its own reply, a stale one again, an id nobody sent, another unit, a length
    // that does not fit, a header cut short or with a protocol id that is not 0, an
    // exception - in arbitrary chunks with junk between, while sends outlive their lifetime;
    // ids start anywhere, near the wrap among them.
    void modbusTcpIds_data() {
        QTest::addColumn<int>("flagsMask"); // the ways a reply may be wrong
        QTest::addColumn<int>("firstId");
        QTest::newRow("own replies, in chunks") << 0x00 << 1;
        QTest::newRow("stale and unknown ids") << 0x01 << 0xFF00;
        QTest::newRow("another unit, bad lengths") << 0x06 << 200;
        QTest::newRow("short headers, protocol ids") << 0x18 << 0xFFF0;
        QTest::newRow("everything, exceptions too") << 0x3F << 0x1234;
    }
    void modbusTcpIds() {
        QFETCH(int, flagsMask);
        QFETCH(int, firstId);
        std::mt19937 random(4242u + unsigned(flagsMask) * 7u + unsigned(firstId));
        std::vector<std::uint8_t> input;
        // Mostly one of the last requests, now and then any.
        const auto which = [&] { return std::uint8_t(random() % 4 ? random() % 8 : random()); };
        int answers = 0;
        for (int run = 0; run < 60; ++run) {
            input = {std::uint8_t(firstId >> 8), std::uint8_t(firstId)};
            for (int step = 0; step < 500; ++step) {
                const unsigned op = random() % 10;
                if (op < 3) { // a request
                    input.insert(input.end(), {0, std::uint8_t(random()), std::uint8_t(random())});
                } else if (op < 7) { // a reply, mostly right, for one of the last requests
                    const unsigned wrong = random() % 3 == 0 ? random() : 0;
                    input.insert(input.end(),
                                 {1, which(), std::uint8_t(wrong & unsigned(flagsMask)),
                                  std::uint8_t(random())});
                    input.push_back(std::uint8_t(random() % 16)); // chunk size
                } else if (op < 8) {                              // junk
                    const int n = int(random() % 6);
                    input.insert(input.end(), {2, std::uint8_t(n)});
                    for (int k = 0; k < n; ++k)
                        input.push_back(std::uint8_t(random()));
                } else { // time passes, the master looks
                    input.insert(input.end(),
                                 {3, which(), std::uint8_t(random() % 40), std::uint8_t(random())});
                }
            }
            answers += kolva::fuzz::FuzzMbapInput(input.data(), input.size());
        }
        QVERIFY(answers > 0); // the replies were taken, not only refused
    }

    // The checked-in seed corpus of the fuzz target.
    void corpus() {
        QVERIFY(kolva::fuzz::ReplayCorpus(QStringLiteral("fuzz_reply"),
                                          kolva::fuzz::FuzzReplyEntry) > 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzReplyReplay)
#include "tst_fuzz_reply.moc"
