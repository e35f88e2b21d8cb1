#pragma once
// The one facade of the device operations: the window and the command-line companion call
// these handlers and bind their controls to TOperationState, TCommandList, the grid model and
// the selector texts. Each operation lives in its own file over the shared TOperationContext:
// GridBuild.cpp (CihazAyarGrid, "Yeni"), ReadSettings.cpp ("Oku"), WriteSettings.cpp ("Yaz",
// "Degisiklikleri Yaz", AyarKaydet), DeviceCommands.cpp (the command list, "Komut Gönder"),
// SnapshotOps.cpp ("Kaydet", "Aç"), CompareDevice.cpp ("Karşılaştır", "Seçilenleri Yaz"),
// VerifyWrite.cpp (the read-back after a write); Guard.cpp holds the operation guard,
// SettingsWalk.cpp the walk over the catalogue rows they share.

#include "config/DeviceRules.h"
#include "history/History.h"
#include "operations/CommandList.h"
#include "operations/Comparison.h"
#include "operations/Guard.h"
#include "operations/IdentityGate.h"
#include "operations/OperationContext.h"
#include "operations/OperationState.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kolva {

class TGridRow;

// One write: which settings it takes up and what follows it.
struct TWriteRun {
    bool onlyChanged = false;            // only the rows marked changed
    const QSet<QString>* only = nullptr; // only these row keys ("Seçilenleri Yaz")
    bool verify = false;                 // read the written settings back after the store
    bool toggleAlarmGroupsOnCtrl = true; // the described Ctrl toggle at the start
    QString operation = {}; // its name in the change history ("Yaz", "Degisiklikleri Yaz" if empty)
    // Leave out the settings that change how the device is reached (Toplu Yaz: the file's
    // address and line settings are another device's).
    bool leaveOutComm = false;
};

class TDeviceOperations : public QObject {
    Q_OBJECT
public:
    TDeviceOperations(Host& host, TLog& log, TLink& link, Tfm& fm, TSettingsGrid& grid,
                      TOperationState& state, QObject* parent = nullptr);
    ~TDeviceOperations() override;

    Host& host() const { return ctx_.host; }
    TLog& log() const { return ctx_.log; }
    TLink& link() const { return ctx_.link; }
    Tfm& fm() const { return ctx_.fm; }
    TSettingsGrid& grid() const { return ctx_.grid; }
    TOperationState& state() const { return ctx_.state; }
    // What every operation works on (the guard, the settings walk, the operation files).
    TOperationContext& Context() { return ctx_; }
    TCommandList& Commands() { return commands_; }

    // --- Selectors --------------------------------------------------------------------
    // Model selector (mnDevice) and address selector (mnAddress) texts.
    QString DeviceText() const { return deviceText_; }
    // The catalogue's own spelling when the model list holds `model` in another letter case.
    void SetDeviceText(const QString& model);
    QString AddressText() const { return addressText_; }
    void SetAddressText(const QString& address);
    // The model selector's items: SELECT DISTINCT device ... ORDER BY device.
    QStringList ModelList() const { return models_; }
    // Refills ModelList() from the catalogue (empty when the query yields nothing).
    void FillModelList();
    // Restores the last model and address from the configuration (IniRead, AYAR section).
    void RestoreSelection();
    // Another device chosen outside the toolbar ("Cihaz Bul"'s "Kullan"): `model` (the
    // selected one when empty) and `address` go into the selectors, after the question about
    // unwritten edits the toolbar asks when they name another device (KeepEdits). False: the
    // user chose İptal, nothing changed.
    bool ChooseDevice(const QString& model, const QString& address);

    // --- Command handlers ---------------------------------------------------------------
    void mnNewClick();      // "Yeni": builds the grid for DeviceText()
    void mnReadClick();     // "Oku"
    void mnWriteClick();    // "Yaz": all writable settings
    void mnWriteAllClick(); // "Degisiklikleri Yaz": changed settings only
    // "Komut Gönder": the chosen command of Commands(), after the question "«Komut» komutu
    // adres N cihaza gönderilsin mi?". With no command chosen (the list opens on none) it
    // only says so.
    void mnRunCommandClick();
    // Whether "Komut Gönder" asks first (the window: yes; the command-line companion, whose
    // user names the command on its line: no).
    void SetAskBeforeCommand(bool ask) { askBeforeCommand_ = ask; }
    void mnCancelClick(); // "Iptal"
    // "Karşılaştır": reads every setting of the grid's model from the device, without
    // changing the grid, and compares (LastComparison()). Refused like the write when the
    // grid was not built for the selected model.
    void mnCompareClick();
    // "Seçilenleri Yaz": after a confirmation, saves the device's values of the last
    // comparison as a backup file (BackupDir()), then writes the settings `keys` as "Yaz"
    // writes them (the store command included) and reads them back. Refused when there is no
    // comparison of the selected model and address, or a key is not writable in it.
    void WriteSelected(const QSet<QString>& keys);

    // --- Unwritten edits ------------------------------------------------------------------
    // The rows whose value the user typed or chose and that were not written since.
    QList<TGridRow*> UnwrittenEdits() const;
    // Before something that would lose them (a new list, a read, a file, another model or
    // address, closing the window): when there are unwritten edits, asks whether to write
    // them first ("Evet": "Degisiklikleri Yaz", then go on only when it ended without a
    // failure and wrote every edit; when it left edits unwritten the question comes again
    // with its closing message; "Hayır": go on; "İptal": stop). `what` names what would
    // follow. True: go on.
    bool KeepEdits(const QString& what);

    // --- Operations (run by the handlers above under the guard) -------------------------
    // Builds the grid for `model`. Neither tests nor sets Busy; callers hold the guard.
    void CihazAyarGrid(const QString& model);
    // Refills Commands() with the command rows of `model`.
    void UpdateCommandList(const QString& model);
    // Writes the grid's values (all writable, or only the changed) and the store command;
    // then reads them back when "Yazdıktan sonra doğrula" is on (VerifyAfterWrite()). No
    // question is asked: the caller asked, and holds the guard (TSettingsWriter).
    void AyarKaydet(bool onlyChanged);
    void AyarKaydet(const TWriteRun& run);
    // The user changed `row`'s value: mark it changed (the grid model also does it itself
    // for edits arriving through a view).
    void EditValueChanged(TGridRow* row);

    // --- Where the values came from, and what a write leaves out ------------------------
    // Where the grid's values came from, the rows without a value listed as failed (Kaydet
    // records it in the settings file).
    TValueSource Source() const { return ctx_.Source(); }
    void SetSource(const TValueSource& source) { ctx_.SetSource(source); }
    // What the next writes leave out besides the catalogue's and the rules' choices (the
    // window never sets it).
    void SetWritePolicy(const TWritePolicy& policy) { ctx_.writePolicy = policy; }

    // --- The operation guard, for every guarded command ---------------------------------
    // Entry test: when Busy, shows the busy text through Bilgi and returns true.
    bool RefuseIfBusy() { return kolva::RefuseIfBusy(ctx_); }
    // Runs `op` inside a TOperationScope (see kolva::RunGuarded).
    bool RunGuarded(const std::function<void(TOperationScope&)>& op) {
        return kolva::RunGuarded(ctx_, op);
    }
    // Progress of a row loop (see TOperationContext).
    void ProgressStart(int rows) { ctx_.ProgressStart(rows); }
    void ProgressStep() { ctx_.ProgressStep(); }
    // Inverts HideAlarmGroups when Ctrl is down at this moment.
    void ToggleAlarmGroupsOnCtrl() { ctx_.ToggleAlarmGroupsOnCtrl(); }

    const TRunResult& LastResult() const { return ctx_.result; }
    // The last complete "Karşılaştır" (empty after a cancelled or failed one).
    const TComparison& LastComparison() const { return comparison_; }

    // --- Verification and backups -------------------------------------------------------
    // Whether "Yaz" and "Degisiklikleri Yaz" read back what they wrote: the configuration's
    // KOLVA/verifywrite ("1": on; off by default), unless overridden (the command-line
    // companion's --verify).
    bool VerifyAfterWrite() const;
    void SetVerifyOverride(std::optional<bool> verify) { verifyOverride_ = verify; }
    // Where "Seçilenleri Yaz" keeps its backups: <user data folder>/yedekler.
    static QString BackupDir();

    // --- What the device is (DeviceIdentity.cpp, IdentityGate.h) -------------------------
    // Whether device operations check the device's model before they read or write: the
    // configuration's KOLVA/identitycheck (on unless "0"), unless overridden (the companion's
    // --no-identity-check).
    bool IdentityCheckOn() const;
    void SetIdentityCheckOverride(std::optional<bool> on) { identityOverride_ = on; }
    // Whether a device of another model is offered as the model to switch to (the window).
    void SetOfferModelSwitch(bool offer) { offerModelSwitch_ = offer; }
    // The check before a device operation on the open link (the caller holds the guard, Busy
    // raised, and connected): true to go on. A refusal closes the link, ends the run
    // (TRunStatus::WrongDevice, the refusal as its message), shows the refusal and, when
    // switching is offered and the device is another model of the catalogue, asks whether
    // to select that model: Yes selects it and builds the grid for it; then, when
    // `goOnAfterSwitch`, the link is opened again and the operation goes on with it (true).
    bool PassIdentity(const QString& model, quint8 address, bool goOnAfterSwitch = false);
    // What the last check found (not checked: the model has no identity, or checks are off).
    const TIdentityGateResult& LastIdentity() const { return lastIdentity_; }

    // --- Change history (HistoryRecords.cpp) ---------------------------------------------
    // Where every value sent to a device is recorded; null (the default) records nothing.
    // `origin` names the program in the records' operation ("Yaz (kolva-ayar-cli)").
    void SetHistory(const THistory* history, const QString& origin = {}) {
        ctx_.history = history;
        ctx_.historyOrigin = origin;
    }
    const THistory* History() const { return ctx_.history; }
    // TOperationContext::RecordHistory for the selected model and address.
    bool RecordHistory(QList<THistoryRecord> records, const QString& operation);

Q_SIGNALS:
    void DeviceTextChanged(const QString& model);
    void AddressTextChanged(const QString& address);
    void ModelListChanged(const QStringList& models);

private:
    friend class TBatchWrite; // the backup of each device, as "Seçilenleri Yaz" makes it
    quint8 AddressByte() const;
    void StoreSelection();
    // The history line of a command sent (DeviceCommands.cpp).
    THistoryRecord CommandRecord(int id, int reg, int value, bool ok, const QString& why) const;
    void ReadAll();
    // "Yaz" and "Degisiklikleri Yaz": the plan, the confirmation `question` (with what the
    // plan found), then the write under the guard.
    void Write(const TWriteRun& run, const QString& question);
    // Opens the link and checks the device before `writer` runs; false: refused, or no link.
    // After a write that moved the device to another address or line, and it answers there:
    // asks whether the selection and the configuration follow it, and makes them follow.
    void AdoptContact();
    // (`scope`, when given, is raised once the link is up.)
    bool ConnectAndCheck(const QString& model, class TSettingsWriter& writer,
                         TOperationScope* scope);
    // Fills `cmp` with a row per setting the grid shows, judged against `device`.
    void CompareWithGrid(TComparison& cmp, const QHash<QString, TDeviceValue>& device);
    // The last comparison brought up to what the last write read back.
    void CompareAfterWrite();
    // Saves the device's values of `cmp` into a new dated file in BackupDir().
    bool SaveBackup(const TComparison& cmp, QString* file, QString* error);

    TCommandList commands_;
    QString commandsModel_; // the model the command list was filled for
    TOperationContext ctx_;
    TComparison comparison_;
    std::optional<bool> verifyOverride_;
    std::optional<bool> identityOverride_;
    bool offerModelSwitch_ = false;
    TIdentityGateResult lastIdentity_;
    bool askBeforeCommand_ = true;
    QString deviceText_;
    QString addressText_;
    QStringList models_;
};

} // namespace kolva
