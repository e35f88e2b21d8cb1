// Replays the DecryptField fuzz entry over pseudo-random inputs (fixed seed) and the seed
// corpus in the ordinary suite.
#include "FuzzDecrypt.h"

#include <QTest>

#include <random>
#include <vector>

class TestFuzzDecryptReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replay() {
        std::mt19937 random(1254u);
        std::vector<std::uint8_t> input;
        for (int run = 0; run < 3000; ++run) {
            input.resize(random() % 400);
            for (auto& b : input)
                b = std::uint8_t(run % 3 == 0 ? "QUJDZGVm+/=xyz"[random() % 14] : random());
            kolva::fuzz::FuzzDecryptInput(input.data(), input.size());
        }
    }
    void corpus() {
        QVERIFY(kolva::fuzz::ReplayCorpus(QStringLiteral("fuzz_decrypt"),
                                          kolva::fuzz::FuzzDecryptInput) > 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzDecryptReplay)
#include "tst_fuzz_decrypt.moc"
