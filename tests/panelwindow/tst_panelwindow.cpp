// A panel of devices in the window, against kolva-sim playing RX-C3 devices at 1 and 5 and an
// RX-D4 at 9 (their communication settings take effect): "Cihaz Bul" lists model and serial
// number, the address change asks naming old and new and the address selector follows the
// device, "Toplu Yaz" fills its results table device by device. Each view is saved as a
// screenshot into the build's screenshots/ folder.
#include "../operations/OpsRig.h"
#include "Screenshots.h"
#include "SimProcess.h"
#include "WindowRig.h"

#include "shell/BatchWriteDialog.h"
#include "shell/DeviceFinder.h"
#include "shell/Help.h"
#include "shell/Maker.h"
#include "shell/Settings.h"
#include "shell/Translations.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace kolva;
using namespace kolva::test;

namespace {

// The rows of a list: its columns' texts, joined by " | ".
QStringList Rows(const QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

} // namespace

class TestPanelWindow : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    struct Window : TWindowRig {
        Window() : TWindowRig(QStringLiteral("RX-C3")) {}
        bool Show() {
            main->show();
            main->activateWindow();
            return QTest::qWaitForWindowActive(main.get());
        }
        TGridRow* Row(const QString& caption) {
            for (TGridRow* row : main->gridModel().EditorRows())
                if (row->Caption == caption) return row;
            return nullptr;
        }
        bool Edit(const QString& caption, const QVariant& value) {
            TSettingsGrid& grid = main->gridModel();
            TGridRow* row = Row(caption);
            return row && grid.setData(grid.IndexOf(row, 1), value, Qt::EditRole);
        }
    };

    bool StartBus(SimProcess& sim) {
        return env.StartSim(sim, QStringLiteral("RX-C3"), scratch.path(), {},
                            {"--address", "1,5,9", "--model-at", "9=RX-D4", "--serial", "KC3-24%a",
                             "--journal-reads", "--comm-live"});
    }

    // The question box the window shows for `text`, as QtHost shows it, saved as `file`.
    static void Shoot(const QString& text, QWidget* owner, const QString& file) {
        QMessageBox box(QMessageBox::Question, ApplicationTitle(), text,
                        QMessageBox::Yes | QMessageBox::No, owner);
        box.setDefaultButton(QMessageBox::Yes);
        box.show();
        QApplication::processEvents();
        QVERIFY(box.grab().save(ScreenshotDir() + u'/' + file));
    }

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
        PrepareWindowSuite(env.catalogue, QDir(scratch.path()));
        LoadToolkitTranslations(*qApp);
    }
    void init() { QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // "Cihaz Bul" lists each device with its model and serial number.
    void deviceFinderListsModels() {
        SimProcess sim;
        QVERIFY(StartBus(sim));
        Window w;
        QVERIFY(w.Show());
        TfDeviceFinder finder(w->ops(), w.main.get());
        TPortSettings line;
        line.port = sim.ptyPath();
        finder.SetLine(line, QStringLiteral("9600"));
        finder.SetRegister(11);
        finder.spTo->setValue(10);
        finder.spTimeout->setValue(300);
        finder.show();
        finder.btnStartClick();
        QCOMPARE(Rows(finder.lvFound), (QStringList{"1 | 9600 | RX-C3 | KC3-241 | veri: 1",
                                                    "5 | 9600 | RX-C3 | KC3-245 | veri: 1",
                                                    "9 | 9600 | RX-D4 |  | veri: 0"}));
        QCOMPARE(finder.lblStatus->text(),
                 QStringLiteral("OK! Cihaz arama tamamlandı: 3 cihaz bulundu."));
        QVERIFY(finder.grab().save(ScreenshotDir() + QStringLiteral("/cihaz-bul-modeller.png")));
    }

    // "Kullan" on a device of another model puts its model into the toolbar beside its
    // address, and the next read reads it as that model instead of being refused.
    void deviceFinderUseTakesModel() {
        SimProcess sim;
        QVERIFY(StartBus(sim));
        Window w;
        QVERIFY(w.Show());
        TfSettings settings(&w.host, w.main.get());
        settings.SetOperations(&w->ops());
        settings.cxcomport->setEditText(sim.ptyPath());
        bool ran = false;
        QTimer::singleShot(0, &settings, [&] {
            TfDeviceFinder* f = settings.Finder();
            QVERIFY(f && f->isVisible());
            f->spTo->setValue(10);
            f->spTimeout->setValue(300);
            f->btnStartClick();
            QCOMPARE(f->lvFound->topLevelItemCount(), 3);
            QCOMPARE(f->lvFound->topLevelItem(2)->text(2), QStringLiteral("RX-D4"));
            f->lvFound->setCurrentItem(f->lvFound->topLevelItem(2));
            f->btnUseClick();
            ran = true;
        });
        settings.btnfindClick();
        QVERIFY(ran);
        QCOMPARE(w->mnDevice->currentText(), QStringLiteral("RX-D4"));
        QCOMPARE(w->mnAddress->currentText(), QStringLiteral("9"));
        w->mnReadClick();
        QCOMPARE(w->log().StatusText(), QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
        QCOMPARE(w->gridModel().ModelName(), QStringLiteral("RX-D4"));
    }

    // "Kullan" on another device asks about the list's unwritten edits as typing another
    // address in the toolbar does: Evet writes them to the device chosen before, Hayır goes on
    // without, İptal changes nothing and leaves the list open. The device already selected
    // is no other device: no question.
    void deviceFinderUseAsksAboutEdits_data() {
        QTest::addColumn<int>("pick");        // the row of the list (1, 5, 9)
        QTest::addColumn<int>("answer");      // TAnswer to the question, when asked
        QTest::addColumn<bool>("asked");      // the question came
        QTest::addColumn<QString>("address"); // the toolbar's address afterwards
        QTest::addColumn<bool>("written");    // the edit went to the device at 1
        QTest::newRow("the device selected") << 0 << int(TAnswer::Cancel) << false << "1" << false;
        QTest::newRow("another device, İptal") << 1 << int(TAnswer::Cancel) << true << "1" << false;
        QTest::newRow("another device, Hayır") << 1 << int(TAnswer::No) << true << "5" << false;
        QTest::newRow("another device, Evet") << 1 << int(TAnswer::Yes) << true << "5" << true;
    }
    void deviceFinderUseAsksAboutEdits() {
        QFETCH(int, pick);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(QString, address);
        QFETCH(bool, written);
        SimProcess sim;
        QVERIFY(StartBus(sim));
        Window w;
        QVERIFY(w.Show());
        w->mnReadClick();
        QVERIFY(w.Edit(QStringLiteral("Kontrol Modu"), 0));
        const qsizetype before = sim.journalLines().size();
        w.host.answers = {TAnswer(answer)};
        TfSettings settings(&w.host, w.main.get());
        settings.SetOperations(&w->ops());
        settings.cxcomport->setEditText(sim.ptyPath());
        bool open = false;
        QString status;
        QTimer::singleShot(0, &settings, [&] {
            TfDeviceFinder* f = settings.Finder();
            QVERIFY(f && f->isVisible());
            f->spTo->setValue(10);
            f->spTimeout->setValue(300);
            f->btnStartClick();
            QCOMPARE(f->lvFound->topLevelItemCount(), 3);
            f->lvFound->setCurrentItem(f->lvFound->topLevelItem(pick));
            f->btnUseClick();
            open = f->isVisible();
            status = f->lblStatus->text();
            if (open) f->btnClose->click();
        });
        settings.btnfindClick();
        QCOMPARE(w.host.asked.size(), asked ? 1 : 0);
        if (asked)
            QVERIFY2(w.host.asked.first().contains(QStringLiteral("Adres değiştirilmeden önce "
                                                                  "cihaza yazılsın mı?")),
                     qPrintable(w.host.asked.first()));
        QCOMPARE(w->mnAddress->currentText(), address);
        QCOMPARE(w->ops().AddressText(), address);
        QCOMPARE(open, address == u"1" && asked);
        if (open)
            QCOMPARE(status, QStringLiteral("Seçim değiştirilmedi: listede cihaza yazılmamış "
                                            "değişiklikler var."));
        bool sent = false;
        for (const QString& line : sim.journalLines().mid(before))
            sent |= line.startsWith(u"1: 16 ") || line.startsWith(u"1: 6 ");
        QCOMPARE(sent, written);
        QCOMPARE(w.Row(QStringLiteral("Kontrol Modu"))->Edited(), !written);
    }

    // A new bus address typed and written with "Degisiklikleri Yaz": the question names the
    // old and the new line; the address goes last, the device is asked at 7, and the address
    // selector shows 7 once the user agrees.
    void addressChange() {
        SimProcess sim;
        QVERIFY(StartBus(sim));
        Window w;
        QVERIFY(w.Show());
        w->mnReadClick();
        QVERIFY(w.Edit(QStringLiteral("Modbus Adresi"), 7));
        const qsizetype before = sim.journalLines().size();
        QString change;
        w.host.onConfirm = [&] {
            const QString text = w.host.confirms.last();
            if (text.startsWith(QStringLiteral("Haberleşme ayarları değişiyor"))) {
                change = text;
                Shoot(text, w.main.get(), QStringLiteral("adres-degisikligi.png"));
            }
        };
        w->mnWriteAllClick();
        QVERIFY2(change.contains(QStringLiteral("Modbus Adresi: adres 1 → 7")), qPrintable(change));
        QVERIFY(change.contains(QStringLiteral("Şimdi: adres 1, 9600 bit/s, 8N1\n"
                                               "Sonra: adres 7, 9600 bit/s, 8N1")));
        QCOMPARE(sim.journalLines().mid(before),
                 (QStringList{"1: 3 30 1", "1: 16 20 7", "1: 6 1 1", "7: 3 30 1"}));
        QCOMPARE(w->mnAddress->currentText(), QStringLiteral("7"));
        QCOMPARE(w->ops().AddressText(), QStringLiteral("7"));
        // The next read goes to the device at its new address.
        w->mnReadClick();
        QCOMPARE(w->log().StatusText(), QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
        QCOMPARE(w.Row(QStringLiteral("Modbus Adresi"))->ValueText(), QStringLiteral("7"));
    }

    // "Toplu Yaz" from the list read at address 1 to the devices "Cihaz Bul" ticked and an
    // address typed: a row per device as it is done, the RX-D4 refused; a report of each
    // device written.
    void batchResultsTable() {
        SimProcess sim;
        QVERIFY(StartBus(sim));
        Window w;
        QVERIFY(w.Show());
        w->mnReadClick();
        QVERIFY(w.Edit(QStringLiteral("Kontrol Modu"), 0));
        // "Toplu Yaz…" sits under Yaz's arrow.
        QVERIFY(w->barMain->grab().save(ScreenshotDir() + QStringLiteral("/arac-cubugu.png")));
        QVERIFY(w->mnBatchWrite->isEnabled());
        w->mnBatchWrite->trigger();
        TfBatchWrite* dialog = w->BatchWriteDialog();
        QVERIFY(dialog->isVisible());
        QVERIFY2(
            dialog->lblSource->text().startsWith(QStringLiteral("Yazılacak liste: model RX-C3, ")),
            qPrintable(dialog->lblSource->text()));
        // Cihaz Bul: the devices of the selected model come ticked, the other model's not.
        QStringList ticked;
        dialog->SetFinderRun([&](TfDeviceFinder* f) {
            f->spTo->setValue(10);
            f->spTimeout->setValue(300);
            f->SetRegister(11);
            f->btnStartClick();
            for (int i = 0; i < f->lvFound->topLevelItemCount(); ++i)
                if (f->lvFound->topLevelItem(i)->checkState(0) == Qt::Checked)
                    ticked << f->lvFound->topLevelItem(i)->text(0);
            f->show();
            QApplication::processEvents();
            f->grab().save(ScreenshotDir() + QStringLiteral("/toplu-yaz-cihaz-bul.png"));
            f->btnUseClick();
            return true;
        });
        dialog->btnFindClick();
        QCOMPARE(ticked, (QStringList{"1", "5"}));
        dialog->edAddresses->setText(QStringLiteral("9"));
        dialog->btnAddClick();
        QCOMPARE(dialog->Targets(), (QList<TBatchTarget>{{1, 9600}, {5, 9600}, {9, 0}}));
        dialog->chReport->setChecked(true);
        dialog->edReportDir->setText(scratch.path());
        const qsizetype confirms = w.host.confirms.size();
        dialog->btnWriteClick();
        QCOMPARE(w.host.confirms.size(), confirms + 1);
        QVERIFY(w.host.confirms.last().startsWith(
            QStringLiteral("Listedeki ayarlar 3 cihaza yazılsın mı? (adres 1, 5, 9)")));

        const QStringList rows = Rows(dialog->lvResults);
        QCOMPARE(rows.size(), 3);
        for (int i : {0, 1}) {
            const QStringList cells = rows[i].split(QStringLiteral(" | "));
            QCOMPARE(cells.mid(0, 6),
                     (QStringList{i == 0 ? "1" : "5", "✓ RX-C3", "2", "4", "0", "2"}));
            QVERIFY2(cells[6].startsWith(QStringLiteral("RX-C3-adres%1-").arg(i == 0 ? 1 : 5)),
                     qPrintable(cells[6]));
            QVERIFY(cells[7].startsWith(QStringLiteral("tamam")));
        }
        QVERIFY2(rows[2].startsWith(QStringLiteral("9 | ✗ RX-D4 |  |  |  |  |  | "
                                                   "reddedildi: Adres 9'daki cihaz RX-D4; seçili "
                                                   "model RX-C3")),
                 qPrintable(rows[2]));
        QCOMPARE(dialog->lblStatus->text(),
                 QStringLiteral("Hata! Toplu yazmada hatalar oluştu (2 cihaz tamam, reddedilen: "
                                "9): 1 Hata"));
        // Each report under a name of its own, with the seconds
        // ("RX-C3_adres1_20240601-140307.pdf").
        const QRegularExpression reportName(
            QStringLiteral("^RX-C3_adres[15]_\\d{8}-\\d{6}\\.pdf$"));
        for (const TBatchDevice& d : dialog->Results()) {
            if (d.state != TBatchDevice::TState::Done) continue;
            QVERIFY(QFile::exists(d.reportFile));
            QVERIFY2(reportName.match(QFileInfo(d.reportFile).fileName()).hasMatch(),
                     qPrintable(d.reportFile));
        }
        // Nothing of the table is cut off, whatever the fonts: the backup file's name is
        // whole (its full path in the tooltip), "Sonuç" reaches the right edge and takes as
        // many lines as its text needs at its width.
        QApplication::processEvents();
        const QTreeWidget* table = dialog->lvResults;
        const QHeaderView* header = table->header();
        const int backup = 6, result = 7;
        const QFontMetrics fm(table->font());
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = table->topLevelItem(i);
            const TBatchDevice& d = dialog->Results().at(i);
            QVERIFY2(header->sectionSize(backup) >= fm.horizontalAdvance(item->text(backup)),
                     qPrintable(item->text(backup)));
            QCOMPARE(item->toolTip(backup), QDir::toNativeSeparators(d.backupFile));
            QCOMPARE(item->toolTip(result), item->text(result));
            const int width = header->sectionSize(result);
            const int lines = (fm.horizontalAdvance(item->text(result)) + width - 1) / width;
            QVERIFY2(table->visualItemRect(item).height() >=
                         (lines - 1) * fm.lineSpacing() + fm.ascent(),
                     qPrintable(QStringLiteral("%1: %2 px high, %3 lines of %4 px wide")
                                    .arg(item->text(result))
                                    .arg(table->visualItemRect(item).height())
                                    .arg(lines)
                                    .arg(width)));
        }
        QCOMPARE(header->sectionViewportPosition(result) + header->sectionSize(result),
                 table->viewport()->width());
        QVERIFY(dialog->grab().save(ScreenshotDir() + QStringLiteral("/toplu-yaz-sonuclari.png")));
        // The list is as it was: the edit still unwritten here.
        QVERIFY(w.Row(QStringLiteral("Kontrol Modu"))->Edited());
        dialog->btnClose->click();
    }

    // Iptal in the "Toplu Yaz" window: the first press says at once that the device under way
    // is finished first; that device is done, the others are listed as not reached.
    void batchIptalFinishesTheDevice() {
        SimProcess sim;
        QVERIFY(StartBus(sim));
        Window w;
        QVERIFY(w.Show());
        w->mnReadClick();
        QVERIFY(w.Edit(QStringLiteral("Kontrol Modu"), 0));
        w->mnBatchWrite->trigger();
        TfBatchWrite* dialog = w->BatchWriteDialog();
        dialog->edAddresses->setText(QStringLiteral("1,5"));
        dialog->btnAddClick();
        QString said, tip;
        OnLogLine(w->log(), QStringLiteral("Toplu yazma: adres 1."), [&] {
            QVERIFY(dialog->btnCancel->isEnabled());
            dialog->btnCancel->click();
            said = dialog->lblStatus->text();
            tip = dialog->btnCancel->toolTip();
        });
        dialog->btnWriteClick();
        QCOMPARE(said, QStringLiteral("Bu cihaz bitince durdurulacak; hemen durdurmak için Iptal'e "
                                      "yeniden basın."));
        QCOMPARE(tip, QStringLiteral("Yazılmakta olan cihazı da hemen durdurur."));
        const QStringList rows = Rows(dialog->lvResults);
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].startsWith(QStringLiteral("1 | ✓ RX-C3 | 2 | 4 | 0 | 2 | ")),
                 qPrintable(rows[0]));
        QVERIFY2(rows[0].endsWith(QStringLiteral(" | tamam: OK! Ayar kaydetme işlemi tamamlandı.")),
                 qPrintable(rows[0]));
        QVERIFY2(rows[1].startsWith(QStringLiteral("5 | ")), qPrintable(rows[1]));
        QVERIFY2(rows[1].endsWith(QStringLiteral(" | yazılmadı (sıra gelmedi)")),
                 qPrintable(rows[1]));
        QCOMPARE(dialog->lblStatus->text(),
                 QStringLiteral("İptal edildi: 1 cihaz tamamlandı (1); 1 cihaza yazılmadı (5)."));
        QCOMPARE(dialog->btnCancel->toolTip(),
                 QStringLiteral("Sıradaki cihazdan önce durdurur (yazılmakta olan cihaz "
                                "tamamlanır); ikinci basış onu da hemen durdurur."));
        for (const QString& line : sim.journalLines())
            QVERIFY2(!line.startsWith(u"5:"), qPrintable(line));
        dialog->btnClose->click();
    }

    // The user guide in its window, at its Toplu Yaz section.
    void helpWindow() {
        // The guide beside the program, as the build and the package put it.
        const QString guide = QDir(scratch.path()).filePath(QStringLiteral("kullanim.md"));
        QFile::remove(guide);
        QVERIFY(QFile::copy(
            QDir(qEnvironmentVariable("KOLVA_BIN_DIR")).filePath(QStringLiteral("kullanim.md")),
            guide));
        Window w;
        QVERIFY(w.Show());
        w->mnHelpClick();
        TfHelp* help = w->HelpWindow();
        QVERIFY(help && help->isVisible() && help->Loaded());
        QTreeWidgetItem* section = nullptr;
        for (QTreeWidgetItemIterator it(help->twContents); *it && !section; ++it)
            if ((*it)->text(0) == u"Toplu Yaz") section = *it;
        QVERIFY(section);
        help->twContents->setCurrentItem(section);
        help->ShowSection(section);
        QApplication::processEvents();
        QVERIFY(help->grab().save(ScreenshotDir() + QStringLiteral("/yardim.png")));
    }
};

QTEST_MAIN(TestPanelWindow)
#include "tst_panelwindow.moc"
