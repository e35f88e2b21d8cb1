// Replays the snapshot fuzz entry over a few thousand pseudo-random files: random bytes, and
// snapshot-like text made of sections, entries, comments, quotes, blanks and odd characters
// in both code pages and all line endings.
#include "FuzzInput.h"
#include "FuzzSnapshot.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every INI load reserves its size limit up front, which the address sanitizer makes slow; a
// sanitized build replays fewer inputs.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kInputs = 100;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// A sanitizer detected through __has_feature, as clang reports it, also cuts each data row to a
// hundred inputs.
constexpr int kInputs = 100;
#else
// Without the sanitizer each data row replays 1500 inputs.
constexpr int kInputs = 1500;
#endif
#else
// A compiler that offers neither the macro nor __has_feature takes the full count.
constexpr int kInputs = 1500;
#endif

// Gives 0 to 399 bytes, since bounded excludes its upper bound, so the empty file is among the
// inputs.
QByteArray RandomBytes(QRandomGenerator& rng) {
    // The buffer starts uninitialized, but the loop below overwrites every byte before it is used.
    QByteArray out(rng.bounded(0, 400), Qt::Uninitialized);
    for (char& c : out)
        c = char(rng.bounded(256));
    return out;
}

// Returns one fragment, chosen uniformly from the table: section and key prefixes, INI syntax
// characters, blanks, line breaks, number texts with a comma or a point, and raw non-ASCII byte
// sequences, so the reader meets these tokens in any position.
QByteArray Piece(QRandomGenerator& rng) {
    static const char* const pieces[] = {"Group_",
                                         "Setting_",
                                         "DEVICE",
                                         "device_name",
                                         "RX-B2",
                                         "1_100",
                                         "=",
                                         "\"",
                                         " ",
                                         "\t",
                                         ";",
                                         "#",
                                         "[",
                                         "]",
                                         "\xD6\xE7\xFE",
                                         "\xC3\x96l\xC3\xA7\xC3\xBCm",
                                         "\xEF\xBB\xBF",
                                         "\r",
                                         "\n",
                                         "\r\n",
                                         "0",
                                         "1,5",
                                         "1.5",
                                         "-",
                                         "abc",
                                         "'",
                                         "\xE6\xB8\xA9",
                                         "\xFF",
                                         "\x80"};
    // std::size counts the table at compile time, so bounded gives an index from 0 to one less
    // than the count.
    return pieces[rng.bounded(int(std::size(pieces)))];
}

// Builds text shaped like a snapshot, one line per loop pass, with a structural start on some
// lines and random pieces after it.
QByteArray SnapshotLike(QRandomGenerator& rng) {
    static const char* const eols[] = {"\r\n", "\n", "\r"};
    // One line ending is chosen for the whole input; other endings only appear where a random
    // piece adds them.
    const QByteArray eol = eols[rng.bounded(3)];
    QByteArray out;
    // One input in four starts with the same three-byte prefix that also appears in the piece
    // table.
    if (rng.bounded(4) == 0) out += "\xEF\xBB\xBF";
    // Between 1 and 29 lines.
    const int lines = rng.bounded(1, 30);
    for (int i = 0; i < lines; ++i) {
        // Three of the six cases add a structural start; the other three leave the line to random
        // pieces alone.
        switch (rng.bounded(6)) {
        case 0:
            // Puts a device section header, then on the next line the start of its name entry,
            // whose value comes from the pieces that follow.
            out += "[DEVICE]" + eol + "device_name=";
            break;
        case 1:
            // Group numbers 0 to 4, so sections repeat within one input.
            out += "[Group_" + QByteArray::number(rng.bounded(5)) + "]";
            break;
        case 2:
            // Keys such as "Setting_3_150=", with the value left open for the pieces that follow.
            out += "Setting_" + QByteArray::number(rng.bounded(5)) + "_" +
                   QByteArray::number(rng.bounded(200)) + "=";
            break;
        default:
            break;
        }
        // Zero to five pieces follow each line start.
        const int extra = rng.bounded(0, 6);
        for (int j = 0; j < extra; ++j)
            out += Piece(rng);
        out += eol;
    }
    // One input in ten gets a NUL byte at a random position; size + 1 choices allow the very end
    // as well.
    if (rng.bounded(10) == 0) out.insert(rng.bounded(out.size() + 1), '\0');
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, without a GUI application.
class TstFuzzSnapshot : public QObject {
    Q_OBJECT
private slots:
    void replay_data() {
        QTest::addColumn<bool>("structured");
        QTest::newRow("random bytes") << false;
        QTest::newRow("snapshot-like text") << true;
    }
    // Each failure message ends the row with the input in hex, so the failing file can be rebuilt
    // from the log.
    void replay() {
        QFETCH(bool, structured);
        QTemporaryDir dir;
        // Fixed seeds make every run generate the same inputs, so a failure reproduces.
        QRandomGenerator rng(structured ? 20261211u : 1211u);
        for (int i = 0; i < kInputs; ++i) {
            const QByteArray input = structured ? SnapshotLike(rng) : RandomBytes(rng);
            // All inputs share one temporary directory; CheckSnapshotBytes removes and rewrites
            // its scratch files for each input.
            const QString failure = kolva::fuzz::CheckSnapshotBytes(input, dir.path());
            if (!failure.isEmpty())
                QFAIL(qPrintable(failure + u" for input " + QString::fromLatin1(input.toHex())));
        }
    }

    // The checked-in seed corpus of the fuzz target.
    void corpus() {
        // The directory lives for the whole replay; the callback writes its scratch files into it
        // for each corpus file.
        QTemporaryDir dir;
        // ReplayCorpus hands each corpus file's bytes to the lambda.
        const int runs = kolva::fuzz::ReplayCorpus(
            QStringLiteral("fuzz_snapshot"), [&](const std::uint8_t* data, std::size_t size) {
                const QString failure = kolva::fuzz::CheckSnapshotBytes(
                    QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), dir.path());
                // On failure QVERIFY2 returns from the lambda, not from corpus(); the failure and
                // its message are still recorded.
                QVERIFY2(failure.isEmpty(), qPrintable(failure));
            });
        // A count of zero fails the test, so a replay that ran no corpus file at all does not pass
        // unnoticed.
        QVERIFY(runs > 0);
    }
};

QTEST_GUILESS_MAIN(TstFuzzSnapshot)
#include "tst_fuzz_snapshot.moc"
