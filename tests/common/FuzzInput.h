#pragma once
// Shared pieces of the fuzz targets and their replay tests: reading a fuzz input as a stream
// of choices, failing loudly on a broken promise, and replaying a seed corpus.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace kolva::fuzz {

inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// The input as a stream of bytes; reading past its end gives zeros.
class TInput {
public:
    TInput(const std::uint8_t* bytes, std::size_t size) : p_(bytes), n_(size) {}
    bool Empty() const { return n_ == 0; }
    std::uint8_t Next() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    // Up to `max` bytes as text: UTF-8 or Latin-1, as the next byte chooses.
    QString Text(int max = 24) {
        const int length = Next() % (max + 1);
        const bool utf8 = Next() & 1;
        QByteArray bytes;
        for (int i = 0; i < length; ++i)
            bytes.append(char(Next()));
        return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    // A whole number, small or large as the next byte chooses.
    int Number() {
        const std::uint8_t kind = Next();
        if (kind % 4 == 0)
            return int(std::int32_t(Next() << 24 | Next() << 16 | Next() << 8 | Next()));
        return int(std::int8_t(Next())) * (kind % 4 == 1 ? 1 : 100);
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// Standard output and error go nowhere while it lives (targets that print, like the
// command-line companion, would drown the fuzzer's and the test's own output).
class TQuiet {
public:
    TQuiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = ::dup(1);
        err_ = ::dup(2);
        if (FILE* null = std::fopen("/dev/null", "w")) {
            ::dup2(::fileno(null), 1);
            ::dup2(::fileno(null), 2);
            std::fclose(null);
        }
    }
    ~TQuiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (out_ >= 0) ::dup2(out_, 1), ::close(out_);
        if (err_ >= 0) ::dup2(err_, 2), ::close(err_);
    }
    TQuiet(const TQuiet&) = delete;
    TQuiet& operator=(const TQuiet&) = delete;

private:
    int out_ = -1;
    int err_ = -1;
};

// Scratch files of a fuzz target go to memory when the system has a memory file system:
// the program flushes every file it writes to disk, which would make the fuzzer crawl. Call
// before the first temporary folder is made.
inline void ScratchInMemory() {
    if (::access("/dev/shm", W_OK) == 0) qputenv("TMPDIR", "/dev/shm");
}

// Runs `entry` over every file of the checked-in corpus tests/<target>/corpus; the number of
// files run.
inline int ReplayCorpus(const QString& target,
                        const std::function<void(const std::uint8_t*, std::size_t)>& entry) {
    const QDir dir(qEnvironmentVariable("KOLVA_SOURCE_DIR") + QStringLiteral("/tests/") + target +
                   QStringLiteral("/corpus"));
    int runs = 0;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
        ++runs;
    }
    return runs;
}

} // namespace kolva::fuzz
