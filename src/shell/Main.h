#pragma once
// TfMain: the main window. Toolbar, status bar, the settings grid and the Terminal page;
// the commands are handed to the operations (TDeviceOperations) that run under the guard.

#include "config/ConfigKeys.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

namespace kolva {

class Host;
class QtHost;
class TDeviceOperations;
class TGridView;
class TLink;
class TLog;
class TOperationState;
class TSettingsGrid;
class TGridSearchBar;
class TGridRow;
class TLogHighlighter;
class TTerminalFind;
class TfAbout;
class TStatusLabel;
class TfBatchWrite;
class TfCompare;
class TfHelp;
class TfHistory;
class TfReportParty;
class TfSettings;
struct TReportOptions;
class THistory;
class Tfm;

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    // `fm` is the data module (catalogue); `host` presents boxes and progress (null: the
    // window's own QtHost). FormCreate runs at the end of construction.
    explicit TfMain(Tfm& fm, Host* host = nullptr, QWidget* parent = nullptr);
    ~TfMain() override;

    // The dialogs are created after the main window and handed to it.
    void SetDialogs(TfAbout* about, TfSettings* settings);

    Host& host() const { return *host_; }
    TLog& log() const { return *log_; }
    TLink& link() const { return *link_; }
    TSettingsGrid& gridModel() const { return *grid_; }
    TOperationState& state() const { return *state_; }
    TDeviceOperations& ops() const { return *ops_; }

    // --- Command handlers -------------------------------------------------------------------
    void mnNewClick();
    void mnOpenClick();
    void mnSaveClick();
    void mnReadClick();
    void mnWriteClick();
    void mnWriteAllClick();
    // "Karşılaştır": reads the device beside the grid and opens the comparison window.
    void mnCompareClick();
    // "Toplu Yaz": the list's values to several devices of the line (TfBatchWrite).
    void mnBatchWriteClick();
    TfBatchWrite* BatchWriteDialog(); // made at the first use
    void mnCancelClick();
    void mnRunCommandClick();
    void mnProgSettingsClick();
    // "Yardim" (F1): the user guide in the help window (made at the first use).
    void mnHelpClick();
    TfHelp* HelpWindow() const { return fHelp_; }
    void mnAboutClick();
    // "Rapor": the grid as a commissioning report (PDF or CSV), offered to open when written.
    void mnReportClick();
    // "Geçmiş": the change history.
    void mnHistoryClick();
    // The history dialog (made on first use) and the history every write is recorded in.
    TfHistory* HistoryDialog();
    const THistory& History() const { return *history_; }
    void pmTemizleClick();
    void pmKopyalaClick();
    void pmKaydetLogTxtClick();
    void pmKaydetClick();
    // Saves the log to `fileName`; an error box when it cannot be written.
    bool SaveLog(const QString& fileName);
    // The grid's pop-up menu: back to the catalogue default for one setting, its group, or
    // every setting (after a confirmation); each is one step of the history.
    void pmResetRowClick();
    void pmResetGroupClick();
    void pmResetAllClick();
    void mnUndoClick();
    void mnRedoClick();
    // Ctrl+F: the search of the page shown.
    void mnFindClick();

    // --- Controls (named as the logic refers to them) ---------------------------------------
    QToolBar* barMain = nullptr;
    QAction* mnNew = nullptr;
    QAction* mnOpen = nullptr;
    QAction* mnSave = nullptr;
    QAction* mnReport = nullptr;
    QComboBox* mnDevice = nullptr;
    QComboBox* mnAddress = nullptr;
    QAction* mnRead = nullptr;
    QAction* mnWrite = nullptr;
    QAction* mnWriteAll = nullptr;
    QAction* mnCompare = nullptr;
    QAction* mnBatchWrite = nullptr;
    QAction* mnCancel = nullptr;
    QComboBox* mnCommand = nullptr;
    QAction* mnRunCommand = nullptr;
    QAction* mnHistory = nullptr;
    QAction* mnProgSettings = nullptr;
    QToolButton* mnProgHelp = nullptr;
    QMenu* mnProgHelpMenu = nullptr;
    QAction* mnHelp = nullptr;
    QAction* mnAbout = nullptr;
    QAction* mnFind = nullptr; // Ctrl+F
    QAction* mnUndo = nullptr; // Ctrl+Z on the settings page
    QAction* mnRedo = nullptr; // Ctrl+Y on the settings page

    QStatusBar* SB1 = nullptr;
    QProgressBar* PB1 = nullptr;
    QLabel* lblDisconnected = nullptr;
    QLabel* lblConnected = nullptr;
    TStatusLabel* lblStatus = nullptr;
    QLabel* lblAlarmHidden = nullptr; // shown while HideAlarmGroups is on
    // "N ayarın değeri yok": shown while settings have no value; a click shows only them.
    QLabel* lblNoValue = nullptr;
    // Counts the settings without a value now (the window does it itself, shortly after the
    // grid changes).
    void UpdateNoValueCount();

    QTabWidget* PC1 = nullptr;
    QWidget* tbAyar = nullptr;
    QWidget* tbTerminal = nullptr;
    TGridView* VG1 = nullptr;
    TGridSearchBar* SearchBar = nullptr; // search box, count and filters above the grid
    QMenu* PM2 = nullptr;                // the grid's pop-up menu
    QAction* pmResetRow = nullptr;
    QAction* pmResetGroup = nullptr;
    QAction* pmResetAll = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    TTerminalFind* TerminalFind = nullptr;
    TLogHighlighter* MemoColours = nullptr;
    QMenu* PM1 = nullptr;
    QAction* pmTemizle = nullptr;
    QAction* pmKopyala = nullptr;
    QAction* pmKaydetLogTxt = nullptr;
    QAction* pmKaydet = nullptr;
    QAction* chLog = nullptr;
    QAction* chLogAll = nullptr;
    QFileDialog* SD1 = nullptr;    // settings file to save
    QFileDialog* OD1 = nullptr;    // settings file to open
    QFileDialog* SD2 = nullptr;    // log text file to save
    TfCompare* fCompare = nullptr; // the comparison window (made at the first Karşılaştır)
    QFileDialog* SD3 = nullptr;    // report to save (PDF or CSV)

    // Shows a file dialog and returns the chosen file, or empty text when cancelled. The
    // dialog starts in the folder kept under `folder` (the user's documents folder the first
    // time) with `fileName` in its name box; the chosen file's folder is kept there for the
    // next time. Tests replace the dialog's run with a chooser of their own.
    QString AskFile(QFileDialog* dialog, const keys::Key& folder, const QString& fileName);
    void SetFileChooser(std::function<QString(QFileDialog*)> chooser) {
        fileChooser_ = std::move(chooser);
    }
    // "Rapor" asks whom the report is for, and whether passwords are shown ("Şifreleri
    // göster"), in this dialog (made at the first use), filled with what was typed last time;
    // tests replace its run (true: go on).
    TfReportParty* ReportPartyDialog();
    void SetPartyChooser(std::function<bool(TfReportParty*)> chooser) {
        partyChooser_ = std::move(chooser);
    }

    // The settings file the grid was last saved to or loaded from (empty: none, or the grid
    // was built anew since). The title names it, with "*" once the user changed a value.
    const QString& OpenFile() const { return openFile_; }
    // The name "Kaydet" offers: "<model>-adres<N>-<yyyyMMdd>.ini" (the address the values
    // were read from, else the selected one).
    QString SuggestedSettingsFile() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    QMenu* createPopupMenu() override { return nullptr; } // the toolbar is not customisable

private:
    void BuildToolbar();
    void BuildStatusBar();
    void BuildPages();
    void BindCore();
    void FormCreate();
    void FormDestroy();
    // Runs a command handler; whatever escapes it is shown in an error box.
    template <typename F> void Guarded(F&& handler);
    void ShowConnected(bool connected);
    void ShowGridMenu(const QPoint& pos);
    void UpdateHistoryActions();
    // The title: the program and its version, after the open file's name when there is one.
    void ShowOpenFile(const QString& file, bool edited);
    // The rows of a reset: the row under the menu, or its group.
    TGridRow* menuRow_ = nullptr;
    int Reset(const QList<TGridRow*>& rows, const QString& text, bool deviceSettings = true);
    QFileDialog* NewFileDialog(const char* name, bool save, const QString& filter,
                               const QString& suffix);

    Tfm& fm_;
    std::unique_ptr<QtHost> ownHost_;
    Host* host_ = nullptr;
    std::unique_ptr<TLog> log_;
    std::unique_ptr<TSettingsGrid> grid_;
    std::unique_ptr<TOperationState> state_;
    std::unique_ptr<TLink> link_;
    std::unique_ptr<TDeviceOperations> ops_;
    std::unique_ptr<THistory> history_;
    TfHistory* fHistory_ = nullptr;
    TfAbout* about_ = nullptr;
    TfSettings* settings_ = nullptr;
    bool syncing_ = false;
    bool typing_ = false;     // the user changes a selector's text (not an operation)
    bool committing_ = false; // SelectionCommitted runs
    // The model and address as last chosen (unwritten edits belong to them).
    QString lastModel_, lastAddress_;
    void SelectionCommitted();
    QTimer* noValueTimer_ = nullptr;
    bool destroyed_ = false;
    bool closeRequested_ = false; // the user chose to stop the running operation and close
    std::function<QString(QFileDialog*)> fileChooser_;
    std::function<bool(TfReportParty*)> partyChooser_;
    TfHelp* fHelp_ = nullptr;
    TfBatchWrite* fBatchWrite_ = nullptr;
    TfReportParty* fReportParty_ = nullptr;
    QString baseTitle_;
    QString openFile_;
    bool fileOperation_ = false; // Aç runs: its grid build keeps the file's name
    // The save dialogs keep the last chosen file name for the next time.
    QString sd1Name_ = QStringLiteral("*.ini");
    QString sd2Name_ = QStringLiteral("Log.txt");
};

} // namespace kolva
