/*
 * Builds and runs the program's main window: a toolbar of commands, two tabs (the settings grid
 * with its search bar, and a read-only terminal that mirrors the log), and a status bar with
 * connection, progress and warning panels. The constructor creates the core objects (log, grid,
 * operation state, link, device operations, history), builds the widgets, then BindCore ties them
 * together with signals before FormCreate loads the catalogue. Most toolbar handlers pass the work
 * to `ops_` through `Guarded`, which turns thrown errors into message boxes, and the side dialogs
 * are created on first use and kept. The flags `syncing_`, `typing_`, `committing_` and
 * `fileOperation_` keep the selectors and the operations' texts from echoing each other in a loop.
 * The destructor cuts those connections and drops the operations before the link they refer to.
 */
#include "shell/Main.h"

#include "catalogue/Module.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"
#include "operations/Operations.h"
#include "operations/SnapshotOps.h"
#include "report/Report.h"
#include "shell/About.h"
#include "shell/BatchWriteDialog.h"
#include "shell/CompareWindow.h"
#include "shell/Help.h"
#include "shell/HistoryDialog.h"
#include "shell/Maker.h"
#include "shell/QtHost.h"
#include "shell/ReportParty.h"
#include "shell/Settings.h"
#include "shell/StateIndicator.h"
#include "shell/Terminal.h"
#include "shell/Version.h"
#include "shell/grid/GridSearchBar.h"
#include "shell/grid/GridView.h"
#include "snapshot/SnapshotInfo.h"

#include "shell/Skin.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

namespace kolva {

namespace {

// The command selector shows every command with the command icon.
class TCommandIconModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Every valid row gets the same icon in the decoration role. Every other role, and any invalid
    // index, goes to the source model, so texts and order stay those of the command list.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DecorationRole && index.isValid()) return icon_;
        return QIdentityProxyModel::data(index, role);
    }

private:
    // Built once per proxy and shared by every row, rather than once per `data()` call.
    QIcon icon_{QStringLiteral(":/icons/command.svg")};
};

// The action is parented to the toolbar, so the toolbar owns and deletes it. The object name makes
// it findable with `findChild`. The hint goes to both tips, and the status tip reaches the status
// panel through `event()` below.
QAction* AddButton(QToolBar* bar, const char* name, const QString& icon, const QString& caption,
                   const QString& hint) {
    auto* action = new QAction(QIcon(QStringLiteral(":/icons/") + icon), caption, bar);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    bar->addAction(action);
    return action;
}

// Gives a command its keyboard shortcut and names the keys at the end of its hint.
void AddShortcut(QAction* action, const QList<QKeySequence>& keys) {
    // Every key in the list triggers the command, but only the first is named. For example, Ctrl+O
    // turns the hint "…dosyadan açar" into "…dosyadan açar (Ctrl+O)". The list is expected to hold
    // at least one key, because `keys.first()` names the hint.
    action->setShortcuts(keys);
    const QString suffix =
        QStringLiteral(" (") + keys.first().toString(QKeySequence::PortableText) + QLatin1Char(')');
    action->setToolTip(action->toolTip() + suffix);
    action->setStatusTip(action->statusTip() + suffix);
}

// A plain text label placed in the toolbar ahead of a selector. It carries the same hint as the
// selector it names.
QLabel* AddCaption(QToolBar* bar, const QString& caption, const QString& hint) {
    auto* label = new QLabel(caption, bar);
    label->setToolTip(hint);
    label->setStatusTip(hint);
    bar->addWidget(label);
    return label;
}

} // namespace

// A null host means the window makes its own `QtHost`, owned by `ownHost_`. Only such an own host
// later gets the progress bar and owner changes made in this file. `fm_` is handed the same host,
// so both report through it.
TfMain::TfMain(Tfm& fm, Host* host, QWidget* parent) : QMainWindow(parent), fm_(fm) {
    setObjectName(QStringLiteral("fMain"));
    InitShellResources();
    setWindowIcon(QIcon(QStringLiteral(":/icons/kolva.svg")));
    if (!host) {
        ownHost_ = std::make_unique<QtHost>(this);
        host = ownHost_.get();
    }
    host_ = host;
    fm_.host = host_;

    // The order of creation follows the dependencies. The link takes the log and the host, and the
    // operations take all of host, log, link, fm, grid and state. The history is given to the
    // operations as a pointer while `history_` keeps ownership.
    log_ = std::make_unique<TLog>();
    grid_ = std::make_unique<TSettingsGrid>();
    state_ = std::make_unique<TOperationState>();
    link_ = std::make_unique<TLink>(*log_, *host_);
    ops_ = std::make_unique<TDeviceOperations>(*host_, *log_, *link_, fm_, *grid_, *state_);
    history_ = std::make_unique<THistory>();
    ops_->SetHistory(history_.get());
    // A device of another model is offered as the model to switch to.
    ops_->SetOfferModelSwitch(true);

    // The toolbar and pages must exist before the status bar. `PB1` must exist before it is given
    // to the host. `BindCore` connects to `Memo1`, `lblStatus`, `mnCancel`, `VG1` and the
    // selectors, so it comes after all three builders.
    BuildToolbar();
    BuildPages();
    BuildStatusBar();
    if (ownHost_) ownHost_->SetProgressBar(PB1);
    BindCore();

    // Client area 1008 x 561, centred on the screen.
    resize(1008, 561);
    // Without a primary screen, for example on a headless platform, the window keeps its default
    // position. Otherwise a rectangle of the window's size is centred on the screen's available
    // area, and its top-left corner becomes the position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // Called last, because loading the catalogue and restoring the selection emit the model-list
    // and text signals that `BindCore` has just connected to the selectors.
    FormCreate();
}

// Disconnects the link unless `closeEvent` has already done it. `FormDestroy` returns at once when
// `destroyed_` is already set.
TfMain::~TfMain() {
    FormDestroy();
    // The views go before the models they show; the command selector lets go of the list.
    QObject::disconnect(mnCommand, nullptr, this, nullptr);
    // The editable selectors and their line edits are cut off from this window. A focus change
    // during teardown then cannot run `SelectionCommitted` or forward texts into `ops_`.
    for (QComboBox* selector : {mnDevice, mnAddress}) {
        QObject::disconnect(selector, nullptr, this, nullptr);
        QObject::disconnect(selector->lineEdit(), nullptr, this, nullptr);
    }
    QObject::disconnect(grid_->History(), nullptr, this, nullptr);
    QObject::disconnect(grid_.get(), nullptr, this, nullptr);
    QObject::disconnect(state_.get(), nullptr, this, nullptr);
    // The combo box gets an empty list of its own, so it no longer shows the icon proxy over
    // `ops_`'s command list. This happens before `ops_` is reset a few lines below.
    mnCommand->setModel(new QStringListModel(mnCommand));
    // Removes the tab widget from the window and deletes it, together with the grid view and the
    // terminal. The views go while `grid_` and `log_` still exist.
    delete takeCentralWidget();
    // The operations hold references to the link, the grid and the log: they go first.
    ops_.reset();
    link_.reset();
}

// Neither pointer is owned here. Either may be null, and the Ayarlar and Hakkında handlers then do
// nothing.
void TfMain::SetDialogs(TfAbout* about, TfSettings* settings) {
    about_ = about;
    settings_ = settings;
}

// --- Layout ---------------------------------------------------------------------------------

void TfMain::BuildToolbar() {
    // The bar is fixed in place and has no context menu, so the user cannot move it, float it or
    // hide it.
    barMain = new QToolBar(QStringLiteral("barMain"), this);
    barMain->setObjectName(QStringLiteral("barMain"));
    barMain->setMovable(false);
    barMain->setFloatable(false);
    barMain->setIconSize(QSize(24, 24));
    barMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
    barMain->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, barMain);

    mnNew = AddButton(barMain, "mnNew", QStringLiteral("new.svg"), QStringLiteral("Yeni"),
                      QStringLiteral("Yenile, Cihaza göre ayar listesini olusturur"));
    mnOpen = AddButton(barMain, "mnOpen", QStringLiteral("open.svg"), QStringLiteral("Aç"),
                       QStringLiteral("Daha önce kaydedilmis ayarlari dosyadan açar"));
    mnSave = AddButton(
        barMain, "mnSave", QStringLiteral("save.svg"), QStringLiteral("Kaydet"),
        QStringLiteral("Listedeki ayarlari daha sonra kullanilmak üzere dosyaya kaydeder"));
    mnReport = AddButton(
        barMain, "mnReport", QStringLiteral("report.svg"), QStringLiteral("Rapor"),
        QStringLiteral("Listedeki ayarlardan devreye alma raporu hazırlar (PDF veya CSV)"));
    barMain->addSeparator();

    const QString deviceHint = QStringLiteral("Islem yapacaginiz cihaz türünü seçebilirsiniz.");
    AddCaption(barMain, QStringLiteral("Cihaz:"), deviceHint);
    mnDevice = new QComboBox(barMain);
    mnDevice->setObjectName(QStringLiteral("mnDevice"));
    // Editable so that a model name can be typed. `NoInsert` keeps typed text out of the list.
    // Each text change is still forwarded to the operations through `currentTextChanged` in
    // `BindCore`.
    mnDevice->setEditable(true);
    mnDevice->setInsertPolicy(QComboBox::NoInsert);
    mnDevice->setMaxVisibleItems(20);
    mnDevice->setFixedWidth(138);
    mnDevice->setToolTip(deviceHint);
    mnDevice->setStatusTip(deviceHint);
    barMain->addWidget(mnDevice);

    AddCaption(barMain, QStringLiteral("Adres:"), QStringLiteral("Adres:"));
    mnAddress = new QComboBox(barMain);
    mnAddress->setObjectName(QStringLiteral("mnAddress"));
    mnAddress->setEditable(true);
    mnAddress->setInsertPolicy(QComboBox::NoInsert);
    mnAddress->setFixedWidth(60);
    // Addresses 1 to 255 are offered. The box stays editable, so other text can still be typed,
    // and that text is passed on as typed.
    for (int a = 1; a <= 255; ++a)
        mnAddress->addItem(QString::number(a));
    mnAddress->setToolTip(QStringLiteral("Adres:"));
    mnAddress->setStatusTip(QStringLiteral("Adres:"));
    barMain->addWidget(mnAddress);

    mnRead = AddButton(barMain, "mnRead", QStringLiteral("read.svg"), QStringLiteral("Oku"),
                       QStringLiteral("Cihazdan ayarlarin okunmasini saglar"));
    mnCompare = AddButton(
        barMain, "mnCompare", QStringLiteral("compare.svg"), QStringLiteral("Karşılaştır"),
        QStringLiteral("Cihazdaki ayarlari listedekilerle karsilastirir; seçilenleri yazar"));
    mnWrite = AddButton(barMain, "mnWrite", QStringLiteral("write.svg"), QStringLiteral("Yaz"),
                        QStringLiteral("Cihaza tüm ayarlarin kaydedilmesini saglar"));
    // Oku and Yaz show their captions beside the icon; the other buttons show the icon.
    for (QAction* captioned : {mnRead, mnWrite})
        if (auto* button = qobject_cast<QToolButton*>(barMain->widgetForAction(captioned)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // "Toplu Yaz" is under Yaz's arrow: the toolbar has no room for another button.
    mnBatchWrite = new QAction(QIcon(QStringLiteral(":/icons/writemany.svg")),
                               QStringLiteral("Toplu Yaz…"), barMain);
    // The action is not added to the toolbar itself. It lives only in the drop-down menu of Yaz's
    // button.
    mnBatchWrite->setObjectName(QStringLiteral("mnBatchWrite"));
    const QString batchHint =
        QStringLiteral("Listedeki ayarlari hattaki birçok cihaza sirayla yazar");
    mnBatchWrite->setToolTip(batchHint);
    mnBatchWrite->setStatusTip(batchHint);
    // `widgetForAction` gives the button that shows Yaz. If it is not a tool button, Toplu Yaz
    // gets no menu, although its action stays connected below.
    if (auto* button = qobject_cast<QToolButton*>(barMain->widgetForAction(mnWrite))) {
        auto* menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("mnWriteMenu"));
        menu->setToolTipsVisible(true);
        menu->addAction(mnBatchWrite);
        button->setMenu(menu);
        // With `MenuButtonPopup` a click on the button's main part runs Yaz, and only the arrow
        // opens the menu holding Toplu Yaz.
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    mnWriteAll = AddButton(
        barMain, "mnWriteAll", QStringLiteral("writechanged.svg"),
        QStringLiteral("Degisiklikleri Yaz"),
        QStringLiteral("Sadece degisiklik yapilan ayarlarin cihaz kaydedilmesini saglar"));
    mnCancel = AddButton(barMain, "mnCancel", QStringLiteral("cancel.svg"), QStringLiteral("Iptal"),
                         QStringLiteral("Yapilmakta olan islemi durdurmanizi saglar"));
    // Starts disabled. `BindCore` then follows `TOperationState::CancelEnabled` from here on.
    mnCancel->setEnabled(false);
    barMain->addSeparator();

    // Not editable: a command is only picked from the list. The placeholder shows while no command
    // is current (index -1).
    mnCommand = new QComboBox(barMain);
    mnCommand->setObjectName(QStringLiteral("mnCommand"));
    mnCommand->setFixedWidth(193);
    mnCommand->setIconSize(QSize(16, 16));
    mnCommand->setPlaceholderText(QStringLiteral("Komut seçin"));
    barMain->addWidget(mnCommand);
    mnRunCommand = AddButton(barMain, "mnRunCommand", QStringLiteral("send.svg"),
                             QStringLiteral("Komut Gönder"), QStringLiteral("Komut Gönder"));
    barMain->addSeparator();

    mnHistory =
        AddButton(barMain, "mnHistory", QStringLiteral("history.svg"), QStringLiteral("Geçmiş"),
                  QStringLiteral("Cihazlara yazılan ayarların geçmişini gösterir"));
    mnProgSettings = AddButton(barMain, "mnProgSettings", QStringLiteral("settings.svg"),
                               QStringLiteral("Ayarlar"), QStringLiteral("Program ayarlari"));

    // Yardım and Hakkında share a menu behind one toolbar button, rather than taking two buttons.
    mnProgHelpMenu = new QMenu(QStringLiteral("Yardim"), this);
    mnProgHelpMenu->setObjectName(QStringLiteral("mnProgHelpMenu"));
    mnProgHelpMenu->setToolTipsVisible(true);
    mnHelp = mnProgHelpMenu->addAction(QIcon(QStringLiteral(":/icons/help.svg")),
                                       QStringLiteral("Yardim"));
    mnHelp->setObjectName(QStringLiteral("mnHelp"));
    mnHelp->setToolTip(QStringLiteral("Yardim"));
    mnHelp->setStatusTip(QStringLiteral("Yardim"));
    mnProgHelpMenu->addSeparator();
    mnAbout = mnProgHelpMenu->addAction(QIcon(QStringLiteral(":/icons/about.svg")),
                                        QStringLiteral("Hakkinda"));
    mnAbout->setObjectName(QStringLiteral("mnAbout"));
    mnAbout->setToolTip(QStringLiteral("Hakkinda"));
    mnAbout->setStatusTip(QStringLiteral("Hakkinda"));

    mnProgHelp = new QToolButton(barMain);
    mnProgHelp->setObjectName(QStringLiteral("mnProgHelp"));
    mnProgHelp->setText(QStringLiteral("Yardim"));
    mnProgHelp->setIcon(QIcon(QStringLiteral(":/icons/help.svg")));
    mnProgHelp->setIconSize(barMain->iconSize());
    mnProgHelp->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // `InstantPopup` opens the menu on any click on the button. The button has no action of its
    // own.
    mnProgHelp->setPopupMode(QToolButton::InstantPopup);
    mnProgHelp->setMenu(mnProgHelpMenu);
    mnProgHelp->setAutoRaise(true);
    barMain->addWidget(mnProgHelp);

    AddShortcut(mnOpen, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    AddShortcut(mnSave, {QKeySequence(Qt::CTRL | Qt::Key_S)});
    // F5 runs Oku. Ctrl+O and Ctrl+S go to Aç and Kaydet, and AddShortcut names each key in the
    // hint.
    AddShortcut(mnRead, {QKeySequence(Qt::Key_F5)});
    // Esc stops a running operation; Iptal is disabled (so Esc is free) at any other time.
    AddShortcut(mnCancel, {QKeySequence(Qt::Key_Escape)});
    // F1 opens the guide from anywhere in the window, though the command sits in a menu.
    AddShortcut(mnHelp, {QKeySequence(Qt::Key_F1)});
    addAction(mnHelp);

    // Each action calls the window's handler. Most of these wrap the matching `ops_` command in
    // `Guarded`.
    connect(mnNew, &QAction::triggered, this, [this] { mnNewClick(); });
    connect(mnOpen, &QAction::triggered, this, [this] { mnOpenClick(); });
    connect(mnSave, &QAction::triggered, this, [this] { mnSaveClick(); });
    connect(mnRead, &QAction::triggered, this, [this] { mnReadClick(); });
    connect(mnWrite, &QAction::triggered, this, [this] { mnWriteClick(); });
    connect(mnWriteAll, &QAction::triggered, this, [this] { mnWriteAllClick(); });
    connect(mnCompare, &QAction::triggered, this, [this] { mnCompareClick(); });
    connect(mnBatchWrite, &QAction::triggered, this, [this] { mnBatchWriteClick(); });
    connect(mnCancel, &QAction::triggered, this, [this] { mnCancelClick(); });
    connect(mnRunCommand, &QAction::triggered, this, [this] { mnRunCommandClick(); });
    connect(mnReport, &QAction::triggered, this, [this] { mnReportClick(); });
    connect(mnHistory, &QAction::triggered, this, [this] { mnHistoryClick(); });
    connect(mnProgSettings, &QAction::triggered, this, [this] { mnProgSettingsClick(); });
    connect(mnHelp, &QAction::triggered, this, [this] { mnHelpClick(); });
    connect(mnAbout, &QAction::triggered, this, [this] { mnAboutClick(); });
}

void TfMain::BuildPages() {
    // The settings tab is added first, so it has index 0, the index `FormCreate` selects. The
    // terminal tab is second.
    PC1 = new QTabWidget(this);
    PC1->setObjectName(QStringLiteral("PC1"));
    PC1->setDocumentMode(false);

    tbAyar = new QWidget(PC1);
    tbAyar->setObjectName(QStringLiteral("tbAyar"));
    auto* ayarLayout = new QVBoxLayout(tbAyar);
    ayarLayout->setContentsMargins(0, 0, 0, 0);
    ayarLayout->setSpacing(0);
    // The view is given the grid before the search bar is built on top of it.
    VG1 = new TGridView(tbAyar);
    VG1->SetGrid(grid_.get());
    VG1->setObjectName(QStringLiteral("VG1"));
    SearchBar = new TGridSearchBar(VG1, tbAyar);
    SearchBar->edSearch->addAction(QIcon(QStringLiteral(":/icons/find.svg")),
                                   QLineEdit::LeadingPosition);
    ayarLayout->addWidget(SearchBar);
    ayarLayout->addWidget(VG1);
    PC1->addTab(tbAyar, QStringLiteral("Cihaz Ayarlari"));

    // Undo and redo work on the settings page (an editor or the search box keeps its own).
    mnUndo =
        new QAction(QIcon(QStringLiteral(":/icons/undo.svg")), QStringLiteral("Geri Al"), tbAyar);
    mnUndo->setObjectName(QStringLiteral("mnUndo"));
    mnUndo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    mnRedo =
        new QAction(QIcon(QStringLiteral(":/icons/redo.svg")), QStringLiteral("Yinele"), tbAyar);
    mnRedo->setObjectName(QStringLiteral("mnRedo"));
    mnRedo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Redo answers to both Ctrl+Y and Ctrl+Shift+Z. The hint built in `UpdateHistoryActions` names
    // only Ctrl+Y.
    mnUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    tbAyar->addAction(mnUndo);
    tbAyar->addAction(mnRedo);
    // Each tool button uses the action as its default action, so it follows that action's enabled
    // state and tooltip. It sits at the end of the search bar's row.
    for (QAction* action : {mnUndo, mnRedo}) {
        auto* button = new QToolButton(SearchBar);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setIconSize(QSize(18, 18));
        SearchBar->Row()->addWidget(button);
    }
    connect(mnUndo, &QAction::triggered, this, [this] { mnUndoClick(); });
    connect(mnRedo, &QAction::triggered, this, [this] { mnRedoClick(); });

    // The grid's context menu shares the undo and redo actions with the search bar buttons, so
    // both show the same enabled state.
    PM2 = new QMenu(VG1);
    PM2->setObjectName(QStringLiteral("PM2"));
    pmResetRow = PM2->addAction(QIcon(QStringLiteral(":/icons/reset.svg")),
                                QStringLiteral("Varsayılana döndür"));
    pmResetRow->setObjectName(QStringLiteral("pmResetRow"));
    pmResetGroup = PM2->addAction(QStringLiteral("Grubu varsayılana döndür"));
    pmResetGroup->setObjectName(QStringLiteral("pmResetGroup"));
    pmResetAll = PM2->addAction(QStringLiteral("Tüm ayarları varsayılana döndür"));
    pmResetAll->setObjectName(QStringLiteral("pmResetAll"));
    PM2->addSeparator();
    PM2->addAction(mnUndo);
    PM2->addAction(mnRedo);
    // With `CustomContextMenu` the view only emits its position. `ShowGridMenu` works out the row
    // and maps the position through the viewport.
    VG1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(VG1, &QWidget::customContextMenuRequested, this, &TfMain::ShowGridMenu);
    connect(pmResetRow, &QAction::triggered, this, [this] { pmResetRowClick(); });
    connect(pmResetGroup, &QAction::triggered, this, [this] { pmResetGroupClick(); });
    connect(pmResetAll, &QAction::triggered, this, [this] { pmResetAllClick(); });

    // A window-wide Ctrl+F. `mnFindClick` sends the focus to whichever tab's search box is
    // current.
    mnFind = new QAction(QStringLiteral("Ara"), this);
    mnFind->setObjectName(QStringLiteral("mnFind"));
    mnFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(mnFind);
    connect(mnFind, &QAction::triggered, this, [this] { mnFindClick(); });

    tbTerminal = new QWidget(PC1);
    tbTerminal->setObjectName(QStringLiteral("tbTerminal"));
    auto* terminalLayout = new QVBoxLayout(tbTerminal);
    terminalLayout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(tbTerminal);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The terminal only displays log lines. Undo is off, so the text appended over a long session
    // builds no undo history. Without wrapping, each log entry stays on one line.
    Memo1->setReadOnly(true);
    Memo1->setUndoRedoEnabled(false);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(TerminalFont());
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette memoPalette = Memo1->palette();
    memoPalette.setColor(QPalette::Base, Qt::black);
    memoPalette.setColor(QPalette::Text, QColor(0x00, 0xff, 0x00));
    Memo1->setPalette(memoPalette);
    // Colours the log lines in `Memo1`'s document.
    MemoColours = new TLogHighlighter(Memo1->document());
    TerminalFind = new TTerminalFind(Memo1, tbTerminal);
    TerminalFind->edFind->addAction(QIcon(QStringLiteral(":/icons/find.svg")),
                                    QLineEdit::LeadingPosition);
    terminalLayout->setSpacing(0);
    terminalLayout->addWidget(TerminalFind);
    terminalLayout->addWidget(Memo1);
    PC1->addTab(tbTerminal, QStringLiteral("Terminal"));
    setCentralWidget(PC1);

    // The terminal's own context menu, opened at the click position mapped through `Memo1`'s
    // viewport.
    PM1 = new QMenu(Memo1);
    PM1->setObjectName(QStringLiteral("PM1"));
    pmTemizle = PM1->addAction(QStringLiteral("Temizle"));
    pmTemizle->setObjectName(QStringLiteral("pmTemizle"));
    pmKopyala = PM1->addAction(QStringLiteral("Kopyala"));
    pmKopyala->setObjectName(QStringLiteral("pmKopyala"));
    pmKaydetLogTxt = PM1->addAction(QStringLiteral("Log.Txt Kaydet"));
    pmKaydetLogTxt->setObjectName(QStringLiteral("pmKaydetLogTxt"));
    pmKaydet = PM1->addAction(QIcon(QStringLiteral(":/icons/save.svg")), QStringLiteral("Kaydet"));
    pmKaydet->setObjectName(QStringLiteral("pmKaydet"));
    PM1->addSeparator();
    chLog = PM1->addAction(QStringLiteral("Log Görüntüle"));
    chLog->setObjectName(QStringLiteral("chLog"));
    // Log Görüntüle starts on and the basic-communication log starts off. `BindCore` copies both
    // states into `log_` and follows later toggles.
    chLog->setCheckable(true);
    chLog->setChecked(true);
    chLogAll = PM1->addAction(QStringLiteral("Temel haberlesme Log'larini göster"));
    chLogAll->setObjectName(QStringLiteral("chLogAll"));
    chLogAll->setCheckable(true);
    chLogAll->setChecked(false);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PM1->popup(Memo1->viewport()->mapToGlobal(pos)); });

    connect(pmTemizle, &QAction::triggered, this, [this] { pmTemizleClick(); });
    connect(pmKopyala, &QAction::triggered, this, [this] { pmKopyalaClick(); });
    connect(pmKaydetLogTxt, &QAction::triggered, this, [this] { pmKaydetLogTxtClick(); });
    connect(pmKaydet, &QAction::triggered, this, [this] { pmKaydetClick(); });

    // Settings files: one filter, the extension added to a name typed without one.
    const QString iniFilter = QStringLiteral("Ini Dosyasi (*.ini)");
    // The four file dialogs are built once and reused. SD1 saves and OD1 opens settings files, SD2
    // saves the terminal text, and SD3 saves reports. SD1 and SD2 start on the names last used.
    SD1 = NewFileDialog("SD1", true, iniFilter, QStringLiteral("ini"));
    SD1->selectFile(sd1Name_);
    OD1 = NewFileDialog("OD1", false, iniFilter, QStringLiteral("ini"));
    SD2 = NewFileDialog("SD2", true, QStringLiteral("Text Dosya (*.txt)"), QStringLiteral("txt"));
    SD2->selectFile(sd2Name_);
    // Reports: PDF or CSV; a name typed without an extension gets the chosen kind's.
    SD3 = NewFileDialog("SD3", true, QStringLiteral("PDF Dosyası (*.pdf);;CSV Dosyası (*.csv)"),
                        QStringLiteral("pdf"));
    // Choosing the CSV filter makes the default suffix "csv", so a name typed as "rapor" is saved
    // as "rapor.csv". Any other choice goes back to "pdf". The dialog itself is the context, so
    // the connection lasts as long as the dialog.
    connect(SD3, &QFileDialog::filterSelected, SD3, [this](const QString& filter) {
        SD3->setDefaultSuffix(filter.contains(QStringLiteral("*.csv")) ? QStringLiteral("csv")
                                                                       : QStringLiteral("pdf"));
    });
}

// A save dialog accepts any name, including a new file. An open dialog only accepts an existing
// file. The dialog is parented to the window and lives as long as it does.
QFileDialog* TfMain::NewFileDialog(const char* name, bool save, const QString& filter,
                                   const QString& suffix) {
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(filter);
    dialog->setDefaultSuffix(suffix);
#ifndef Q_OS_WIN
    // Qt's own dialog: in Turkish like the rest of the program and alike on every desktop
    // (a desktop's native dialog would speak the desktop's language). Windows keeps the
    // system's dialog the user knows from every other program.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The places beside the folders: the computer, home, and the documents folder.
    QList<QUrl> places = dialog->sidebarUrls();
    // The documents folder is appended only when the sidebar does not already list it, so it never
    // shows twice.
    const QUrl documents = QUrl::fromLocalFile(paths::DocumentsDir());
    if (!places.contains(documents)) dialog->setSidebarUrls(places << documents);
#endif
    return dialog;
}

void TfMain::BuildStatusBar() {
    SB1 = new QStatusBar(this);
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setSizeGripEnabled(true);
    setStatusBar(SB1);

    // The bar shows percent (0–100) in bold. The host drives it while operations run, or the
    // compare dialog's bar takes its place while that dialog is open.
    PB1 = new QProgressBar(SB1);
    PB1->setObjectName(QStringLiteral("PB1"));
    PB1->setFixedWidth(100);
    PB1->setRange(0, 100);
    PB1->setValue(0);
    PB1->setTextVisible(true);
    QFont bold = PB1->font();
    bold.setBold(true);
    PB1->setFont(bold);
    SB1->addWidget(PB1);

    // The two indicators sit in the same place, and `ShowConnected` shows exactly one of them. The
    // connected one starts hidden until `BindCore` shows the link's real state.
    lblDisconnected =
        new TStateIndicator(QStringLiteral("Disconnected"), QColor(0xc8, 0x3c, 0x32), SB1);
    lblDisconnected->setObjectName(QStringLiteral("lblDisconnected"));
    SB1->addWidget(lblDisconnected);
    lblConnected = new TStateIndicator(QStringLiteral("Connected"), QColor(0x2e, 0xb8, 0x3c), SB1);
    lblConnected->setObjectName(QStringLiteral("lblConnected"));
    SB1->addWidget(lblConnected);
    lblConnected->setVisible(false);

    // The label starts on `MakerWebAddress()`. Its stretch factor of 1 lets it take the width left
    // between the left-hand panels and the permanent ones.
    lblStatus = new TStatusLabel(MakerWebAddress(), SB1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setMinimumWidth(120);
    SB1->addWidget(lblStatus, 1);

    // At the right end, apart from the status panels: the alarm groups are left out.
    lblAlarmHidden = new QLabel(QStringLiteral("Alarm grupları gizli"), SB1);
    // Shown and hidden by `BindCore`, following `TOperationState::HideAlarmGroups`.
    lblAlarmHidden->setObjectName(QStringLiteral("lblAlarmHidden"));
    lblAlarmHidden->setStyleSheet(
        QStringLiteral("QLabel { background: #ffe9a8; color: #5a4000; border: 1px solid #d9b44a; "
                       "border-radius: 3px; padding: 0px 6px; font-weight: bold; }"));
    const QString alarmHint = QStringLiteral(
        "Grup adında \"Alarm\" geçen ayarlar listelenmiyor, okunmuyor, yazılmıyor ve dosyaya "
        "kaydedilmiyor. Ctrl basılı tutularak başlatılan Yeni, Aç, Kaydet veya Yaz bunu açar "
        "ya da kapatır.");
    lblAlarmHidden->setToolTip(alarmHint);
    lblAlarmHidden->setStatusTip(alarmHint);
    lblAlarmHidden->setVisible(false);
    SB1->addPermanentWidget(lblAlarmHidden);

    // Settings without a value (a read that failed or was cancelled, a file without them):
    // counted, and a click shows only them.
    lblNoValue = new QLabel(SB1);
    lblNoValue->setObjectName(QStringLiteral("lblNoValue"));
    lblNoValue->setStyleSheet(
        QStringLiteral("QLabel { background: #fde3dc; color: #7a1d12; border: 1px solid #e0a090; "
                       "border-radius: 3px; padding: 0px 6px; font-weight: bold; }"));
    const QString noValueHint = QStringLiteral(
        "Bu ayarların değeri yok (okunamadı ya da dosyada yok): listede boş görünürler ve bir "
        "değer girilene kadar cihaza yazılmazlar. Tıklayınca yalnız bunlar gösterilir.");
    lblNoValue->setToolTip(noValueHint);
    lblNoValue->setStatusTip(noValueHint);
    // Lets a click on the label's anchor emit `linkActivated`, which `BindCore` turns into the
    // no-value filter.
    lblNoValue->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    lblNoValue->setVisible(false);
    SB1->addPermanentWidget(lblNoValue);
}

// Counts the rows that have no value and shows or hides the red panel. The text is only rebuilt
// when the count is above zero: with 3 such rows it reads "3 ayarın değeri yok", and at 0 the
// panel is simply hidden. The filter check box stays visible while it is checked, even at 0, so
// the user can still switch a filter off when it would show nothing.
void TfMain::UpdateNoValueCount() {
    const qsizetype count = grid_->RowsWithoutValue().size();
    if (count > 0)
        lblNoValue->setText(QStringLiteral("<a href=\"novalue\" style=\"color:#7a1d12; "
                                           "text-decoration:none\">%1 ayarın değeri yok</a>")
                                .arg(count));
    lblNoValue->setVisible(count > 0);
    SearchBar->chNoValue->setVisible(count > 0 || SearchBar->chNoValue->isChecked());
}

void TfMain::BindCore() {
    // The terminal mirrors the log. New lines are appended, a clear empties `Memo1`, and status
    // messages go to the status panel.
    connect(log_.get(), &TLog::LineAdded, Memo1, &QPlainTextEdit::appendPlainText);
    connect(log_.get(), &TLog::Cleared, Memo1, &QPlainTextEdit::clear);
    connect(log_.get(), &TLog::StatusChanged, lblStatus, &TStatusLabel::SetMessage);
    connect(chLog, &QAction::toggled, this, [this](bool on) { log_->chLog = on; });
    connect(chLogAll, &QAction::toggled, this, [this](bool on) { log_->chLogAll = on; });
    // The signals above only report later toggles, so the starting states are copied across once
    // here.
    log_->chLog = chLog->isChecked();
    log_->chLogAll = chLogAll->isChecked();

    connect(link_.get(), &TLink::ConnectedChanged, this, &TfMain::ShowConnected);
    // The indicators are set to the link's present state now, rather than left waiting for its
    // first change.
    ShowConnected(link_->Connected());

    connect(state_.get(), &TOperationState::CancelEnabledChanged, mnCancel, &QAction::setEnabled);
    mnCancel->setEnabled(state_->CancelEnabled());
    connect(grid_.get(), &TSettingsGrid::EnabledChanged, VG1, &QWidget::setEnabled);
    VG1->setEnabled(grid_->Enabled());
    connect(state_.get(), &TOperationState::HideAlarmGroupsChanged, lblAlarmHidden,
            &QWidget::setVisible);
    lblAlarmHidden->setVisible(state_->HideAlarmGroups());

    // The settings without a value, counted a moment after the grid changes (a read changes
    // thousands of rows one by one).
    noValueTimer_ = new QTimer(this);
    // Single-shot, and only started when it is not already running, so it is not pushed back by
    // later changes. Changes arriving non-stop for 200 ms give a recount about every 50 ms, about
    // four in all, instead of one per changed row.
    noValueTimer_->setSingleShot(true);
    noValueTimer_->setInterval(50);
    connect(noValueTimer_, &QTimer::timeout, this, &TfMain::UpdateNoValueCount);
    const auto recount = [this] {
        if (!noValueTimer_->isActive()) noValueTimer_->start();
    };
    connect(grid_.get(), &QAbstractItemModel::dataChanged, this, recount);
    connect(grid_.get(), &QAbstractItemModel::modelReset, this, recount);
    connect(grid_.get(), &QAbstractItemModel::rowsInserted, this, recount);
    connect(grid_.get(), &QAbstractItemModel::rowsRemoved, this, recount);
    // Switches to the settings tab, then shows and checks the search bar's no-value box.
    connect(lblNoValue, &QLabel::linkActivated, this, [this] {
        PC1->setCurrentWidget(tbAyar);
        SearchBar->chNoValue->setVisible(true);
        SearchBar->chNoValue->setChecked(true);
    });

    // Undo and redo while the grid takes input and no operation runs.
    QUndoStack* history = grid_->History();
    // The stack's signals carry an int or a bool, but the slot takes none, which Qt allows. Any of
    // these events simply recomputes both actions.
    connect(history, &QUndoStack::indexChanged, this, &TfMain::UpdateHistoryActions);
    connect(history, &QUndoStack::cleanChanged, this, &TfMain::UpdateHistoryActions);
    connect(history, &QUndoStack::canUndoChanged, this, &TfMain::UpdateHistoryActions);
    connect(history, &QUndoStack::canRedoChanged, this, &TfMain::UpdateHistoryActions);
    connect(grid_.get(), &TSettingsGrid::EnabledChanged, this, &TfMain::UpdateHistoryActions);
    connect(state_.get(), &TOperationState::BusyChanged, this, &TfMain::UpdateHistoryActions);
    UpdateHistoryActions();

    // The title names the open file and marks the user's changes; a grid built anew (not by
    // Aç) no longer shows the file.
    connect(grid_.get(), &TSettingsGrid::UserValueChanged, this, [this] {
        // Only marks a change while a file is named in the title. Without a file, the title has no
        // "*" to show.
        if (!openFile_.isEmpty()) setWindowModified(true);
    });
    // While Aç runs, `fileOperation_` keeps the reset from clearing the title. `mnOpenClick` sets
    // the new file's title once the load is over.
    connect(grid_.get(), &QAbstractItemModel::modelReset, this, [this] {
        if (!fileOperation_) ShowOpenFile(QString(), false);
    });

    // Command selector <-> the operations' command list.
    TCommandList& commands = ops_->Commands();
    // The proxy is a child of the combo box, and its source is the command list owned by `ops_`.
    auto* iconModel = new TCommandIconModel(mnCommand);
    iconModel->setSourceModel(&commands);
    mnCommand->setModel(iconModel);
    // Copies the list's current index into the combo box. `syncing_` makes the resulting
    // `currentIndexChanged` return early instead of writing the same value back. `commands` is a
    // reference into `*ops_`, and the destructor disconnects `mnCommand` before `ops_` is reset.
    auto showCurrent = [this, &commands] {
        if (syncing_) return;
        syncing_ = true;
        mnCommand->setCurrentIndex(commands.CurrentIndex());
        syncing_ = false;
    };
    connect(&commands, &TCommandList::ListChanged, this, showCurrent);
    connect(&commands, &TCommandList::CurrentValueChanged, this, showCurrent);
    connect(mnCommand, &QComboBox::currentIndexChanged, this, [this, &commands](int index) {
        if (syncing_) return;
        syncing_ = true;
        const auto& entries = commands.Entries();
        // An index of -1 (no command chosen) or one past the list's end selects the value 0.
        commands.SetCurrentValue(index >= 0 && index < entries.size() ? entries[index].id : 0);
        syncing_ = false;
    });
    showCurrent();

    // Model and address selectors <-> the texts the operations read.
    connect(ops_.get(), &TDeviceOperations::ModelListChanged, this,
            [this](const QStringList& models) {
                // The text is saved before `clear()`, because clearing and refilling change the
                // combo's text. With `syncing_` set, those changes do not reach `SetDeviceText`.
                // The saved text, say "X-200", is then put back after the new, case-insensitively
                // sorted list is in.
                syncing_ = true;
                const QString text = ops_->DeviceText();
                QStringList sorted = models;
                sorted.sort(Qt::CaseInsensitive);
                mnDevice->clear();
                mnDevice->addItems(sorted);
                mnDevice->setEditText(text);
                syncing_ = false;
            });
    connect(ops_.get(), &TDeviceOperations::DeviceTextChanged, this, [this](const QString& text) {
        // A change that is not an echo of the user's typing was chosen by an operation. It becomes
        // the committed selection, so `SelectionCommitted` does not take it for a user's change.
        if (!typing_) lastModel_ = text; // an operation chose it (Aç of another model's file)
        // The box is left alone when it already shows the text, so the cursor of a user who is
        // typing does not jump.
        if (syncing_ || mnDevice->currentText() == text) return;
        syncing_ = true;
        // `findText` gives -1 for a text that is not in the list. The index then stays as it was,
        // and only the edit text changes.
        const int index = mnDevice->findText(text);
        if (index >= 0) mnDevice->setCurrentIndex(index);
        mnDevice->setEditText(text);
        syncing_ = false;
    });
    connect(ops_.get(), &TDeviceOperations::AddressTextChanged, this, [this](const QString& text) {
        if (!typing_) lastAddress_ = text;
        if (syncing_ || mnAddress->currentText() == text) return;
        syncing_ = true;
        const int index = mnAddress->findText(text);
        if (index >= 0) mnAddress->setCurrentIndex(index);
        mnAddress->setEditText(text);
        syncing_ = false;
    });
    // `typing_` marks the resulting `DeviceTextChanged` as an echo of the user's own typing, so
    // that handler leaves `lastModel_` alone.
    connect(mnDevice, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (syncing_) return;
        typing_ = true;
        ops_->SetDeviceText(text);
        typing_ = false;
    });
    connect(mnAddress, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (syncing_) return;
        typing_ = true;
        ops_->SetAddressText(text);
        typing_ = false;
    });
    // A model or address chosen (picked from the list, or typed and left): unwritten edits
    // are asked about first.
    for (QComboBox* selector : {mnDevice, mnAddress}) {
        // Picking an item and then leaving the box can give both signals for one choice. The
        // second call finds the texts equal to the last ones and returns.
        connect(selector, &QComboBox::activated, this, [this] { SelectionCommitted(); });
        connect(selector->lineEdit(), &QLineEdit::editingFinished, this,
                [this] { SelectionCommitted(); });
    }
    // The initial texts go into the boxes under `syncing_`, so they are not sent straight back
    // into `ops_`.
    syncing_ = true;
    mnDevice->setEditText(ops_->DeviceText());
    mnAddress->setEditText(ops_->AddressText());
    syncing_ = false;
    lastModel_ = ops_->DeviceText();
    lastAddress_ = ops_->AddressText();
}

// Runs when a model or address is committed. `committing_` blocks re-entry, for example from a
// focus change while the question below is open. If nothing is running and there are unwritten
// edits, the old model and address are put back first, so a write offered by `KeepEdits` goes to
// the old device. Example: model A, address 5, edits pending, and 7 typed. The texts go back to
// A/5 and the user is asked. If `KeepEdits` returns true, A/7 is applied again; otherwise A/5
// stays. In every case, the texts left in the operations become the new committed values.
void TfMain::SelectionCommitted() {
    if (committing_ || destroyed_ || !ops_) return;
    const QString model = ops_->DeviceText(), address = ops_->AddressText();
    if (model == lastModel_ && address == lastAddress_) return;
    committing_ = true;
    if (!state_->Busy() && !ops_->UnwrittenEdits().isEmpty()) {
        // The edits were made for the model and address chosen before: written there, if
        // the user wants it.
        const QString what = model != lastModel_ ? QStringLiteral("Model değiştirilmeden")
                                                 : QStringLiteral("Adres değiştirilmeden");
        ops_->SetDeviceText(lastModel_);
        ops_->SetAddressText(lastAddress_);
        if (ops_->KeepEdits(what)) {
            ops_->SetDeviceText(model);
            ops_->SetAddressText(address);
        }
    }
    lastModel_ = ops_->DeviceText();
    lastAddress_ = ops_->AddressText();
    committing_ = false;
}

void TfMain::ShowConnected(bool connected) {
    lblDisconnected->setVisible(!connected);
    lblConnected->setVisible(connected);
}

// --- Settings page --------------------------------------------------------------------------

void TfMain::UpdateHistoryActions() {
    // Undo and redo need a grid that takes input and no running operation. The hint lists the
    // stack's step text when there is one: for a step "X" it reads "Geri Al: X (Ctrl+Z)", and with
    // no step "Geri Al (Ctrl+Z)".
    const QUndoStack* history = grid_->History();
    const bool free = grid_->Enabled() && !state_->Busy();
    mnUndo->setEnabled(free && history->canUndo());
    mnRedo->setEnabled(free && history->canRedo());
    const auto hint = [](const QString& what, const QString& step, const QString& keys) -> QString {
        return (step.isEmpty() ? what : what + QStringLiteral(": ") + step) + QStringLiteral(" (") +
               keys + QLatin1Char(')');
    };
    mnUndo->setToolTip(
        hint(QStringLiteral("Geri Al"), history->undoText(), QStringLiteral("Ctrl+Z")));
    mnRedo->setToolTip(
        hint(QStringLiteral("Yinele"), history->redoText(), QStringLiteral("Ctrl+Y")));
    mnUndo->setStatusTip(mnUndo->toolTip());
    mnRedo->setStatusTip(mnRedo->toolTip());
}

void TfMain::ShowGridMenu(const QPoint& pos) {
    // The row is kept in `menuRow_` for the reset handlers, which run after the menu closes.
    TGridRow* row = VG1->RowAt(pos); // none below the last row: only the whole grid
    menuRow_ = row;
    const bool free = grid_->Enabled() && !state_->Busy();
    // The group is the row itself when it is a category, otherwise the row's parent, and null when
    // no row was hit.
    TGridRow* group = row && row->IsCategory() ? row : (row ? row->Parent() : nullptr);
    // A single-row reset includes the device-specific settings. It is offered only for a setting
    // row that `RowsToReset` says has something to reset.
    pmResetRow->setEnabled(free && row && !row->IsCategory() &&
                           !grid_->RowsToReset({row}).isEmpty());
    // A group's or every setting's reset leaves the device-specific settings (bus address,
    // speed, ...) alone: only a reset of that very row gives one its default.
    pmResetGroup->setEnabled(free && group && !grid_->RowsToReset({group}, false).isEmpty());
    pmResetAll->setEnabled(free && !grid_->RowsToReset(grid_->EditorRows(), false).isEmpty());
    // what the setting goes back to
    pmResetRow->setStatusTip(row && !row->IsCategory() && row->Default.isValid()
                                 ? QStringLiteral("Katalogdaki varsayılan değer: ") +
                                       row->DefaultText()
                                 : QString());
    PM2->popup(VG1->viewport()->mapToGlobal(pos));
}

// Refuses while an operation runs or the grid is disabled, and then returns 0. Otherwise it
// returns the number of rows `ResetToDefault` reset, and logs that count when it is above zero.
int TfMain::Reset(const QList<TGridRow*>& rows, const QString& text, bool deviceSettings) {
    if (state_->Busy() || !grid_->Enabled()) return 0;
    const int count = grid_->ResetToDefault(rows, text, deviceSettings);
    if (count > 0)
        log_->Bilgi(QStringLiteral("%1 ayar varsayılan değerine döndürüldü.").arg(count));
    return count;
}

void TfMain::pmResetRowClick() {
    if (menuRow_ && !menuRow_->IsCategory())
        Reset({menuRow_}, QStringLiteral("Varsayılana döndür: ") + menuRow_->Caption);
}

// Finds the group the same way `ShowGridMenu` did, and resets it without the device-specific
// settings.
void TfMain::pmResetGroupClick() {
    TGridRow* group =
        menuRow_ && menuRow_->IsCategory() ? menuRow_ : (menuRow_ ? menuRow_->Parent() : nullptr);
    if (group) Reset({group}, QStringLiteral("Grubu varsayılana döndür: ") + group->Caption, false);
}

// The rows are gathered before the question, so the count shown is the count reset. With 12 rows
// differing from their defaults, the question names 12 and those 12 rows are passed to `Reset`.
void TfMain::pmResetAllClick() {
    if (state_->Busy() || !grid_->Enabled()) return;
    const QList<TGridRow*> rows = grid_->RowsToReset(grid_->EditorRows(), false);
    if (rows.isEmpty()) return;
    if (!host_->Confirm(QStringLiteral("Değeri varsayılandan farklı olan %1 ayar katalogdaki "
                                       "varsayılan değerine döndürülsün mü? (Geri Al ile geri "
                                       "alınabilir.)")
                            .arg(rows.size())))
        return;
    Reset(rows, QStringLiteral("Tüm ayarları varsayılana döndür"), false);
}

// Checked here as well as through the enabled state, because the action can be triggered directly.
void TfMain::mnUndoClick() {
    if (!state_->Busy()) grid_->Undo();
}

void TfMain::mnRedoClick() {
    if (!state_->Busy()) grid_->Redo();
}

// Ctrl+F goes to the terminal's find box when the terminal tab is showing, and to the settings
// search box otherwise.
void TfMain::mnFindClick() {
    if (PC1->currentWidget() == tbTerminal)
        TerminalFind->FocusFind();
    else
        SearchBar->FocusSearch();
}

// --- Creation and destruction ---------------------------------------------------------------

void TfMain::FormCreate() {
    // The title carries the version read from the program's own executable file. `ShowOpenFile`
    // puts a file name in front of it later.
    baseTitle_ = QStringLiteral("KOLVA Ayar Sihirbazi") + QStringLiteral("    V: ") +
                 GetFileVersionText(QCoreApplication::applicationFilePath());
    ShowOpenFile(QString(), false);
    // The model list is filled before the selection is restored, so the restored model can be
    // found in it. An `Error` or a standard exception is reported through the host, and the window
    // still opens. The steps after the one that threw are skipped.
    try {
        fm_.DBBaglan(paths::CatalogueFile());
        PC1->setCurrentIndex(0);
        MigrateCatalogue();
        ops_->FillModelList();
        ops_->RestoreSelection();
    } catch (const Error& e) {
        host_->ShowError(e.text());
    } catch (const std::exception& e) {
        host_->ShowError(QString::fromLocal8Bit(e.what()));
    }
}

// Runs once: from `closeEvent`, or from the destructor when the window never received a close. It
// then disconnects the link.
void TfMain::FormDestroy() {
    if (destroyed_ || !link_) return;
    destroyed_ = true;
    link_->Baglan(false);
}

// Order on close while an operation runs: the user confirms, cancel is requested, and the close is
// ignored. When `BusyChanged(false)` arrives, `close()` runs again. `closeRequested_` is now set,
// so neither question is asked, and the window is destroyed and closed.
void TfMain::closeEvent(QCloseEvent* event) {
    // Edits not yet written are asked about first (Evet writes them, İptal keeps the window).
    if (!state_->Busy() && !closeRequested_ &&
        !ops_->KeepEdits(QStringLiteral("Program kapatılmadan"))) {
        event->ignore();
        return;
    }
    if (state_->Busy()) {
        // Stopping a write midway leaves part of the values written and the store command
        // unsent: ask first. The running operation holds the user interface in its own
        // loop, and may end while the question is open.
        if (!closeRequested_ &&
            !host_->Confirm(QStringLiteral("Devam eden bir işlem var. İşlem durdurulup "
                                           "program kapatılsın mı?"))) {
            event->ignore();
            return;
        }
        // Checked again because the operation may have ended while the question was open. In that
        // case the window closes at once below.
        if (state_->Busy()) {
            // Stop it, and close once it has released the guard.
            state_->mnCancelClick();
            if (!closeRequested_)
                connect(
                    state_.get(), &TOperationState::BusyChanged, this,
                    [this](bool busy) {
                        if (!busy) close();
                    },
                    Qt::SingleShotConnection);
            closeRequested_ = true;
            event->ignore();
            return;
        }
    }
    FormDestroy();
    event->accept();
}

// Status tips are handled here instead of by `QMainWindow`. An empty tip, sent when the pointer
// leaves an item, brings back the log's status text, or the maker's web address when that text is
// empty.
bool TfMain::event(QEvent* event) {
    // Hints go to the status panel while the pointer rests on an item, without hiding the
    // other panels; the last status message comes back when it leaves.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        lblStatus->SetMessage(
            tip.isEmpty() ? (log_->StatusText().isEmpty() ? MakerWebAddress() : log_->StatusText())
                          : tip);
        return true;
    }
    return QMainWindow::event(event);
}

// --- Commands -------------------------------------------------------------------------------

template <typename F> void TfMain::Guarded(F&& handler) {
    // Only `Error` and standard exceptions are caught and shown. Any other exception goes on to
    // the caller.
    try {
        handler();
    } catch (const Error& e) {
        host_->ShowError(e.text());
    } catch (const std::exception& e) {
        host_->ShowError(QString::fromLocal8Bit(e.what()));
    }
}

void TfMain::mnNewClick() {
    Guarded([this] { ops_->mnNewClick(); });
}
// Returns the chosen path, or an empty string when the choice is cancelled. A set `fileChooser_`
// replaces the modal `exec()`. The folder of a chosen file is remembered in native form:
// "C:/a/b.ini" stores "C:\a".
QString TfMain::AskFile(QFileDialog* dialog, const keys::Key& folder, const QString& fileName) {
    // The folder is a convenience: a configuration that cannot be read or written costs the
    // remembered folder (a warning in the log), never the command.
    QString remembered;
    try {
        remembered = IniRead(folder.Section(), folder.Name(), folder.Default());
    } catch (const Error& e) {
        log_->Log(QStringLiteral("KLASOR"), e.text(), TLog::lvWARNING);
    }
    dialog->setDirectory(paths::DialogFolder(remembered));
    dialog->selectFile(fileName);

    QString file;
    if (fileChooser_) {
        file = fileChooser_(dialog);
    } else if (dialog->exec() == QDialog::Accepted) {
        file = dialog->selectedFiles().value(0);
    }
    if (file.isEmpty()) return file;
    try {
        IniWrite(folder.Section(), folder.Name(),
                 QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
    } catch (const Error& e) {
        log_->Log(QStringLiteral("KLASOR"), e.text(), TLog::lvWARNING);
    }
    return file;
}

// An empty name shows the plain title with no change mark. Otherwise "b.ini[*] — title", where
// `edited` turns on the "*".
void TfMain::ShowOpenFile(const QString& file, bool edited) {
    openFile_ = file;
    if (file.isEmpty()) {
        setWindowTitle(baseTitle_);
        setWindowModified(false);
        return;
    }
    // "[*]" is where Qt shows the "*" of a modified window.
    setWindowTitle(QFileInfo(file).fileName() + QStringLiteral("[*] — ") + baseTitle_);
    setWindowModified(edited);
}

// The address comes from the device the values were read from, when they came from one, and
// otherwise from the address box. The name is built from model, address and today's date.
QString TfMain::SuggestedSettingsFile() const {
    const TValueSource& source = ops_->Source();
    const QString address =
        source.FromDevice() ? QString::number(source.address) : ops_->AddressText();
    return snapshot_info::SuggestedFileName(ops_->DeviceText(), address, QDate::currentDate());
}

void TfMain::mnOpenClick() {
    QString chosen;
    // Keeps the grid's reset during the load from clearing the title (see the `modelReset` handler
    // in `BindCore`).
    fileOperation_ = true;
    Guarded([this, &chosen] {
        kolva::mnOpenClick(*ops_, [this, &chosen] {
            chosen = AskFile(OD1, keys::inifolder, QStringLiteral("*.ini"));
            return chosen;
        });
    });
    fileOperation_ = false;
    // The file is named in the title only if one was chosen and the run started and did not fail.
    // A cancelled load is shown as modified, because its list is partly loaded.
    const TRunResult& result = ops_->LastResult();
    if (!chosen.isEmpty() && result.started && !result.failed)
        ShowOpenFile(chosen, result.cancelled);
}

void TfMain::mnSaveClick() {
    QString chosen;
    Guarded([this, &chosen] {
        kolva::mnSaveClick(*ops_, [this, &chosen] {
            chosen = AskFile(SD1, keys::inifolder, SuggestedSettingsFile());
            // The chosen name is offered again by SD1 the next time.
            if (!chosen.isEmpty()) sd1Name_ = QFileInfo(chosen).fileName();
            return chosen;
        });
    });
    // The same rule as Aç. A cancelled save leaves the file named but marked as modified.
    const TRunResult& result = ops_->LastResult();
    if (!chosen.isEmpty() && result.started && !result.failed)
        ShowOpenFile(chosen, result.cancelled);
}
void TfMain::mnReadClick() {
    Guarded([this] { ops_->mnReadClick(); });
}
void TfMain::mnWriteClick() {
    Guarded([this] { ops_->mnWriteClick(); });
}
void TfMain::mnWriteAllClick() {
    Guarded([this] { ops_->mnWriteAllClick(); });
}
void TfMain::mnCompareClick() {
    Guarded([this] {
        // Refused while another operation runs: the last comparison is not this one.
        const bool refused = state_->Busy();
        ops_->mnCompareClick();
        if (refused) return;
        const TComparison& cmp = ops_->LastComparison();
        if (cmp.Empty()) return; // refused, cancelled, or the line was lost
        // The dialog is created once and reused. The `finished` connection hands the owner and
        // progress bar back to the main window each time it closes.
        if (!fCompare) {
            fCompare = new TfCompare(*ops_, this);
            // While it is open its progress bar shows the write's progress, and boxes open
            // over it.
            connect(fCompare, &QDialog::finished, this, [this] {
                if (!ownHost_) return;
                ownHost_->SetOwner(this);
                ownHost_->SetProgressBar(PB1);
            });
        }
        fCompare->SetComparison(cmp);
        // Only the window's own host is redirected. A host passed in by the caller is left as it
        // is.
        if (ownHost_) {
            ownHost_->SetOwner(fCompare);
            ownHost_->SetProgressBar(fCompare->pbWrite);
        }
        fCompare->open();
    });
}

TfBatchWrite* TfMain::BatchWriteDialog() {
    // Created on first use and kept. When it closes, message boxes open over the main window
    // again.
    if (!fBatchWrite_) {
        fBatchWrite_ = new TfBatchWrite(*ops_, this);
        // While it is open boxes open over it.
        connect(fBatchWrite_, &QDialog::finished, this, [this] {
            if (ownHost_) ownHost_->SetOwner(this);
        });
    }
    return fBatchWrite_;
}

void TfMain::mnBatchWriteClick() {
    // Refused while another operation runs. The list must be built for the selected model and hold
    // at least one setting.
    if (ops_->RefuseIfBusy()) return;
    const QString model = ops_->DeviceText();
    // The values to write are the list's: a list of this model.
    if (gridModel().ModelName() != model || gridModel().EditorRowCount() == 0) {
        host_->ShowMessage(QString::fromUtf16(snapshot_texts::kNotBuilt));
        return;
    }
    TfBatchWrite* dialog = BatchWriteDialog();
    const TValueSource source = ops_->Source();
    QString from = QStringLiteral("yeni liste (katalog değerleri)");
    // The values are described as coming from a file when one is named, otherwise from a device,
    // otherwise from the catalogue. Example: file "/a/b.ini" with 2 edits gives "…; değerler:
    // dosya b.ini, 2 değişiklikle."
    if (!source.file.isEmpty())
        from = u"dosya " + QFileInfo(source.file).fileName();
    else if (source.FromDevice())
        from = QStringLiteral("adres %1'den okundu").arg(source.address);
    const int edits = int(ops_->UnwrittenEdits().size());
    dialog->SetSource(
        QStringLiteral("Yazılacak liste: model %1, %2 ayar; değerler: %3%4.")
            .arg(model)
            .arg(gridModel().EditorRowCount())
            .arg(from, edits > 0 ? QStringLiteral(", %1 değişiklikle").arg(edits) : QString()));
    // The line Cihaz Bul searches on: the one configured (a configuration the connection
    // would refuse is named here as it would be there).
    TPortSettings line;
    // A configuration that cannot be read stops the command before the dialog opens.
    try {
        line = TPortSettings::FromConfiguration();
    } catch (const Error& e) {
        host_->ShowError(e.text());
        return;
    }
    // The dialog gets the line settings and its baud rate as text.
    dialog->SetLine(line, QString::number(line.baud));
    if (ownHost_) ownHost_->SetOwner(dialog);
    dialog->open();
}

void TfMain::mnCancelClick() {
    state_->mnCancelClick();
}
void TfMain::mnRunCommandClick() {
    Guarded([this] { ops_->mnRunCommandClick(); });
}

// Does nothing when no settings dialog was passed to `SetDialogs`.
void TfMain::mnProgSettingsClick() {
    if (settings_) settings_->exec();
}

void TfMain::mnHelpClick() {
    if (!fHelp_) fHelp_ = new TfHelp(this);
    // Read at the first opening, and again while it could not be read (a repaired
    // installation brings it back without a restart).
    if (!fHelp_->Loaded() && !fHelp_->Load(paths::UserGuideFile()))
        log_->Log(QStringLiteral("YARDIM"),
                  fHelp_->LoadError() + QStringLiteral("; çevrimiçi yardım: ") + HelpPageUrl(),
                  TLog::lvERROR);
    // The guide opens as a separate window rather than a modal one. It is raised and activated on
    // every request, including when it is already open.
    fHelp_->show();
    fHelp_->raise();
    fHelp_->activateWindow();
}

// Does nothing when no about dialog was passed to `SetDialogs`.
void TfMain::mnAboutClick() {
    if (about_) about_->exec();
}

// Created on first use and kept, so the same dialog is reused for each report.
TfReportParty* TfMain::ReportPartyDialog() {
    if (!fReportParty_) fReportParty_ = new TfReportParty(this);
    return fReportParty_;
}

// `report::mnReportClick` calls the lambda to ask for the party and the file, and returns the
// saved file's path. `party` and `options` are filled by the lambda, and their addresses are
// passed along with it. If a file comes back, the user is asked whether to open it, and it opens
// in the desktop's default program for that kind of file.
void TfMain::mnReportClick() {
    QString file;
    TReportParty party;
    TReportOptions options;
    Guarded([this, &file, &party, &options] {
        file = report::mnReportClick(
            *ops_,
            [this, &party, &options] {
                // Whom the report is for, offering what was typed last time; passwords
                // hidden unless asked for, every time.
                TfReportParty* dialog = ReportPartyDialog();
                // Starts from the party stored last time.
                dialog->SetParty(report::StoredParty());
                dialog->chShowPasswords->setChecked(false);
                // A run whose file dialog is replaced (a script, a test) and its party dialog
                // not takes the party as it was kept.
                const bool go = partyChooser_  ? partyChooser_(dialog)
                                : fileChooser_ ? true
                                               : dialog->exec() == QDialog::Accepted;
                // A refusal ends the report with an empty name, and no file is asked for.
                if (!go) return QString();
                party = dialog->Party();
                options.showPasswords = dialog->chShowPasswords->isChecked();
                // A party that cannot be stored only gives a warning in the log. The report goes
                // on.
                try {
                    report::StoreParty(party);
                } catch (const Error& e) {
                    log_->Log(QStringLiteral("RAPOR"), e.text(), TLog::lvWARNING);
                }
                // The suffix is SD3's current default, so a name suggested after CSV was chosen
                // ends in ".csv".
                const QString name =
                    report::SuggestedFileName(grid_->ModelName(), ops_->AddressText(),
                                              QDateTime::currentDateTime(), SD3->defaultSuffix());
                return AskFile(SD3, keys::reportfolder, name);
            },
            &party, &options);
    });
    if (!file.isEmpty() &&
        host_->Confirm(QStringLiteral("Rapor kaydedildi:\n%1\n\nŞimdi açılsın mı?")
                           .arg(QDir::toNativeSeparators(file))))
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

// The dialog is created once, bound to the window's history, and kept.
TfHistory* TfMain::HistoryDialog() {
    if (!fHistory_) fHistory_ = new TfHistory(*history_, this);
    return fHistory_;
}

// Reloaded before each showing, so records written since the last opening appear.
void TfMain::mnHistoryClick() {
    TfHistory* dialog = HistoryDialog();
    dialog->Reload();
    dialog->exec();
}

// --- Terminal -------------------------------------------------------------------------------

void TfMain::pmTemizleClick() {
    // Clears through the log object. `Memo1` empties when `log_` emits `Cleared`.
    log_->Clear();
}

void TfMain::pmKopyalaClick() {
    Memo1->copy();
}

// Returns whether the log was saved. A failure is shown with the path in native form and the error
// text.
bool TfMain::SaveLog(const QString& fileName) {
    QString error;
    if (log_->SaveToFile(fileName, &error)) return true;
    host_->ShowError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), error));
    return false;
}

// Saves to the fixed log file with no dialog.
void TfMain::pmKaydetLogTxtClick() {
    SaveLog(paths::LogTxtFile());
}

void TfMain::pmKaydetClick() {
    // The dialog offers the name used last, and a chosen name is remembered before saving.
    const QString file = AskFile(SD2, keys::logfolder, sd2Name_);
    if (file.isEmpty()) return;
    sd2Name_ = QFileInfo(file).fileName();
    SaveLog(file);
}

} // namespace kolva
