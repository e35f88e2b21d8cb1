// The desktop windows: start-up, toolbar, status bar, Terminal page, settings dialog, About
// box and help. Every file goes to a scratch folder; boxes go to a scripted Host.

#include "FakeHost.h"
#include "FakePorts.h"
#include "SimProcess.h"
#include "TestCatalogue.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Module.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "config/PortSettings.h"
#include "editor/SettingsGrid.h"
#include "history/History.h"
#include "link/Link.h"
#include "link/Log.h"
#include "link/PortList.h"
#include "operations/Operations.h"
#include "report/Report.h"
#include "shell/About.h"
#include "shell/DeviceFinder.h"
#include "shell/Help.h"
#include "shell/HistoryDialog.h"
#include "shell/Main.h"
#include "shell/Maker.h"
#include "shell/QtHost.h"
#include "shell/ReportParty.h"
#include "shell/Settings.h"
#include "shell/Skin.h"
#include "shell/StateIndicator.h"
#include "shell/Terminal.h"
#include "shell/Translations.h"
#include "shell/Version.h"
#include "shell/grid/GridView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QWidgetAction>

#include <cerrno>
#include <cstring>

#include <functional>
#include <memory>

using namespace kolva;
using kolva::test::Builtin;
using kolva::test::FakeHost;
using kolva::test::FakeMachine;
using kolva::test::SimProcess;

namespace {

// Answers the next message box once it is up: `inspect` sees it, then the button with the
// text `press` is clicked.
void AnswerBox(const QString& press, std::function<void(QMessageBox*)> inspect) {
    // Polls every 10 ms instead of firing once, because the box is opened later, inside the modal
    // loop the caller starts after this call returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The timer has no parent and lives until the box is found; the lambda captures it so it can
    // stop and delete itself.
    QObject::connect(timer, &QTimer::timeout, [timer, press, inspect] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Keeps polling while no message box is the active modal widget or it is not yet visible.
        if (!box || !box->isVisible()) return;
        // Stops first, so that inspect() or the button's own nested loop cannot run the lambda a
        // second time.
        timer->stop();
        timer->deleteLater();
        inspect(box);
        // click() returns void, so `return button->click()` just ends the lambda after the first
        // button whose text matches.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == press) return button->click();
        // When no button has the text, the box is rejected so the modal loop ends and the function
        // cannot hang.
        box->reject();
    });
    timer->start();
}

// The same for a dialog with a button box (the write's confirmation with lines to tick).
void AnswerDialog(const QString& press, std::function<void(QDialog*)> inspect) {
    // Same polling as AnswerBox, but it waits for any modal dialog that contains a
    // QDialogButtonBox, as the write confirmation with its table does.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, press, inspect] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
        // A dialog without a button box, or one not yet shown, is skipped until the next tick.
        if (!buttons || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        inspect(dialog);
        for (QAbstractButton* button : buttons->buttons())
            if (button->text() == press) return button->click();
        dialog->reject();
    });
    timer->start();
}

// Sorted so the comparison does not depend on the platform's button order.
QStringList ButtonTexts(const QMessageBox* box) {
    QStringList texts;
    for (const QAbstractButton* button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

// An unreadable file gives an empty array, so a startsWith check fails cleanly instead of stopping
// the test.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file name box of Qt's own file dialog.
QString NameBox(const QFileDialog* dialog) {
    // "fileNameEdit" is the object name of the name field in Qt's non-native file dialog. Without
    // it the function returns a marker that matches no expected name.
    const auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QStringLiteral("(no name box)");
}

// A desktop whose documents folder is ~/Belgeler (as a Turkish desktop names it), in a
// scratch home folder, for as long as the object lives.
class TurkishHome {
public:
    // Saves HOME and XDG_CONFIG_HOME, then makes a user-dirs.dirs whose documents folder is
    // ~/Belgeler. QStandardPaths then reports that folder, as fileDialogFolders() checks.
    explicit TurkishHome(const QString& home)
        : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")), home_(home) {
        QDir(home).mkpath(QStringLiteral(".config"));
        QDir(home).mkpath(QStringLiteral("Belgeler"));
        QFile dirs(QDir(home).filePath(QStringLiteral(".config/user-dirs.dirs")));
        // "$HOME" is written literally; it is expanded against the HOME set just below when the
        // file is read.
        if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n");
        qputenv("HOME", home.toLocal8Bit());
        // Points the configuration folder at the scratch home so user-dirs.dirs is found there.
        // This replaces the folder initTestCase() chose until the destructor runs.
        qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toLocal8Bit());
    }
    // Restores both variables. An empty saved value is treated as unset, so XDG_CONFIG_HOME is
    // removed instead of being set to "".
    ~TurkishHome() {
        qputenv("HOME", oldHome_);
        if (oldConfig_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    // With an empty name this is the home folder itself, the last fallback that
    // fileDialogFolders() expects.
    QString Path(const QString& name) const { return QDir(home_).filePath(name); }

private:
    QByteArray oldHome_;
    QByteArray oldConfig_;
    QString home_;
};

} // namespace

// Receives the help page address instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs in the order they were opened.
    QList<QUrl> urls;
public Q_SLOTS:
    // The slot's name must match the "open" passed to QDesktopServices::setUrlHandler, which then
    // calls it with the URL instead of starting an application.
    void open(const QUrl& url) { urls << url; }
};

class TestShell : public QObject {
    Q_OBJECT

private:
    // A fresh scratch folder for each test function, made in init() and deleted with all its files
    // in cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
    // Path of the fixture catalogue; each test gets its own copy as db.sqlite.
    QString catalogue_;
    // Installed in initTestCase(); toolkitTranslationsMissing() deletes and reloads it, so it must
    // always point at the live translator or be null.
    QTranslator* translator_ = nullptr;
    QTemporaryDir qtSettings_; // Qt's own settings (the file dialogs' state) during the run

    QString ScratchFile(const QString& name) const { return dir_->filePath(name); }
    // Read as Latin-1; the callers only look at section and key names and at whole-text equality,
    // where the decoding of non-ASCII values makes no difference.
    QString ConfigText() const {
        QFile file(paths::ConfigFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
    // Keys of the configuration file in file order, as "SECTION/key".
    QStringList ConfigKeys() const {
        QStringList keys;
        QString section;
        // Splits on both line endings, so files written with CRLF still give one entry per line.
        for (QString line : ConfigText().split(QRegularExpression(QStringLiteral("\r?\n")))) {
            line = line.trimmed();
            // "[RTU]" gives the section "RTU"; a following "comport=COM1" is listed as
            // "RTU/comport". Lines with neither a bracket nor "=" are skipped.
            if (line.startsWith(QLatin1Char('[')))
                section = line.mid(1, line.size() - 2);
            else if (line.contains(QLatin1Char('=')))
                keys << section + QLatin1Char('/') + line.section(QLatin1Char('='), 0, 0);
        }
        // Duplicates are kept and file order is kept, so order checks such as
        // firstRunConfigOrder() see the file as it is.
        return keys;
    }
    void UseCatalogue(bool present) {
        // Removed first because QFile::copy does not overwrite an existing file; a missing
        // catalogue is just this removal.
        QFile::remove(ScratchFile(QStringLiteral("db.sqlite")));
        if (present) QVERIFY(QFile::copy(catalogue_, ScratchFile(QStringLiteral("db.sqlite"))));
    }
    QString ScreenshotDir() const {
        // Pictures go to a "screenshots" folder beside the build's bin folder. It is created when
        // missing, and cleanPath drops the "..".
        const QString dir = QDir(qEnvironmentVariable("KOLVA_BIN_DIR"))
                                .absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(dir);
        return QDir::cleanPath(dir);
    }
    // Main window over a fresh scratch folder.
    struct Window {
        // Members are built in order, so host and fm exist before the window that uses them, and
        // they are destroyed after it.
        FakeHost host;
        Tfm fm;
        std::unique_ptr<TfMain> main;
        // The window is made in the body so it gets references to the members above; the scripted
        // host receives its boxes instead of real ones.
        Window() { main = std::make_unique<TfMain>(fm, &host); }
    };

private Q_SLOTS:
    void initTestCase() {
        // Qt's file dialogs keep their state in the user's configuration folder: keep it in
        // a scratch folder, before the first dialog reads it.
        QVERIFY(qtSettings_.isValid());
        // Must happen before any QFileDialog reads its saved state, or the user's real settings
        // would be read and changed.
        qputenv("XDG_CONFIG_HOME", qtSettings_.path().toLocal8Bit());
        ApplySkin(*qApp);
        // As the program does at start: Qt's own texts in Turkish.
        translator_ = LoadToolkitTranslations(*qApp);
        // Without the translation files the whole run stops here, with the program's own text
        // naming what is missing.
        QVERIFY2(translator_, qPrintable(ToolkitTranslationsMissingText()));
        catalogue_ = test::FixtureCatalogue();
        QVERIFY2(QFile::exists(catalogue_), qPrintable(catalogue_));
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Every path override points into the scratch folder, so no test reads or writes the
        // user's real configuration, catalogue or data.
        paths::SetExecutableOverride(ScratchFile(QStringLiteral("kolva-ayar")));
        paths::SetDataDirOverride(dir_->path());
        paths::SetCatalogueOverride(ScratchFile(QStringLiteral("db.sqlite")));
        paths::SetUserDataDirOverride(ScratchFile(QStringLiteral("data")));
        // Each function starts with a working catalogue; startup() replaces or removes it for its
        // own rows.
        UseCatalogue(true);
    }

    void cleanup() {
        // An empty string clears each override before the folder is deleted, so later code does
        // not point at a folder that no longer exists.
        paths::SetExecutableOverride(QString());
        paths::SetDataDirOverride(QString());
        paths::SetCatalogueOverride(QString());
        paths::SetUserDataDirOverride(QString());
        dir_.reset();
    }

    // --- Start-up --------------------------------------------------------------------------

    void startup_data() {
        // "copy" puts the fixture in place, "missing" leaves no file, and "garbage" writes a text
        // file where the database should be.
        QTest::addColumn<QByteArray>("catalogue"); // "copy", "missing", "garbage"
        QTest::addColumn<QString>("storedDevice");
        QTest::newRow("catalogue") << QByteArray("copy") << QString();
        QTest::newRow("stored model restored") << QByteArray("copy") << QStringLiteral("RX-B2");
        QTest::newRow("missing catalogue") << QByteArray("missing") << QString();
        QTest::newRow("not a catalogue") << QByteArray("garbage") << QString();
    }
    void startup() {
        QFETCH(QByteArray, catalogue);
        QFETCH(QString, storedDevice);
        UseCatalogue(catalogue == "copy");
        // A file that exists but is not a SQLite database, so opening it has to fail on its
        // content and not because it is missing.
        if (catalogue == "garbage") {
            QFile file(ScratchFile(QStringLiteral("db.sqlite")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is no database\n");
        }
        // Device and Address are stored before the window is built, so start-up reads them as a
        // previous run would have left them.
        if (!storedDevice.isEmpty()) {
            IniWrite(QStringLiteral("AYAR"), QStringLiteral("Device"), storedDevice);
            IniWrite(QStringLiteral("AYAR"), QStringLiteral("Address"), QStringLiteral("17"));
        }
        Window w;
        w.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        // Start-up shows the settings page (tab 0), and nothing is busy.
        QCOMPARE(w.main->PC1->currentIndex(), 0);
        QVERIFY(!w.main->state().Busy());

        // A missing or unreadable catalogue gives exactly one error box and an empty model list,
        // and Device is not written.
        if (catalogue != "copy") {
            QCOMPARE(w.host.errors.size(), 1);
            QCOMPARE(w.main->mnDevice->count(), 0);
            QVERIFY(!ConfigKeys().contains(QStringLiteral("AYAR/Device")));
            return;
        }
        QVERIFY2(w.host.errors.isEmpty(), qPrintable(w.host.errors.join('\n')));
        const QStringList models = ModelList();
        QVERIFY(!models.isEmpty());
        QCOMPARE(w.main->mnDevice->count(), models.size());
        // Models are listed in case-insensitive alphabetical order; each item is compared with the
        // one before it.
        for (int i = 1; i < w.main->mnDevice->count(); ++i)
            QVERIFY(w.main->mnDevice->itemText(i - 1).compare(w.main->mnDevice->itemText(i),
                                                              Qt::CaseInsensitive) <= 0);
        // "?" as the default makes a missing key fail the comparison instead of matching an empty
        // combo.
        const QString device =
            IniRead(QStringLiteral("AYAR"), QStringLiteral("Device"), QStringLiteral("?"));
        const QString address =
            IniRead(QStringLiteral("AYAR"), QStringLiteral("Address"), QStringLiteral("?"));
        // The window, the configuration and the operations must agree on the model and address,
        // whether they were restored or chosen at start-up.
        QCOMPARE(w.main->mnDevice->currentText(), device);
        QCOMPARE(w.main->mnAddress->currentText(), address);
        QCOMPARE(w.main->ops().DeviceText(), device);
        QCOMPARE(w.main->ops().AddressText(), address);
        // A stored address survives start-up and is not reset to a default.
        if (!storedDevice.isEmpty()) QCOMPARE(address, QStringLiteral("17"));
        // Start-up writes Device and then Address as the first two keys of the file.
        QCOMPARE(ConfigKeys().mid(0, 2),
                 QStringList({QStringLiteral("AYAR/Device"), QStringLiteral("AYAR/Address")}));
        QVERIFY(w.fm.HasWritecmd());
    }

    void caption() {
        Window w;
        // Four blanks separate the title from the version of the running binary.
        QCOMPARE(w.main->windowTitle(),
                 QStringLiteral("KOLVA Ayar Sihirbazi    V: ") +
                     GetFileVersionText(QCoreApplication::applicationFilePath()));
        QVERIFY(w.main->windowTitle().endsWith(QStringLiteral(KOLVA_VERSION_TEXT)));
        // A file without version information gives "?.?.?" instead of an empty or failing result.
        QCOMPARE(GetFileVersionText(ScratchFile(QStringLiteral("no-such-file"))),
                 QStringLiteral("?.?.?"));
        QCOMPARE(w.main->centralWidget()->parentWidget(), w.main.get());
        QCOMPARE(w.main->size(), QSize(1008, 561));
    }

    // --- Toolbar ---------------------------------------------------------------------------

    void toolbar() {
        Window w;
        TfMain& m = *w.main;
        QVERIFY(!m.barMain->isMovable());
        QVERIFY(!m.barMain->isFloatable());

        // Items left to right: actions by caption, widgets by object name or label text.
        QStringList items;
        // Separators are listed as "|", widget actions as their label text or object name, and
        // plain actions as their text.
        for (QAction* action : m.barMain->actions()) {
            if (action->isSeparator())
                items << QStringLiteral("|");
            else if (auto* wa = qobject_cast<QWidgetAction*>(action)) {
                // A label gives its caption ("Cihaz:"); any other embedded widget gives its object
                // name, so the combos and the help button show as mnDevice, mnAddress, mnCommand
                // and mnProgHelp.
                QWidget* widget = m.barMain->widgetForAction(wa);
                auto* label = qobject_cast<QLabel*>(widget);
                items << (label ? label->text() : widget->objectName());
            } else if (QWidget* widget = m.barMain->widgetForAction(action);
                       widget && !qobject_cast<QToolButton*>(widget))
                items << widget->objectName();
            else
                items << action->text();
        }
        const QStringList expected = {"Yeni",
                                      "Aç",
                                      "Kaydet",
                                      "Rapor",
                                      "|",
                                      "Cihaz:",
                                      "mnDevice",
                                      "Adres:",
                                      "mnAddress",
                                      "Oku",
                                      "Karşılaştır",
                                      "Yaz",
                                      "Degisiklikleri Yaz",
                                      "Iptal",
                                      "|",
                                      "mnCommand",
                                      "Komut Gönder",
                                      "|",
                                      "Geçmiş",
                                      "Ayarlar",
                                      "mnProgHelp"};
        QCOMPARE(items, expected);

        // The described hints; a command with a shortcut names its keys after the hint.
        const struct {
            QAction* action;
            const char* name;
            const char* hint;
            const char* keys;
        } hints[] = {
            {m.mnNew, "mnNew", "Yenile, Cihaza göre ayar listesini olusturur", ""},
            {m.mnOpen, "mnOpen", "Daha önce kaydedilmis ayarlari dosyadan açar", "Ctrl+O"},
            {m.mnSave, "mnSave", "Listedeki ayarlari daha sonra kullanilmak üzere dosyaya kaydeder",
             "Ctrl+S"},
            {m.mnRead, "mnRead", "Cihazdan ayarlarin okunmasini saglar", "F5"},
            {m.mnWrite, "mnWrite", "Cihaza tüm ayarlarin kaydedilmesini saglar", ""},
            {m.mnWriteAll, "mnWriteAll",
             "Sadece degisiklik yapilan ayarlarin cihaz kaydedilmesini saglar", ""},
            {m.mnCancel, "mnCancel", "Yapilmakta olan islemi durdurmanizi saglar", "Esc"},
            {m.mnRunCommand, "mnRunCommand", "Komut Gönder", ""},
            {m.mnReport, "mnReport",
             "Listedeki ayarlardan devreye alma raporu hazırlar (PDF veya CSV)", ""},
            {m.mnHistory, "mnHistory", "Cihazlara yazılan ayarların geçmişini gösterir", ""},
            {m.mnProgSettings, "mnProgSettings", "Program ayarlari", ""},
            {m.mnHelp, "mnHelp", "Yardim", "F1"},
            {m.mnAbout, "mnAbout", "Hakkinda", ""},
        };
        for (const auto& h : hints) {
            const QString keys = QString::fromLatin1(h.keys);
            // The hint with the keys after it, for example mnOpen gives "Daha önce kaydedilmis
            // ayarlari dosyadan açar (Ctrl+O)". Without keys the hint stands alone.
            const QString hint =
                QString::fromUtf8(h.hint) + (keys.isEmpty() ? QString() : " (" + keys + ")");
            QCOMPARE(h.action->objectName(), QString::fromLatin1(h.name));
            QCOMPARE(h.action->toolTip(), hint);
            QCOMPARE(h.action->statusTip(), hint);
            // An empty key string gives an empty sequence, so actions without a shortcut must have
            // none at all.
            QCOMPARE(h.action->shortcut(), QKeySequence::fromString(keys));
            QVERIFY(!h.action->icon().isNull());
        }
        QCOMPARE(m.mnDevice->toolTip(),
                 QStringLiteral("Islem yapacaginiz cihaz türünü seçebilirsiniz."));
        QCOMPARE(m.mnAddress->toolTip(), QStringLiteral("Adres:"));

        // Iptal starts disabled: nothing runs yet.
        QVERIFY(!m.mnCancel->isEnabled());
        QCOMPARE(m.mnDevice->width(), 138);
        QCOMPARE(m.mnDevice->maxVisibleItems(), 20);
        QCOMPARE(m.mnAddress->width(), 60);
        QCOMPARE(m.mnAddress->count(), 255);
        // The 255 addresses are 1 to 255 in order, so item i holds i + 1.
        for (int i = 0; i < m.mnAddress->count(); ++i)
            QCOMPARE(m.mnAddress->itemText(i), QString::number(i + 1));
        QCOMPARE(m.mnCommand->width(), 193);

        // The help sub-menu: icon only, Yardim, separator, Hakkinda.
        QCOMPARE(m.mnProgHelp->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QStringList help;
        for (QAction* action : m.mnProgHelp->menu()->actions())
            help << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(help, QStringList({"Yardim", "|", "Hakkinda"}));
    }

    // Every item fits on the toolbar of the 1008-pixel window: none is moved into the
    // toolbar's overflow menu.
    void toolbarFits() {
        Window w;
        TfMain& m = *w.main;
        // Shown, so the toolbar lays itself out at the real window width; before that no widget
        // would be visible.
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        QCOMPARE(m.width(), 1008);
        // A widget the toolbar moves to its overflow menu is hidden, so each visible widget ending
        // inside the bar means nothing overflowed.
        for (QAction* action : m.barMain->actions()) {
            if (action->isSeparator()) continue;
            QWidget* widget = m.barMain->widgetForAction(action);
            QVERIFY2(widget && widget->isVisible(), qPrintable(action->text()));
            QVERIFY2(widget->geometry().right() < m.barMain->width(), qPrintable(action->text()));
        }
        QVERIFY(m.barMain->sizeHint().width() <= m.barMain->width());
    }

    // The guard state drives Iptal and the grid; Iptal only asks for a stop.
    void guardBinding() {
        Window w;
        TfMain& m = *w.main;
        // The state alone enables Iptal; no operation has to run for that.
        w.main->state().SetCancelEnabled(true);
        QVERIFY(m.mnCancel->isEnabled());
        // Triggering Iptal only sets the stop request; it does not make the state busy or end
        // anything itself.
        m.mnCancel->trigger();
        QVERIFY(m.state().CancelRequested());
        QVERIFY(!m.state().Busy());
        m.state().SetCancelEnabled(false);
        QVERIFY(!m.mnCancel->isEnabled());
        // The grid widget follows the model's enabled flag both ways.
        m.gridModel().SetEnabled(false);
        QVERIFY(!m.VG1->isEnabled());
        m.gridModel().SetEnabled(true);
        QVERIFY(m.VG1->isEnabled());
    }

    // Yeni builds the grid of the chosen model and fills the command list.
    void buildGrid() {
        Window w;
        TfMain& m = *w.main;
        // The operations read the device combo's text directly, so setting the edit text is enough
        // to choose a model.
        m.mnDevice->setEditText(QStringLiteral("RX-B2"));
        QCOMPARE(m.ops().DeviceText(), QStringLiteral("RX-B2"));
        m.mnNew->trigger();
        QVERIFY2(w.host.errors.isEmpty(), qPrintable(w.host.errors.join('\n')));
        QCOMPARE(m.gridModel().ModelName(), QStringLiteral("RX-B2"));
        QVERIFY(m.gridModel().EditorRowCount() > 0);
        QVERIFY(!m.mnCancel->isEnabled());
        QVERIFY(!m.state().Busy());
        // The command box holds one item per command of the chosen model, and it may be empty.
        QCOMPARE(m.mnCommand->count(), m.ops().Commands().Count());
        if (m.mnCommand->count() > 0) {
            // Choosing an item makes that command current, identified by its entry's id.
            m.mnCommand->setCurrentIndex(m.mnCommand->count() - 1);
            QCOMPARE(m.ops().Commands().CurrentValue(), m.ops().Commands().Entries().last().id);
            QVERIFY(!m.mnCommand->itemIcon(0).isNull());
        }
    }

    // Kaydet and Aç go through their file dialogs to the snapshot operations.
    void snapshotFiles() {
        Window w;
        TfMain& m = *w.main;
        const QString file = ScratchFile(QStringLiteral("ayar.ini"));
        QList<QFileDialog*> asked;
        QString answer = file;
        // Replaces the dialog's exec: the function records which dialog was used and returns
        // answer as the chosen path, where an empty path means cancelled.
        m.SetFileChooser([&](QFileDialog* dialog) {
            asked << dialog;
            return answer;
        });
        m.mnDevice->setEditText(QStringLiteral("RX-B2"));
        m.mnNew->trigger();
        TGridRow* row = nullptr;
        // Finds the first editable integer row; once row is set the inner loops stop, so later
        // categories are never searched.
        for (TGridRow* cat : m.gridModel().Categories())
            for (int i = 0; i < cat->ChildCount() && !row; ++i)
                if (cat->Child(i)->Editor == TEditorKind::SpinInt && cat->Child(i)->Editable)
                    row = cat->Child(i);
        QVERIFY(row);
        const QVariant saved = row->Value;
        const QString name = row->Name;
        m.mnSave->trigger();
        QVERIFY2(w.host.errors.isEmpty(), qPrintable(w.host.errors.join('\n')));
        QVERIFY(QFile::exists(file));
        // Changed after saving, so only opening the file can bring the saved value back.
        m.gridModel().SetValue(row, saved.toInt() + 1);
        m.mnOpen->trigger();
        QVERIFY2(w.host.errors.isEmpty(), qPrintable(w.host.errors.join('\n')));
        QVERIFY(m.gridModel().FindRow(name));
        QCOMPARE(m.gridModel().FindRow(name)->ValueText(), saved.toString());
        // Kaydet used SD1 and Aç used OD1, in that order and once each.
        QCOMPARE(asked, QList<QFileDialog*>({m.SD1, m.OD1}));
        QCOMPARE(m.SD1->nameFilters(), QStringList({"Ini Dosyasi (*.ini)"}));
        QCOMPARE(m.OD1->defaultSuffix(), QStringLiteral("ini"));
        QCOMPARE(m.OD1->fileMode(), QFileDialog::ExistingFile);

        // Cancelling the dialog does nothing.
        answer.clear();
        QFile::remove(file);
        m.mnSave->trigger();
        QVERIFY(!QFile::exists(file));
        QVERIFY(w.host.errors.isEmpty());
        QVERIFY(!m.state().Busy());
    }

    // Rapor: refused without a grid; with one, the grid goes into the chosen file (PDF or
    // CSV by its name), which is then offered to open.
    void reportCommand() {
        Window w;
        TfMain& m = *w.main;
        QList<QFileDialog*> asked;
        QStringList names;
        QString answer = ScratchFile(QStringLiteral("rapor.pdf"));
        m.SetFileChooser([&](QFileDialog* dialog) {
            asked << dialog;
            names << NameBox(dialog);
            return answer;
        });
        int optionsAsked = 0; // whom it is for and "Şifreleri göster", before the file
        // Called before the file dialog on each Rapor. If the password box ever came back already
        // ticked, the function would return false and stop the later reports; both succeed, so it
        // starts unticked every time.
        m.SetPartyChooser([&](TfReportParty* dialog) {
            ++optionsAsked;
            // passwords hidden unless asked for, every time
            if (dialog->chShowPasswords->isChecked()) return false;
            dialog->chShowPasswords->setChecked(true);
            return true;
        });
        // Without a grid Rapor shows only the no-grid message and asks for neither options nor a
        // file.
        m.mnReport->trigger();
        QCOMPARE(w.host.messages, QStringList{QString::fromUtf16(report::kNoGridText)});
        QVERIFY(asked.isEmpty());
        QCOMPARE(optionsAsked, 0);

        m.mnDevice->setEditText(QStringLiteral("RX-B2"));
        m.mnAddress->setEditText(QStringLiteral("7"));
        m.mnNew->trigger();
        UrlCatcher catcher;
        // Opening the saved report goes to the catcher instead of a viewer.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        m.mnReport->trigger();
        QCOMPARE(optionsAsked, 1);
        QCOMPARE(asked, QList<QFileDialog*>{m.SD3});
        // The suggested name is model, "adres" and address, an 8-digit date and a 4-digit time,
        // then the extension of the first filter.
        QVERIFY2(QRegularExpression(QStringLiteral("^RX-B2_adres7_\\d{8}-\\d{4}\\.pdf$"))
                     .match(names.value(0))
                     .hasMatch(),
                 qPrintable(names.value(0)));
        // The file is judged by its content: a PDF header.
        QVERIFY(ReadFile(answer).startsWith("%PDF-"));
        QVERIFY(w.host.confirms.last().startsWith(QStringLiteral("Rapor kaydedildi:")));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(answer)});
        QCOMPARE(m.log().StatusText(),
                 QStringLiteral("Rapor kaydedildi: ") + QDir::toNativeSeparators(answer));
        // The folder of the saved report is kept under KOLVA/reportfolder with the platform's
        // separators.
        QCOMPARE(IniRead(QStringLiteral("KOLVA"), QStringLiteral("reportfolder"), QString()),
                 QDir::toNativeSeparators(dir_->path()));

        // A CSV by its name; "No" leaves it unopened.
        answer = ScratchFile(QStringLiteral("rapor.csv"));
        // The next offer to open the report is answered No.
        w.host.confirmAnswers = {false};
        m.mnReport->trigger();
        // A CSV is chosen by the file's extension: it starts with a UTF-8 byte-order mark and a
        // title line ending in CRLF.
        QVERIFY(ReadFile(answer).startsWith("\xEF\xBB\xBF"
                                            "Devreye Alma Raporu\r\n"));
        // No second URL: the No answer left the CSV unopened.
        QCOMPARE(catcher.urls.size(), 1);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        // A file that cannot be written: an error box, the guard released.
        answer = ScratchFile(QStringLiteral("yok/rapor.pdf"));
        const int confirms = int(w.host.confirms.size());
        m.mnReport->trigger();
        QCOMPARE(w.host.errors.size(), 1);
        QVERIFY(w.host.errors.first().startsWith(QStringLiteral("Rapor kaydedilemedi: ")));
        // No offer to open follows a failed save.
        QCOMPARE(w.host.confirms.size(), confirms);
        // Failure releases the guard and gives the grid back, as success does.
        QVERIFY(!m.state().Busy());
        QVERIFY(m.gridModel().Enabled());

        // The dialog offers both kinds; a name typed without an extension gets the chosen one.
        QCOMPARE(m.SD3->nameFilters(), QStringList({"PDF Dosyası (*.pdf)", "CSV Dosyası (*.csv)"}));
        QCOMPARE(m.SD3->acceptMode(), QFileDialog::AcceptSave);
        // Choosing a filter changes the default suffix, so a name typed without an extension gets
        // the kind that was picked.
        Q_EMIT m.SD3->filterSelected(QStringLiteral("CSV Dosyası (*.csv)"));
        QCOMPARE(m.SD3->defaultSuffix(), QStringLiteral("csv"));
        Q_EMIT m.SD3->filterSelected(QStringLiteral("PDF Dosyası (*.pdf)"));
        QCOMPARE(m.SD3->defaultSuffix(), QStringLiteral("pdf"));
    }

    // Geçmiş: the records of the history file, newest first, filtered by model, address and
    // words; the folder opens in the file manager.
    void historyDialog() {
        Window w;
        TfMain& m = *w.main;
        // The history file lives in the user data folder that init() pointed into the scratch
        // folder.
        QCOMPARE(m.History().FileName(),
                 ScratchFile(QStringLiteral("data/degisiklik-gecmisi.csv")));
        TfHistory* d = m.HistoryDialog();
        QVERIFY(d->Shown().isEmpty());
        QCOMPARE(d->lblCount->text(), QStringLiteral("0 kayıt"));

        // The four records are one second apart from this time, so newest first is a defined
        // order.
        const QDateTime t0(QDate(2024, 6, 1), QTime(14, 0));
        QList<THistoryRecord> records;
        const struct {
            const char* model;
            int address;
            const char* caption;
            THistoryResult result;
        } rows[] = {
            {"RX-B2", 1, "Akım Trafosu Oranı", THistoryResult::Written},
            {"RX-B2", 1, "Kullanıcı Şifre", THistoryResult::Refused},
            {"RX-B2", 5, "Modbus Adresi", THistoryResult::Failed},
            {"RX-M3", 1, "Röle Süresi", THistoryResult::Written},
        };
        // Keys run "1_0".."1_3" and values "0".."3", so each record can be told apart.
        for (int i = 0; i < int(std::size(rows)); ++i) {
            THistoryRecord r;
            r.time = t0.addSecs(i);
            r.model = QString::fromUtf8(rows[i].model);
            r.address = rows[i].address;
            r.key = QStringLiteral("1_%1").arg(i);
            r.caption = QString::fromUtf8(rows[i].caption);
            r.value = QString::number(i);
            r.result = rows[i].result;
            r.operation = QStringLiteral("Yaz");
            records << r;
        }
        QVERIFY(m.History().Append(records));
        d->Reload();
        // Shown newest first: the reverse of the order they were appended in.
        QList<THistoryRecord> newestFirst(records.rbegin(), records.rend());
        QCOMPARE(d->Shown(), newestFirst);
        // Each filter box has "Tümü" plus one item per distinct value.
        QCOMPARE(d->cbModel->count(), 3);   // Tümü, RX-B2, RX-M3
        QCOMPARE(d->cbAddress->count(), 3); // Tümü, 1, 5

        // The filters combine: RX-B2 leaves 3 records, and address 1 within them leaves 2. The
        // count label then reads "2 / 4 kayıt", shown out of total.
        d->cbModel->setCurrentIndex(d->cbModel->findText(QStringLiteral("RX-B2")));
        QCOMPARE(d->Shown().size(), 3);
        d->cbAddress->setCurrentIndex(d->cbAddress->findText(QStringLiteral("1")));
        QCOMPARE(d->Shown().size(), 2);
        QCOMPARE(d->lblCount->text(), QStringLiteral("2 / 4 kayıt"));
        // No caption contains "reddedildi", so the word search also looks at the shown result
        // text, which finds only the Refused record.
        d->edSearch->setText(QStringLiteral("reddedildi"));
        QCOMPARE(d->Shown().size(), 1);
        QCOMPARE(d->Shown().first().caption, QStringLiteral("Kullanıcı Şifre"));
        d->edSearch->clear();
        d->SetFilter(QString(), QString());
        QCOMPARE(d->Shown().size(), 4);
        // The model filter ignores letter case: "rx-m3" finds RX-M3.
        d->SetFilter(QStringLiteral("rx-m3"), QString());
        QCOMPARE(d->Shown().size(), 1);
        // A reload keeps the filter.
        QVERIFY(m.History().Append({records[3]}));
        d->Reload();
        QCOMPARE(d->Shown().size(), 2);
        d->SetFilter(QString(), QString());

        // Written ahead: a value's "gönderiliyor" line gives way to its outcome; one whose
        // outcome never came shows as sent with its outcome unknown. The token is not shown.
        THistoryRecord sending = records[0];
        sending.time = t0.addSecs(10);
        sending.caption = QStringLiteral("Baud Hızı");
        sending.result = THistoryResult::Sending;
        sending.token = QStringLiteral("5f3a-1");
        THistoryRecord lost = sending;
        lost.caption = QStringLiteral("Cihaz Adı");
        lost.token = QStringLiteral("5f3a-2");
        THistoryRecord done = sending;
        done.result = THistoryResult::Written;
        QVERIFY(m.History().Append({sending, lost, done}));
        d->Reload();
        // 5 records plus 3 lines, but the sending line gives way to its outcome, so 7 are shown.
        QCOMPARE(d->Shown().size(), 7);
        // All three new lines carry the same time; done was appended last, so it is listed first.
        QCOMPARE(d->Shown()[0], done);
        QCOMPARE(d->Shown()[1].caption, lost.caption);
        // A sending line with no later outcome is shown as Unknown.
        QCOMPARE(d->Shown()[1].result, THistoryResult::Unknown);
        const QAbstractItemModel* shown = d->tvHistory->model();
        // Nine columns, the last "İşlem"; the token has no column.
        QCOMPARE(shown->columnCount(), 9);
        QCOMPARE(shown->headerData(8, Qt::Horizontal).toString(), QStringLiteral("İşlem"));
        QCOMPARE(shown->index(1, 6).data().toString(),
                 QStringLiteral("gönderildi, sonucu bilinmiyor"));

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        // The folder button opens the data folder as a file URL, which the catcher receives.
        d->btnFolder->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls,
                 QList<QUrl>{QUrl::fromLocalFile(ScratchFile(QStringLiteral("data")))});

        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(d->grab().save(ScreenshotDir() + QStringLiteral("/history.png")));
        d->hide();
    }

    // Closing during an operation asks first: Yes stops it and closes once it has ended,
    // No lets it go on.
    void closeWhileBusy_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void closeWhileBusy() {
        QFETCH(bool, yes);
        Window w;
        w.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        // The scope makes the context look as if an operation were running until Release().
        TOperationScope busy(w.main->ops().Context()); // an operation runs
        busy.Raise(false);
        w.host.confirmAnswers = {yes};
        // Close is refused while an operation runs, and the scripted host is asked first.
        QVERIFY(!w.main->close());
        QCOMPARE(w.host.confirms,
                 QStringList{QStringLiteral("Devam eden bir işlem var. İşlem durdurulup program "
                                            "kapatılsın mı?")});
        QVERIFY(w.main->isVisible());
        // Yes only asks the running operation to stop; the window waits for it to end.
        QCOMPARE(w.main->state().CancelRequested(), yes);
        if (yes) {
            // Once the stop is asked for, a second close neither asks again nor closes.
            QVERIFY(!w.main->close()); // asked once: a second close just waits
            QCOMPARE(w.host.confirms.size(), 1);
        }
        // Ending the operation lets a close that was agreed to go through; after No the window
        // stays open.
        busy.Release();
        QCOMPARE(w.main->isVisible(), !yes);
        if (!yes) {
            // With nothing running, close needs no question.
            QVERIFY(w.main->close()); // nothing runs: no question
            QCOMPARE(w.host.confirms.size(), 1);
        }
    }

    // The operation ends while the question is open: Yes then simply closes.
    void closeAfterOperationEnded() {
        Window w;
        w.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        TOperationScope busy(w.main->ops().Context());
        busy.Raise(false);
        // The operation ends while the question is open, so the Yes answer finds nothing to stop.
        w.host.onConfirm = [&] { busy.Release(); };
        w.host.confirmAnswers = {true};
        QVERIFY(w.main->close());
        // No stop request is left behind for a later operation.
        QVERIFY(!w.main->state().CancelRequested());
    }

    // --- Status bar ------------------------------------------------------------------------

    void statusBar() {
        Window w;
        TfMain& m = *w.main;
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        QCOMPARE(m.PB1->width(), 100);
        QVERIFY(m.PB1->font().bold());
        QCOMPARE(m.lblDisconnected->text(), QStringLiteral("Disconnected"));
        QCOMPARE(m.lblConnected->text(), QStringLiteral("Connected"));
        QVERIFY(m.lblDisconnected->isVisible());
        QVERIFY(!m.lblConnected->isVisible());
        // Before any message the status panel shows the maker's web address.
        QCOMPARE(m.lblStatus->text(), MakerWebAddress());

        // The two labels swap visibility with each connection change, so exactly one shows at a
        // time.
        Q_EMIT m.link().ConnectedChanged(true);
        QVERIFY(!m.lblDisconnected->isVisible());
        QVERIFY(m.lblConnected->isVisible());
        Q_EMIT m.link().ConnectedChanged(false);
        QVERIFY(m.lblDisconnected->isVisible());
        QVERIFY(!m.lblConnected->isVisible());

        // A Bilgi message goes both to the status panel and to the terminal.
        m.log().Bilgi(QStringLiteral("Bir durum"));
        QCOMPARE(m.lblStatus->text(), QStringLiteral("Bir durum"));
        // With logging off the status panel still follows messages, but the terminal does not get
        // them.
        m.chLog->setChecked(false);
        m.log().Bilgi(QStringLiteral("Log kapalı"));
        QCOMPARE(m.lblStatus->text(), QStringLiteral("Log kapalı"));
        QVERIFY(m.Memo1->toPlainText().contains(QStringLiteral("Bir durum")));
        QVERIFY(!m.Memo1->toPlainText().contains(QStringLiteral("Log kapalı")));

        // A hint shows in the status panel while it lasts; the status message comes back.
        QStatusTipEvent tip(QStringLiteral("Program ayarlari"));
        QCoreApplication::sendEvent(&m, &tip);
        QCOMPARE(m.lblStatus->text(), QStringLiteral("Program ayarlari"));
        QStatusTipEvent none{QString()};
        QCoreApplication::sendEvent(&m, &none);
        QCOMPARE(m.lblStatus->text(), QStringLiteral("Log kapalı"));
    }

    // A status message longer than the panel is shortened with "…", never cut through a
    // letter; the whole message is the panel's tooltip and stays its text.
    void statusMessageElided() {
        Window w;
        TfMain& m = *w.main;
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        QString longText;
        // Forty repetitions make the text wider than the panel at any usual width.
        for (int i = 1; i <= 40; ++i)
            longText += QStringLiteral("program eski ayarları kullanıyor (adres %1), ").arg(i);
        longText += QStringLiteral("son");
        m.log().Bilgi(longText);
        TStatusLabel* panel = m.lblStatus;
        // text() and the tooltip keep the whole message; only the drawn text is shortened.
        QCOMPARE(panel->text(), longText);
        QCOMPARE(panel->toolTip(), longText);
        QVERIFY(panel->fontMetrics().horizontalAdvance(longText) > panel->contentsRect().width());
        const QString shown = panel->ShownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(shown.size() < longText.size());
        // Without its "…" the shown text is a prefix of the message, so it was cut between whole
        // characters.
        QVERIFY(longText.startsWith(shown.chopped(1)));

        // Wide enough: the whole message.
        TStatusLabel alone(QStringLiteral("Adres 7: cihaz yeni ayarlarla cevap veriyor"));
        // Twice the text's width plus a margin leaves room for the whole message.
        alone.resize(alone.fontMetrics().horizontalAdvance(alone.text()) * 2 + 40,
                     alone.sizeHint().height());
        QCOMPARE(alone.ShownText(), alone.text());
        QCOMPARE(alone.toolTip(), alone.text());
        // Narrow: shortened at the end.
        alone.resize(alone.fontMetrics().horizontalAdvance(alone.text()) / 2,
                     alone.sizeHint().height());
        QVERIFY(alone.ShownText().endsWith(QChar(0x2026)));
        QVERIFY(alone.text().startsWith(alone.ShownText().chopped(1)));
    }

    // The Qt Host's progress: the bar shows the position within its range.
    void progress() {
        QProgressBar bar;
        // A host with no parent window, driving only the given bar.
        QtHost host(nullptr, &bar);
        host.SetProgressMax(120);
        host.SetProgressPos(0);
        QCOMPARE(bar.maximum(), 120);
        host.SetProgressPos(60);
        QCOMPARE(bar.value(), 60);
        QCOMPARE(host.ProgressPos(), 60);
        // A QProgressBar with minimum and maximum both 0 shows a busy animation. The host keeps
        // the maximum above the minimum and the position where it was.
        host.SetProgressMax(0);
        QVERIFY(bar.maximum() > bar.minimum()); // never the busy indicator
        QCOMPARE(host.ProgressPos(), 60);
    }

    // --- Terminal --------------------------------------------------------------------------

    void terminal() {
        Window w;
        TfMain& m = *w.main;
        QCOMPARE(m.PC1->tabText(0), QStringLiteral("Cihaz Ayarlari"));
        QCOMPARE(m.PC1->tabText(1), QStringLiteral("Terminal"));
        QVERIFY(m.Memo1->isReadOnly());
        QCOMPARE(m.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(m.Memo1->font().pixelSize(), 12);
        // The terminal uses the program's terminal font at 12 pixels.
        QCOMPARE(m.Memo1->font(), TerminalFont());
        // The columns line up: every character as wide as every other, whatever fonts this
        // machine has.
        const QFontMetricsF metrics(m.Memo1->font());
        // Each sample, Turkish letters included, must advance as far as "M", which only a
        // monospaced font does.
        for (const QString& c : {"i", "W", "0", ".", " ", "ş", "Ğ", "|"})
            QCOMPARE(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QStringLiteral("M")));
        QCOMPARE(m.Memo1->palette().color(QPalette::Text), QColor(Qt::green));
        QCOMPARE(m.Memo1->palette().color(QPalette::Base), QColor(Qt::black));

        QStringList menu;
        for (QAction* action : m.PM1->actions())
            menu << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(menu, QStringList({"Temizle", "Kopyala", "Log.Txt Kaydet", "Kaydet", "|",
                                    "Log Görüntüle", "Temel haberlesme Log'larini göster"}));
        QVERIFY(m.chLog->isCheckable() && m.chLog->isChecked());
        QVERIFY(m.chLogAll->isCheckable() && !m.chLogAll->isChecked());

        // NORMAL lines are shown; SYSTEM lines are dropped until "Log Görüntüle" all is ticked, so
        // of the three calls only "birinci" and "01 06" remain.
        m.log().Log(QStringLiteral("TEST"), QStringLiteral("birinci"), TLog::lvNORMAL);
        m.log().Log(QStringLiteral("SEND"), QStringLiteral("01 03"), TLog::lvSYSTEM);
        m.chLogAll->trigger();
        m.log().Log(QStringLiteral("SEND"), QStringLiteral("01 06"), TLog::lvSYSTEM);
        // The terminal shows the log's lines one for one.
        QCOMPARE(m.Memo1->toPlainText().split('\n'), m.log().Lines());
        QCOMPARE(m.log().Lines().size(), 2);

        // Kopyala copies the selection, nothing without one.
        QApplication::clipboard()->setText(QStringLiteral("önceki"));
        m.pmKopyala->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("önceki"));
        m.Memo1->selectAll();
        m.pmKopyala->trigger();
        // The expected text is the log's lines joined with newlines; the detour through U+2029
        // gives the same result.
        QCOMPARE(QApplication::clipboard()->text(),
                 m.log().Lines().join(QChar(0x2029)).replace(QChar(0x2029), QLatin1Char('\n')));

        // Log.Txt Kaydet replaces the file without asking.
        QFile old(paths::LogTxtFile());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("eski içerik");
        old.close();
        m.pmKaydetLogTxt->trigger();
        QVERIFY(w.host.errors.isEmpty());
        QFile saved(paths::LogTxtFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // Each line ends in CRLF: two lines give two CRLFs, and the later line is included.
        QVERIFY(bytes.endsWith("\r\n"));
        QCOMPARE(bytes.count("\r\n"), 2);
        QVERIFY(bytes.contains("01 06"));

        // A file that cannot be written: an error box, the log unchanged.
        const QStringList before = m.log().Lines();
        // A missing folder makes SaveLog return false with one error box and leaves the log
        // unchanged.
        QVERIFY(!m.SaveLog(ScratchFile(QStringLiteral("no-such-folder/Log.txt"))));
        QCOMPARE(w.host.errors.size(), 1);
        QCOMPARE(m.log().Lines(), before);

        // Temizle empties both the terminal and the log.
        m.pmTemizle->trigger();
        QVERIFY(m.Memo1->toPlainText().isEmpty());
        QVERIFY(m.log().Lines().isEmpty());
    }

    // The memo follows the log's bound: the call past 10000 lines empties it first.
    void terminalBound() {
        Window w;
        TfMain& m = *w.main;
        // With MaxLines = N the loop logs N + 1 lines, and all of them stay.
        for (int i = 0; i <= TLog::MaxLines; ++i)
            m.log().Log(QStringLiteral("T"), QString::number(i), TLog::lvNORMAL);
        QCOMPARE(m.Memo1->blockCount(), TLog::MaxLines + 1);
        // The next call empties the terminal before adding, so only its own line is left.
        m.log().Log(QStringLiteral("T"), QStringLiteral("son"), TLog::lvNORMAL);
        QCOMPARE(m.Memo1->blockCount(), 1);
        QVERIFY(m.Memo1->toPlainText().endsWith(QStringLiteral("son")));
    }

    void saveDialog() {
        Window w;
        QFileDialog* d = w.main->SD2;
        QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(d->defaultSuffix(), QStringLiteral("txt"));
        QCOMPARE(d->nameFilters(), QStringList({"Text Dosya (*.txt)"}));
        // Overwrite confirmation is left on for the log's save dialog.
        QVERIFY(!d->testOption(QFileDialog::DontConfirmOverwrite));
    }

    // --- Qt's own texts and the file dialogs ----------------------------------------------

    // Every box the operations show has Turkish buttons: the write confirmation as the user
    // meets it (Yaz on a fresh list, answered Hayır: nothing happens; its device-specific
    // settings are listed to be ticked), and the Host's other boxes.
    void writeConfirmationTurkish() {
        Tfm fm;
        // Built without a FakeHost, so the confirmation is a real Qt dialog, answered by
        // AnswerDialog.
        TfMain m(fm); // the window's own Qt boxes
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.mnDevice->setEditText(QStringLiteral("RX-B2"));
        m.mnNew->trigger();
        const QStringList logBefore = m.log().Lines();
        QString question, byDefault;
        QStringList buttons, lines;
        // Answered Hayır once the dialog is up. Before that the question, the sorted buttons, the
        // default button and each table row (column 0 "=" column 2) are recorded.
        AnswerDialog(QStringLiteral("&Hayır"), [&](QDialog* dialog) {
            question = dialog->findChild<QLabel*>(QStringLiteral("lblQuestion"))->text();
            auto* box = dialog->findChild<QDialogButtonBox*>();
            for (QAbstractButton* button : box->buttons()) {
                buttons << button->text();
                if (auto* push = qobject_cast<QPushButton*>(button); push && push->isDefault())
                    byDefault = push->text();
            }
            buttons.sort();
            auto* table = dialog->findChild<QTableWidget*>();
            for (int i = 0; i < table->rowCount(); ++i)
                lines << table->item(i, 0)->text() + u'=' + table->item(i, 2)->text();
        });
        // Blocks in the dialog's modal loop until the timer answers it.
        m.mnWrite->trigger();
        QVERIFY2(question.startsWith(
                     QStringLiteral("Tüm ayarların cihaza gönderilmesini istiyormusunuz?\n\n"
                                    "Model RX-B2, adres 1: ")),
                 qPrintable(question));
        QCOMPARE(buttons, QStringList({"&Evet", "&Hayır"}));
        QCOMPARE(byDefault, QStringLiteral("&Evet"));
        // Only the model's device-specific settings are listed to be ticked: address, speed and
        // parity, with their values as shown.
        QCOMPARE(lines, QStringList({"Modbus Adresi=1", "Baud Hızı=2. 9600", "Parite=0. Yok"}));
        // After Hayır nothing ran: the guard is free, no line was opened and the log has no new
        // lines.
        QVERIFY(!m.state().Busy());
        QVERIFY(!m.link().Connected());
        QCOMPARE(m.log().Lines(), logBefore);
    }

    void hostBoxesTurkish_data() {
        // The host method each row calls; kinds 0 and 1 return nothing, so their result stays
        // true.
        QTest::addColumn<int>("kind"); // 0 message, 1 error, 2 Yes/No, 3 OK/Cancel
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("result");
        QTest::newRow("message") << 0 << QStringList{"Tamam"} << "Tamam" << true;
        QTest::newRow("error") << 1 << QStringList{"Tamam"} << "Tamam" << true;
        QTest::newRow("confirmation, Evet")
            << 2 << QStringList{"&Evet", "&Hayır"} << "&Evet" << true;
        QTest::newRow("warning, İptal") << 3 << QStringList{"Tamam", "İptal"} << "İptal" << false;
        QTest::newRow("warning, Tamam") << 3 << QStringList{"Tamam", "İptal"} << "Tamam" << true;
    }
    void hostBoxesTurkish() {
        QFETCH(int, kind);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(bool, result);
        QtHost host;
        QStringList seen;
        // Set up before the call, because each host method blocks until its box is closed.
        AnswerBox(press, [&](QMessageBox* box) { seen = ButtonTexts(box); });
        bool answer = true;
        const QString text = QStringLiteral("Örnek");
        switch (kind) {
        case 0:
            host.ShowMessage(text);
            break;
        case 1:
            host.ShowError(text);
            break;
        case 2:
            answer = host.Confirm(text);
            break;
        default:
            answer = host.WarningOkCancel(text);
        }
        QCOMPARE(seen, buttons);
        QCOMPARE(answer, result);
    }

    // Without the translation files the program still runs, with Qt's English texts; the
    // files beside the executable (a Windows installation) come before Qt's own folder.
    void toolkitTranslationsMissing() {
        const QString yes = QStringLiteral("&Yes");
        // Deleting a QTranslator removes it from the application, so Qt's English texts come back.
        delete translator_;
        translator_ = nullptr;
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
        QTemporaryDir empty;
        // An empty folder plus an empty entry find no file, so nothing is installed and the texts
        // stay English.
        QVERIFY(!LoadToolkitTranslations(*qApp, {empty.path(), QString()}));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
        // The text for the missing case names the file that was looked for.
        QVERIFY(ToolkitTranslationsMissingText().contains(QStringLiteral("qtbase_tr.qm")));

        // The last folder searched is Qt's own translation folder.
        const QString qtFolder = ToolkitTranslationDirs().last();
        QVERIFY(QFile::copy(QDir(qtFolder).filePath(QStringLiteral("qtbase_tr.qm")),
                            QDir(empty.path()).filePath(QStringLiteral("qtbase_tr.qm"))));
        // With the file in both folders, the one listed first wins, as a copy beside a Windows
        // executable must.
        translator_ = LoadToolkitTranslations(*qApp, {empty.path(), qtFolder});
        QVERIFY(translator_);
        QCOMPARE(QFileInfo(translator_->filePath()).absolutePath(),
                 QFileInfo(empty.path()).absoluteFilePath());
        delete translator_;
        // The default search is restored for the later test functions, and Turkish is back.
        translator_ = LoadToolkitTranslations(*qApp);
        QVERIFY(translator_);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Evet"));
    }

    // The settings-file and log dialogs are Qt's own, in Turkish, with the described
    // filters and names.
    void fileDialogsTurkish() {
        Window w;
        TfMain& m = *w.main;
        const struct {
            QFileDialog* dialog;
            const char* accept;
            const char* filter;
            const char* name;
        } dialogs[] = {{m.SD1, "&Kaydet", "Ini Dosyasi (*.ini)", "*.ini"},
                       {m.OD1, "&Aç", "Ini Dosyasi (*.ini)", ""},
                       {m.SD2, "&Kaydet", "Text Dosya (*.txt)", "Log.txt"}};
        for (const auto& d : dialogs) {
#ifndef Q_OS_WIN
            // Outside Windows the dialogs are Qt's own widgets, which is what lets the labels and
            // buttons be found by name.
            QVERIFY(d.dialog->testOption(QFileDialog::DontUseNativeDialog));
#endif
            QCOMPARE(d.dialog->nameFilters(), QStringList(QString::fromUtf8(d.filter)));
            // The name boxes start as shown: "*.ini" for saving settings without a grid, empty for
            // Aç, and "Log.txt" for the log.
            QCOMPARE(NameBox(d.dialog), QString::fromUtf8(d.name));
            const auto* buttons = d.dialog->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            QStringList texts;
            for (const QAbstractButton* button : buttons->buttons())
                texts << button->text();
            texts.sort();
            // Sorted, so the accept button and İptal compare in any order.
            QCOMPARE(texts, QStringList({QString::fromUtf8(d.accept), QStringLiteral("İptal")}));
            const auto label = [&](const char* name) {
                const auto* l = d.dialog->findChild<QLabel*>(QString::fromLatin1(name));
                return l ? l->text() : QString();
            };
            // These object names belong to Qt's non-native file dialog; a missing label gives an
            // empty text and fails.
            QCOMPARE(label("lookInLabel"), QStringLiteral("Arama konumu:"));
            QCOMPARE(label("fileNameLabel"), QStringLiteral("Dosya a&dı:"));
            QCOMPARE(label("fileTypeLabel"), QStringLiteral("Dosyaların türü:"));
        }
        // What the user sees when saving a settings file (of a grid built for the model, or
        // Kaydet refuses before any dialog). A picture of an earlier run does not count.
        TurkishHome home(ScratchFile(QStringLiteral("home")));
        // An old picture is removed first, so the check afterwards proves this run made one.
        QFile::remove(ScreenshotDir() + QStringLiteral("/file-dialog.png"));
        m.mnNew->trigger();
        // Shows the dialog at a fixed size, saves its picture, then cancels with an empty path so
        // nothing is written.
        m.SetFileChooser([this](QFileDialog* dialog) {
            dialog->resize(640, 400);
            dialog->show();
            if (QTest::qWaitForWindowExposed(dialog))
                dialog->grab().save(ScreenshotDir() + QStringLiteral("/file-dialog.png"));
            dialog->hide();
            return QString();
        });
        m.mnSave->trigger();
        QVERIFY(QFile::exists(ScreenshotDir() + QStringLiteral("/file-dialog.png")));
    }

    // The file dialogs start in the user's documents folder, then in the folder last used,
    // kept in the program's own section: one folder for settings files (Kaydet and Aç), one
    // for the log. Kaydet offers the model, address and date as the name every time (the
    // name's form: settingsFileName); Aç always offers *.ini.
    void fileDialogFolders() {
        TurkishHome home(ScratchFile(QStringLiteral("home")));
        const QString documents = home.Path(QStringLiteral("Belgeler"));
        // Confirms that the scratch home's user-dirs.dirs is in effect before the folders are
        // compared.
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
        const QString project = home.Path(QStringLiteral("proje"));
        const QString logs = home.Path(QStringLiteral("kayitlar"));
        QVERIFY(QDir().mkpath(project));
        QVERIFY(QDir().mkpath(logs));

        struct Seen {
            QFileDialog* dialog;
            QString folder;
            QString name;
            bool operator==(const Seen&) const = default;
        };
        QList<Seen> seen;
        QString answer;
        // Kaydet's name holds the day: "<suggested>" stands for the form RX-B2-adres1-<date>.
        const QRegularExpression suggested(QStringLiteral("^RX-B2-adres1-\\d{8}\\.ini$"));
        // Records the dialog, the folder it opened in and the offered name, then returns answer as
        // the user's choice.
        const auto chooser = [&](QFileDialog* dialog) {
            const QString name = NameBox(dialog);
            seen << Seen{dialog, dialog->directory().absolutePath(),
                         suggested.match(name).hasMatch() ? QStringLiteral("<suggested>") : name};
            return answer;
        };
        // Reads only the KOLVA section; "" means the key is absent.
        const auto folderKey = [](const char* key) {
            return IniRead(QStringLiteral("KOLVA"), QString::fromLatin1(key), QString());
        };

        // Held in a pointer so it can be replaced later by a new window, standing for the next
        // run.
        auto w = std::make_unique<Window>();
        TfMain* m = w->main.get();
        m->SetFileChooser(chooser);
        m->mnDevice->setEditText(QStringLiteral("RX-B2"));
        m->mnNew->trigger();

        // First time, cancelled: the documents folder, the described names; nothing kept.
        m->mnSave->trigger();
        m->mnOpen->trigger();
        m->pmKaydet->trigger();
        QCOMPARE(seen, QList<Seen>({{m->SD1, documents, "<suggested>"},
                                    {m->OD1, documents, "*.ini"},
                                    {m->SD2, documents, "Log.txt"}}));
        QCOMPARE(folderKey("inifolder"), QString());

        // A settings file saved into the project folder: Aç and the next Kaydet start there,
        // Kaydet with the name chosen; the log's folder is its own.
        seen.clear();
        answer = QDir(project).filePath(QStringLiteral("pompa.ini"));
        m->mnSave->trigger();
        QVERIFY(QFile::exists(answer));
        answer.clear();
        m->mnOpen->trigger();
        m->mnSave->trigger();
        m->pmKaydet->trigger();
        answer = QDir(logs).filePath(QStringLiteral("saha.txt"));
        m->pmKaydet->trigger();
        QVERIFY(QFile::exists(answer));
        answer.clear();
        m->pmKaydet->trigger();
        QCOMPARE(seen, QList<Seen>({{m->SD1, documents, "<suggested>"},
                                    {m->OD1, project, "*.ini"},
                                    {m->SD1, project, "<suggested>"},
                                    {m->SD2, documents, "Log.txt"},
                                    {m->SD2, documents, "Log.txt"},
                                    {m->SD2, logs, "saha.txt"}}));
        // Folders are stored with the platform's separators.
        QCOMPARE(folderKey("inifolder"), QDir::toNativeSeparators(project));
        QCOMPARE(folderKey("logfolder"), QDir::toNativeSeparators(logs));
        // Only the program's own section holds them.
        for (const QString& key : ConfigKeys())
            if (key.endsWith(QLatin1String("folder")))
                QVERIFY2(key.startsWith(QLatin1String("KOLVA/")), qPrintable(key));

        // The next run starts in the kept folders with the described names.
        w = std::make_unique<Window>();
        m = w->main.get();
        m->SetFileChooser(chooser);
        // Kaydet refuses without a grid, so one is built before the dialogs are opened.
        m->mnNew->trigger(); // Kaydet saves a grid built for the selected model
        seen.clear();
        m->mnOpen->trigger();
        m->mnSave->trigger();
        m->pmKaydet->trigger();
        // A kept folder that is gone: the documents folder again; no documents folder: home.
        QVERIFY(QDir(project).removeRecursively());
        m->mnOpen->trigger();
        QVERIFY(QDir(documents).removeRecursively());
        QVERIFY(QDir(logs).removeRecursively());
        m->pmKaydet->trigger();
        QCOMPARE(seen, QList<Seen>({{m->OD1, project, "*.ini"},
                                    {m->SD1, project, "<suggested>"},
                                    {m->SD2, logs, "Log.txt"},
                                    {m->OD1, documents, "*.ini"},
                                    {m->SD2, home.Path(QString()), "Log.txt"}}));
    }

    // --- Settings dialog -------------------------------------------------------------------

    void settingsFirstStart() {
        FakeHost host;
        // Nothing exists yet, so the dialog starts from its built-in values.
        QVERIFY(!QFile::exists(paths::ConfigFile()));
        TfSettings s(&host);
        QVERIFY(host.errors.isEmpty());
        QCOMPARE(s.windowTitle(), QStringLiteral("Ayarlar"));
        // room for the block-read fields and "Yazdıktan sonra doğrula", for a stable port
        // name beside "Cihaz Bul", and for the connection's group
        QCOMPARE(s.size(), QSize(440, 383 + 36 + 26 + 124));
        // The serial port, as before: its fields open, the server's closed.
        QCOMPARE(s.cxlink->currentText(), QStringLiteral("Seri port"));
        // Three connection kinds; the serial port is the default, with the server's fields closed.
        QCOMPARE(s.cxlink->count(), 3);
        QVERIFY(s.cxcomport->isEnabled() && s.cxbaudrate->isEnabled());
        QVERIFY(!s.edhost->isEnabled() && !s.cxtcpport->isEnabled());
        QCOMPARE(s.cxconnecttimeout->value(), 3000);
        QCOMPARE(s.cxcomport->currentText(), QStringLiteral("COM1"));
        // No ports are listed before a scan; the field just shows COM1.
        QCOMPARE(s.cxcomport->count(), 0);
        QCOMPARE(s.cxbaudrate->currentText(), QStringLiteral("9600"));
        QCOMPARE(s.cxbaudrate->count(), 10);
        QCOMPARE(s.cxdatabits->value(), 8);
        QCOMPARE(s.cxdatabits->minimum(), 4);
        QCOMPARE(s.cxdatabits->maximum(), 16);
        QCOMPARE(s.cxparity->currentText(), QStringLiteral("None"));
        QCOMPARE(s.cxstopbit->currentText(), QStringLiteral("1 Stop"));
        QCOMPARE(s.cxtimeout->value(), 500);
        QCOMPARE(s.cxtimeout->minimum(), 1);
        QCOMPARE(s.cxtimeout->maximum(), 60000);
        QVERIFY(!s.chcollapse->isChecked());
        QCOMPARE(s.lblcollapse->text(),
                 QStringLiteral("Ayar listesindeki gruplar kapalı olarak yüklensin"));
        s.show();
        // Clicking the caption ticks the box, as if the box itself were clicked.
        QTest::mouseClick(s.lblcollapse, Qt::LeftButton);
        QVERIFY(s.chcollapse->isChecked()); // the caption toggles the box
        s.chcollapse->setChecked(false);
        QCOMPARE(s.cxButton1->text(), QStringLiteral("&Tamam"));
        // Block reads: off, no gap, blocks of up to 125 registers; the spins follow the box.
        QVERIFY(!s.chfastread->isChecked());
        QCOMPARE(s.cxfastgap->value(), 0);
        QCOMPARE(s.cxfastmax->value(), 125);
        QVERIFY(!s.cxfastgap->isEnabled());
        s.chfastread->setChecked(true);
        QVERIFY(s.cxfastgap->isEnabled() && s.cxfastmax->isEnabled());
        s.chfastread->setChecked(false);
        // "Cihaz Bul" needs the operations to search through.
        QVERIFY(!s.btnfind->isEnabled());
        QCOMPARE(s.btnfind->text(), QStringLiteral("Cihaz Bul"));
        // The program's own keys are not written until they are used.
        QCOMPARE(ConfigKeys(),
                 QStringList({"RTU/comport", "RTU/baudrate", "RTU/databits", "RTU/stopbit",
                              "RTU/parity", "RTU/timeout", "AYAR/chcollapse"}));
    }

    // "Hızlı okuma" and its two numbers: stored once changed, kept from then on, loaded at the
    // next start; hand-edited values out of range are brought into range.
    void settingsFastRead() {
        FakeHost host;
        {
            TfSettings s(&host);
            s.chfastread->setChecked(true);
            s.cxfastgap->setValue(3);
            s.cxfastmax->setValue(60);
            s.cxButton1Click();
        }
        const auto kolva = [](const char* key) {
            return IniRead(QStringLiteral("KOLVA"), QString::fromLatin1(key), QStringLiteral("?"));
        };
        QCOMPARE(kolva("fastread"), QStringLiteral("1"));
        QCOMPARE(kolva("fastgap"), QStringLiteral("3"));
        QCOMPARE(kolva("fastmax"), QStringLiteral("60"));
        {
            TfSettings s(&host);
            QVERIFY(s.chfastread->isChecked());
            QCOMPARE(s.cxfastgap->value(), 3);
            QCOMPARE(s.cxfastmax->value(), 60);
            s.chfastread->setChecked(false);
            s.cxButton1Click();
        }
        QCOMPARE(kolva("fastread"), QStringLiteral("0"));
        // A hand-edited 999 is above the largest block, so the load brings it down to 125 without
        // an error box.
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("fastmax"), QStringLiteral("999"));
        TfSettings s(&host);
        QCOMPARE(s.cxfastmax->value(), 125);
        QVERIFY(host.errors.isEmpty());
    }

    // "Bağlantı": the kind chosen opens its fields and closes the others; the TCP port follows
    // the kind while it is a kind's usual port; Tamam stores the connection in the program's
    // section and the next opening shows it; a kind the program does not know is kept.
    void settingsConnection() {
        FakeHost host;
        TfSettings s(&host);
        s.show();
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
        // emitted by hand to run the dialog's reaction.
        const auto choose = [&](TLinkKind kind) {
            s.cxlink->setCurrentIndex(s.cxlink->findData(LinkKindText(kind)));
            Q_EMIT s.cxlink->activated(s.cxlink->currentIndex());
        };
        choose(lkMODBUSTCP);
        QVERIFY(s.edhost->isEnabled() && s.cxtcpport->isEnabled() &&
                s.cxconnecttimeout->isEnabled());
        for (QWidget* w : std::initializer_list<QWidget*>{s.cxcomport, s.btnscan, s.cxbaudrate,
                                                          s.cxdatabits, s.cxparity, s.cxstopbit})
            QVERIFY(!w->isEnabled());
        QVERIFY(s.cxtimeout->isEnabled()); // the reply time-out holds for every kind
        // Modbus TCP gets 502; the next choice shows that RTU over TCP gets 4001.
        QCOMPARE(s.cxtcpport->value(), 502);
        choose(lkRTUTCP);
        QCOMPARE(s.cxtcpport->value(), 4001);
        // 950 is not a kind's usual port, so later kind changes leave it alone.
        s.cxtcpport->setValue(950);
        choose(lkMODBUSTCP);
        QCOMPARE(s.cxtcpport->value(), 950); // the user's own port stays
        choose(lkRTUTCP);
        // Surrounding blanks are dropped from the host when it is stored.
        s.edhost->setText(QStringLiteral(" 10.0.0.5 "));
        s.cxconnecttimeout->setValue(1500);
        QVERIFY(s.grab().save(ScreenshotDir() + QStringLiteral("/settings-network.png")));
        s.cxButton1Click();
        const auto kolva = [](const char* key) {
            return IniRead(QStringLiteral("KOLVA"), QString::fromLatin1(key), QStringLiteral("?"));
        };
        QCOMPARE(kolva("link"), QStringLiteral("rtu-tcp"));
        QCOMPARE(kolva("host"), QStringLiteral("10.0.0.5"));
        QCOMPARE(kolva("tcpport"), QStringLiteral("950"));
        QCOMPARE(kolva("connecttimeout"), QStringLiteral("1500"));
        // Read back from the file to prove Tamam stored a complete, usable connection.
        const TPortSettings line = TPortSettings::FromConfiguration();
        QCOMPARE(line.Describe(), QStringLiteral("TCP üzerinden RTU 10.0.0.5:950"));
        QCOMPARE(line.connectTimeoutMs, 1500);

        TfSettings again(&host);
        QCOMPARE(again.cxlink->currentText(), QStringLiteral("TCP üzerinden RTU"));
        QCOMPARE(again.edhost->text(), QStringLiteral("10.0.0.5"));
        QCOMPARE(again.cxtcpport->value(), 950);
        QVERIFY(!again.cxcomport->isEnabled());
        // Back to the serial port: the server stays stored for later.
        again.cxlink->setCurrentIndex(0);
        Q_EMIT again.cxlink->activated(0);
        QVERIFY(again.cxcomport->isEnabled() && !again.edhost->isEnabled());
        again.cxButton1Click();
        QCOMPARE(kolva("link"), QStringLiteral("serial"));
        QCOMPARE(kolva("host"), QStringLiteral("10.0.0.5"));
        QCOMPARE(TPortSettings::FromConfiguration().kind, lkSERIAL);

        // A kind the dialog does not list shows no item (index -1), and Tamam writes the stored
        // text back unchanged.
        IniWrite(QStringLiteral("KOLVA"), QStringLiteral("link"), QStringLiteral("Modbus"));
        TfSettings odd(&host);
        QCOMPARE(odd.cxlink->currentIndex(), -1);
        odd.cxButton1Click();
        QCOMPARE(kolva("link"), QStringLiteral("Modbus"));
        QVERIFY(host.errors.isEmpty());
    }

    // "Cihaz Bul" behind a Modbus TCP gateway: no speeds to try, each address asked once, the
    // speed field left as it was when a device is chosen.
    void deviceFinderBehindAGateway() {
        SimProcess sim;
        // The simulator is a Modbus TCP server on a port it chooses, with devices at addresses 4
        // and 9; modbusTcpPort() tells which port.
        QVERIFY2(sim.start({"--modbus-tcp", "0", "--address", "4,9"}),
                 qPrintable(sim.errorString()));
        Window w;
        TfMain& m = *w.main;
        TfSettings s(&w.host, &m);
        s.SetOperations(&m.ops());
        s.cxlink->setCurrentIndex(s.cxlink->findData(LinkKindText(lkMODBUSTCP)));
        Q_EMIT s.cxlink->activated(s.cxlink->currentIndex());
        s.edhost->setText(sim.host());
        s.cxtcpport->setValue(sim.modbusTcpPort());
        s.cxbaudrate->setEditText(QStringLiteral("19200"));
        QStringList found;
        bool ran = false;
        // Runs inside the finder's modal loop, which btnfindClick() starts below.
        QTimer::singleShot(0, &s, [&] {
            TfDeviceFinder* f = s.Finder();
            QVERIFY(f && f->isVisible());
            // Over TCP there is no line speed, so the speed list is closed.
            QVERIFY(!f->edBauds->isEnabled());
            // Searching addresses up to 12 with no speeds gives 12 steps, one per address.
            f->spTo->setValue(12);
            // The results are read right after, so the search has finished when btnStartClick
            // returns.
            f->btnStartClick();
            ran = true;
            for (int i = 0; i < f->lvFound->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = f->lvFound->topLevelItem(i);
                found << item->text(0) + u' ' + item->text(1) + u' ' + item->text(4);
            }
            QCOMPARE(f->pbScan->value(), 12);
            QCOMPARE(f->pbScan->maximum(), 12);
            // The first entry is address 4; using it changes the address and leaves the speed
            // field at 19200.
            f->lvFound->setCurrentItem(f->lvFound->topLevelItem(0));
            f->btnUseClick();
        });
        s.btnfindClick();
        QVERIFY(ran);
        QCOMPARE(found,
                 (QStringList{QStringLiteral("4 — veri: 0"), QStringLiteral("9 — veri: 0")}));
        QCOMPARE(m.ops().AddressText(), QStringLiteral("4"));
        QCOMPARE(s.cxbaudrate->currentText(), QStringLiteral("19200"));
        QVERIFY(!m.link().Connected());
    }

    // "Cihaz Bul" from the settings dialog: the search runs on the line the fields show, lists
    // the devices that answer, and the one chosen goes into use - its address into the main
    // window's address selector, its speed into the dialog's baud field (stored with Tamam).
    void deviceFinder() {
        SimProcess sim;
        QVERIFY2(sim.start({"--address", "4,9"}), qPrintable(sim.errorString()));
        Window w;
        TfMain& m = *w.main;
        TfSettings s(&w.host, &m);
        s.SetOperations(&m.ops());
        QVERIFY(s.btnfind->isEnabled());
        // The simulator's pseudo-terminal stands in for the serial port.
        s.cxcomport->setEditText(sim.ptyPath());
        s.cxbaudrate->setEditText(QStringLiteral("19200"));
        // The configuration before the search, to show that neither the search nor the choice
        // stores anything.
        const QString before = ConfigText();
        QStringList found;
        bool ran = false;
        QTimer::singleShot(0, &s, [&] {
            TfDeviceFinder* f = s.Finder();
            QVERIFY(f && f->isVisible());
            // The speeds to try start from the dialog's baud field; the search goes up to 247 and
            // waits 100 ms by default.
            QCOMPARE(f->edBauds->text(), QStringLiteral("19200"));
            QCOMPARE(f->spTo->value(), 247);
            QCOMPARE(f->spTimeout->value(), 100);
            // Addresses 1 to 12 at one speed make 12 steps; the shorter wait keeps the run quick.
            f->spTo->setValue(12);
            f->spTimeout->setValue(50);
            f->btnStartClick();
            ran = true;
            for (int i = 0; i < f->lvFound->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = f->lvFound->topLevelItem(i);
                // Address, speed and data columns, then the model column after "|".
                found << item->text(0) + u' ' + item->text(1) + u' ' + item->text(4) + u" | " +
                             item->text(2);
            }
            QCOMPARE(f->lblStatus->text(),
                     QStringLiteral("OK! Cihaz arama tamamlandı: 2 cihaz bulundu."));
            QCOMPARE(f->pbScan->value(), 12);
            QVERIFY(f->btnStart->isEnabled() && !f->btnStop->isEnabled());
            f->show();
            QVERIFY(f->grab().save(ScreenshotDir() + QStringLiteral("/device-finder.png")));
            // The second entry is address 9, which goes into the main window's address box and the
            // operations.
            f->lvFound->setCurrentItem(f->lvFound->topLevelItem(1));
            f->btnUseClick();
        });
        s.btnfindClick();
        QVERIFY(ran);
        // A device whose registers are all 0 says no model's code.
        QCOMPARE(found, (QStringList{"4 19200 veri: 0 | tanınmadı (register 30: 0)",
                                     "9 19200 veri: 0 | tanınmadı (register 30: 0)"}));
        QCOMPARE(m.mnAddress->currentText(), QStringLiteral("9"));
        QCOMPARE(m.ops().AddressText(), QStringLiteral("9"));
        QCOMPARE(s.cxbaudrate->currentText(), QStringLiteral("19200"));
        QVERIFY(!m.state().Busy());
        QVERIFY(!m.link().Connected());
        QCOMPARE(ConfigText(), before); // nothing stored before Tamam
    }

    // The configuration file of a first run: start-up keys, then the dialog's.
    void firstRunConfigOrder() {
        FakeHost host;
        Tfm fm;
        TfMain main(fm, &host);
        TfSettings settings(&host, &main);
        // Each section's keys stay together. AYAR/chcollapse joins the AYAR section that start-up
        // created, so it comes before the RTU keys, unlike settingsFirstStart() where the dialog
        // alone wrote RTU first.
        QCOMPARE(ConfigKeys(), QStringList({"AYAR/Device", "AYAR/Address", "AYAR/chcollapse",
                                            "RTU/comport", "RTU/baudrate", "RTU/databits",
                                            "RTU/stopbit", "RTU/parity", "RTU/timeout"}));
    }

    void settingsStore_data() {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<bool>("collapse");
        // The parity and stop-bit texts and the collapse flag as stored, for each row.
        QTest::addColumn<QStringList>("stored"); // parity, stopbit, chcollapse
        // Parity index 0 is stored as "even" and stop index 2 as "2". The next row's indexes 2 and
        // 1 give "odd" and "1.5", and its typed 31250 is a rate not in the list.
        QTest::newRow("listed rate, even, 2 stop")
            << "19200" << 0 << 2 << true << QStringList({"even", "2", "1"});
        QTest::newRow("typed rate, odd, 1.5 stop")
            << "31250" << 2 << 1 << false << QStringList({"odd", "1.5", "0"});
    }
    void settingsStore() {
        QFETCH(QString, baud);
        QFETCH(int, parity);
        QFETCH(int, stop);
        QFETCH(bool, collapse);
        QFETCH(QStringList, stored);
        FakeHost host;
        TfSettings s(&host);
        s.cxcomport->setEditText(QStringLiteral("/dev/ttyUSB1"));
        s.cxbaudrate->setEditText(baud);
        s.cxdatabits->setValue(7);
        s.cxparity->setCurrentIndex(parity);
        s.cxstopbit->setCurrentIndex(stop);
        s.cxtimeout->setValue(1250);
        s.chcollapse->setChecked(collapse);
        QSignalSpy accepted(&s, &QDialog::accepted);
        s.show();
        // A real click on Tamam, which must both store and accept the dialog.
        QTest::mouseClick(s.cxButton1, Qt::LeftButton);
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(s.result(), int(QDialog::Accepted));
        const auto rtu = [](const char* key) {
            return IniRead(QStringLiteral("RTU"), QString::fromLatin1(key), QStringLiteral("?"));
        };
        QCOMPARE(rtu("comport"), QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(rtu("baudrate"), baud);
        QCOMPARE(rtu("databits"), QStringLiteral("7"));
        QCOMPARE(rtu("parity"), stored[0]);
        QCOMPARE(rtu("stopbit"), stored[1]);
        QCOMPARE(rtu("timeout"), QStringLiteral("1250"));
        QCOMPARE(IniRead(QStringLiteral("AYAR"), QStringLiteral("chcollapse"), QStringLiteral("?")),
                 stored[2]);
    }

    // Oku on a line that cannot be opened: the window's box says why and what to do under
    // the described words (the log holds the same lines); a configuration value the line
    // cannot have is named in the error box with its key, value, file and range, and nothing
    // is opened; a server that refuses the connection is named with the network's reason.
    void windowSaysWhyTheLineDidNotOpen_data() {
        // Each entry is written to the configuration before the window is built.
        QTest::addColumn<QStringList>("config"); // "SECTION/key=value", %D the scratch folder
        QTest::addColumn<QString>("message");    // the box, %D as above, %F the configuration
        QTest::addColumn<QString>("error");      // the error box
        // The box's first line is the link's general open-failed text; the reason follows on the
        // next line.
        const QString open = TLink::OpenFailedMessage() + u'\n';
        QTest::newRow("folder")
            << QStringList{"RTU/comport=%D"}
            << open + "Port açılamadı: %D bir klasör, seri port değil. Port adını kontrol edin "
                      "(ör. /dev/ttyUSB0)."
            << "";
        QTest::newRow("not a terminal")
            << QStringList{"RTU/comport=/dev/null"}
            << open + "Port açılamadı: /dev/null seri port değil (bir aygıt, ama terminal değil) "
                      "(sistem: %ENOTTY). Port adını kontrol edin (ör. /dev/ttyUSB0)."
            << "";
        // Bad configuration values go to an error box naming key, value, file and range, and the
        // line is not opened.
        QTest::newRow("speed 1")
            << QStringList{"RTU/comport=/dev/null", "RTU/baudrate=1"} << ""
            << "Yapılandırmadaki hız kullanılamaz: [RTU] baudrate=1 (%F); hız 300 ile 4000000 "
               "bit/s arasında olmalı. Ayarlar'da geçerli bir hız seçin.";
        QTest::newRow("speed abc")
            << QStringList{"RTU/comport=/dev/null", "RTU/baudrate=abc"} << ""
            << "Yapılandırmadaki hız bir tam sayı değil: [RTU] baudrate=abc (%F); hız 300 ile "
               "4000000 bit/s arasında olmalı. Ayarlar'da geçerli bir hız seçin.";
        QTest::newRow("time-out 70000")
            << QStringList{"RTU/comport=/dev/null", "RTU/timeout=70000"} << ""
            << "Yapılandırmadaki cevap zaman aşımı kullanılamaz: [RTU] timeout=70000 (%F); en "
               "çok 60000 ms (60 s) olabilir. Ayarlar'da \"Zaman Aşımı\"nı düzeltin.";
        // %T is a closed local port and %S the system's own reason text.
        QTest::newRow("server refuses")
            << QStringList{"KOLVA/link=modbus-tcp", "KOLVA/host=127.0.0.1", "KOLVA/tcpport=%T"}
            << "Bağlantı kurulamadı: Modbus TCP 127.0.0.1:%T.\nBağlantı reddedildi: "
               "127.0.0.1:%T (sistem: %S). Sunucunun açık olduğunu ve TCP "
               "portunu kontrol edin."
            << "";
    }
    void windowSaysWhyTheLineDidNotOpen() {
        QFETCH(QStringList, config);
        QFETCH(QString, message);
        QFETCH(QString, error);
        // A TCP port nobody listens on: one the system gave and took back.
        QString closed;
        {
            QTcpServer server;
            QVERIFY(server.listen(QHostAddress::LocalHost));
            closed = QString::number(server.serverPort());
        }
        // Fills the placeholders; ENOTTY's text comes from strerror in the local encoding, as the
        // program shows it.
        const auto fill = [&](QString text) {
            return text.replace(QStringLiteral("%D"), dir_->path())
                .replace(QStringLiteral("%T"), closed)
                .replace(QStringLiteral("%F"), QDir::toNativeSeparators(paths::ConfigFile()))
                .replace(QStringLiteral("%ENOTTY"), QString::fromLocal8Bit(std::strerror(ENOTTY)));
        };
        // "RTU/comport=/dev/null" is written as section RTU, key comport, value /dev/null. The key
        // stops at the first "=", and the value may itself hold "/".
        for (const QString& entry : config) {
            const QString key = fill(entry);
            IniWrite(key.section(u'/', 0, 0), key.section(u'/', 1).section(u'=', 0, 0),
                     key.section(u'=', 1));
        }
        Window w;
        // Oku is run directly, with no dialog in between.
        w.main->mnReadClick();
        // %S: the network's own words, in the toolkit's language.
        QCOMPARE(w.host.messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            const QString box = w.host.messages.at(0);
            const QString want = fill(message);
            // The system's wording varies, so only the text before and after %S is compared.
            QVERIFY2(box.startsWith(want.section(QStringLiteral("%S"), 0, 0)) &&
                         box.endsWith(want.section(QStringLiteral("%S"), -1)),
                     qPrintable(box));
        }
        QCOMPARE(w.host.errors, error.isEmpty() ? QStringList{} : QStringList{fill(error)});
        QVERIFY(!w.main->link().Connected());
    }

    // Tamam with a speed the line cannot have: a box with the range, nothing stored, the
    // dialog open; a speed in range is stored as typed (the spaces around it left out). Over
    // the network the field is not the line's and is stored as it is.
    void settingsRefuseSpeedsTheLineCannotHave_data() {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("stored");
        // Both edges of the range are tried on each side: 299 and 300, then 4000000 and 4000001.
        QTest::newRow("299") << "299" << false << false;
        QTest::newRow("300") << "300" << false << true;
        QTest::newRow("4000000") << "4000000" << false << true;
        QTest::newRow("4000001") << "4000001" << false << false;
        QTest::newRow("no number") << "9600 baud" << false << false;
        // Over the network the speed is not checked at all and is stored.
        QTest::newRow("299 on the network") << "299" << true << true;
        QTest::newRow("spaces around") << " 300 " << false << true;
    }
    void settingsRefuseSpeedsTheLineCannotHave() {
        QFETCH(QString, baud);
        QFETCH(bool, network);
        QFETCH(bool, stored);
        FakeHost host;
        TfSettings s(&host);
        if (network) {
            s.cxlink->setCurrentIndex(s.cxlink->findData(LinkKindText(lkMODBUSTCP)));
            Q_EMIT s.cxlink->activated(s.cxlink->currentIndex());
        }
        s.cxbaudrate->setEditText(baud);
        s.cxtimeout->setValue(1250);
        QSignalSpy accepted(&s, &QDialog::accepted);
        // A refused Tamam does not accept, so the dialog stays open.
        s.cxButton1Click();
        QCOMPARE(accepted.size(), stored ? 1 : 0);
        // stored without the spaces around it
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("baudrate"), QStringLiteral("?")),
                 stored ? baud.trimmed() : QStringLiteral("9600"));
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("timeout"), QStringLiteral("?")),
                 stored ? QStringLiteral("1250") : QStringLiteral("500"));
        // The message quotes the speed exactly as typed, blanks included.
        QCOMPARE(host.messages,
                 stored ? QStringList{}
                        : QStringList{u"Geçersiz hız: '" + baud +
                                      u"'. Hız 300 ile 4000000 bit/s arasında olmalı; listeden "
                                      u"seçin ya da bu aralıkta bir hız yazın."});
    }

    // Tamam with data bits the line cannot have (the box goes 4..16, a serial line uses
    // 5..8): a box with the range, nothing stored, the dialog open. Over the network the
    // field is not the line's and is stored as it is.
    void settingsRefuseDataBitsTheLineCannotHave_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("stored");
        QTest::newRow("4") << 4 << false << false;
        QTest::newRow("5") << 5 << false << true;
        QTest::newRow("8") << 8 << false << true;
        QTest::newRow("9") << 9 << false << false;
        QTest::newRow("16") << 16 << false << false;
        QTest::newRow("9 on the network") << 9 << true << true;
    }
    void settingsRefuseDataBitsTheLineCannotHave() {
        QFETCH(int, bits);
        QFETCH(bool, network);
        QFETCH(bool, stored);
        FakeHost host;
        TfSettings s(&host);
        if (network) {
            s.cxlink->setCurrentIndex(s.cxlink->findData(LinkKindText(lkMODBUSTCP)));
            Q_EMIT s.cxlink->activated(s.cxlink->currentIndex());
        }
        s.cxdatabits->setValue(bits);
        // The box itself takes 4..16, so the value arrives unchanged and only Tamam refuses it.
        QCOMPARE(s.cxdatabits->value(), bits);
        s.cxtimeout->setValue(1250);
        QSignalSpy accepted(&s, &QDialog::accepted);
        s.cxButton1Click();
        QCOMPARE(accepted.size(), stored ? 1 : 0);
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("databits"), QStringLiteral("?")),
                 stored ? QString::number(bits) : QStringLiteral("8"));
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("timeout"), QStringLiteral("?")),
                 stored ? QStringLiteral("1250") : QStringLiteral("500"));
        QCOMPARE(host.messages,
                 stored ? QStringList{}
                        : QStringList{QStringLiteral("Geçersiz veri biti: %1. Seri hat 5 ile 8 "
                                                     "arasında veri biti kullanabilir; 5, 6, 7 "
                                                     "ya da 8 seçin.")
                                          .arg(bits)});
    }

    // A time-out typed in the box is stored as typed, up to the connection's own limit; a
    // digit that would go beyond it is refused as it is typed (the box shows what is kept).
    void settingsTimeoutStoredAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("1") << "1"
                           << "1";
        QTest::newRow("5000") << "5000"
                              << "5000";
        QTest::newRow("60000") << "60000"
                               << "60000";
        QTest::newRow("70000: the last digit refused") << "70000"
                                                       << "7000";
    }
    void settingsTimeoutStoredAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        FakeHost host;
        TfSettings s(&host);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        // Focus and a selection, so typing replaces the whole value.
        s.cxtimeout->setFocus();
        s.cxtimeout->selectAll();
        // The box's top is 60000. After "7000" a further "0" would make 70000, so the box refuses
        // that digit as it is typed.
        QTest::keyClicks(s.cxtimeout, typed);
        QCOMPARE(s.cxtimeout->text(), stored);
        s.cxButton1Click();
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("timeout"), QStringLiteral("?")),
                 stored);
        QVERIFY(host.messages.isEmpty() && host.errors.isEmpty());
    }

    // Tamam writes all seven entries even when nothing changed (a hand-edited file is
    // brought back to what the dialog shows).
    void settingsStoreUnchanged() {
        FakeHost host;
        TfSettings s(&host);
        // Written after the dialog loaded, so Tamam overwrites them with what the dialog shows:
        // 9600 and "0".
        IniWrite(QStringLiteral("RTU"), QStringLiteral("baudrate"), QStringLiteral("4800"));
        IniWrite(QStringLiteral("AYAR"), QStringLiteral("chcollapse"), QStringLiteral("x"));
        s.cxButton1Click();
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("baudrate"), QString()),
                 QStringLiteral("9600"));
        QCOMPARE(IniRead(QStringLiteral("AYAR"), QStringLiteral("chcollapse"), QString()),
                 QStringLiteral("0"));
        // Seven keys: six RTU keys plus AYAR/chcollapse, and nothing else.
        QCOMPARE(ConfigKeys().size(), 7);
    }

    // The close box stores nothing; the fields keep what the user left.
    void settingsCloseBox() {
        FakeHost host;
        TfSettings s(&host);
        const QString before = ConfigText();
        s.show();
        s.cxbaudrate->setEditText(QStringLiteral("57600"));
        // reject() is what the close box does: the fields keep their text, and nothing is written.
        s.reject();
        QCOMPARE(ConfigText(), before);
        QCOMPARE(s.cxbaudrate->currentText(), QStringLiteral("57600"));
    }

    void settingsLoadErrors_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Loading stops at the first bad key. Keys read before it are shown, and those after it
        // keep their built-in values.
        QTest::addColumn<bool>("stopbitLoaded");
        QTest::newRow("databits") << "databits"
                                  << "sekiz" << false;
        QTest::newRow("timeout") << "timeout"
                                 << "1 s" << true;
    }
    void settingsLoadErrors() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, stopbitLoaded);
        // The comport and stopbit keys show which keys were read before the bad one.
        IniWrite(QStringLiteral("RTU"), QStringLiteral("comport"), QStringLiteral("COM7"));
        IniWrite(QStringLiteral("RTU"), QStringLiteral("stopbit"), QStringLiteral("2"));
        IniWrite(QStringLiteral("RTU"), key, value);
        FakeHost host;
        TfSettings s(&host);
        QCOMPARE(host.errors.size(), 1);
        const QString& error = host.errors.at(0);
        QVERIFY2(error.startsWith(QStringLiteral("Yapılandırmadaki ")) &&
                     error.contains(
                         QStringLiteral(" bir tam sayı değil: [RTU] %1=%2 (%3); ")
                             .arg(key, value, QDir::toNativeSeparators(paths::ConfigFile()))) &&
                     error.contains(QStringLiteral(" Ayarlar'da ")),
                 qPrintable(error));
        QCOMPARE(s.cxcomport->currentText(), QStringLiteral("COM7"));
        QCOMPARE(s.cxstopbit->currentText(),
                 stopbitLoaded ? QStringLiteral("2 Stop") : QStringLiteral("1 Stop"));
        // Timeout is read last, so neither row ever loads it; the box shows its built-in 1000.
        QCOMPARE(s.cxtimeout->value(), 1000); // design value, never loaded
        QVERIFY(!s.chcollapse->isChecked());
    }

    // A stored parity or stop bit that is none of the items is kept as it was.
    void settingsUnknownChoice() {
        // "Even" is not one of the items, so the box shows no item and Tamam keeps the stored
        // text.
        IniWrite(QStringLiteral("RTU"), QStringLiteral("parity"), QStringLiteral("Even"));
        FakeHost host;
        TfSettings s(&host);
        QCOMPARE(s.cxparity->currentIndex(), -1);
        s.cxButton1Click();
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("parity"), QString()),
                 QStringLiteral("Even"));
    }

    void portScan_data() {
        QTest::addColumn<QList<TPortInfo>>("ports");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("shown");
        // Ports stay in the order the system gives; with a port found, the first is shown.
        QTest::newRow("two ports, the system's order")
            << QList<TPortInfo>{Builtin("COM3"), Builtin("COM1")} << QStringList{"COM3", "COM1"}
            << "COM3";
        // The USB adapter, the third entry, is listed first under its stable name, before the
        // built-in ports.
        const QList<TPortInfo> machine = FakeMachine();
        QTest::newRow("USB adapter first, by its stable name")
            << machine << QStringList{machine[2].stableName, "ttyS0", "ttyS1"}
            << machine[2].stableName;
        // With no ports found the list is empty and the field keeps the typed COM9.
        QTest::newRow("none") << QList<TPortInfo>() << QStringList() << "COM9";
    }
    void portScan() {
        QFETCH(QList<TPortInfo>, ports);
        QFETCH(QStringList, values);
        QFETCH(QString, shown);
        FakeHost host;
        TfSettings s(&host);
        // A first scan fills the list with "old", so the second scan must replace the list and not
        // add to it.
        s.SetPortLister([] { return QList<TPortInfo>{Builtin("old")}; });
        s.btnscanClick();
        s.cxcomport->setEditText(QStringLiteral("COM9"));
        s.SetPortLister([ports] { return ports; });
        QTest::mouseClick(s.btnscan, Qt::LeftButton);
        QStringList listed, labels;
        for (int i = 0; i < s.cxcomport->count(); ++i) {
            listed << s.cxcomport->itemText(i);
            labels << s.cxcomport->model()->index(i, 0).data(Qt::DisplayRole).toString();
        }
        QCOMPARE(listed, values);
        QCOMPARE(s.cxcomport->currentText(), shown);
        QStringList expectedLabels;
        // The labels must be those PortList makes for the same ports, in the same order.
        for (const TPortEntry& entry : PortList(ports))
            expectedLabels << entry.label;
        QCOMPARE(labels, expectedLabels);
    }

    // The list shows what the system knows; picking an entry puts the port's name into the
    // field, and that name is what Tamam stores.
    void portPick() {
        FakeHost host;
        TfSettings s(&host);
        s.SetPortLister(&FakeMachine);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        s.btnscanClick();
        s.cxcomport->showPopup();
        QAbstractItemView* view = s.cxcomport->view();
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        // Row 1 is the built-in port, with its bare name; row 0 is the adapter, with its
        // description.
        const QModelIndex builtin = view->model()->index(1, 0);
        QCOMPARE(builtin.data().toString(), QStringLiteral("ttyS0"));
        const QModelIndex adapter = view->model()->index(0, 0);
        QCOMPARE(adapter.data().toString(),
                 QStringLiteral("ttyUSB0 — USB: FT232R USB UART, FTDI, seri no A10K3XYZ"));
        QVERIFY(adapter.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Üretici: FTDI")));
        view->setCurrentIndex(builtin);
        // Return picks the row, as in a real popup.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(s.cxcomport->currentText(), QStringLiteral("ttyS0"));
        s.cxcomport->showPopup();
        view->setCurrentIndex(adapter);
        QTest::keyClick(view, Qt::Key_Return);
        const QString stable = FakeMachine()[2].stableName;
        // Picking the adapter puts its stable name into the field and names it in the field's
        // tooltip.
        QCOMPARE(s.cxcomport->currentText(), stable);
        QVERIFY(s.cxcomport->toolTip().contains(QStringLiteral("Kalıcı ad: ") + stable));
        s.cxButton1Click();
        QCOMPARE(IniRead(QStringLiteral("RTU"), QStringLiteral("comport"), QString()), stable);
    }

    // The toolbar command opens the dialog modally.
    void settingsFromToolbar() {
        Window w;
        TfSettings s(&w.host, w.main.get());
        TfAbout a(w.main.get());
        // The window shows these two dialogs, so the test can watch them.
        w.main->SetDialogs(&a, &s);
        bool wasModal = false;
        // Runs once the modal loop of the toolbar command is running, so the dialog is already
        // visible and modal.
        QTimer::singleShot(0, &s, [&] {
            wasModal = s.isModal() && s.isVisible();
            s.reject();
        });
        w.main->mnProgSettings->trigger();
        QVERIFY(wasModal);
        QTimer::singleShot(0, &a, [&] {
            wasModal = a.isModal() && a.isVisible();
            // A click on Tamam, so About returns Accepted.
            QTest::mouseClick(a.cxButton1, Qt::LeftButton);
        });
        w.main->mnAbout->trigger();
        QVERIFY(wasModal);
        QCOMPARE(a.result(), int(QDialog::Accepted));
    }

    // --- About and help --------------------------------------------------------------------

    void about() {
        TfAbout a;
        QCOMPARE(a.windowTitle(), QStringLiteral("KOLVA"));
        QCOMPARE(a.size(), QSize(417, 182));
        // Equal minimum and maximum sizes: the box cannot be resized.
        QCOMPARE(a.minimumSize(), a.maximumSize());
        QVERIFY(!a.imgLogo->pixmap().isNull());
        QVERIFY(a.imgLogo->pixmap().hasAlphaChannel());
        QCOMPARE(a.lblTitle->text(), QStringLiteral("KOLVA Ayar Programı"));
        QCOMPARE(a.lblWeb->text(), MakerWebAddress());
        QCOMPARE(a.cxButton1->text(), QStringLiteral("&Tamam"));
        a.show();
        // Closing without Tamam gives Rejected.
        a.close();
        QCOMPARE(a.result(), int(QDialog::Rejected));
    }

    // "Yardim" opens the user guide in the program's own window (docs/kullanim.md; the help
    // window's own suite is tests/daily); the online page is a link there, which goes to the
    // browser when activated.
    void help() {
        // The guide is read from the source tree, so the help window has a real page to load.
        paths::SetUserGuideOverride(QDir(qEnvironmentVariable("KOLVA_SOURCE_DIR"))
                                        .filePath(QStringLiteral("docs/kullanim.md")));
        Window w;
        UrlCatcher catcher;
        // Any https URL goes to the catcher instead of a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        w.main->mnHelp->trigger();
        // Yardim opens the program's own window and no URL.
        QVERIFY(catcher.urls.isEmpty());
        TfHelp* help = w.main->HelpWindow();
        QVERIFY(help && help->isVisible() && help->Loaded());
        Q_EMIT help->lblOnline->linkActivated(HelpPageUrl());
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        paths::SetUserGuideOverride(QString());
        QCOMPARE(catcher.urls.size(), 1);
        // The online page is on the maker's host, under /yardim/kolva-ayar.
        QCOMPARE(catcher.urls.first().host(), MakerWebAddress());
        QCOMPARE(catcher.urls.first().path(), QStringLiteral("/yardim/kolva-ayar"));
    }

    // The About box names the catalogue in use: its version and the start of its hash, the
    // whole hash in the tooltip; a catalogue from before versions says it does not know.
    void aboutNamesCatalogue() {
        {
            // An About box without a main window has no catalogue to name.
            TfAbout none;
            QCOMPARE(none.lblCatalogue->text(), QStringLiteral("Katalog açılmadı"));
        }
        const TCatalogueInfo info = ReadCatalogueInfo(ScratchFile(QStringLiteral("db.sqlite")));
        // The fixture records a version and a 64-character hash; the label shows the first 12
        // characters.
        QVERIFY(!info.version.isEmpty() && info.contentHash.size() == 64);
        {
            Window w;
            TfAbout a(w.main.get());
            a.show();
            QVERIFY(QTest::qWaitForWindowExposed(&a));
            QCOMPARE(a.lblCatalogue->text(), QStringLiteral("Katalog sürümü: %1 (özet %2)")
                                                 .arg(info.version, info.contentHash.left(12)));
            QCOMPARE(a.lblCatalogue->toolTip(), info.contentHash);
            QCOMPARE(a.size(), QSize(417, 182));
            // The catalogue line stays above the button in the fixed-size box.
            QVERIFY(a.lblCatalogue->geometry().bottom() < a.cxButton1->geometry().top());
        }
        {
            // A named connection, so it cannot clash with one the program opened.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(ScratchFile(QStringLiteral("db.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Replaces the table with one that has no version or hash, as in a catalogue from
            // before versions.
            QVERIFY(q.exec(QStringLiteral("DROP TABLE catalogue_info")));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE catalogue_info (password TEXT)")));
            db.close();
        }
        // Removed after the block has destroyed its QSqlDatabase handle; Qt requires that no
        // handle is still alive when a connection is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        Window w;
        TfAbout a(w.main.get());
        a.show();
        QCOMPARE(a.lblCatalogue->text(), QStringLiteral("Katalog sürümü: bilinmiyor"));
    }

    // --- Pictures for people to look at ----------------------------------------------------

    void screenshots() {
        const QString out = ScreenshotDir();
        Window w;
        TfMain& m = *w.main;
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.mnDevice->setEditText(QStringLiteral("RX-B2"));
        m.mnNew->trigger();
        QVERIFY(m.gridModel().EditorRowCount() > 0);
        // A message and a connected state, so the picture shows the status bar as in use.
        m.log().Bilgi(QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
        Q_EMIT m.link().ConnectedChanged(true);
        QCoreApplication::processEvents();
        QVERIFY(m.grab().save(out + QStringLiteral("/main.png")));
        // The toolbar at twice its size, to look at the icons.
        const QPixmap bar = m.barMain->grab();
        QVERIFY(bar.scaled(bar.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(out + QStringLiteral("/toolbar.png")));

        // A choice editor opened on the first combo row.
        QModelIndex comboIndex;
        // The first editable choice row, column 1, where its editor opens.
        for (TGridRow* cat : m.gridModel().Categories())
            for (int i = 0; i < cat->ChildCount() && !comboIndex.isValid(); ++i)
                if (cat->Child(i)->Editor == TEditorKind::Combo && cat->Child(i)->Editable)
                    comboIndex = m.gridModel().IndexOf(cat->Child(i), 1);
        // A model with no choice row gets no editor picture.
        if (comboIndex.isValid()) {
            m.VG1->expand(comboIndex.parent());
            m.VG1->scrollTo(comboIndex);
            m.VG1->setCurrentIndex(comboIndex);
            m.VG1->edit(comboIndex);
            QCoreApplication::processEvents();
            QVERIFY(m.VG1->indexWidget(comboIndex));
            QVERIFY(m.grab().save(out + QStringLiteral("/grid-editor.png")));
        }

        Q_EMIT m.link().ConnectedChanged(false);
        // "Log Görüntüle" all is ticked, so the SYSTEM lines below are shown.
        m.chLogAll->setChecked(true);
        m.log().Log(QStringLiteral("CONNECT"), QStringLiteral("/dev/pts/3 Bağlanıldı."),
                    TLog::lvSYSTEM);
        m.log().Log(QStringLiteral("SEND"), QStringLiteral("01 03 00 00 00 01 84 0A"),
                    TLog::lvSYSTEM);
        m.log().Log(QStringLiteral("RECEIVE"), QStringLiteral("01 03 02 00 2A 38 5B"),
                    TLog::lvSYSTEM);
        m.log().Log(QStringLiteral("AYAR OKU"), QStringLiteral("Adres = 42"), TLog::lvNORMAL);
        m.log().Log(QStringLiteral("Hata"), QStringLiteral("Örnek hata satırı"), TLog::lvERROR);
        m.log().Log(QStringLiteral("DISCONNECT"), QStringLiteral("/dev/pts/3 Bağlantı kesildi."),
                    TLog::lvSYSTEM);
        m.PC1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        QVERIFY(m.grab().save(out + QStringLiteral("/terminal.png")));

        TfSettings s(&w.host, &m);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QVERIFY(s.grab().save(out + QStringLiteral("/settings.png")));
        // After a scan, with the port list open over the dialog.
        s.SetPortLister(&FakeMachine);
        s.btnscanClick();
        s.cxcomport->showPopup();
        QWidget* popup = s.cxcomport->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // The popup is a separate window, so the dialog and the list are painted into one picture
        // covering both. Each is placed by its offset from the top-left corner of the combined
        // area.
        const QRect area = s.frameGeometry().united(popup->geometry());
        QPixmap picture(area.size());
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.drawPixmap(s.geometry().topLeft() - area.topLeft(), s.grab());
            painter.drawPixmap(popup->geometry().topLeft() - area.topLeft(), popup->grab());
        }
        QVERIFY(picture.save(out + QStringLiteral("/settings-ports.png")));
        s.cxcomport->hidePopup();
        TfAbout a(&m);
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        QVERIFY(a.grab().save(out + QStringLiteral("/about.png")));
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
