// bench_read: "Oku" of a whole generated model (200 settings, all seven types) against
// kolva-sim over a pty, through TDeviceOperations (catalogue walk, deciphering, exchange,
// decoding, grid update, log lines), one request per setting and with block reads ("Hızlı
// okuma"), side by side with a libmodbus client making the same requests - as it comes, and
// keeping the same 3.5 characters of silence before each request ("libmodbus+3.5ch"), one
// request per setting and in blocks. Then the same at 9600 and 19200 baud with the
// simulator's wire-time emulation, and with a device that takes 10 ms to turn each request
// around (kolva-sim --delay), compared with two bounds: the time the simulator itself holds
// each reply for - per request (8 request bytes + 5 + 2*count reply bytes + the 3.5-character
// gap before the reply) * 11 bits / baud, plus the turnaround - and the same with the master's
// own 3.5 characters of silence before each request added ("bound+3.5ch": both silences).
//
//   bench_read [--settings N] [--runs R] [--skip-wire] [--skip-turnaround]
//
// --scan: "Cihaz Bul" over addresses 1..247 with one device (address 17) on the line, time-out
// 100 ms, beside libmodbus asking the same addresses with the same time-out: the time an
// empty address costs.
//
// --faults: "Oku" of the model (best with --settings 20) against a device that is dead,
// answers late, is busy (each reply 1.4 or 3 time-outs after the previous one), lets some
// replies overtake held ones, loses replies or leaves some settings unanswered, beside
// libmodbus reading the same registers with the same time-out (--timeout MS, default 100): how
// long the read takes, how many settings failed, and how many showed another setting's value.
//
// --network: the same "Oku" over loopback TCP, the device behind a serial device server (RTU
// over TCP, kolva-sim --tcp) and behind a Modbus TCP gateway (kolva-sim --modbus-tcp), one
// request per setting and in blocks, beside libmodbus making the same requests in the same
// run - its TCP client for Modbus TCP, its RTU client on the same kind of socket for RTU over
// TCP - on a bare loopback, with the gateway's serial side at 19200 baud (kolva-sim --baud),
// and with a device that takes 10 ms to answer (--delay 10). Per request, and as the ratio of
// the program's time to libmodbus's. --blocks-only: the block reads alone.
//
// Needs kolva-sim and kolva-catalogue beside it (or in $KOLVA_BIN_DIR). Prints Markdown.

#include "SimProcess.h"
#include "catalogue/Module.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "link/Codecs.h"
#include "link/Link.h"
#include "link/Log.h"
#include "operations/BusScan.h"
#include "operations/CatalogueRows.h"
#include "operations/Operations.h"
#include "operations/ReadPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <modbus/modbus.h>

#include <QMap>
#include <QSet>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kolva;

namespace {

class NullHost : public Host {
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
    // The closing pause of one time-out is left out of the figures.
    void Sleep(int) override {}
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

struct Setting {
    int reg = 0;
    int count = 1;
};

struct Result {
    QString client;
    QString reads; // "per setting" or "blocks"
    long baud = 0;
    int turnaroundMs = 0;
    int settings = 0;
    int requests = 0;
    int failures = 0;
    double wallS = 0, cpuS = 0;
    double boundS = 0;   // the simulator's own holding time
    double silenceS = 0; // the master's silences before the requests, on a real line
};

// The line's 3.5 characters of silence before a request, as TLink keeps it, in microseconds.
long SilenceUs(long baud) {
    if (baud <= 0 || baud > 19200) return 1750;
    return (long(3.5 * 11 * 1000000) + baud - 1) / baud;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool StartSim(test::SimProcess& sim, const QString& catalogue, const QString& model, long baud,
              int turnaroundMs = 0) {
    QStringList args{"--catalogue", catalogue, "--model", model, "--journal-reads"};
    if (baud > 0) args << "--baud" << QString::number(baud);
    if (turnaroundMs > 0) args << "--delay" << QString::number(turnaroundMs);
    if (!sim.start(args)) {
        std::fprintf(stderr, "kolva-sim: %s\n", qPrintable(sim.errorString()));
        return false;
    }
    return true;
}

// What the simulator itself holds the replies for: wire time and turnaround (0 on a pty
// without either).
double Bound(const std::vector<Setting>& requests, long baud, int turnaroundMs) {
    double s = double(requests.size()) * turnaroundMs / 1000.0;
    if (baud <= 0) return s;
    double bytes = 0;
    for (const Setting& r : requests)
        bytes += 8 + 5 + 2 * r.count + 3.5;
    return s + bytes * 11.0 / double(baud);
}

// The 3.5 characters of silence a master keeps before each request, on a line with wire time
// (0 on a pty, where the bound has no wire time either).
double MasterSilence(const std::vector<Setting>& requests, long baud) {
    return baud > 0 ? double(requests.size()) * 3.5 * 11.0 / double(baud) : 0.0;
}

// The requests a read makes of `settings` under `config`: the read plan's own grouping.
std::vector<Setting> Requests(Tfm& fm, const QString& model, const TReadPlanConfig& config) {
    TReadPlan plan(config);
    std::vector<Setting> out;
    const auto drain = [&] {
        while (plan.HasRequest()) {
            const TReadRequest r = plan.Take();
            out.push_back({r.first, r.count});
        }
    };
    catalogue_rows::TCursor rows(fm, catalogue_rows::qkRead, model, false);
    if (rows.Open())
        for (; !rows.Eof(); rows.Next()) {
            TSetting s;
            s.meta = std::make_shared<const TSettingMeta>(rows.Row());
            plan.Add(std::move(s));
            drain();
        }
    plan.Finish();
    drain();
    return out;
}

// Everything the window owns for "Oku", the configuration pointing at `port`.
struct ReadRig {
    NullHost host;
    TLog log;
    TLink link{log, host};
    TSettingsGrid grid;
    TOperationState state;
    TDeviceOperations ops;

    ReadRig(Tfm& fm, const QString& model, const QString& port, long baud, int timeoutMs,
            bool blocks = false)
        : ops(host, log, link, fm, grid, state) {
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastread"),
                 blocks ? QStringLiteral("1") : QStringLiteral("0"));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), port);
        IniWrite(QStringLiteral("RTU"), QStringLiteral("baudrate"),
                 QString::number(baud > 0 ? baud : 38400));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QString::number(timeoutMs));
        fm.host = &host;
        ops.SetDeviceText(model);
        ops.SetAddressText(QStringLiteral("1"));
        ops.mnNewClick(); // the grid is built once, outside the timing
    }
};

Result RunOperations(Tfm& fm, const QString& catalogue, const QString& model,
                     const std::vector<Setting>& requests, int settings, long baud,
                     int turnaroundMs, bool blocks, int runs) {
    Result r;
    r.client = QStringLiteral("TDeviceOperations");
    r.reads = blocks ? QStringLiteral("blocks") : QStringLiteral("per setting");
    r.baud = baud;
    r.turnaroundMs = turnaroundMs;
    r.settings = settings;
    r.requests = int(requests.size());
    test::SimProcess sim;
    if (!StartSim(sim, catalogue, model, baud, turnaroundMs)) return r;
    ReadRig rig(fm, model, sim.ptyPath(), baud, 1000, blocks);
    TLog& log = rig.log;
    TDeviceOperations& ops = rig.ops;
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        log.Clear();
        QElapsedTimer t;
        const double c0 = CpuSeconds();
        t.start();
        ops.mnReadClick();
        wall.push_back(double(t.nsecsElapsed()) / 1e9);
        cpu.push_back(CpuSeconds() - c0);
        r.failures = std::max(r.failures, ops.LastResult().errors);
        if (ops.LastResult().failed || !ops.LastResult().started)
            std::fprintf(stderr, "read did not run: %s\n", qPrintable(log.StatusText()));
    }
    // The device saw exactly the planned requests.
    const int seen = int(sim.journalLines().size());
    if (seen != runs * r.requests)
        std::fprintf(stderr, "%s: the device saw %d requests, %d planned\n", qPrintable(r.reads),
                     seen, runs * r.requests);
    r.wallS = Median(wall);
    r.cpuS = Median(cpu);
    r.boundS = Bound(requests, baud, turnaroundMs);
    r.silenceS = MasterSilence(requests, baud);
    return r;
}

// libmodbus making `requests`; with `silence`, after the same 3.5 characters of silence the
// program keeps before each request.
Result RunLibmodbus(const QString& catalogue, const QString& model,
                    const std::vector<Setting>& requests, int settings, long baud, int turnaroundMs,
                    bool blocks, bool silence, int runs) {
    Result r;
    r.client = silence ? QStringLiteral("libmodbus+3.5ch") : QStringLiteral("libmodbus");
    r.reads = blocks ? QStringLiteral("blocks") : QStringLiteral("per setting");
    r.baud = baud;
    r.turnaroundMs = turnaroundMs;
    r.settings = settings;
    r.requests = int(requests.size());
    test::SimProcess sim;
    if (!StartSim(sim, catalogue, model, baud, turnaroundMs)) return r;
    const QByteArray path = sim.ptyPath().toLocal8Bit();
    modbus_t* ctx = modbus_new_rtu(path.constData(), baud > 0 ? int(baud) : 38400, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        if (ctx) modbus_free(ctx);
        return r;
    }
    modbus_set_response_timeout(ctx, 1, 0);
    const auto pause = std::chrono::microseconds(SilenceUs(baud));
    uint16_t buf[128];
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        int failures = 0;
        QElapsedTimer t;
        const double c0 = CpuSeconds();
        t.start();
        for (const Setting& s : requests) {
            if (silence) std::this_thread::sleep_for(pause);
            if (modbus_read_registers(ctx, s.reg - 1, s.count, buf) != s.count) ++failures;
        }
        wall.push_back(double(t.nsecsElapsed()) / 1e9);
        cpu.push_back(CpuSeconds() - c0);
        r.failures = std::max(r.failures, failures);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    r.wallS = Median(wall);
    r.cpuS = Median(cpu);
    r.boundS = Bound(requests, baud, turnaroundMs);
    r.silenceS = MasterSilence(requests, baud);
    return r;
}

void Print(const Result& r) {
    std::printf("| %s | %s | %s | %d | %d | %d | %.3f | %.2f | %.3f |", qPrintable(r.client),
                qPrintable(r.reads), r.baud > 0 ? qPrintable(QString::number(r.baud)) : "pty",
                r.turnaroundMs, r.requests, r.failures, r.wallS,
                r.settings ? 1000.0 * r.wallS / r.settings : 0.0, r.cpuS);
    if (r.boundS > 0)
        std::printf(" %.3f | %.2f |", r.boundS, r.wallS / r.boundS);
    else
        std::printf(" - | - |");
    if (r.silenceS > 0)
        std::printf(" %.3f | %.3f |\n", r.boundS + r.silenceS, r.wallS / (r.boundS + r.silenceS));
    else
        std::printf(" - | - |\n");
    std::fflush(stdout);
}

// --- Finding devices ---------------------------------------------------------------------

void Scan(Tfm& fm, const QString& catalogue, const QString& model, long baud) {
    const int device = 17;
    const int timeoutMs = 100;
    std::printf("\nCihaz Bul: addresses 1..247, one device at %d, time-out %d ms, line %s\n\n",
                device, timeoutMs, baud > 0 ? qPrintable(QString::number(baud)) : "pty");
    std::printf("| client | found | wall s | per empty address ms (mean) | "
                "per empty address ms (max) |\n|---|---|---|---|---|\n");
    QStringList args{"--catalogue", catalogue,   "--model",
                     model,         "--address", QString::number(device)};
    if (baud > 0) args << "--baud" << QString::number(baud);
    int reg = 1;
    {
        test::SimProcess sim;
        if (!sim.start(args)) return;
        ReadRig rig(fm, model, sim.ptyPath(), baud, 1000);
        TScanOptions o;
        o.line.port = sim.ptyPath();
        o.bauds = {qint32(baud > 0 ? baud : 9600)};
        o.addresses = TScanOptions::DefaultAddresses();
        o.reg = reg = ScanRegisterFor(rig.ops, model);
        o.timeoutMs = timeoutMs;
        QElapsedTimer t;
        std::vector<double> at; // when each address was done
        int found = 0;
        t.start();
        const QList<TScanHit> hits =
            ScanBus(rig.ops, o,
                    {.found = [&](const TScanHit&) { ++found; },
                     .progress = [&](int, int) { at.push_back(double(t.nsecsElapsed()) / 1e6); }});
        const double wall = double(t.nsecsElapsed()) / 1e9;
        double sum = 0, worst = 0;
        int empty = 0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            const double ms = at[i] - (i ? at[i - 1] : 0.0);
            if (int(i) + 1 == device) continue;
            sum += ms;
            worst = std::max(worst, ms);
            ++empty;
        }
        std::printf("| ScanBus | %lld | %.2f | %.1f | %.1f |\n",
                    static_cast<long long>(hits.size()), wall, empty ? sum / empty : 0.0, worst);
    }
    {
        test::SimProcess sim;
        if (!sim.start(args)) return;
        const QByteArray path = sim.ptyPath().toLocal8Bit();
        modbus_t* ctx = modbus_new_rtu(path.constData(), baud > 0 ? int(baud) : 9600, 'N', 8, 1);
        if (!ctx || modbus_connect(ctx) != 0) return;
        modbus_set_response_timeout(ctx, 0, uint32_t(timeoutMs) * 1000);
        uint16_t value = 0;
        int found = 0, empty = 0;
        double sum = 0, worst = 0;
        QElapsedTimer t;
        t.start();
        for (int a = 1; a <= 247; ++a) {
            QElapsedTimer one;
            one.start();
            modbus_set_slave(ctx, a);
            const bool ok =
                modbus_read_registers(ctx, reg - 1, 1, &value) == 1 || errno == EMBXILADD;
            const double ms = double(one.nsecsElapsed()) / 1e6;
            if (ok) {
                ++found;
            } else {
                sum += ms;
                worst = std::max(worst, ms);
                ++empty;
            }
            modbus_flush(ctx);
        }
        std::printf("| libmodbus | %d | %.2f | %.1f | %.1f |\n", found,
                    double(t.nsecsElapsed()) / 1e9, empty ? sum / empty : 0.0, worst);
        modbus_close(ctx);
        modbus_free(ctx);
    }
    std::fflush(stdout);
}

// --- Faulty devices ----------------------------------------------------------------------

// Register r holds a value no other register of the model holds, and no half of a float that
// is not a number.
quint16 FaultValue(int reg) {
    return quint16((reg * 37 + 11) % 0x7000 + 0x100);
}

struct FaultResult {
    double wallS = 0;
    int failed = 0;
    int wrong = 0;
};

// One "Oku" against a simulator started with `args`; the grid's values by row name, and the
// rows the read reported failed.
FaultResult FaultOperations(Tfm& fm, const QString& model, const QStringList& args, int timeoutMs,
                            QMap<QString, QString>* values, QSet<QString>* failed) {
    FaultResult r;
    test::SimProcess sim;
    if (!sim.start(args)) {
        std::fprintf(stderr, "kolva-sim: %s\n", qPrintable(sim.errorString()));
        return r;
    }
    ReadRig rig(fm, model, sim.ptyPath(), 0, timeoutMs);
    TLog& log = rig.log;
    TDeviceOperations& ops = rig.ops;
    TSettingsGrid& grid = rig.grid;
    QElapsedTimer t;
    t.start();
    ops.mnReadClick();
    r.wallS = double(t.nsecsElapsed()) / 1e9;
    r.failed = ops.LastResult().errors;
    catalogue_rows::TCursor rows(fm, catalogue_rows::qkRead, model, false);
    if (rows.Open())
        for (; !rows.Eof(); rows.Next()) {
            const catalogue_rows::TSettingRow s = rows.Row();
            const QString name = QStringLiteral("row_%1_%2").arg(s.group).arg(s.reg);
            if (const TGridRow* row = grid.FindRow(name)) values->insert(name, row->ValueText());
            if (log.Lines().filter(s.caption + u" okunurken hata oluştu.").size() > 0)
                failed->insert(name);
        }
    return r;
}

// The same registers read by libmodbus with the same time-out.
FaultResult FaultLibmodbus(const std::vector<Setting>& settings, const QStringList& args,
                           int timeoutMs, std::vector<std::vector<uint16_t>>* values) {
    FaultResult r;
    test::SimProcess sim;
    if (!sim.start(args)) return r;
    const QByteArray path = sim.ptyPath().toLocal8Bit();
    modbus_t* ctx = modbus_new_rtu(path.constData(), 38400, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        if (ctx) modbus_free(ctx);
        return r;
    }
    modbus_set_response_timeout(ctx, 0, uint32_t(timeoutMs) * 1000);
    QElapsedTimer t;
    t.start();
    for (const Setting& s : settings) {
        std::vector<uint16_t> buf(std::size_t(s.count), 0);
        if (modbus_read_registers(ctx, s.reg - 1, s.count, buf.data()) != s.count) {
            ++r.failed;
            buf.clear();
        }
        values->push_back(buf);
    }
    r.wallS = double(t.nsecsElapsed()) / 1e9;
    modbus_close(ctx);
    modbus_free(ctx);
    return r;
}

void Faults(Tfm& fm, const QString& catalogue, const QString& model,
            const std::vector<Setting>& settings, int timeoutMs, const QString& dir) {
    const QString map = dir + QStringLiteral("/faults-map.txt");
    QFile file(map);
    if (!file.open(QIODevice::WriteOnly)) return;
    QStringList unanswered;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        for (int k = 0; k < settings[i].count; ++k) {
            const int reg = settings[i].reg + k;
            file.write(QByteArray::number(reg) + ' ' + QByteArray::number(FaultValue(reg)) + '\n');
        }
        if (i % 5 == 2) unanswered << QString::number(settings[i].reg);
    }
    file.close();
    const QStringList base{"--catalogue", catalogue, "--model", model, "--map", map, "--seed", "9"};
    const auto late = [&](double times) { return QString::number(int(times * timeoutMs)); };
    struct Case {
        const char* name;
        QStringList args;
    };
    const QList<Case> cases{
        {"answers at once", {}},
        {"dead (answers nothing)", {"--address", "7"}},
        {"every reply 1.2 time-outs late", {"--delay", late(1.2)}},
        {"30 % of replies 2.5 time-outs late", {"--delay", late(2.5), "--delay-fraction", "0.3"}},
        {"busy: each reply 1.4 time-outs after the previous", {"--late", late(1.4)}},
        {"busy: each reply 3 time-outs after the previous", {"--late", late(3.0)}},
        {"30 % of replies held 2.5 time-outs, the rest overtake them",
         {"--delay", late(2.5), "--delay-fraction", "0.3", "--overtake"}},
        {"10 % of replies lost", {"--drop-fraction", "0.1"}},
        {"one setting in five never answered", {"--no-reply", unanswered.join(u',')}},
    };
    std::printf("\nFaulty devices: %zu settings, time-out %d ms\n\n", settings.size(), timeoutMs);
    std::printf("| device | client | wall s | s/setting | in time-outs | failed | wrong |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    QMap<QString, QString> truth;
    std::vector<std::vector<uint16_t>> truthRegs;
    for (const Case& c : cases) {
        QMap<QString, QString> values;
        QSet<QString> failed;
        FaultResult ops = FaultOperations(fm, model, base + c.args, timeoutMs, &values, &failed);
        std::vector<std::vector<uint16_t>> regs;
        FaultResult lib = FaultLibmodbus(settings, base + c.args, timeoutMs, &regs);
        if (truth.isEmpty()) {
            truth = values;
            truthRegs = regs;
        }
        for (auto it = values.begin(); it != values.end(); ++it)
            if (!failed.contains(it.key()) && it.value() != truth.value(it.key())) ++ops.wrong;
        for (std::size_t i = 0; i < regs.size() && i < truthRegs.size(); ++i)
            if (!regs[i].empty() && regs[i] != truthRegs[i]) ++lib.wrong;
        for (int client = 0; client < 2; ++client) {
            const FaultResult& r = client == 0 ? ops : lib;
            const double perSetting = settings.empty() ? 0 : r.wallS / double(settings.size());
            std::printf("| %s | %s | %.2f | %.3f | %.2f | %d | %d |\n", c.name,
                        client == 0 ? "TDeviceOperations" : "libmodbus", r.wallS, perSetting,
                        perSetting * 1000.0 / timeoutMs, r.failed, r.wrong);
        }
        std::fflush(stdout);
    }
}

} // namespace

// --- Over the network ---------------------------------------------------------------------

struct NetResult {
    double wallS = 0;
    double cpuS = 0;
    int failures = 0;
};

// The simulator serving `model` behind a server of `kind`, with the gateway's serial side at
// `baud` (0: none) and a device turnaround.
bool StartNetSim(test::SimProcess& sim, const QString& catalogue, const QString& model,
                 TLinkKind kind, long baud, int turnaroundMs) {
    QStringList args{"--catalogue",
                     catalogue,
                     "--model",
                     model,
                     "--journal-reads",
                     kind == lkMODBUSTCP ? "--modbus-tcp" : "--tcp",
                     "0"};
    if (baud > 0) args << "--baud" << QString::number(baud);
    if (turnaroundMs > 0) args << "--delay" << QString::number(turnaroundMs);
    if (!sim.start(args)) {
        std::fprintf(stderr, "kolva-sim: %s\n", qPrintable(sim.errorString()));
        return false;
    }
    return true;
}

int NetPort(const test::SimProcess& sim, TLinkKind kind) {
    return kind == lkMODBUSTCP ? sim.modbusTcpPort() : sim.tcpPort();
}

NetResult NetOperations(Tfm& fm, const QString& catalogue, const QString& model,
                        const std::vector<Setting>& requests, TLinkKind kind, long baud,
                        int turnaroundMs, bool blocks, int runs) {
    NetResult r;
    test::SimProcess sim;
    if (!StartNetSim(sim, catalogue, model, kind, baud, turnaroundMs)) return r;
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), LinkKindText(kind));
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("host"), sim.host());
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("tcpport"),
             QString::number(NetPort(sim, kind)));
    ReadRig rig(fm, model, QStringLiteral("COM9"), baud, 1000, blocks);
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        rig.log.Clear();
        QElapsedTimer t;
        const double c0 = CpuSeconds();
        t.start();
        rig.ops.mnReadClick();
        wall.push_back(double(t.nsecsElapsed()) / 1e9);
        cpu.push_back(CpuSeconds() - c0);
        r.failures = std::max(r.failures, rig.ops.LastResult().errors);
        if (rig.ops.LastResult().failed || !rig.ops.LastResult().started)
            std::fprintf(stderr, "read did not run: %s\n", qPrintable(rig.log.StatusText()));
    }
    const int seen = int(sim.journalLines().size());
    if (seen != runs * int(requests.size()))
        std::fprintf(stderr, "the device saw %d requests, %d planned\n", seen,
                     runs * int(requests.size()));
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), QStringLiteral("serial"));
    r.wallS = Median(wall);
    r.cpuS = Median(cpu);
    return r;
}

// The exchange alone: TLink making `requests` over the connection, without the operation
// around it (no catalogue walk, decoding, grid or log lines).
NetResult NetLink(const QString& catalogue, const QString& model,
                  const std::vector<Setting>& requests, TLinkKind kind, long baud, int turnaroundMs,
                  int runs) {
    NetResult r;
    test::SimProcess sim;
    if (!StartNetSim(sim, catalogue, model, kind, baud, turnaroundMs)) return r;
    IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QStringLiteral("1000"));
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), LinkKindText(kind));
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("host"), sim.host());
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("tcpport"),
             QString::number(NetPort(sim, kind)));
    NullHost host;
    TLog log;
    TLink link(log, host);
    link.Baglan(true);
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs && link.Connected(); ++i) {
        int failures = 0;
        QElapsedTimer t;
        const double c0 = CpuSeconds();
        t.start();
        for (const Setting& s : requests)
            if (!link.ReadRegisters(1, s.reg, s.count).Ok()) ++failures;
        wall.push_back(double(t.nsecsElapsed()) / 1e9);
        cpu.push_back(CpuSeconds() - c0);
        r.failures = std::max(r.failures, failures);
    }
    link.Baglan(false);
    IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), QStringLiteral("serial"));
    r.wallS = Median(wall);
    r.cpuS = Median(cpu);
    return r;
}

// libmodbus making `requests`: its TCP client for Modbus TCP; for RTU over TCP its RTU client
// on a connected TCP socket (the RTU back end reads and writes the descriptor it is given).
NetResult NetLibmodbus(const QString& catalogue, const QString& model,
                       const std::vector<Setting>& requests, TLinkKind kind, long baud,
                       int turnaroundMs, int runs) {
    NetResult r;
    test::SimProcess sim;
    if (!StartNetSim(sim, catalogue, model, kind, baud, turnaroundMs)) return r;
    const QByteArray host = sim.host().toLatin1();
    const int port = NetPort(sim, kind);
    modbus_t* ctx = nullptr;
    int fd = -1;
    if (kind == lkMODBUSTCP) {
        ctx = modbus_new_tcp(host.constData(), port);
        if (!ctx || modbus_connect(ctx) != 0) {
            std::fprintf(stderr, "libmodbus TCP: %s\n", modbus_strerror(errno));
            if (ctx) modbus_free(ctx);
            return r;
        }
    } else {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, host.constData(), &a.sin_addr);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
            ::close(fd);
            return r;
        }
        ctx = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
        modbus_set_socket(ctx, fd);
    }
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 1, 0);
    uint16_t buf[128];
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        int failures = 0;
        QElapsedTimer t;
        const double c0 = CpuSeconds();
        t.start();
        for (const Setting& s : requests)
            if (modbus_read_registers(ctx, s.reg - 1, s.count, buf) != s.count) ++failures;
        wall.push_back(double(t.nsecsElapsed()) / 1e9);
        cpu.push_back(CpuSeconds() - c0);
        r.failures = std::max(r.failures, failures);
    }
    if (kind == lkMODBUSTCP) {
        modbus_close(ctx);
    } else {
        modbus_set_socket(ctx, -1); // no terminal settings to give back on a socket
        ::close(fd);
    }
    modbus_free(ctx);
    r.wallS = Median(wall);
    r.cpuS = Median(cpu);
    return r;
}

void Network(Tfm& fm, const QString& catalogue, const QString& model,
             const std::vector<Setting>& settings, const std::vector<Setting>& blocks, int runs,
             bool blocksOnly) {
    std::printf("\nOver loopback TCP (median of %d reads; one request per setting with wire time "
                "or turnaround: 1 read)\n\n",
                runs);
    std::printf("| transport | reads | gateway's line | turnaround ms | requests | failed | "
                "program wall s | program ms/request | program CPU s | libmodbus wall s | "
                "libmodbus ms/request | program / libmodbus |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    struct Line {
        long baud;
        int turnaroundMs;
    };
    for (TLinkKind kind : {lkRTUTCP, lkMODBUSTCP})
        for (const Line& line : {Line{0, 0}, Line{19200, 0}, Line{0, 10}})
            for (bool block : {false, true}) {
                if (blocksOnly && !block) continue;
                const std::vector<Setting>& requests = block ? blocks : settings;
                // Each read with wire time or turnaround once, one request per setting: it
                // takes seconds.
                const int r = block || (line.baud == 0 && line.turnaroundMs == 0) ? runs : 1;
                const NetResult program = NetOperations(fm, catalogue, model, requests, kind,
                                                        line.baud, line.turnaroundMs, block, r);
                const NetResult lib =
                    NetLibmodbus(catalogue, model, requests, kind, line.baud, line.turnaroundMs, r);
                const double n = double(requests.size());
                std::printf(
                    "| %s | %s | %s | %d | %zu | %d | %.3f | %.3f | %.3f | %.3f | %.3f | "
                    "%.3f |\n",
                    qPrintable(LinkKindCaption(kind)), block ? "blocks" : "per setting",
                    line.baud > 0 ? qPrintable(QString::number(line.baud)) : "-", line.turnaroundMs,
                    requests.size(), std::max(program.failures, lib.failures), program.wallS,
                    1000.0 * program.wallS / n, program.cpuS, lib.wallS, 1000.0 * lib.wallS / n,
                    lib.wallS > 0 ? program.wallS / lib.wallS : 0.0);
                std::fflush(stdout);
            }
    if (blocksOnly) return;
    // The exchange alone against libmodbus's: what the connection itself costs a request.
    std::printf("\nThe exchange alone (TLink::ReadRegisters, no operation around it), median of "
                "%d runs of the %zu per-setting requests\n\n| transport | gateway's line | "
                "turnaround ms | TLink ms/request | TLink CPU ms/request | libmodbus ms/request "
                "| TLink / libmodbus |\n|---|---|---|---|---|---|---|\n",
                runs, settings.size());
    for (TLinkKind kind : {lkRTUTCP, lkMODBUSTCP})
        for (const Line& line : {Line{0, 0}, Line{0, 10}}) {
            const int r = line.turnaroundMs == 0 ? runs : 1;
            const NetResult link =
                NetLink(catalogue, model, settings, kind, line.baud, line.turnaroundMs, r);
            const NetResult lib =
                NetLibmodbus(catalogue, model, settings, kind, line.baud, line.turnaroundMs, r);
            const double n = double(settings.size());
            std::printf("| %s | %s | %d | %.4f | %.4f | %.4f | %.3f |\n",
                        qPrintable(LinkKindCaption(kind)),
                        line.baud > 0 ? qPrintable(QString::number(line.baud)) : "-",
                        line.turnaroundMs, 1000.0 * link.wallS / n, 1000.0 * link.cpuS / n,
                        1000.0 * lib.wallS / n, lib.wallS > 0 ? link.wallS / lib.wallS : 0.0);
            std::fflush(stdout);
        }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 200;
    int runs = 5;
    bool wire = true;
    bool turnaround = true;
    bool faults = false;
    bool scan = false;
    bool network = false;
    bool blocksOnly = false;
    int timeoutMs = 100;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--settings") && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--skip-wire"))
            wire = false;
        else if (args[i] == QLatin1String("--skip-turnaround"))
            turnaround = false;
        else if (args[i] == QLatin1String("--faults"))
            faults = true;
        else if (args[i] == QLatin1String("--scan"))
            scan = true;
        else if (args[i] == QLatin1String("--network"))
            network = true;
        else if (args[i] == QLatin1String("--blocks-only"))
            blocksOnly = true;
        else if (args[i] == QLatin1String("--timeout") && i + 1 < args.size())
            timeoutMs = std::max(1, args[++i].toInt());
    }

    QTemporaryDir dir;
    paths::SetDataDirOverride(dir.path());
    const QString catalogue = dir.filePath(QStringLiteral("bench.sqlite"));
    QString bin = qEnvironmentVariable("KOLVA_BIN_DIR");
    if (bin.isEmpty()) bin = QCoreApplication::applicationDirPath();
    QProcess tool;
    tool.start(bin + QStringLiteral("/kolva-catalogue"),
               {QStringLiteral("generate"), QString::number(count), catalogue});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        std::fprintf(stderr, "kolva-catalogue generate failed\n");
        return 1;
    }
    const QString model = QStringLiteral("BENCH-%1").arg(count);
    Tfm fm;
    fm.DBBaglan(catalogue);

    const std::vector<Setting> settings = Requests(fm, model, TReadPlanConfig{});
    const std::vector<Setting> blocks = Requests(fm, model, TReadPlanConfig{.blocks = true});
    int registers = 0;
    for (const Setting& s : settings)
        registers += s.count;
    if (faults) {
        Faults(fm, catalogue, model, settings, timeoutMs, dir.path());
        return 0;
    }
    if (scan) {
        Scan(fm, catalogue, model, 0);
        Scan(fm, catalogue, model, 9600);
        return 0;
    }
    if (network) {
        Network(fm, catalogue, model, settings, blocks, runs, blocksOnly);
        return 0;
    }
    const int n = int(settings.size());
    std::printf("Model %s: %d settings, %d registers, %zu block requests; median of %d runs "
                "(wire-emulated or turnaround: 1 run)\n\n",
                qPrintable(model), n, registers, blocks.size(), runs);
    std::printf(
        "| client | reads | line | turnaround ms | requests | failed | wall s | "
        "ms/setting | CPU s | bound s | wall/bound | bound+3.5ch s | wall/(bound+3.5ch) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    // One line: the program per setting and in blocks, libmodbus making the block requests
    // (bare and with the program's silence), and libmodbus per setting (with the program's
    // silence, like with like, and bare for reference).
    QStringList summary;
    QStringList perSetting;
    const auto line = [&](long baud, int turnaroundMs, int r) {
        const Result one =
            RunOperations(fm, catalogue, model, settings, n, baud, turnaroundMs, false, r);
        Print(one);
        const Result fast =
            RunOperations(fm, catalogue, model, blocks, n, baud, turnaroundMs, true, r);
        Print(fast);
        const Result lib35 =
            RunLibmodbus(catalogue, model, blocks, n, baud, turnaroundMs, true, true, r);
        Print(lib35);
        Print(RunLibmodbus(catalogue, model, blocks, n, baud, turnaroundMs, true, false, r));
        const Result lib35one =
            RunLibmodbus(catalogue, model, settings, n, baud, turnaroundMs, false, true, r);
        Print(lib35one);
        Print(RunLibmodbus(catalogue, model, settings, n, baud, turnaroundMs, false, false, r));
        const double bound2 = one.boundS + one.silenceS;
        perSetting << QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                          .arg(baud > 0 ? QString::number(baud) : QStringLiteral("pty"))
                          .arg(turnaroundMs)
                          .arg(lib35one.wallS > 0 ? one.wallS / lib35one.wallS : 0.0, 0, 'f', 3)
                          .arg(one.silenceS > 0 ? QString::number(one.wallS / bound2, 'f', 3)
                                                : QStringLiteral("-"))
                          .arg(one.silenceS > 0 ? QString::number(lib35one.wallS / bound2, 'f', 3)
                                                : QStringLiteral("-"));
        summary << QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                       .arg(baud > 0 ? QString::number(baud) : QStringLiteral("pty"))
                       .arg(turnaroundMs)
                       .arg(fast.wallS > 0 ? one.wallS / fast.wallS : 0.0, 0, 'f', 1)
                       .arg(fast.boundS > 0 ? QString::number(fast.wallS / fast.boundS, 'f', 3)
                                            : QStringLiteral("-"))
                       .arg(lib35.wallS > 0 ? fast.wallS / lib35.wallS : 0.0, 0, 'f', 3);
    };
    line(0, 0, runs);
    if (wire)
        for (long baud : {9600L, 19200L})
            line(baud, 0, 1);
    if (turnaround) {
        line(0, 10, 1);
        if (wire)
            for (long baud : {9600L, 19200L})
                line(baud, 10, 1);
    }
    std::printf("\n| line | turnaround ms | per setting / blocks | blocks / bound | "
                "blocks / libmodbus+3.5ch |\n|---|---|---|---|---|\n");
    for (const QString& l : summary)
        std::printf("%s\n", qPrintable(l));
    std::printf("\nOne request per setting, like with like:\n\n| line | turnaround ms | "
                "per setting / libmodbus+3.5ch per setting | per setting / (bound+3.5ch) | "
                "libmodbus+3.5ch per setting / (bound+3.5ch) |\n|---|---|---|---|---|\n");
    for (const QString& l : perSetting)
        std::printf("%s\n", qPrintable(l));
    return 0;
}
