// What a technician meets every day in the window: the user guide in the help window (its
// contents, its search, the online link, a guide that is missing), the title naming the open
// file, the name Kaydet offers, whom a report is for, "Ayarlar" showing what is stored each
// time it opens, and a long port name in its narrow field. Device reads run against kolva-sim
// over a pty; boxes go to a scripted Host.

#include "../operations/OpsRig.h"
#include "Screenshots.h"
#include "SimProcess.h"
#include "WindowRig.h"

#include "config/Csv.h"
#include "config/SearchText.h"
#include "report/Report.h"
#include "shell/Help.h"
#include "shell/Main.h"
#include "shell/Maker.h"
#include "shell/ReportParty.h"
#include "shell/Settings.h"
#include "snapshot/SnapshotInfo.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

using namespace kolva;
using namespace kolva::test;

namespace {

const QString kModel = QStringLiteral("RX-B2");

// The guide as it ships.
QString ShippedGuide() {
    return QDir(qEnvironmentVariable("KOLVA_SOURCE_DIR"))
        .filePath(QStringLiteral("docs/kullanim.md"));
}

QString ReadText(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every entry of a contents tree, depth first, as "text" with two blanks per level.
QStringList Entries(const QTreeWidget* tree) {
    QStringList out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        out << QString(2 * depth, u' ') + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

QTreeWidgetItem* Entry(QTreeWidget* tree, const QString& text) {
    const QList<QTreeWidgetItem*> found =
        tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

// The block at the top of the text browser's view.
QTextBlock TopBlock(QTextBrowser* browser) {
    return browser->cursorForPosition(QPoint(4, 4)).block();
}

// Runs `inside` once the modal dialog `dialog` is up (it is then closed by `inside`).
void WhenShown(QDialog* dialog, std::function<void()> inside) {
    auto* timer = new QTimer(dialog);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, dialog, [timer, dialog, inside] {
        if (!dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        inside();
    });
    timer->start();
}

} // namespace

class TestDaily : public QObject {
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
        QVERIFY2(QFile::exists(ShippedGuide()), qPrintable(ShippedGuide()));
    }

    void init() {
        QFile::remove(paths::ConfigFile());
        env.Configure(QStringLiteral("/dev/null-kolva"));
        paths::SetUserGuideOverride(ShippedGuide());
    }

    void cleanup() { paths::SetUserGuideOverride(QString()); }

    // --- The user guide ------------------------------------------------------------------------

    // F1 and "Yardim" open the guide that ships with the program, without a network: its
    // sections in the contents list (the title is the window's), a section shown at the top
    // when picked, and the online page as a link that goes to the browser.
    void helpWindow() {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        QVERIFY(!w->HelpWindow());
        QTest::keyClick(w.main.get(), Qt::Key_F1);
        TfHelp* help = w->HelpWindow();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QVERIFY(help->Loaded());
        // It opens at the guide's beginning.
        QApplication::processEvents();
        QCOMPARE(help->tbText->verticalScrollBar()->value(), 0);
        QCOMPARE(help->tbText->textCursor().position(), 0);
        QVERIFY(!help->isModal()); // the guide stays open beside the work
        w->mnHelp->trigger();      // again: the same window
        QCOMPARE(w->HelpWindow(), help);

        // The contents are the guide's headings, nested by level, in the guide's order.
        QStringList headings;
        for (const QString& line : ReadText(ShippedGuide()).split(u'\n')) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(#{2,3}) (.+)$")).match(line);
            if (m.hasMatch())
                headings << QString(2 * (m.captured(1).size() - 2), u' ') + m.captured(2);
        }
        QVERIFY(headings.size() > 8);
        QCOMPARE(Entries(help->twContents), headings);
        for (const char* needed :
             {"İlk bağlantı", "Ayarları okuma", "Cihaza yazma", "Karşılaştırma", "Dosyalar",
              "Raporlar", "Cihaz Bul", "Toplu Yaz", "Sorun giderme"})
            QVERIFY2(Entry(help->twContents, QString::fromUtf8(needed)), needed);
        QTreeWidgetItem* noReply = Entry(help->twContents, QStringLiteral("Cihaz cevap vermiyor"));
        QVERIFY(noReply);
        QCOMPARE(noReply->parent()->text(0), QStringLiteral("Sorun giderme"));

        // Picking an entry brings its heading to the top of the text.
        QTreeWidgetItem* section = Entry(help->twContents, QStringLiteral("Karşılaştırma"));
        QVERIFY(section);
        help->twContents->scrollToItem(section);
        QTest::mouseClick(help->twContents->viewport(), Qt::LeftButton, {},
                          help->twContents->visualItemRect(section).center());
        QVERIFY(help->tbText->verticalScrollBar()->value() > 0);
        QCOMPARE(TopBlock(help->tbText).text(), section->text(0));

        // The online page is a link at the bottom; activating it hands the address over.
        QList<QUrl> opened;
        help->SetUrlOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        Q_EMIT help->lblOnline->linkActivated(HelpPageUrl());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().host(), MakerWebAddress());
        QCOMPARE(opened.first().path(), QStringLiteral("/yardim/kolva-ayar"));
        QVERIFY(help->lblOnline->text().contains(HelpPageUrl()));

        QVERIFY(help->grab().save(ScreenshotDir() + QStringLiteral("/help.png")));
    }

    // The search marks every place a word occurs, letter case and Turkish letters folded as
    // in the grid's search, shows the first, and Enter goes on round the end.
    void helpSearch_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("word"); // what each place found reads, folded
        QTest::newRow("a word") << "dialout"
                                << "dialout";
        QTest::newRow("upper case, dotted İ") << "CİHAZ BUL"
                                              << "cihaz";
        QTest::newRow("without Turkish letters") << "baglanti"
                                                 << "baglanti";
        QTest::newRow("nowhere") << "zzqx"
                                 << "";
    }
    void helpSearch() {
        QFETCH(QString, typed);
        QFETCH(QString, word);
        Window w;
        w->mnHelp->trigger();
        TfHelp* help = w->HelpWindow();
        QVERIFY(help && help->Loaded());
        help->resize(900, 600);
        help->edSearch->setText(typed); // as typed (keyClicks takes only ASCII)
        const QList<QTextCursor> found = help->Matches();
        // As many places as the words occur in the guide's text.
        int expected = 0;
        for (QTextBlock b = help->tbText->document()->begin(); b.isValid(); b = b.next())
            for (const QString& term : SearchTerms(typed))
                expected += int(SearchFold(b.text()).count(term));
        QCOMPARE(found.size(), expected);
        if (word.isEmpty()) {
            QCOMPARE(help->lblFound->text(), QStringLiteral("Bulunamadı"));
            QVERIFY(help->tbText->extraSelections().isEmpty());
            return;
        }
        QVERIFY(found.size() >= 2);
        QCOMPARE(help->tbText->extraSelections().size(), found.size());
        QStringList words;
        for (const QTextCursor& c : found)
            words << SearchFold(c.selectedText());
        QVERIFY2(words.contains(word), qPrintable(words.join(u',')));
        QCOMPARE(help->CurrentMatch(), 0);
        QCOMPARE(help->lblFound->text(), QStringLiteral("1 / %1").arg(found.size()));
        QTest::keyClick(help->edSearch, Qt::Key_Return);
        QCOMPARE(help->CurrentMatch(), 1);
        QCOMPARE(help->tbText->textCursor().position(), found[1].selectionStart());
        help->FindNext(true);
        help->FindNext(true);
        QCOMPARE(help->CurrentMatch(), int(found.size()) - 1); // round the start
    }

    // No guide beside the program: the window says so and where it looked, and offers the
    // online page; the log says it too. A browser that cannot be started is said so as well.
    void helpWithoutGuide() {
        const QString missing = scratch.filePath(QStringLiteral("yok/kullanim.md"));
        paths::SetUserGuideOverride(missing);
        Window w;
        w->mnHelp->trigger();
        TfHelp* help = w->HelpWindow();
        QVERIFY(help && help->isVisible());
        QVERIFY(!help->Loaded());
        const QString text = help->tbText->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Kullanım kılavuzu bulunamadı")), qPrintable(text));
        QVERIFY(text.contains(QDir::toNativeSeparators(missing)));
        QVERIFY(text.contains(HelpPageUrl()));
        QVERIFY(!help->twContents->isEnabled());
        QVERIFY(!help->edSearch->isEnabled());
        QVERIFY(
            w->log().Lines().join(u'\n').contains(QStringLiteral("Kullanım kılavuzu bulunamadı")));

        help->SetUrlOpener([](const QUrl&) { return false; });
        Q_EMIT help->lblOnline->linkActivated(HelpPageUrl());
        QVERIFY(help->lblOnline->text().contains(QStringLiteral("Tarayıcı açılamadı")));
        QVERIFY(help->lblOnline->text().contains(HelpPageUrl()));

        // The guide put back: the next opening reads it.
        paths::SetUserGuideOverride(ShippedGuide());
        w->mnHelp->trigger();
        QVERIFY(help->Loaded());
        QVERIFY(help->twContents->topLevelItemCount() > 0);
    }

    // --- The title, Kaydet's name -------------------------------------------------------------

    // The title names the file saved or opened, with "*" once the user changes a value; a
    // list built anew names none; a cancelled dialog changes nothing.
    void titleNamesFile() {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        const QString base = w->windowTitle();
        QVERIFY(base.startsWith(QStringLiteral("KOLVA Ayar Sihirbazi    V: ")));
        const auto shown = [&] { return w->windowHandle()->title(); };
        w->mnNew->trigger();
        QCOMPARE(shown(), base);

        w.answer = scratch.filePath(QStringLiteral("pano-1.ini"));
        w->mnSave->trigger();
        QCOMPARE(w->OpenFile(), w.answer);
        QCOMPARE(shown(), QStringLiteral("pano-1.ini — ") + base);

        TSettingsGrid& grid = w->gridModel();
        TGridRow* row = nullptr;
        for (TGridRow* r : grid.EditorRows())
            if (!row && r->Editable && r->Editor == TEditorKind::SpinInt) row = r;
        QVERIFY(row);
        QVERIFY(grid.setData(grid.IndexOf(row, 1), row->Value.toInt() + 1));
        QCOMPARE(shown(), QStringLiteral("pano-1.ini* — ") + base);
        w.answer.clear(); // a cancelled Kaydet
        w->mnSave->trigger();
        QCOMPARE(shown(), QStringLiteral("pano-1.ini* — ") + base);
        w.answer = scratch.filePath(QStringLiteral("pano-2.ini"));
        w->mnSave->trigger();
        QCOMPARE(shown(), QStringLiteral("pano-2.ini — ") + base);

        w.answer = scratch.filePath(QStringLiteral("pano-1.ini"));
        w->mnOpen->trigger();
        QCOMPARE(shown(), QStringLiteral("pano-1.ini — ") + base);
        // A change after Aç is marked as well.
        QVERIFY(grid.setData(grid.IndexOf(row, 1), row->Value.toInt() + 1));
        QVERIFY(w->isWindowModified());
        w->mnNew->trigger();
        QCOMPARE(shown(), base);
        QVERIFY(w->OpenFile().isEmpty());
    }

    // Kaydet's name: model, address and day, only what every file system takes.
    void settingsFileName_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("as described") << "RX-B2"
                                      << "5"
                                      << "RX-B2-adres5-20240601.ini";
        QTest::newRow("blanks and a slash") << "RX A/1"
                                            << " 17 "
                                            << "RX_A_1-adres17-20240601.ini";
        QTest::newRow("Turkish letters") << "RX-Ç3"
                                         << "1"
                                         << "RX-_3-adres1-20240601.ini";
        QTest::newRow("no address") << "RX-B2"
                                    << ""
                                    << "RX-B2-20240601.ini";
        QTest::newRow("no model") << ""
                                  << "3"
                                  << "ayarlar-adres3-20240601.ini";
    }
    void settingsFileName() {
        QFETCH(QString, model);
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(snapshot_info::SuggestedFileName(model, address, QDate(2024, 6, 1)), name);
    }

    // Kaydet offers the name of the device the values were read from, also after another
    // address was selected; without a read, the address selected.
    void saveOffersDeviceName() {
        SimProcess sim;
        QVERIFY(env.StartSim(sim, kModel, scratch.path(), {},
                             {QStringLiteral("--address"), QStringLiteral("3")}));
        Window w;
        w->mnAddress->setEditText(QStringLiteral("3"));
        w->mnNew->trigger();
        w->mnAddress->setEditText(QStringLiteral("9"));
        const QRegularExpression nine(QStringLiteral("^RX-B2-adres9-\\d{8}\\.ini$"));
        QVERIFY2(nine.match(w->SuggestedSettingsFile()).hasMatch(),
                 qPrintable(w->SuggestedSettingsFile()));
        w->mnAddress->setEditText(QStringLiteral("3"));
        w->mnRead->trigger();
        QVERIFY2(w->log().StatusText().startsWith(QStringLiteral("OK!")),
                 qPrintable(w->log().StatusText()));
        w->mnAddress->setEditText(QStringLiteral("9"));
        QString offered;
        w->SetFileChooser([&](QFileDialog* dialog) {
            const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            offered = name ? name->text() : QStringLiteral("(no name box)");
            return QString();
        });
        w->mnSave->trigger();
        QVERIFY2(QRegularExpression(QStringLiteral("^RX-B2-adres3-\\d{8}\\.ini$"))
                     .match(offered)
                     .hasMatch(),
                 qPrintable(offered));
    }

    // --- Rapor: whom it is for ----------------------------------------------------------------

    // Rapor asks for customer, site and panel, offering what was typed last time; they go
    // into the report. Vazgeç asks for no file and writes nothing.
    void reportParty() {
        Window w;
        w->mnNew->trigger();
        QStringList prefilled;
        TReportParty typed{QStringLiteral("Çağlar Enerji"), QStringLiteral("Manisa OSB"),
                           QStringLiteral("ADP-2")};
        bool go = true;
        w->SetPartyChooser([&](TfReportParty* dialog) {
            prefilled = {dialog->edCustomer->text(), dialog->edSite->text(),
                         dialog->edPanel->text()};
            dialog->edCustomer->setText(typed.customer);
            dialog->edSite->setText(typed.site);
            dialog->edPanel->setText(u"  " + typed.panel + u" ");
            return go;
        });
        w.host.confirmAnswers = {false, false, false}; // do not open the report
        w.answer = scratch.filePath(QStringLiteral("rapor.csv"));
        QFile::remove(w.answer);
        w->mnReport->trigger();
        QCOMPARE(prefilled, (QStringList{QString(), QString(), QString()}));
        const QStringList lines = csv::Lines(ReadText(w.answer));
        for (const auto& [label, value] : {std::pair{QStringLiteral("Müşteri"), typed.customer},
                                           std::pair{QStringLiteral("Tesis"), typed.site},
                                           std::pair{QStringLiteral("Pano"), typed.panel}}) {
            QStringList cells;
            QVERIFY2(csv::ParseLine(lines.filter(label + u';').value(0), &cells),
                     qPrintable(label));
            QCOMPARE(cells, (QStringList{label, value}));
        }

        // The next report offers them again.
        typed = {QStringLiteral("Öz Gıda"), QString(), QStringLiteral("P-7")};
        w.answer = scratch.filePath(QStringLiteral("rapor2.csv"));
        w->mnReport->trigger();
        QCOMPARE(prefilled, (QStringList{QStringLiteral("Çağlar Enerji"),
                                         QStringLiteral("Manisa OSB"), QStringLiteral("ADP-2")}));
        QVERIFY(!ReadText(w.answer).contains(QStringLiteral("\r\nTesis;")));

        // Vazgeç: no file dialog, no file.
        go = false;
        const qsizetype asked = w.asked.size();
        w.answer = scratch.filePath(QStringLiteral("rapor3.csv"));
        w->mnReport->trigger();
        QCOMPARE(w.asked.size(), asked);
        QVERIFY(!QFile::exists(w.answer));
        QVERIFY(!w->state().Busy());
    }

    // The dialog as the technician sees it, filled in.
    void reportPartyLooks() {
        TfReportParty dialog;
        dialog.SetParty({QStringLiteral("Çağlar Enerji A.Ş."), QStringLiteral("İzmir, Kemalpaşa"),
                         QStringLiteral("ADP-3")});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.bbButtons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Devam"));
        QCOMPARE(dialog.Party().site, QStringLiteral("İzmir, Kemalpaşa"));
        QVERIFY(dialog.grab().save(ScreenshotDir() + QStringLiteral("/report-party.png")));
    }

    // --- Ayarlar -----------------------------------------------------------------------------

    // Each opening shows what is stored: a change left with the close box is gone the next
    // time, one stored with Tamam is there.
    void settingsReopen() {
        FakeHost host;
        TfSettings s(&host);
        WhenShown(&s, [&] {
            s.cxbaudrate->setEditText(QStringLiteral("57600"));
            s.cxcomport->setEditText(QStringLiteral("/dev/ttyUSB7"));
            s.reject();
        });
        s.exec();
        QCOMPARE(s.cxbaudrate->currentText(), QStringLiteral("57600")); // until it opens again
        QString shownBaud, shownPort;
        WhenShown(&s, [&] {
            shownBaud = s.cxbaudrate->currentText();
            shownPort = s.cxcomport->currentText();
            s.cxbaudrate->setEditText(QStringLiteral("19200"));
            s.cxButton1Click();
        });
        s.exec();
        QCOMPARE(shownBaud, QStringLiteral("9600"));
        QCOMPARE(shownPort, QStringLiteral("/dev/null-kolva"));
        // Changed in the file meanwhile (another copy of the program): shown as stored.
        IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QStringLiteral("750"));
        int shownTimeout = 0;
        WhenShown(&s, [&] {
            shownBaud = s.cxbaudrate->currentText();
            shownTimeout = s.cxtimeout->value();
            s.reject();
        });
        s.exec();
        QCOMPARE(shownBaud, QStringLiteral("19200"));
        QCOMPARE(shownTimeout, 750);
        // A time-out set by hand beyond the box's steps is shown and stored as it is.
        IniWrite(QStringLiteral("RTU"), QStringLiteral("timeout"), QStringLiteral("5000"));
        WhenShown(&s, [&] {
            shownTimeout = s.cxtimeout->value();
            s.cxButton1Click();
        });
        s.exec();
        QCOMPARE(shownTimeout, 5000);
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("timeout"), QString()),
                 QStringLiteral("5000"));
        QVERIFY(host.errors.isEmpty());
    }

    // A stable by-id name is longer than the field: it shows its start and its end, the
    // whole name is the tip and what Tamam stores; while edited it shows whole.
    void portFieldLongName() {
        FakeHost host;
        TfSettings s(&host);
        s.show();
        s.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s));
        const QString byId =
            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
        s.cxcomport->setEditText(byId);
        s.cxbaudrate->setFocus();
        const QString shown = s.PortFieldShown();
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY(shown.size() < byId.size());
        const QString head = shown.section(QChar(0x2026), 0, 0);
        const QString tail = shown.section(QChar(0x2026), 1);
        QVERIFY(!head.isEmpty() && !tail.isEmpty());
        QVERIFY(byId.startsWith(head) && byId.endsWith(tail));
        QVERIFY(s.cxcomport->toolTip().startsWith(byId));
        QCOMPARE(s.cxcomport->currentText(), byId);
        QVERIFY(s.grab().save(ScreenshotDir() + QStringLiteral("/settings-long-port.png")));

        s.cxcomport->lineEdit()->setFocus();
        QCOMPARE(s.PortFieldShown(), byId);
        s.cxButton1Click();
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("comport"), QString()), byId);

        s.cxcomport->setEditText(QStringLiteral("COM3"));
        s.cxbaudrate->setFocus();
        QCOMPARE(s.PortFieldShown(), QStringLiteral("COM3"));
    }
};

QTEST_MAIN(TestDaily)
#include "tst_daily.moc"
