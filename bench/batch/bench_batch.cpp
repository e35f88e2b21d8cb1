// bench_batch: "Toplu Yaz" of one settings list to ten devices on one line, against kolva-sim
// playing ten devices of the shipped catalogue's RX-C3 (37 settings, a model code, serial
// numbers). Each device gets the same work: its
// model code read, its values read and saved as a backup, the list written without the
// device-specific settings, the store command, the written settings read back, the history.
//
//   TBatchWrite           one process, the devices one after the other (the window's way)
//   kolva-ayar-cli write  the same list, one `write FILE --address N --yes --backup --verify`
//                         process per device (a script's way before there was Toplu Yaz)
//
// Both keep the real pauses (one reply time-out, at most a second, before the read-back and
// before the port closes). Without wire time (a pty at memory speed) and with the simulator's
// wire-time emulation at 9600 and 19200 baud.
//
//   bench_batch [--devices N] [--timeout MS] [--skip-wire]
//
// Needs kolva-sim, kolva-ayar-cli and the built catalogue db.sqlite beside it (or in
// $KOLVA_BIN_DIR). Prints Markdown.

#include "SimProcess.h"
#include "catalogue/Module.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "history/History.h"
#include "link/Link.h"
#include "link/Log.h"
#include "operations/BatchWrite.h"
#include "operations/OperationState.h"
#include "operations/Operations.h"
#include "operations/SnapshotOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace kolva;

namespace {

class BenchHost : public Host {
public:
    void ShowMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    bool Confirm(const QString&) override { return true; }
    bool WarningOkCancel(const QString&) override { return true; }
    bool CtrlDown() override { return false; }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    // The pauses are kept, as the companion keeps them.
    void Sleep(int ms) override {
        if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
    }
    void SetProgressMax(int) override {}
    void SetProgressPos(int pos) override { pos_ = pos; }
    int ProgressPos() const override { return pos_; }

private:
    int pos_ = 0;
};

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Children's CPU (the companion's processes), seconds.
double ChildCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

struct Result {
    QString client;
    long baud = 0;
    int devices = 0, done = 0, requests = 0;
    double wallS = 0, cpuS = 0;
};

QString Addresses(int devices) {
    return QStringLiteral("1-%1").arg(devices);
}

bool StartSim(test::SimProcess& sim, const QString& catalogue, int devices, long baud) {
    QStringList args{"--catalogue",      catalogue,  "--model",  "RX-C3",          "--address",
                     Addresses(devices), "--serial", "KC3-24%a", "--journal-reads"};
    if (baud > 0) args << "--baud" << QString::number(baud);
    if (!sim.start(args)) {
        std::fprintf(stderr, "kolva-sim: %s\n", qPrintable(sim.errorString()));
        return false;
    }
    return true;
}

void Configure(const QString& port, long baud, int timeoutMs) {
    IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), port);
    IniWrite(QStringLiteral("RTU"), QStringLiteral("baudrate"),
             QString::number(baud > 0 ? baud : 9600));
    IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QString::number(timeoutMs));
}

// The list: read from the device at address 1, saved as a file whose source address is left
// out (so that no device's own settings go anywhere), then loaded.
Result RunBatch(Tfm& fm, const QString& catalogue, int devices, long baud, int timeoutMs,
                const QString& file) {
    Result r{QStringLiteral("TBatchWrite"), baud, devices};
    test::SimProcess sim;
    if (!StartSim(sim, catalogue, devices, baud)) return r;
    Configure(sim.ptyPath(), baud, timeoutMs);
    BenchHost host;
    TLog log;
    TLink link(log, host);
    TSettingsGrid grid;
    TOperationState state;
    TDeviceOperations ops(host, log, link, fm, grid, state);
    fm.host = &host;
    const THistory history(QDir(QFileInfo(file).absolutePath()).filePath("bench-history.csv"));
    ops.SetHistory(&history);
    ops.SetDeviceText(QStringLiteral("RX-C3"));
    ops.SetAddressText(QStringLiteral("1"));
    mnOpenClick(
        ops, [&] { return file; }, TOpenOptions{.writeBack = false});
    QList<TBatchTarget> targets;
    for (int a = 1; a <= devices; ++a)
        targets.append({a, 0});
    const qsizetype before = sim.journalLines().size();
    QElapsedTimer wall;
    const double cpu0 = CpuSeconds();
    wall.start();
    const QList<TBatchDevice> done = TBatchWrite(ops, TBatchOptions{}).Run(targets);
    r.wallS = double(wall.nsecsElapsed()) / 1e9;
    r.cpuS = CpuSeconds() - cpu0;
    for (const TBatchDevice& d : done)
        r.done += d.state == TBatchDevice::TState::Done;
    r.requests = int(sim.journalLines().size() - before);
    if (r.done != devices)
        std::fprintf(stderr, "batch: %s\n", qPrintable(ops.LastResult().message));
    return r;
}

Result RunCompanion(const QString& bin, const QString& catalogue, const QString& config,
                    int devices, long baud, int timeoutMs, const QString& file) {
    Result r{QStringLiteral("kolva-ayar-cli, one device a run"), baud, devices};
    test::SimProcess sim;
    if (!StartSim(sim, catalogue, devices, baud)) return r;
    const qsizetype before = sim.journalLines().size();
    QElapsedTimer wall;
    const double cpu0 = ChildCpuSeconds();
    wall.start();
    for (int a = 1; a <= devices; ++a) {
        QProcess cli;
        cli.start(bin + QStringLiteral("/kolva-ayar-cli"),
                  {"write", file, "--address", QString::number(a), "--yes", "--backup", "--verify",
                   "--config-dir", config, "--catalogue", catalogue, "--port", sim.ptyPath(),
                   "--baud", QString::number(baud > 0 ? baud : 9600), "--timeout",
                   QString::number(timeoutMs)});
        if (!cli.waitForFinished(300000)) cli.kill();
        r.done += cli.exitCode() == 0;
        if (cli.exitCode() != 0)
            std::fprintf(stderr, "cli %d: %s\n", a, cli.readAllStandardError().constData());
    }
    r.wallS = double(wall.nsecsElapsed()) / 1e9;
    r.cpuS = ChildCpuSeconds() - cpu0;
    r.requests = int(sim.journalLines().size() - before);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int devices = 10;
    int timeoutMs = 200;
    bool wire = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--devices") && i + 1 < args.size())
            devices = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--timeout") && i + 1 < args.size())
            timeoutMs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--skip-wire"))
            wire = false;
    }
    QString bin = qEnvironmentVariable("KOLVA_BIN_DIR");
    if (bin.isEmpty()) bin = QCoreApplication::applicationDirPath();
    const QString catalogue = QDir(bin).filePath(QStringLiteral("db.sqlite"));
    QTemporaryDir dir;
    paths::SetDataDirOverride(dir.path());
    paths::SetUserDataDirOverride(dir.filePath(QStringLiteral("data")));
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
    Tfm fm;
    fm.DBBaglan(catalogue);

    // The list: device 1's values, its source address left out.
    const QString file = dir.filePath(QStringLiteral("pano.ini"));
    {
        test::SimProcess sim;
        if (!StartSim(sim, catalogue, 1, 0)) return 1;
        QProcess cli;
        cli.start(bin + QStringLiteral("/kolva-ayar-cli"),
                  {"read", "--model", "RX-C3", "--address", "1", "--out", file, "--config-dir",
                   dir.path(), "--catalogue", catalogue, "--port", sim.ptyPath()});
        if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
            std::fprintf(stderr, "read: %s\n", cli.readAllStandardError().constData());
            return 1;
        }
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        QByteArray text = f.readAll();
        f.close();
        text.replace(QByteArray("address=1\r\n"), QByteArray());
        text.replace(QByteArray("address=1\n"), QByteArray());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }

    std::printf("RX-C3 (shipped catalogue), %d devices, reply time-out %d ms\n\n", devices,
                timeoutMs);
    std::printf("| client | baud | devices done | requests | wall s | s/device | CPU s |\n"
                "|---|---|---|---|---|---|---|\n");
    QList<long> bauds{0};
    if (wire) bauds << 19200 << 9600;
    for (long baud : bauds) {
        const Result results[] = {
            RunBatch(fm, catalogue, devices, baud, timeoutMs, file),
            RunCompanion(bin, catalogue, dir.path(), devices, baud, timeoutMs, file)};
        for (const Result& r : results)
            std::printf("| %s | %s | %d / %d | %d | %.2f | %.2f | %.2f |\n", qPrintable(r.client),
                        r.baud > 0 ? qPrintable(QString::number(r.baud)) : "pty", r.done, r.devices,
                        r.requests, r.wallS, r.wallS / std::max(1, r.devices), r.cpuS);
        std::fflush(stdout);
    }
    return 0;
}
