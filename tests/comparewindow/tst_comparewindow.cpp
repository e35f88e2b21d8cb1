// The comparison window as a technician meets it, against kolva-sim: Aç a settings file,
// Karşılaştır, untick a row, Seçilenleri Yaz; the device's journal then holds exactly the
// ticked settings and the store command, and each row says it was verified. Also the
// toolbar's width with its new command, the filter and sorting, and the program setting
// "Yazdıktan sonra doğrula" in Ayarlar. Screenshots go to the build's screenshots/ folder.

#include "../operations/OpsRig.h"
#include "Screenshots.h"
#include "SimProcess.h"
#include "WindowRig.h"

#include "shell/CompareWindow.h"
#include "shell/Main.h"
#include "shell/Settings.h"
#include "shell/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kModel = QStringLiteral("RX-B2");

// The row of the window's table showing `key`, in the view's order (-1: not shown).
int ViewRow(TfCompare& window, const QString& key) {
    const QAbstractItemModel* view = window.tvCompare->model();
    const TComparison& cmp = window.Model().Comparison();
    for (int r = 0; r < view->rowCount(); ++r) {
        const QModelIndex source =
            static_cast<const QSortFilterProxyModel*>(view)->mapToSource(view->index(r, 0));
        if (cmp.rows.at(source.row()).key == key) return r;
    }
    return -1;
}

QString Cell(TfCompare& window, int row, int column) {
    return window.tvCompare->model()->index(row, column).data().toString();
}

} // namespace

class TestCompareWindow : public QObject {
    Q_OBJECT

    TOpsEnv env;
    QTemporaryDir scratch;

    struct Window : TWindowRig {
        Window() : TWindowRig(kModel) {}
    };

private Q_SLOTS:
    void initTestCase() {
        QString why;
        QVERIFY2(env.Init(&why), qPrintable(why));
        QVERIFY(scratch.isValid());
        PrepareWindowSuite(env.catalogue, QDir(scratch.path()));
    }

    // The newcomer's task, and the window's parts on the way.
    void openCompareUntickWrite() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, kModel, scratch.path(), {{5109, 55}, {5000, 3}, {5110, 100}},
                             {QStringLiteral("--no-reply"), QStringLiteral("5045")}));
        // A settings file whose values differ from the device in three settings, one of
        // them device-specific (its bus address).
        const QString file = scratch.filePath(QStringLiteral("pano.ini"));
        {
            Window w;
            w->mnNew->trigger();
            TSettingsGrid& grid = w->gridModel();
            for (const auto& [name, value] :
                 {std::pair{"row_1_5109", 70}, {"row_2_5000", 8}, {"row_3_5020", 9}})
                QVERIFY(grid.setData(grid.IndexOf(grid.FindRow(QString::fromLatin1(name)), 1),
                                     value, Qt::EditRole));
            w.answer = file;
            w->mnSave->trigger();
            QVERIFY(QFileInfo::exists(file));
        }

        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        w.answer = file;
        w->mnOpen->trigger();
        QCOMPARE(w->gridModel().FindRow(QStringLiteral("row_1_5109"))->ValueText(),
                 QStringLiteral("70"));
        w->mnCompare->trigger();
        TfCompare* window = w->fCompare;
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isModal());
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Counts at the top; the plain differences ticked; nocopy and unread not.
        const TComparison& cmp = window->Model().Comparison();
        QCOMPARE(cmp.Count(TCompareState::Different), 3); // 5109, 5000, 5110 (file: 60)
        QCOMPARE(cmp.Count(TCompareState::DeviceSpecific), 1);
        QCOMPARE(cmp.Count(TCompareState::NotRead), 1);
        QVERIFY(window->lblCounts->text().contains(u"farklı: <b>3</b>"));
        QVERIFY(window->lblCounts->text().contains(u"cihaza özel: <b>1</b>"));
        QCOMPARE(window->Model().Ticked(), (QSet<QString>{"1_5109", "2_5000", "1_5110"}));
        const int unread = ViewRow(*window, QStringLiteral("5_5045"));
        QCOMPARE(Cell(*window, unread, TCompareModel::colDevice), QStringLiteral("okunamadı"));
        QCOMPARE(Cell(*window, unread, TCompareModel::colState), QStringLiteral("okunamadı"));
        const int address = ViewRow(*window, QStringLiteral("3_5020"));
        QCOMPARE(Cell(*window, address, TCompareModel::colState), QStringLiteral("cihaza özel"));
        QVERIFY(!Cell(*window, address, TCompareModel::colReason).isEmpty());
        const int readOnly = ViewRow(*window, QStringLiteral("7_5070"));
        QVERIFY(
            !(window->tvCompare->model()->index(readOnly, 0).flags() & Qt::ItemIsUserCheckable));
        // A choice as "value. text".
        const int baud = ViewRow(*window, QStringLiteral("3_5021"));
        QCOMPARE(Cell(*window, baud, TCompareModel::colDevice), QStringLiteral("2. 9600"));

        // Only the differences; sorted by the device's value.
        window->chOnlyDifferences->setChecked(true);
        QCOMPARE(window->tvCompare->model()->rowCount(),
                 int(cmp.rows.size()) - cmp.Count(TCompareState::Same));
        window->tvCompare->sortByColumn(TCompareModel::colState, Qt::AscendingOrder);
        QCOMPARE(Cell(*window, 0, TCompareModel::colState), QStringLiteral("farklı"));
        window->tvCompare->sortByColumn(TCompareModel::colGroup, Qt::AscendingOrder);
        QCOMPARE(ViewRow(*window, QStringLiteral("1_5109")), 0);
        QVERIFY(window->grab().save(ScreenshotDir() + QStringLiteral("/compare-window.png")));

        // Untick "Arka Işık Süresi" (1_5110) by its box, as a click would.
        const QModelIndex tick =
            window->tvCompare->model()->index(ViewRow(*window, QStringLiteral("1_5110")), 0);
        QVERIFY(window->tvCompare->model()->setData(tick, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(window->lblSelected->text(), QStringLiteral("Seçili: 2"));
        QVERIFY(window->btnWrite->isEnabled());
        window->btnWrite->click();
        window->chOnlyDifferences->setChecked(false); // the written rows are "aynı" now

        QCOMPARE(sim.journalLines(), (QStringList{"16 5109 70", "16 5000 8", "6 5007 1"}));
        for (const QString& key : {QStringLiteral("1_5109"), QStringLiteral("2_5000")})
            QCOMPARE(Cell(*window, ViewRow(*window, key), TCompareModel::colResult),
                     QStringLiteral("yazıldı, doğrulandı"));
        QCOMPARE(
            Cell(*window, ViewRow(*window, QStringLiteral("1_5110")), TCompareModel::colResult),
            QString());
        QVERIFY(window->lblResult->isVisible());
        QVERIFY(window->lblResult->text().startsWith(u"OK! "));
        QVERIFY(window->lblResult->text().contains(
            QDir::toNativeSeparators(w->ops().LastResult().backupFile)));
        QVERIFY(window->lblCounts->text().contains(u"farklı: <b>1</b>"));
        QVERIFY(window->grab().save(ScreenshotDir() + QStringLiteral("/compare-written.png")));
        window->btnClose->click();
        QVERIFY(!window->isVisible());
        QVERIFY(!w->state().Busy());
    }

    // Karşılaştır pressed while a read runs is refused with the busy text, and the window
    // of an earlier comparison does not come up again.
    void refusedWhileReading() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, kModel, scratch.path()));
        Window w;
        w->mnNew->trigger();
        w->mnCompare->trigger();
        QVERIFY(w->fCompare && w->fCompare->isVisible());
        w->fCompare->btnClose->click();
        bool shown = true;
        OnLogLine(w->log(), QStringLiteral("Okunacak olan ayar: Nominal Frekans"), [&] {
            w->mnCompare->trigger();
            shown = w->fCompare->isVisible();
        });
        w->mnRead->trigger();
        QVERIFY(!shown);
        QCOMPARE(w->log().StatusText(), QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
        bool refused = false;
        for (const QString& line : w->log().Lines())
            refused |= line.contains(QString::fromUtf16(kBusyText));
        QVERIFY(refused);
    }

    // "Karşılaştır" has its own place on the toolbar, shown in the bar itself (the shell
    // test checks that every item fits the 1008-pixel window).
    void toolbarButton() {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        QWidget* button = w->barMain->widgetForAction(w->mnCompare);
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->parentWidget(), w->barMain);
        QVERIFY(w->mnCompare->toolTip().startsWith(u"Cihazdaki ayarlari"));
        QVERIFY(!w->mnCompare->icon().isNull());
        QVERIFY(w->grab(QRect(0, 0, 1008, 60))
                    .save(ScreenshotDir() + QStringLiteral("/toolbar-compare.png")));
    }

    // "Yazdıktan sonra doğrula": loaded from, and stored to, KOLVA/verifywrite; an untouched
    // configuration gains no key.
    void verifySetting() {
        env.Configure(QStringLiteral("/dev/null-kolva"));
        FakeHost host;
        {
            TfSettings dialog(&host);
            QVERIFY(!dialog.chverify->isChecked());
            dialog.cxButton1Click();
            bool found = true;
            TIniFile(paths::ConfigFile())
                .Read(QStringLiteral("KOLVA"), QStringLiteral("verifywrite"), &found);
            QVERIFY(!found);
            dialog.chverify->setChecked(true);
            dialog.cxButton1Click();
        }
        QCOMPARE(IniRead(QStringLiteral("KOLVA"), QStringLiteral("verifywrite"), QString()),
                 QStringLiteral("1"));
        TfSettings again(&host);
        QVERIFY(again.chverify->isChecked());
    }
};

QTEST_MAIN(TestCompareWindow)
#include "tst_comparewindow.moc"
