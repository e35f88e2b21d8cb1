// Replays the catalogue fuzz entry (rows of every kind through the grid build and the
// command-line listings) over pseudo-random rows and the seed corpus in the ordinary suite.
#include "FuzzCatalogue.h"
#include "FuzzInput.h"

#include <QTest>

#include <random>
#include <vector>

class TestFuzzCatalogueReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replay() {
        std::mt19937 random(2701u);
        std::vector<std::uint8_t> input;
        for (int run = 0; run < 60; ++run) {
            input.resize(random() % 600);
            for (auto& b : input)
                b = std::uint8_t(random() % (run % 2 ? 256 : 16));
            kolva::fuzz::FuzzCatalogueInput(input.data(), input.size());
        }
    }
    void corpus() {
        QVERIFY(kolva::fuzz::ReplayCorpus(QStringLiteral("fuzz_catalogue"),
                                          kolva::fuzz::FuzzCatalogueInput) > 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzCatalogueReplay)
#include "tst_fuzz_catalogue.moc"
