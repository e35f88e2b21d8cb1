// Building a large settings grid while the grid view is shown and repaints.
//
// Measurements on a generated model of N settings (every setting type, 25 settings a
// category, every 7th category an alarm group):
//   model   rows added through the model API exactly as a build adds them (category row,
//           editor row, name, fields, RowChanged; events every 50 rows), no view;
//   view    the same with the grid view shown (offscreen) and repainting every 50 rows;
//   build   "Yeni": the real grid build from a generated catalogue (query, decryption,
//           conversions) with the view shown;
//   search  keystrokes typed into the search box above the shown grid, each timed from the
//           key until the view has laid out and painted the result; the two filters
//           switched on and off the same way.
// Each is run several times; the best and the median are printed, with the process's peak
// resident memory (getrusage ru_maxrss). Prints figures; never fails on time.
//
//   bench_grid [settings=10000] [runs=5]

#include "catalogue/Catalogue.h"
#include "catalogue/Module.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"
#include "operations/OperationState.h"
#include "operations/Operations.h"
#include "shell/grid/GridSearchBar.h"
#include "shell/grid/GridView.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kolva;

namespace {

class BenchHost : public Host {
public:
    double eventsMs = 0; // time spent letting the window lay out and repaint
    void ShowMessage(const QString&) override {}
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    bool Confirm(const QString&) override { return true; }
    bool WarningOkCancel(const QString&) override { return true; }
    bool CtrlDown() override { return false; }
    void ProcessEvents() override {
        QElapsedTimer t;
        t.start();
        QApplication::processEvents();
        eventsMs += double(t.nsecsElapsed()) / 1e6;
    }
    void Sleep(int) override {}
    void SetProgressMax(int max) override { max_ = max; }
    void SetProgressPos(int pos) override { pos_ = pos; }
    int ProgressPos() const override { return pos_; }

private:
    int max_ = 0, pos_ = 0;
};

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Resident memory now (Linux; 0 elsewhere).
long RssKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Heap bytes in use (glibc; 0 elsewhere): shows what the grid itself holds, which the RSS
// figures hide when the allocator reuses memory freed by the catalogue generation.
double HeapMb() {
#if defined(__GLIBC__)
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The model-API driver: the same calls, in the same order, as the grid build makes.
void BuildThroughModel(TSettingsGrid& grid, Host& host, int count) {
    static const TEditorKind kinds[] = {
        TEditorKind::SpinInt, TEditorKind::SpinInt, TEditorKind::Text, TEditorKind::SpinFloat,
        TEditorKind::Text,    TEditorKind::Text,    TEditorKind::Combo};
    const QList<TChoice> choices = {{0, QStringLiteral("0. Kapalı")},
                                    {1, QStringLiteral("1. Açık")},
                                    {2, QStringLiteral("2. Otomatik")}};
    grid.SetModelName(QStringLiteral("BENCH"));
    grid.Clear();
    host.ProcessEvents();
    grid.SetEnabled(false);
    TGridRow* category = nullptr;
    for (int i = 0; i < count; ++i) {
        if ((i + 1) % 50 == 0) host.ProcessEvents();
        const int group = i / 25 + 1;
        if (i % 25 == 0) category = grid.AddCategory(QStringLiteral("Grup %1").arg(group), false);
        TGridRow* row = grid.AddEditorRow(category);
        grid.AddName(row, QStringLiteral("row_%1_%2").arg(group).arg(100 + i));
        row->Register = 100 + i;
        row->Caption = QStringLiteral("Ayar %1").arg(i + 1);
        row->Hint = QStringLiteral("Ölçüm ayarı %1\r\nMinimum: 0 Maksimum: 65535").arg(i + 1);
        row->Editor = kinds[i % 7];
        row->Max = 65535;
        switch (row->Editor) {
        case TEditorKind::SpinInt:
            row->TypeMax = 65535;
            row->Value = 0;
            break;
        case TEditorKind::SpinFloat:
            row->Decimals = 2;
            row->Step = 0.1;
            row->LargeStep = 1.0;
            row->Value = 1.0;
            break;
        case TEditorKind::Combo:
            row->Choices = choices;
            row->Value = 0;
            break;
        case TEditorKind::Text:
            row->Max = 8;
            row->Value = QStringLiteral("ABC");
            break;
        }
        grid.RowChanged(row);
    }
    grid.SetEnabled(true);
}

struct Figures {
    QList<double> ms, cpu, events;
    int rows = 0;
    long peakKb = 0, rssKb = 0;
    double heapMb = 0;
};

void Print(const char* name, Figures f) {
    std::sort(f.ms.begin(), f.ms.end());
    std::sort(f.cpu.begin(), f.cpu.end());
    std::sort(f.events.begin(), f.events.end());
    const qsizetype mid = f.ms.size() / 2;
    std::printf(
        "  %-28s %6d rows  wall best %7.1f / median %7.1f ms  CPU best %7.1f / median "
        "%7.1f ms  in events (median) %6.1f ms  heap %.1f MB  RSS now %.1f MB, peak %.1f MB\n",
        name, f.rows, f.ms.front(), f.ms.at(mid), f.cpu.front(), f.cpu.at(mid), f.events.at(mid),
        f.heapMb, f.rssKb / 1024.0, f.peakKb / 1024.0);
}

Figures Measure(int runs, TSettingsGrid& grid, BenchHost& host, const std::function<void()>& run) {
    Figures f;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double cpu = CpuMs();
        host.eventsMs = 0;
        t.start();
        run();
        // the view lays out and paints what the build added last
        QApplication::processEvents();
        f.ms << double(t.nsecsElapsed()) / 1e6;
        f.cpu << CpuMs() - cpu;
        f.events << host.eventsMs;
    }
    f.rows = grid.EditorRowCount();
    f.peakKb = PeakRssKb();
    f.rssKb = RssKb();
    f.heapMb = HeapMb();
    return f;
}

// One keystroke into `edit`, as the keyboard delivers it, then the events it causes (the
// view's layout and paint). Returns wall and CPU milliseconds.
QPair<double, double> Keystroke(QWidget* edit, int key, const QString& text) {
    QElapsedTimer t;
    const double cpu = CpuMs();
    t.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
    QApplication::processEvents();
    return {double(t.nsecsElapsed()) / 1e6, CpuMs() - cpu};
}

// A click on a check box, and the events it causes.
QPair<double, double> Toggle(QCheckBox* box) {
    QElapsedTimer t;
    const double cpu = CpuMs();
    t.start();
    box->toggle();
    QApplication::processEvents();
    return {double(t.nsecsElapsed()) / 1e6, CpuMs() - cpu};
}

struct KeyFigures {
    QList<double> ms, cpu;
    QStringList counts; // settings shown after each step
    // Runs one step, then notes its times and what the view shows.
    void Add(const std::function<QPair<double, double>()>& step, const TGridView& view) {
        const QPair<double, double> f = step();
        ms << f.first;
        cpu << f.second;
        counts << QString::number(view.ShownCount());
    }
};

void PrintKeys(const char* name, KeyFigures f) {
    const QStringList counts = f.counts;
    std::sort(f.ms.begin(), f.ms.end());
    std::sort(f.cpu.begin(), f.cpu.end());
    std::printf("  %-34s %3d steps  wall median %6.1f / worst %6.1f ms  CPU median %6.1f / worst "
                "%6.1f ms  shown: %s\n",
                name, int(f.ms.size()), f.ms.at(f.ms.size() / 2), f.ms.back(),
                f.cpu.at(f.cpu.size() / 2), f.cpu.back(), qPrintable(counts.join(u' ')));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir dir;
    paths::SetDataDirOverride(dir.path());
    const QString catalogue = dir.filePath(QStringLiteral("db.sqlite"));
    QString error;
    if (!BuildCatalogue(GenerateBenchCsv(count), catalogue, QString(), true, &error)) {
        std::fprintf(stderr, "catalogue: %s\n", qPrintable(error));
        return 1;
    }
    const long startKb = PeakRssKb();

    BenchHost host;
    TLog log;
    TLink link(log, host);
    Tfm fm(&host);
    fm.DBBaglan(catalogue);
    TOperationState state;
    TSettingsGrid grid;
    TDeviceOperations ops(host, log, link, fm, grid, state);
    ops.SetDeviceText(QStringLiteral("BENCH-%1").arg(count));

    std::printf("grid build of %d settings, %d runs each (Qt %s, platform %s)\n", count, runs,
                qVersion(), qPrintable(QGuiApplication::platformName()));
    std::printf("  before any grid: heap %.1f MB  RSS now %.1f MB, peak %.1f MB (catalogue "
                "generation)\n",
                HeapMb(), RssKb() / 1024.0, startKb / 1024.0);

    std::printf("  (%d event rounds a build)\n", count / 50 + 1);
    std::printf(" without a view:\n");
    Print("model API driver",
          Measure(runs, grid, host, [&] { BuildThroughModel(grid, host, count); }));
    Print("build (Yeni)", Measure(runs, grid, host, [&] { ops.mnNewClick(); }));

    TGridView view;
    view.SetGrid(&grid);
    view.resize(1008, 561);
    view.show();
    QApplication::processEvents();
    std::printf(" with the grid view shown, %dx%d:\n", view.width(), view.height());
    Print("model API driver",
          Measure(runs, grid, host, [&] { BuildThroughModel(grid, host, count); }));
    Print("build (Yeni)", Measure(runs, grid, host, [&] { ops.mnNewClick(); }));
    if (grid.EditorRowCount() != count)
        std::printf("  warning: the build made %d rows\n", grid.EditorRowCount());

    // what a read or a load does to the built grid: one value per row, events every 50 rows
    const auto setValues = [&] {
        for (int i = 0; i < count; ++i) {
            if ((i + 1) % 50 == 0) host.ProcessEvents();
            const TGridRow* shown = grid.TopLevelRow(i / 25)->Child(i % 25);
            if (TGridRow* row = grid.FindRow(shown->Name)) grid.SetValue(row, QString::number(i));
        }
    };
    Print("values set (read/load)", Measure(runs, grid, host, setValues));

    // The search strip above the shown grid, as in the window.
    {
        view.hide();
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pageView = new TGridView(&page);
        pageView->SetGrid(&grid);
        auto* bar = new TGridSearchBar(pageView, &page);
        layout->addWidget(bar);
        layout->addWidget(pageView);
        page.resize(1008, 561);
        page.show();
        QApplication::processEvents();
        QLineEdit* edit = bar->edSearch;
        edit->setFocus();
        std::printf(" search on the %d-setting grid, %dx%d (heap %.1f MB before):\n",
                    grid.EditorRowCount(), page.width(), page.height(), HeapMb());
        for (int run = 0; run < runs; ++run) {
            KeyFigures typing, erasing, group, clear, filters;
            const auto type = [&](KeyFigures& figures, const QString& text) {
                for (const QChar c : text) {
                    const int key = c == u' ' ? Qt::Key_Space : c.toUpper().unicode();
                    figures.Add([&] { return Keystroke(edit, key, QString(c)); }, *pageView);
                }
            };
            type(typing, QStringLiteral("ayar 12"));
            for (int i = 0; i < 7; ++i)
                erasing.Add([&] { return Keystroke(edit, Qt::Key_Backspace, QString()); },
                            *pageView);
            type(group, QStringLiteral("alarm 9"));
            clear.Add([&] { return Keystroke(edit, Qt::Key_Escape, QString()); }, *pageView);
            // the filters: a few rows changed; the values set above ("values set") differ
            // from the defaults in almost every row
            const QList<TGridRow*> rows = grid.EditorRows();
            for (int i = 0; i < count; i += 997)
                grid.EditValueChanged(rows[i]);
            for (QCheckBox* box :
                 {bar->chChangedOnly, bar->chChangedOnly, bar->chNotDefault, bar->chNotDefault})
                filters.Add([&] { return Toggle(box); }, *pageView);
            if (run == 0 || run == runs - 1) {
                std::printf(" run %d:\n", run + 1);
                PrintKeys("typing \"ayar 12\"", typing);
                PrintKeys("erasing it (Backspace)", erasing);
                PrintKeys("typing \"alarm 9\" (group captions)", group);
                PrintKeys("Esc (clears the search)", clear);
                PrintKeys("filters on/off (changed, default)", filters);
            }
        }
        // the rows keep their folded search words until they change
        std::printf("  heap after searching %.1f MB\n", HeapMb());
    }

    IniWrite(QStringLiteral("AYAR"), QStringLiteral("chcollapse"), QStringLiteral("1"));
    Print("build, categories collapsed", Measure(runs, grid, host, [&] { ops.mnNewClick(); }));
    Print("values set, collapsed", Measure(runs, grid, host, setValues));

    return 0;
}
