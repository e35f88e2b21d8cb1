// bench_link: N single-register reads (function 03) over a pty against kolva-sim, timed per
// request, for this program's exchange (TLink) and for a libmodbus client doing the same
// reads against the same simulator - as it comes, and with the 3.5 characters of silence
// before every request that TLink keeps and a bare libmodbus loop does not; then the same
// with the simulator's wire-time emulation at 9600 and 19200 baud, compared with the
// wire-time bound N * (15*11/B + 2*38.5/B).
//
// --soak N: N reads of distinct registers (most of one shape) against a device that answers
// late or loses replies, for TLink and libmodbus with the same time-out: how many reads
// returned another register's value.
//
//   bench_link [--count N] [--skip-wire] [--soak N [--soak-timeout MS]]
//
// Needs kolva-sim beside it (or in $KOLVA_BIN_DIR). Prints Markdown tables.

#include "SimProcess.h"
#include "config/Host.h"
#include "link/Link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <modbus/modbus.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace kolva;

namespace {

class NullHost : public Host {
public:
    void ShowMessage(const QString&) override {}
    void ShowError(const QString&) override {}
    bool Confirm(const QString&) override { return false; }
    bool WarningOkCancel(const QString&) override { return false; }
    bool CtrlDown() override { return false; }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    void Sleep(int) override {}
    void SetProgressMax(int) override {}
    void SetProgressPos(int) override {}
    int ProgressPos() const override { return 0; }
};

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Latencies and CPU of one client, gathered over several rounds.
struct Samples {
    std::vector<double> ms;
    int failures = 0;
    int wrong = 0; // another register's value
    double wallS = 0, cpuS = 0;
};

struct Result {
    QString client;
    long baud = 0; // 0: no wire emulation
    int requests = 0;
    int failures = 0;
    int wrong = 0;
    double medianMs = 0, p99Ms = 0, wallS = 0, cpuS = 0;
};

Result Summarise(const QString& client, long baud, const Samples& samples) {
    Result r;
    r.client = client;
    r.baud = baud;
    std::vector<double> ms = samples.ms;
    r.requests = int(ms.size());
    r.failures = samples.failures;
    r.wrong = samples.wrong;
    const double wallS = samples.wallS, cpuS = samples.cpuS;
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        r.medianMs = ms[ms.size() / 2];
        r.p99Ms = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    }
    r.wallS = wallS;
    r.cpuS = cpuS;
    return r;
}

// Registers 1..100 of the device hold their own number.
bool StartSim(test::SimProcess& sim, long baud) {
    static QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("map.txt"));
    QFile file(map);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (int reg = 1; reg <= 100; ++reg)
        file.write(QByteArray::number(reg) + ' ' + QByteArray::number(reg) + '\n');
    file.close();
    QStringList args{"--address", "1", "--map", map};
    if (baud > 0) args << "--baud" << QString::number(baud);
    if (!sim.start(args)) {
        std::fprintf(stderr, "kolva-sim: %s\n", qPrintable(sim.errorString()));
        return false;
    }
    return true;
}

// `count` reads by this program's exchange on `path`.
void RoundLink(const QString& path, long baud, bool logging, int count, int first, Samples& out) {
    NullHost host;
    TLog log;
    log.chLog = logging;
    log.chLogAll = logging;
    TLink link(log, host);
    TPortSettings line;
    line.port = path;
    line.baud = baud > 0 ? qint32(baud) : 38400;
    line.timeoutMs = 1000;
    link.OpenLine(line);
    QElapsedTimer wall, one;
    const double cpu0 = CpuSeconds();
    wall.start();
    for (int i = 0; i < count; ++i) {
        one.start();
        const int reg = 1 + (first + i) % 100;
        const TExchangeResult read = link.ReadRegisters(1, reg, 1);
        if (!read.Ok())
            ++out.failures;
        else if (read.data != QByteArray(1, char(0)) + char(reg))
            ++out.wrong;
        out.ms.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    out.wallS += double(wall.nsecsElapsed()) / 1e9;
    out.cpuS += CpuSeconds() - cpu0;
    link.Baglan(false);
}

// The silence TLink keeps before a request, in microseconds (3.5 characters of 11 bits, a
// fixed 1.75 ms above 19200 baud).
long SilenceUs(long baud) {
    return baud <= 0 || baud > 19200 ? 1750 : (38500000 + baud - 1) / baud;
}

// The same reads by libmodbus on `path`; with `silence`, it too waits 3.5 characters before
// each request, as the line requires.
void RoundLibmodbus(const QString& path, long baud, bool silence, int count, int first,
                    Samples& out) {
    const QByteArray device = path.toLocal8Bit();
    modbus_t* ctx = modbus_new_rtu(device.constData(), baud > 0 ? int(baud) : 38400, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        if (ctx) modbus_free(ctx);
        out.failures += count;
        return;
    }
    modbus_set_response_timeout(ctx, 1, 0);
    uint16_t value = 0;
    QElapsedTimer wall, one;
    const double cpu0 = CpuSeconds();
    wall.start();
    for (int i = 0; i < count; ++i) {
        one.start();
        if (silence && i > 0) usleep(useconds_t(SilenceUs(baud)));
        const int reg = 1 + (first + i) % 100;
        if (modbus_read_registers(ctx, reg - 1, 1, &value) != 1)
            ++out.failures;
        else if (value != reg)
            ++out.wrong;
        out.ms.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    out.wallS += double(wall.nsecsElapsed()) / 1e9;
    out.cpuS += CpuSeconds() - cpu0;
    modbus_close(ctx);
    modbus_free(ctx);
}

// Every client does `count` reads against one simulator, in `rounds` alternating rounds so
// that changes in the machine's load fall on all of them alike.
QList<Result> Compare(long baud, int count, int rounds, bool withLogging) {
    test::SimProcess sim;
    if (!StartSim(sim, baud)) return {};
    Samples link, linkLog, modbus, modbusSilence;
    const int perRound = qMax(1, count / rounds);
    for (int round = 0; round < rounds; ++round) {
        const int first = round * perRound;
        if (round % 2 == 0) {
            RoundLink(sim.ptyPath(), baud, false, perRound, first, link);
            RoundLibmodbus(sim.ptyPath(), baud, true, perRound, first, modbusSilence);
            RoundLibmodbus(sim.ptyPath(), baud, false, perRound, first, modbus);
        } else {
            RoundLibmodbus(sim.ptyPath(), baud, false, perRound, first, modbus);
            RoundLibmodbus(sim.ptyPath(), baud, true, perRound, first, modbusSilence);
            RoundLink(sim.ptyPath(), baud, false, perRound, first, link);
        }
        if (withLogging) RoundLink(sim.ptyPath(), baud, true, perRound, first, linkLog);
    }
    QList<Result> results;
    results << Summarise(QStringLiteral("TLink"), baud, link)
            << Summarise(QStringLiteral("libmodbus"), baud, modbus)
            << Summarise(QStringLiteral("libmodbus+3.5ch"), baud, modbusSilence);
    if (withLogging) results << Summarise(QStringLiteral("TLink, log on"), baud, linkLog);
    return results;
}

// --- The soak: late and lost replies ------------------------------------------------------

// Register r of the soak's device holds a value no other register holds.
quint16 SoakValue(int reg) {
    return quint16((reg * 7919 + 13) & 0xFFFF);
}

struct SoakResult {
    int ok = 0, failed = 0, wrong = 0;
    double wallS = 0;
};

// The register a soak read goes to: most reads of one register (one shape), every fifth of
// two, all distinct within a run.
int SoakRegister(int i) {
    return 1 + (i * 7) % 1990;
}
int SoakCount(int i) {
    return i % 5 == 4 ? 2 : 1;
}

SoakResult SoakLink(const QString& path, int count, int timeoutMs) {
    NullHost host;
    TLog log;
    log.chLog = false;
    TLink link(log, host);
    TPortSettings line;
    line.port = path;
    line.baud = 38400;
    line.timeoutMs = timeoutMs;
    link.OpenLine(line);
    SoakResult r;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < count && link.Connected(); ++i) {
        const int reg = SoakRegister(i), n = SoakCount(i);
        const TExchangeResult read = link.ReadRegisters(1, reg, n);
        if (!read.Ok()) {
            ++r.failed;
            continue;
        }
        bool right = read.data.size() == 2 * n;
        for (int k = 0; right && k < n; ++k)
            right = quint16(quint8(read.data[2 * k]) << 8 | quint8(read.data[2 * k + 1])) ==
                    SoakValue(reg + k);
        ++(right ? r.ok : r.wrong);
    }
    r.wallS = double(wall.nsecsElapsed()) / 1e9;
    link.Baglan(false);
    return r;
}

SoakResult SoakLibmodbus(const QString& path, int count, int timeoutMs) {
    SoakResult r;
    const QByteArray device = path.toLocal8Bit();
    modbus_t* ctx = modbus_new_rtu(device.constData(), 38400, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        if (ctx) modbus_free(ctx);
        r.failed = count;
        return r;
    }
    modbus_set_response_timeout(ctx, 0, uint32_t(timeoutMs) * 1000);
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < count; ++i) {
        const int reg = SoakRegister(i), n = SoakCount(i);
        uint16_t values[2] = {};
        if (modbus_read_registers(ctx, reg - 1, n, values) != n) {
            ++r.failed;
            continue;
        }
        bool right = true;
        for (int k = 0; k < n; ++k)
            right = right && values[k] == SoakValue(reg + k);
        ++(right ? r.ok : r.wrong);
    }
    r.wallS = double(wall.nsecsElapsed()) / 1e9;
    modbus_close(ctx);
    modbus_free(ctx);
    return r;
}

void Soak(int count, int timeoutMs) {
    QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("soak.txt"));
    QFile file(map);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (int reg = 1; reg <= 2000; ++reg)
        file.write(QByteArray::number(reg) + ' ' + QByteArray::number(SoakValue(reg)) + '\n');
    file.close();
    const auto late = [&](double times) { return QString::number(int(times * timeoutMs)); };
    struct Case {
        const char* name;
        QStringList args;
    };
    const QList<Case> cases{
        {"every reply 1.2 time-outs late", {"--delay", late(1.2)}},
        {"every reply 2.5 time-outs late", {"--delay", late(2.5)}},
        {"30 % of replies 2.5 time-outs late, 5 % lost",
         {"--delay", late(2.5), "--delay-fraction", "0.3", "--drop-fraction", "0.05"}},
        {"10 % of replies lost", {"--drop-fraction", "0.1"}},
    };
    std::printf("\nSoak: %d reads a client and case, time-out %d ms\n\n", count, timeoutMs);
    std::printf("| device | client | ok | failed | wrong | wall s | ms/read |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        for (int client = 0; client < 2; ++client) {
            test::SimProcess sim;
            if (!sim.start(QStringList{"--map", map, "--seed", "5"} + c.args)) {
                std::fprintf(stderr, "kolva-sim: %s\n", qPrintable(sim.errorString()));
                return;
            }
            const SoakResult r = client == 0 ? SoakLink(sim.ptyPath(), count, timeoutMs)
                                             : SoakLibmodbus(sim.ptyPath(), count, timeoutMs);
            std::printf("| %s | %s | %d | %d | %d | %.1f | %.1f |\n", c.name,
                        client == 0 ? "TLink" : "libmodbus", r.ok, r.failed, r.wrong, r.wallS,
                        count > 0 ? 1000.0 * r.wallS / count : 0.0);
            std::fflush(stdout);
        }
    }
}

void Print(const Result& r) {
    std::printf("| %-15s | %6s | %5d | %3d | %3d | %8.3f | %8.3f | %8.2f | %7.3f | %5.2f%% |",
                qPrintable(r.client), r.baud > 0 ? qPrintable(QString::number(r.baud)) : "-",
                r.requests, r.failures, r.wrong, r.medianMs, r.p99Ms, r.wallS, r.cpuS,
                r.wallS > 0 ? 100.0 * r.cpuS / r.wallS : 0.0);
    if (r.baud > 0) {
        const double bound =
            r.requests * (15.0 * 11.0 / double(r.baud) + 2.0 * 38.5 / double(r.baud));
        std::printf(" %7.2f | %5.3f |\n", bound, r.wallS > 0 ? bound / r.wallS : 0.0);
    } else {
        std::printf("       - |     - |\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 2000;
    bool wire = true;
    int soak = 0;
    int soakTimeout = 50;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--skip-wire"))
            wire = false;
        else if (args[i] == QLatin1String("--soak") && i + 1 < args.size())
            soak = args[++i].toInt();
        else if (args[i] == QLatin1String("--soak-timeout") && i + 1 < args.size())
            soakTimeout = args[++i].toInt();
    }
    if (soak > 0) {
        Soak(soak, soakTimeout);
        return 0;
    }
    std::printf("| client | baud | reads | fail | wrong | median ms | p99 ms | wall s | CPU s | "
                "CPU/wall | bound s | bound/wall |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    QList<Result> all = Compare(0, count, 10, true);
    if (wire)
        for (long baud : {9600L, 19200L})
            all += Compare(baud, count, 4, false);
    for (const Result& r : all)
        Print(r);
    if (all.size() >= 3 && all[1].medianMs > 0 && all[2].medianMs > 0)
        std::printf("\nTLink / libmodbus median latency without wire time: %.3f; "
                    "TLink / libmodbus with the same silence: %.3f\n",
                    all[0].medianMs / all[1].medianMs, all[0].medianMs / all[2].medianMs);
    return 0;
}
