// Replays the command-line fuzz entry over argument lists made of the companion's own
// words and arbitrary ones, and over the seed corpus, in the ordinary suite.
#include "FuzzCli.h"
#include "FuzzInput.h"

#include <QRandomGenerator>
#include <QTest>

// FuzzCliInput keeps a function-local static sandbox, so the scratch folder and catalogue are
// built on the first call and shared by every run of both slots.
class TestFuzzCliReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replay() {
        // Mixes the companion's subcommands and options with the sandbox's own model F, s.ini,
        // catalogue file and command caption, plus values that are out of range or malformed. It
        // also has a port the entry rewrites, an empty word, a lone dash and invalid UTF-8.
        static const char* const words[] = {"models",
                                            "settings",
                                            "read",
                                            "write",
                                            "diff",
                                            "command",
                                            "F",
                                            "s.ini",
                                            "x.ini",
                                            "--model",
                                            "--address",
                                            "1",
                                            "0",
                                            "256",
                                            "1,4,10-12",
                                            "2-1",
                                            "--out",
                                            "--verify",
                                            "--port",
                                            "--port=COM1",
                                            "--baud",
                                            "-9600",
                                            "--data-bits",
                                            "9",
                                            "--parity",
                                            "odd",
                                            "--stop-bits",
                                            "1.5",
                                            "--timeout",
                                            "0",
                                            "--log",
                                            "--yes",
                                            "--config-dir",
                                            "--catalogue",
                                            "catalogue.sqlite",
                                            "--help",
                                            "-h",
                                            "Sıfırla",
                                            "3",
                                            "",
                                            "--",
                                            "-",
                                            "\xff\xfe",
                                            "--model=F",
                                            "--address=1"};
        // A fixed seed replays the same 150 argument lists on every suite run, so a failure
        // repeats.
        QRandomGenerator rng(2026u);
        for (int run = 0; run < 150; ++run) {
            QByteArray input;
            // Zero to eight words, below the entry's cap of sixteen pieces, so none is dropped.
            const int n = rng.bounded(0, 9);
            for (int i = 0; i < n; ++i) {
                // The entry splits at line feeds and no word holds one, so each word becomes
                // exactly one argument.
                if (i > 0) input += '\n';
                input += words[rng.bounded(int(std::size(words)))];
            }
            kolva::fuzz::FuzzCliInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                      std::size_t(input.size()));
        }
    }
    void corpus() {
        // The result must be above zero, so a corpus that yields nothing does not pass silently.
        QVERIFY(kolva::fuzz::ReplayCorpus(QStringLiteral("fuzz_cli"), kolva::fuzz::FuzzCliInput) >
                0);
    }
};

// The macro creates the QCoreApplication that the fuzz binary otherwise builds in
// LLVMFuzzerInitialize.
QTEST_GUILESS_MAIN(TestFuzzCliReplay)
#include "tst_fuzz_cli.moc"
