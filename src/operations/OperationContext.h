#pragma once
// What every operation works on: the host, the log, the link, the catalogue, the grid, the
// guard state and the command list, and how the last guarded run ended. TDeviceOperations
// owns one; the guard, the settings walk and each operation's file take it.

#include "history/History.h"
#include "operations/Outcome.h"
#include "snapshot/SnapshotInfo.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace kolva {

class Host;
class TLog;
class TLink;
class Tfm;
class TSettingsGrid;
class TOperationState;
class TCommandList;
class TGridRow;

// How the last guarded run ended (for the command-line companion and the tests).
struct TRunResult {
    bool started = false;   // the guard was raised (Busy set)
    bool cancelled = false; // Iptal was seen
    bool failed = false;    // an error escaped and was shown through Host::ShowError
    int errors = 0;         // settings counted as failed
    QString message;        // the closing status text, or the error text
    // A write: the model and bus address it went to, what became of each setting it took
    // up, in catalogue order, and of the store command.
    QString model;
    int address = 0;
    QList<TSettingOutcome> outcomes;
    TStoreOutcome store;
    bool verified = false; // the written settings were read back (TSettingOutcome::verify)
    QString backupFile;    // "Seçilenleri Yaz": the device's values saved before the write
};

// What a write leaves out besides what the catalogue and the rules do. The window writes
// with the default (nothing more); the command-line companion's copy to other devices sets
// it per address.
struct TWritePolicy {
    // Device-specific settings (catalogue column nocopy = 1) are not sent: the values are
    // not this device's own.
    bool skipDeviceSettings = false;
    // Row keys whose value could not be read where the values came from: not sent.
    QSet<QString> failedInSource;
};

struct TOperationContext {
    Host& host;
    TLog& log;
    TLink& link;
    Tfm& fm;
    TSettingsGrid& grid;
    TOperationState& state;
    TCommandList& commands;
    TRunResult result;
    // Where the grid's values came from: set by a read, taken from a loaded settings file,
    // cleared by a grid build; a user's change takes its row off the failed list, and puts
    // it back when it returns to the value the row had when it was not read (an undo).
    // Kaydet records it. Set it with SetSource.
    TValueSource source;
    QHash<QString, QString> notReadValues; // row key -> the value it held when not read
    TWritePolicy writePolicy;
    // The change history every value sent is recorded in (HistoryRecords.h); null records
    // nothing. `historyOrigin` names the program in the lines' operation
    // ("Yaz (kolva-ayar-cli)").
    const THistory* history = nullptr;
    QString historyOrigin;

    // The status message (status bar and log) and a log line.
    void Bilgi(const QString& text) const;
    void Log(const QString& tag, const QString& message, quint8 level) const;
    // Progress of a row loop: maximum and position 0; then +1 per row, with pending events
    // processed whenever the position is a multiple of 50.
    void ProgressStart(int rows) const;
    void ProgressStep() const;
    // Inverts HideAlarmGroups when Ctrl is down at this moment.
    void ToggleAlarmGroupsOnCtrl() const;
    // Opens the link unless it is open; false (with "Bağlantı Sağlanamadı") when it fails.
    bool Connect();
    // The end of a device run: one reply time-out (events not processed), at most
    // kMaxClosingPauseMs, then the link closed. When the device's line went away there is
    // nothing to wait for: no pause.
    void Disconnect();
    // The pause a device is given after a run's last request: one reply time-out, capped so
    // that a long time-out does not hold a finished run.
    static constexpr int kMaxClosingPauseMs = 1000;
    int ClosingPauseMs() const;
    // The line the link is set up for (the configuration as the last connect loaded it).
    TLineSettings LineSettings() const;
    // The grid's values now came from `from`; the rows it lists as failed hold values that
    // are no one's.
    void SetSource(const TValueSource& from);
    // A user's change of `row`: see `source`.
    void UserChanged(const TGridRow* row);
    // The closing status of a run with `errors` failed settings: `failed` + the number +
    // " Hata", or `ok` without failures.
    void Close(int errors, const QString& failed, const QString& ok);
    // The closing status of a run that stopped because the device's line went away, with
    // `notDone` settings left undone (`what`: "okunamadı", ...) and `errors` failures in all.
    void CloseLineLost(int notDone, const QString& what, int errors);
    // Appends what one operation sent to `model` at `address` in one write (HistoryRecords.cpp):
    // `operation` names the command ("Yaz", "Seçilenleri Yaz", ...); a line without a time, a
    // model or an address gets the present time, `model` and `address`. A history that cannot
    // be written costs a level-2 log line, never the operation. False when nothing was written.
    bool RecordHistory(const QString& model, int address, QList<THistoryRecord> records,
                       const QString& operation);
};

} // namespace kolva
