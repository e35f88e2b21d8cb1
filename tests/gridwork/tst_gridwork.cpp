// The settings grid at work, in the main window as a technician meets it: the search and the
// two filters, resets to the catalogue default, undo and redo, read-only looks, the alarm
// label, shortcuts, and the Terminal page's colours and find. Device operations run against
// kolva-sim over a pty; boxes go to a scripted Host.

#include "../operations/OpsRig.h"
#include "Screenshots.h"
#include "SimProcess.h"
#include "WindowRig.h"

#include "shell/Main.h"
#include "shell/Skin.h"
#include "shell/Terminal.h"
#include "shell/grid/GridSearchBar.h"
#include "shell/grid/GridView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QUndoStack>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kModel = QStringLiteral("RX-B2");

// Registers written, in order, from the simulator's journal ("16 5021 2" -> 5021).
QList<int> WrittenRegisters(const QStringList& journal) {
    QList<int> regs;
    for (const QString& line : journal) {
        const QStringList parts = line.split(u' ');
        if (parts.size() >= 2 && (parts[0] == u"6" || parts[0] == u"16")) regs << parts[1].toInt();
    }
    return regs;
}

QString ReadAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

class TestGridWork : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    // The main window over the test catalogue, with a scripted Host and files in scratch.
    struct Window : TWindowRig {
        Window() : TWindowRig(kModel) {}
        bool Show() {
            main->show();
            main->activateWindow();
            return QTest::qWaitForWindowActive(main.get());
        }
        TSettingsGrid& grid() { return main->gridModel(); }
        TGridRow* Row(const QString& caption) {
            for (TGridRow* row : grid().EditorRows())
                if (row->Caption == caption) return row;
            return nullptr;
        }
        QStringList Shown() {
            QStringList captions;
            for (TGridRow* row : grid().EditorRows())
                if (main->VG1->IsShown(grid().IndexOf(row))) captions << row->Caption;
            return captions;
        }
        // Right click on a row: the grid's pop-up menu for it.
        QMenu* MenuFor(TGridRow* row) {
            const QModelIndex index = grid().IndexOf(row, row->IsCategory() ? 0 : 1);
            main->VG1->scrollTo(index);
            const QPoint at = main->VG1->visualRect(index).center();
            Q_EMIT main->VG1->customContextMenuRequested(at);
            return main->PM2;
        }
    };

    // kolva-sim for RX-B2 with the catalogue defaults, then `regs`, pointed at by the
    // configuration.
    bool StartSim(SimProcess& sim, const QMap<int, quint16>& regs = {},
                  const QStringList& extra = {}) {
        return env.StartSim(sim, kModel, scratch.path(), regs, extra);
    }

    TCatRow Cat(const QString& caption) const {
        for (const TCatRow& r : env.Rows(kModel))
            if (r.caption == caption) return r;
        return {};
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
        PrepareWindowSuite(env.catalogue, QDir(scratch.path()));
        // the catalogue this suite relies on
        const TCatRow baud = Cat(QStringLiteral("Baud Hızı"));
        QVERIFY(baud.reg > 0 && baud.type == u"combo" && baud.Writable());
    }

    void init() {
        QFile::remove(paths::ConfigFile());
        env.Configure(QStringLiteral("/dev/null-kolva"));
    }

    // --- The newcomer's task ---------------------------------------------------------------

    // Find "baud" in one keystroke sequence, reset it to the default, undo; then the changed
    // filter shows what Degisiklikleri Yaz sends, and nothing else is sent.
    void findResetUndoWriteChanged() {
        const TCatRow baud = Cat(QStringLiteral("Baud Hızı"));
        const TCatRow delay = Cat(QStringLiteral("Cevap Gecikmesi (ms)"));
        const TCatRow bright = Cat(QStringLiteral("Ekran Parlaklığı (%)"));
        QVERIFY(delay.readonly.isNull()); // shown editable, never written
        SimProcess sim;
        QVERIFY(StartSim(sim, {{baud.reg, 5}, {bright.reg, 40}}));
        Window w;
        QVERIFY(w.Show());
        QTest::keyClick(w.main.get(), Qt::Key_F5); // Oku
        QCOMPARE(w->log().StatusText(), QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
        TGridRow* row = w.Row(baud.caption);
        QVERIFY(row);
        QCOMPARE(row->ValueText(), QStringLiteral("5"));
        const int total = w.grid().EditorRowCount();
        QCOMPARE(w->SearchBar->lblSearchCount->text(), QStringLiteral("%1 / %1 ayar").arg(total));

        // the device differs from the catalogue in those two settings: every other value read
        // (decimals with their places, numbers, texts) means the default, except what the
        // device itself fills in (its serial number, read as NULs)
        w->SearchBar->chNotDefault->click();
        const QStringList differing = w.Shown();
        QVERIFY(differing.contains(bright.caption) && differing.contains(baud.caption));
        for (const QString& caption : differing)
            if (caption != bright.caption && caption != baud.caption)
                QVERIFY2(!w.Row(caption)->Editable, qPrintable(caption));
        w->SearchBar->chNotDefault->click();

        // Ctrl+F, then type: one keystroke sequence
        QTest::keyClick(w.main.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w->SearchBar->edSearch->hasFocus());
        QTest::keyClicks(w->SearchBar->edSearch, QStringLiteral("baud"));
        QCOMPARE(w.Shown(), QStringList({baud.caption}));
        QCOMPARE(w->SearchBar->lblSearchCount->text(), QStringLiteral("1 / %1 ayar").arg(total));
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/search-baud.png")));

        // Down goes to the hit; the menu key opens its pop-up menu: Varsayılana döndür
        QTest::keyClick(w->SearchBar->edSearch, Qt::Key_Down);
        QVERIFY(w->VG1->hasFocus());
        QCOMPARE(w.grid().RowFromIndex(w->VG1->currentIndex()), row);
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(1, 1));
        QApplication::sendEvent(w->VG1->viewport(), &menuKey);
        QMenu* menu = w->PM2;
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(w->pmResetRow->isEnabled());
        // the baud rate is device-specific: its own row may be reset, its group's reset (and
        // "Tüm ayarları varsayılana döndür") leaves it alone
        QVERIFY(!w->pmResetGroup->isEnabled());
        QCOMPARE(w->pmResetRow->statusTip(), QStringLiteral("Katalogdaki varsayılan değer: 2"));
        menu->hide();
        w->pmResetRow->trigger();
        QCOMPARE(row->ValueText(), baud.def);
        QVERIFY(row->Tag() < 0);
        QCOMPARE(row->HeaderStyle(), THeaderStyle::styleRowHeaderChanged);
        QCOMPARE(w->log().StatusText(), QStringLiteral("1 ayar varsayılan değerine döndürüldü."));
        // nothing more to reset on that row
        w.MenuFor(row)->hide();
        QVERIFY(!w->pmResetRow->isEnabled());

        // Ctrl+Z in the grid takes it back, Ctrl+Y does it again, Ctrl+Z again
        w->VG1->setFocus();
        QVERIFY(w->mnUndo->isEnabled());
        QTest::keyClick(w->VG1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(row->ValueText(), QStringLiteral("5"));
        QVERIFY(row->Tag() > 0);
        QCOMPARE(row->HeaderStyle(), THeaderStyle::styleRowHeader);
        QTest::keyClick(w->VG1, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(row->ValueText(), baud.def);
        QVERIFY(row->Tag() < 0);
        QTest::keyClick(w->VG1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(row->ValueText(), QStringLiteral("5"));
        QVERIFY(!w->mnUndo->isEnabled());

        // a search with hits in two categories
        w->SearchBar->edSearch->setText(QStringLiteral("gerilim"));
        QVERIFY(w.Shown().size() >= 3);
        QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/search-hits.png")));

        // Esc clears the search; the group's reset and two edits make changes to send
        w->SearchBar->edSearch->setFocus();
        QTest::keyClick(w->SearchBar->edSearch, Qt::Key_Escape);
        QVERIFY(w->SearchBar->edSearch->text().isEmpty());
        QCOMPARE(w.Shown().size(), total);
        w.MenuFor(w.Row(bright.caption))->hide();
        w->pmResetGroupClick(); // "Genel Ayarlar": the brightness read as 40 goes back to 80
        QCOMPARE(w.Row(bright.caption)->ValueText(), bright.def);
        QVERIFY(w.grid().setData(w.grid().IndexOf(w.Row(delay.caption), 1), 250, Qt::EditRole));
        QVERIFY(w.grid().setData(w.grid().IndexOf(row, 1), 3, Qt::EditRole));

        // the changed filter shows what is to be sent
        w->SearchBar->chChangedOnly->click();
        QStringList changed;
        for (TGridRow* r : w.grid().EditorRows())
            if (r->Changed()) changed << r->Caption;
        QCOMPARE(w.Shown(), changed);
        QCOMPARE(changed.size(), 3);
        QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/changed-only.png")));

        w->mnWriteAll->trigger();
        QCOMPARE(w->ops().LastResult().message,
                 QStringLiteral("OK! Ayar kaydetme işlemi tamamlandı."));
        // the edited row the catalogue does not let be written is counted after it (the new
        // speed went last, and the window followed the device to it)
        QVERIFY(w->log()
                    .Lines()
                    .filter(QStringLiteral("1 değiştirilmiş ayar katalogda "
                                           "yazılabilir olmadığı için cihaza "
                                           "yazılmadı."))
                    .size() == 1);
        QCOMPARE(w->log().StatusText(), QStringLiteral("Program ayarları cihazın yeni haberleşme "
                                                       "ayarlarına çevrildi: adres 1, 19200 "
                                                       "bit/s, 8N1."));
        QList<int> sent = WrittenRegisters(sim.journalLines());
        QCOMPARE(sent.takeLast(), 5007); // the store command
        QList<int> shownWritable;
        for (const QString& caption : changed)
            if (Cat(caption).Writable()) shownWritable << Cat(caption).reg;
        QCOMPARE(sent, shownWritable);
        QVERIFY(!sent.contains(delay.reg)); // shown as changed, but never written
        // the written rows leave the changed filter; the one never written stays
        QTRY_COMPARE(w.Shown(), QStringList({delay.caption}));
        QCOMPARE(w->SearchBar->lblSearchCount->text(), QStringLiteral("1 / %1 ayar").arg(total));
    }

    // --- The guarantee -----------------------------------------------------------------------

    // What Oku, Yaz, Degisiklikleri Yaz, Kaydet and Aç do does not depend on the search, the
    // filters or closed categories: the same traffic, files and values with and without.
    void filtersNeverChangeOperations() {
        struct Outcome {
            QStringList readJournal, writeJournal, changedJournal;
            QString saved;
            QStringList loadedValues;
            int shown = -1;
        };
        const TCatRow bright = Cat(QStringLiteral("Ekran Parlaklığı (%)"));
        const TCatRow alarm = Cat(QStringLiteral("Alarm Gecikmesi (sn)"));
        const auto run = [&](bool filtered, Outcome& out) {
            Window w;
            QVERIFY(w.Show());
            const auto values = [&] {
                QStringList list;
                for (TGridRow* row : w.grid().EditorRows())
                    list << row->Name + u'=' + row->ValueText();
                return list;
            };
            w->mnNew->trigger();
            if (filtered) {
                // a search with one hit, both filters, every category closed
                w->SearchBar->edSearch->setText(QStringLiteral("parlaklık"));
                w->SearchBar->chChangedOnly->setChecked(true);
                w->SearchBar->chNotDefault->setChecked(true);
                w->VG1->collapseAll();
            }
            SimProcess sim;
            QVERIFY(StartSim(sim, {{bright.reg, 55}, {alarm.reg, 9}},
                             {QStringLiteral("--journal-reads")}));
            w->mnReadClick();
            out.readJournal = sim.journalLines();
            const int readLines = int(out.readJournal.size());
            w->mnWriteClick();
            out.writeJournal = sim.journalLines().mid(readLines);
            const int writeLines = readLines + int(out.writeJournal.size());
            // two edits: one the search shows, one in a category it hides
            QVERIFY(w.grid().setData(w.grid().IndexOf(w.Row(bright.caption), 1), 60, Qt::EditRole));
            QVERIFY(w.grid().setData(w.grid().IndexOf(w.Row(alarm.caption), 1), 11, Qt::EditRole));
            w->mnWriteAllClick();
            out.changedJournal = sim.journalLines().mid(writeLines);
            const QString file = scratch.filePath(filtered ? QStringLiteral("filtered.ini")
                                                           : QStringLiteral("plain.ini"));
            w.answer = file;
            w->mnSaveClick();
            // the program's section aside where it names the time and this run's own pty
            out.saved = ReadAll(file).remove(
                QRegularExpression(QStringLiteral("(saved|read_at|comport)=[^\r\n]*\r\n")));
            w->mnNewClick(); // back to the defaults, then the file
            w->mnOpenClick();
            out.loadedValues = values();
            QApplication::processEvents();
            w->VG1->Refilter();
            out.shown = w->VG1->ShownCount();
            QVERIFY2(w.host.errors.isEmpty(), qPrintable(w.host.errors.join(u'\n')));
        };
        Outcome plain, filtered;
        run(false, plain);
        run(true, filtered);
        const int total = int(env.Rows(kModel).size());
        QCOMPARE(plain.shown, total);
        QVERIFY(filtered.shown < total); // the filters really hid settings
        QVERIFY(plain.readJournal.size() >= total);
        QCOMPARE(filtered.readJournal, plain.readJournal);
        QVERIFY(!plain.writeJournal.isEmpty());
        QCOMPARE(filtered.writeJournal, plain.writeJournal);
        QCOMPARE(WrittenRegisters(plain.changedJournal), QList<int>({bright.reg, alarm.reg, 5007}));
        QCOMPARE(filtered.changedJournal, plain.changedJournal);
        QVERIFY(plain.saved.contains(QStringLiteral("Setting_1_%1=60").arg(bright.reg)));
        QCOMPARE(filtered.saved, plain.saved);
        QCOMPARE(filtered.loadedValues, plain.loadedValues);
        QVERIFY(plain.loadedValues.contains(QStringLiteral("row_5_%1=11").arg(alarm.reg)));
    }

    // A build, a read and a load start a new history; a write does not, and undoing a
    // written edit leaves the row marked, since the device now holds the newer value.
    void operationsAndTheHistory() {
        const TCatRow bright = Cat(QStringLiteral("Ekran Parlaklığı (%)"));
        SimProcess sim;
        QVERIFY(StartSim(sim));
        Window w;
        QVERIFY(w.Show());
        const auto edit = [&](int value) {
            TGridRow* row = w.Row(bright.caption);
            QVERIFY(w.grid().setData(w.grid().IndexOf(row, 1), value, Qt::EditRole));
            QVERIFY(w->mnUndo->isEnabled());
        };
        const QString file = scratch.filePath(QStringLiteral("history.ini"));
        w.answer = file;
        w->mnNewClick();
        w->mnSaveClick();
        const struct {
            const char* what;
            std::function<void()> run;
        } starts[] = {
            {"Yeni", [&] { w->mnNewClick(); }},
            {"Oku", [&] { w->mnReadClick(); }},
            {"Aç", [&] { w->mnOpenClick(); }},
        };
        for (const auto& start : starts) {
            edit(33);
            start.run();
            QVERIFY2(!w->mnUndo->isEnabled() && !w.grid().History()->canUndo(), start.what);
        }
        edit(34);
        w->mnWriteAllClick();
        QCOMPARE(WrittenRegisters(sim.journalLines()), QList<int>({bright.reg, 5007}));
        TGridRow* row = w.Row(bright.caption);
        QVERIFY(!row->Changed());
        QVERIFY(w->mnUndo->isEnabled()); // the write kept the history
        w->mnUndoClick();
        QCOMPARE(row->ValueText(), bright.def);
        QVERIFY(row->Changed()); // the device has 34: the old value must be sent again
        QVERIFY2(w.host.errors.isEmpty(), qPrintable(w.host.errors.join(u'\n')));
    }

    // --- Read-only looks, alarm label ------------------------------------------------------

    void readOnlyRows() {
        Window w;
        QVERIFY(w.Show());
        w->mnNew->trigger();
        for (const TCatRow& r : env.Rows(kModel)) {
            TGridRow* row = w.grid().FindRow(r.Name());
            QVERIFY2(row, qPrintable(r.Name()));
            const QModelIndex value = w.grid().IndexOf(row, 1);
            const bool readOnly = !r.readonly.isNull() && r.readonly.toInt() == 1;
            QCOMPARE(value.data(ReadOnlyRole).toBool(), readOnly);
            QCOMPARE(value.data(NeverWrittenRole).toBool(), !r.Writable());
            QCOMPARE(bool(value.flags() & Qt::ItemIsEditable), !readOnly);
            // the hint as described, the reason on a line after it
            QString hint = r.hint;
            if (r.type == u"integer")
                hint += QStringLiteral("\nMinimum: %1 Maksimum: %2").arg(r.min).arg(r.max);
            if (r.type == u"double")
                hint += QStringLiteral("\nMinimum: %1 Maksimum: %2 Ondalık: %3")
                            .arg(r.min)
                            .arg(r.max)
                            .arg(r.decimal);
            // then the register, range, unit, default and where the value came from
            const QString tip = value.data(Qt::ToolTipRole).toString();
            QVERIFY2(tip.startsWith(hint + u'\n'), qPrintable(tip));
            QVERIFY2(tip.contains(
                         QStringLiteral("\nRegister: %1 (hatta %2)\n").arg(r.reg).arg(r.reg - 1)),
                     qPrintable(tip));
            if (!r.Writable())
                QVERIFY2(tip.endsWith(u'\n' + row->NoWriteReason()), qPrintable(tip));
        }
        // the rows the write never sends, in sight
        TGridRow* delay = w.Row(QStringLiteral("Cevap Gecikmesi (ms)"));
        QVERIFY(delay && delay->Editable && delay->NeverWritten);
        w->SearchBar->edSearch->setText(QStringLiteral("sürüm"));
        QVERIFY(w.Shown().size() >= 2);
        w->SearchBar->edSearch->clear();
        w->VG1->setCurrentIndex(w.grid().IndexOf(delay, 1));
        w->VG1->scrollToBottom();
        QApplication::processEvents();
        QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/readonly-rows.png")));
    }

    void alarmGroupsLabel() {
        Window w;
        QVERIFY(w.Show());
        QVERIFY(!w->lblAlarmHidden->isVisible());
        w.host.ctrl = true; // Yeni with Ctrl held
        w->mnNew->trigger();
        w.host.ctrl = false;
        QVERIFY(w->state().HideAlarmGroups());
        QVERIFY(w->lblAlarmHidden->isVisible());
        QCOMPARE(w->lblAlarmHidden->text(), QStringLiteral("Alarm grupları gizli"));
        for (TGridRow* cat : w.grid().Categories())
            QVERIFY(!cat->Caption.contains(QStringLiteral("Alarm")));
        QVERIFY(w->grab().save(ScreenshotDir() + QStringLiteral("/alarm-label.png")));
        w.host.ctrl = true;
        w->mnNew->trigger();
        QVERIFY(!w->lblAlarmHidden->isVisible());
    }

    // --- Shortcuts ---------------------------------------------------------------------------

    void shortcutsOpenTheirCommands() {
        Window w;
        QVERIFY(w.Show());
        w->mnNew->trigger();
        w.answer.clear(); // the dialogs are cancelled
        QTest::keyClick(w.main.get(), Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(w.main.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w.asked, QList<QFileDialog*>({w->SD1, w->OD1}));
        // Ctrl+F: the search of the page shown
        w->PC1->setCurrentIndex(1);
        QTest::keyClick(w.main.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w->TerminalFind->edFind->hasFocus());
        w->PC1->setCurrentIndex(0);
        QTest::keyClick(w.main.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w->SearchBar->edSearch->hasFocus());
        // Ctrl+Z in the search box takes back typing, not a grid change
        TGridRow* row = w.Row(QStringLiteral("Ekran Parlaklığı (%)"));
        QVERIFY(w.grid().setData(w.grid().IndexOf(row, 1), 33, Qt::EditRole));
        QTest::keyClicks(w->SearchBar->edSearch, QStringLiteral("ekran"));
        QTest::keyClick(w->SearchBar->edSearch, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(row->Value, QVariant(33));
        QVERIFY(w->SearchBar->edSearch->text() != QStringLiteral("ekran"));
        // Esc with no operation running: Iptal is off, Esc clears the search
        QVERIFY(!w->mnCancel->isEnabled());
        w->SearchBar->edSearch->setText(QStringLiteral("ekran"));
        QTest::keyClick(w->SearchBar->edSearch, Qt::Key_Escape);
        QVERIFY(w->SearchBar->edSearch->text().isEmpty());
        QVERIFY(!w->state().CancelRequested());
    }

    // Esc during an operation is Iptal: the read stops before its next setting.
    void escapeStopsARunningRead() {
        SimProcess sim;
        QVERIFY(StartSim(sim));
        Window w;
        QVERIFY(w.Show());
        w->mnNew->trigger();
        // Esc as the second setting is being read
        int rounds = 0;
        connect(&w->log(), &TLog::LineAdded, this, [&](const QString& line) {
            if (!line.contains(QStringLiteral("Okunacak olan ayar")) || ++rounds != 2) return;
            QVERIFY(w->mnCancel->isEnabled());
            QTest::keyClick(w.main.get(), Qt::Key_Escape);
        });
        QTest::keyClick(w.main.get(), Qt::Key_F5);
        QCOMPARE(rounds, 2); // no third setting was started
        QVERIFY(w->ops().LastResult().cancelled);
        QVERIFY(!w->state().Busy());
        QVERIFY(sim.journalLines().isEmpty()); // nothing written, of course
    }

    // --- Terminal ----------------------------------------------------------------------------

    void terminalColoursAndFind() {
        Window w;
        QVERIFY(w.Show());
        TfMain& m = *w.main;
        m.chLogAll->setChecked(true);
        TLog& log = m.log();
        log.SetClock([] { return QTime(9, 5, 7); });
        log.Log(QStringLiteral("CONNECT"), QStringLiteral("/dev/pts/3 Bağlanıldı."),
                TLog::lvSYSTEM);
        log.Log(QStringLiteral("AYAR OKU"), QStringLiteral("Okunacak olan ayar: Baud Hızı"),
                TLog::lvNORMAL);
        log.Log(QStringLiteral("KLASOR"), QStringLiteral("Klasör hatırlanamadı"), TLog::lvWARNING);
        log.Log(QStringLiteral("READ ERROR"), QStringLiteral("Baud Hızı okunurken hata oluştu."),
                TLog::lvERROR);
        log.Bilgi(QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: 1 Hata"));
        log.Log(QStringLiteral("AYAR OKU"), QStringLiteral("ERROR kelimesi geçen normal satır"),
                TLog::lvNORMAL);
        const QList<TLogHighlighter::TLineKind> kinds = {
            TLogHighlighter::lkSystem, TLogHighlighter::lkNormal, TLogHighlighter::lkWarning,
            TLogHighlighter::lkError,  TLogHighlighter::lkError,  TLogHighlighter::lkNormal};
        QTextDocument* doc = m.Memo1->document();
        QCOMPARE(doc->blockCount(), kinds.size());
        for (int i = 0; i < kinds.size(); ++i) {
            const QTextBlock block = doc->findBlockByNumber(i);
            QCOMPARE(block.text(), log.Lines()[i]); // the line format is untouched
            QCOMPARE(TLogHighlighter::KindOf(block.text()), kinds[i]);
            const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
            if (kinds[i] == TLogHighlighter::lkNormal) {
                QVERIFY(formats.isEmpty()); // the memo's lime
            } else {
                QCOMPARE(formats.size(), 1);
                QCOMPARE(formats[0].length, block.text().size());
                QCOMPARE(formats[0].format.foreground().color(), TLogHighlighter::Colour(kinds[i]));
            }
        }
        QCOMPARE(m.Memo1->palette().color(QPalette::Text), QColor(Qt::green));
        QCOMPARE(m.Memo1->palette().color(QPalette::Base), QColor(Qt::black));

        // Find: Turkish letters and case as the grid's search, Enter steps, Esc clears
        m.PC1->setCurrentIndex(1);
        QTest::keyClick(w.main.get(), Qt::Key_F, Qt::ControlModifier);
        TTerminalFind& find = *m.TerminalFind;
        QTest::keyClicks(find.edFind, QStringLiteral("BAUD HIZI"));
        QCOMPARE(find.HitCount(), 2);
        QCOMPARE(find.lblFindCount->text(), QStringLiteral("1 / 2"));
        QCOMPARE(m.Memo1->textCursor().selectedText(), QStringLiteral("Baud Hızı"));
        QCOMPARE(m.Memo1->extraSelections().size(), 2);
        QVERIFY(m.grab().save(ScreenshotDir() + QStringLiteral("/terminal-find.png")));
        QTest::keyClick(find.edFind, Qt::Key_Return);
        QCOMPARE(find.CurrentHit(), 1);
        QCOMPARE(m.Memo1->textCursor().blockNumber(), 3);
        QTest::keyClick(find.edFind, Qt::Key_Return);
        QCOMPARE(find.CurrentHit(), 0); // round again
        QTest::keyClick(find.edFind, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(find.CurrentHit(), 1);
        // new lines are found a moment later
        log.Log(QStringLiteral("AYAR OKU"), QStringLiteral("Okunan değer: baud hızı 9600"),
                TLog::lvNORMAL);
        QTRY_COMPARE(find.HitCount(), 3);
        QCOMPARE(find.CurrentHit(), 1);
        QTest::keyClick(find.edFind, Qt::Key_Escape);
        QVERIFY(find.edFind->text().isEmpty());
        QCOMPARE(find.HitCount(), 0);
        QVERIFY(m.Memo1->extraSelections().isEmpty());
        QTest::keyClicks(find.edFind, QStringLiteral("yok boyle"));
        QCOMPARE(find.lblFindCount->text(), QStringLiteral("Bulunamadı"));

        // the saved log is the plain lines, as before
        m.pmKaydetLogTxt->trigger();
        QCOMPARE(ReadAll(paths::LogTxtFile()).toUtf8().size() > 0, true);
        QFile saved(paths::LogTxtFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QStringDecoder("windows-1254").decode(saved.readAll()).operator QString(),
                 log.Lines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
};

QTEST_MAIN(TestGridWork)
#include "tst_gridwork.moc"
