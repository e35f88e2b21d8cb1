// Replays the configuration fuzz entry (Baglan over arbitrary configuration files) over
// pseudo-random files and the seed corpus in the ordinary suite.
#include "FuzzConfig.h"
#include "FuzzInput.h"

#include <QRandomGenerator>
#include <QTest>

class TestFuzzConfigReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replay() {
        // Section headers, keys and values run together with no separators, along with several
        // line ends, a byte-order mark, stray high bytes and an overlong number.
        static const char* const pieces[] = {
            "[RTU]",    "[rtu]",       "[AYAR]",   "comport=", "baudrate=", "databits=",
            "stopbit=", "parity=",     "timeout=", "-9600",    "0",         "9600",
            "19200",    "263",         "9",        "1.5",      "2",         "odd",
            "even",     "Even",        "1500",     "-1",       "abc",       " ",
            "=",        "\r\n",        "\n",       "\r",       ";",         "\xEF\xBB\xBF",
            "\xDD\xFE", "99999999999", "\t"};
        // A fixed seed replays the same 300 files each run.
        QRandomGenerator rng(1500u);
        for (int run = 0; run < 300; ++run) {
            QByteArray file;
            // Zero to 39 pieces; zero gives an empty configuration file.
            const int n = rng.bounded(0, 40);
            for (int i = 0; i < n; ++i)
                file += pieces[rng.bounded(int(std::size(pieces)))];
            kolva::fuzz::FuzzConfigInput(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                         std::size_t(file.size()));
        }
    }
    void corpus() {
        // The result must be above zero, so an empty corpus fails.
        QVERIFY(kolva::fuzz::ReplayCorpus(QStringLiteral("fuzz_config"),
                                          kolva::fuzz::FuzzConfigInput) > 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzConfigReplay)
#include "tst_fuzz_config.moc"
