// Saving and loading snapshots of growing size: the in-memory file with its index of
// sections and keys, written once, against the same work with the lines searched from the
// top for every entry (the file as it was held before the index, LinearIni.h), and against
// one IniWrite / IniRead file access per entry. Prints figures; never fails on time.
//
//   bench_snapshot [--sizes 100,1000,3000,10000,30000] [--runs 3] [--no-baseline]
//                  [--per-entry 300]

#include "LinearIni.h"

#include "config/DurableFile.h"
#include "config/Ini.h"
#include "snapshot/Snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace kolva;

namespace {

// One generated entry: group and rowKey name where it is stored, type is a setting type name the
// readers use to check the value, and value is the expected text.
struct Setting {
    QString group, rowKey, type, value;
};

// Builds `count` entries, 40 to a group and the five kinds in turn; i = 85 gives group "3", row
// key "3_185", kind Integer and value "85", while i = 1 gives a Double with value "1.25".
QList<Setting> MakeSettings(int count) {
    static const TSettingKind kinds[] = {TSettingKind::Integer, TSettingKind::Double,
                                         TSettingKind::Combo, TSettingKind::String,
                                         TSettingKind::Long};
    QList<Setting> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString group = QString::number(1 + i / 40);
        const TSettingKind kind = kinds[i % 5];
        QString value = kind == TSettingKind::Double   ? QStringLiteral("%1.25").arg(i)
                        : kind == TSettingKind::String ? QStringLiteral("Ayar metni %1").arg(i)
                                                       : QString::number(i % 1000);
        out.append(
            {group, group + u'_' + QString::number(100 + i), TSettingType::Of(kind).Name(), value});
    }
    return out;
}

double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Process CPU time since `since`; Indexed and Linear take it once before the save, so their cpu
// figure covers save and load together.
double CpuMs(std::clock_t since) {
    return double(std::clock() - since) * 1000.0 / CLOCKS_PER_SEC;
}

// Wall-clock milliseconds of one run's save and load plus its CPU time; Together is the sum Median
// orders runs by.
struct Figures {
    double save = 0, load = 0, cpu = 0;
    double Together() const { return save + load; }
};

// The save and load the program does: TSnapshotWriter, then TSnapshotReader with the
// file's value rule on every entry.
Figures Indexed(const QList<Setting>& settings, const QString& file, int* mismatches) {
    Figures f;
    const std::clock_t cpu = std::clock();
    QElapsedTimer t;
    t.start();
    {
        // The block ends the writer before the save time is taken and before the reader opens the
        // same file.
        TSnapshotWriter writer(file, QStringLiteral("RX-B2"));
        for (const Setting& s : settings)
            writer.Add(s.group, s.rowKey, s.value);
        writer.Commit();
    }
    f.save = Ms(t);
    t.restart();
    {
        TSnapshotReader reader(file);
        // The device name and every value are checked, so a run that saves or loads wrongly shows
        // in the mismatch count, not only as a time.
        if (reader.DeviceName() != u"RX-B2") ++*mismatches;
        for (const Setting& s : settings)
            if (reader.Value(s.group, s.rowKey, s.type) != s.value) ++*mismatches;
        reader.Commit();
    }
    f.load = Ms(t);
    f.cpu = CpuMs(cpu);
    return f;
}

// The same with every section and key searched from the top (the file, its bytes and the
// values checked against the indexed ones).
Figures Linear(const QList<Setting>& settings, const QString& file, int* mismatches) {
    Figures f;
    const std::clock_t cpu = std::clock();
    QElapsedTimer t;
    t.start();
    {
        bench::TLinearIni ini;
        // A DEVICE section first, then "Group_" sections and "Setting_" keys: main compares this
        // file with the indexed one byte for byte, so these names and this order of writes must
        // give what TSnapshotWriter gives.
        ini.Write(QStringLiteral("DEVICE"), QStringLiteral("device_name"), QStringLiteral("RX-B2"));
        for (const Setting& s : settings)
            ini.Write(u"Group_" + s.group, u"Setting_" + s.rowKey, s.value);
        if (!WriteFileDurably(file, ini.ToBytes())) ++*mismatches; // as the program writes
    }
    f.save = Ms(t);
    t.restart();
    {
        QFile in(file);
        // A file that fails to open is counted and then reads as empty, so every value below
        // counts as a mismatch too.
        if (!in.open(QIODevice::ReadOnly)) ++*mismatches;
        const bench::TLinearIni ini(in.readAll());
        if (ini.Read(QStringLiteral("DEVICE"), QStringLiteral("device_name")) != u"RX-B2")
            ++*mismatches;
        for (const Setting& s : settings) {
            QString value;
            // ValueFromFile applies the type's rule to the raw text; a refused or different value
            // counts once.
            if (!TSettingType(s.type).ValueFromFile(
                    ini.Read(u"Group_" + s.group, u"Setting_" + s.rowKey), &value) ||
                value != s.value)
                ++*mismatches;
        }
    }
    f.load = Ms(t);
    f.cpu = CpuMs(cpu);
    return f;
}

// Orders the runs by save plus load and returns the whole middle run, so its three figures come
// from one run; with four runs it is the third fastest, index 2.
Figures Median(QList<Figures> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.Together() < b.Together(); });
    return runs[runs.size() / 2];
}

// A comma list of counts; empty pieces are skipped and a piece that is not a number becomes 0, so
// "2,,x" gives 2 and 0.
QList<int> Numbers(const QString& text) {
    QList<int> out;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts))
        out << piece.trimmed().toInt();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<int> sizes{100, 1000, 3000, 10000, 30000};
    int runs = 3, perEntry = 300;
    bool baseline = true;
    const QStringList args = app.arguments();
    // Unknown arguments, and a flag whose value is missing, are ignored.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--sizes" && i + 1 < args.size())
            sizes = Numbers(args[++i]);
        else if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--per-entry" && i + 1 < args.size())
            perEntry = args[++i].toInt();
        else if (args[i] == u"--no-baseline")
            baseline = false;
    }
    // The files of every size live here, and the directory is removed when the program ends.
    QTemporaryDir dir;
    int mismatches = 0;

    std::printf("settings  bytes     | indexed: save  load  together  CPU  µs/setting"
                "%s\n",
                baseline ? " | searched: save  load  together  CPU | ratio" : "");
    for (int count : sizes) {
        const QList<Setting> settings = MakeSettings(count);
        const QString file = dir.filePath(QStringLiteral("snapshot-%1.ini").arg(count));
        QList<Figures> indexed, linear;
        // The two ways alternate within each run, so both are measured under the same conditions
        // of the machine.
        for (int r = 0; r < runs; ++r) {
            indexed << Indexed(settings, file, &mismatches);
            if (baseline) {
                const QString old = dir.filePath(QStringLiteral("linear-%1.ini").arg(count));
                linear << Linear(settings, old, &mismatches);
                // Both write the same bytes.
                QFile a(file), b(old);
                // Both files are read back whole and must be identical; a difference or a file
                // that fails to open counts as one mismatch.
                if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) ||
                    a.readAll() != b.readAll())
                    ++mismatches;
            }
        }
        const Figures i = Median(indexed);
        // The last column is microseconds per setting: together milliseconds times 1000 over the
        // count, so 12.0 ms for 3000 settings gives 4.00.
        std::printf("%8d  %8lld  |          %6.1f %6.1f %8.1f %6.1f %6.2f", count,
                    QFile(file).size(), i.save, i.load, i.Together(), i.cpu,
                    i.Together() * 1000.0 / count);
        if (baseline) {
            const Figures l = Median(linear);
            // The ratio is searched over indexed; 5.0 means the line search took five times as
            // long.
            std::printf("  |           %7.1f %7.1f %8.1f %7.1f | %5.1f", l.save, l.load,
                        l.Together(), l.cpu, l.Together() / i.Together());
        }
        std::printf("\n");
    }

    // A per-entry count of 0 or less skips this part.
    if (perEntry > 0) {
        // One file access per entry, as IniWrite / IniRead give on their own.
        QElapsedTimer t;
        const QList<Setting> few = MakeSettings(perEntry);
        const QString slow = dir.filePath("per-entry.ini");
        t.start();
        IniWrite("DEVICE", "device_name", "RX-B2", slow);
        for (const Setting& s : few)
            IniWrite("Group_" + s.group, "Setting_" + s.rowKey, s.value, slow);
        const double slowSaveMs = Ms(t);
        t.restart();
        // This first read is timed but its result is not checked.
        IniRead("DEVICE", "device_name", "RX-B2", slow);
        for (const Setting& s : few)
            if (IniRead("Group_" + s.group, "Setting_" + s.rowKey, "", slow) != s.value)
                ++mismatches;
        const double slowLoadMs = Ms(t);
        std::printf("one IniWrite / IniRead per entry, %d settings: save %.1f ms, load %.1f ms, "
                    "together %.1f ms\n",
                    perEntry, slowSaveMs, slowLoadMs, slowSaveMs + slowLoadMs);
    }
    std::printf("mismatches: %d\n", mismatches);
    // The exit code follows mismatches only; slow figures never make it fail.
    return mismatches == 0 ? 0 : 1;
}
