#pragma once
// What every operation works on: the host, the log, the link, the catalogue, the grid, the
// guard state and the command list, and how the last guarded run ended. TDeviceOperations
// owns one; the guard, the settings walk and each operation's file take it.

#include "editor/SettingMeta.h"
#include "history/History.h"
#include "operations/CatalogueCache.h"
#include "operations/Outcome.h"
#include "snapshot/SnapshotInfo.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

namespace kolva {

class Host;
class TLog;
class TLink;
class Tfm;
class TSettingsGrid;
class TOperationState;
class TCommandList;
class TGridRow;

// How a run ended.
enum class TRunStatus {
    NotRun,       // it did not begin: refused (busy, nothing to work on), or not confirmed
    NoConnection, // the link could not be opened ("Bağlantı Sağlanamadı"); nothing was done
    Done,         // it ran to its end and nothing failed
    NothingDone,  // it ran to its end with nothing to do: a write with no setting to send
                  // (nothing was sent, not even the store command)
    Failed,       // it ran to its end and `errors` settings (or steps) failed
    Cancelled,    // Iptal ended it before its end
    LineLost,     // the device's line went away; the rest was not done
    WrongDevice,  // the device at the address is not the model selected (or could not be
                  // recognised as it): refused before anything was read or written
    Error,        // an error escaped it and was shown (`message`)
};

// Settings a run dealt with.
struct TRunCounts {
    int done = 0;    // read, written, saved or loaded
    int failed = 0;  // tried and failed (and counted as errors)
    int skipped = 0; // left out on purpose (no value, another device's setting, a rule)
    int notDone = 0; // not reached: Iptal, a lost line
    bool operator==(const TRunCounts&) const = default;
};

// A write that changed how the device is reached (its bus address, speed, parity or stop
// bits: the settings with a `comm` role), and where the device answered after it.
struct TContactOutcome {
    enum class TWhere {
        NotTried, // nothing that changes how the device is reached was written
        New,      // it answers at the new address and line settings
        Old,      // it still answers at the old ones (the new settings did not take)
        Nowhere,  // it answers at neither
    };
    bool changed = false;  // communication settings that change how it is reached were sent
    bool declined = false; // the user did not confirm them: not sent
    TWhere where = TWhere::NotTried;
    int oldAddress = 0, newAddress = 0;
    TLineSettings oldLine, newLine;
    QStringList sent;     // what was sent: "Modbus Adresi = 7 (register 20)", ...
    bool adopted = false; // the new address and line went into the selection and configuration
};

// How the last guarded run ended: what the window and the command-line companion read,
// instead of guessing it from Busy or from messages.
struct TRunResult {
    TRunStatus status = TRunStatus::NotRun;
    TRunCounts counts;
    bool started = false;   // the guard was raised (Busy set)
    bool cancelled = false; // Iptal was seen
    bool failed = false;    // an error escaped and was shown through Host::ShowError
    int errors = 0;         // settings counted as failed
    QString message;        // the closing status text, or the error text

    // It ran (to its end, or until Iptal or a lost line).
    bool Ran() const {
        return status != TRunStatus::NotRun && status != TRunStatus::NoConnection &&
               status != TRunStatus::Error && status != TRunStatus::WrongDevice;
    }
    // A write: the model and bus address it went to, what became of each setting it took
    // up, in catalogue order, and of the store command.
    QString model;
    int address = 0;
    QList<TSettingOutcome> outcomes;
    TStoreOutcome store;
    bool verified = false;   // the written settings were read back (TSettingOutcome::verify)
    QString backupFile;      // "Seçilenleri Yaz": the device's values saved before the write
    TContactOutcome contact; // a write's communication settings and where the device answered
};

// What a write leaves out besides what the catalogue and the rules do. The window writes
// with the default; the command-line companion's copy to other devices sets it per address.
struct TWritePolicy {
    // Device-specific settings (catalogue column nocopy = 1).
    enum class TDeviceSettings {
        Own,  // sent when the row's value is the device's own (read from it, written to it,
              // or edited over such a value); the others only when the user ticks them in
              // the write's confirmation (the window)
        Skip, // never sent: the values are another device's
        Send, // sent (the values are this device's, or the user asked for a clone)
    };
    TDeviceSettings deviceSettings = TDeviceSettings::Own;
    // Row keys whose value could not be read where the values came from: not sent.
    QSet<QString> failedInSource;
};

struct TPortSettings;
// `port` with the speed, data bits, parity and stop bits of a serial line as the configuration
// spells them.
TPortSettings WithLine(TPortSettings port, const TLineSettings& line);

struct TOperationContext {
    Host& host;
    TLog& log;
    TLink& link;
    Tfm& fm;
    TSettingsGrid& grid;
    TOperationState& state;
    TCommandList& commands;
    TRunResult result;
    // Where the grid's values as a whole came from: the device (address, time, line) of the
    // last read, the section of the last settings file loaded, nothing after a build. Each
    // row says itself where its own value came from (TGridRow::Origin); `source.failed` is
    // not kept here (Source() lists the rows without a value).
    TValueSource source;
    // What was read from the catalogue so far: the settings' descriptions (each made once,
    // then shared by every walk and the grid rows), the rows of each query, each model's
    // profile - until the catalogue changes.
    TCatalogueCache catalogue;
    TWritePolicy writePolicy;
    // The change history every value sent is recorded in (HistoryRecords.h); null records
    // nothing. `historyOrigin` names the program in the lines' operation
    // ("Yaz (kolva-ayar-cli)").
    const THistory* history = nullptr;
    QString historyOrigin;

    // The status message (status bar and log) and a log line. Output held back (Defer) goes
    // first, so the lines stay in the order of the work.
    void Bilgi(const QString& text) const;
    void Log(const QString& tag, const QString& message, quint8 level) const;
    // Output the run holds back for a moment (a read's values, shown while the next request
    // is on its way): done before the run's next line, or by Flush(). One at a time.
    void Defer(std::function<void()> output) const { deferred_ = std::move(output); }
    void Flush() const;
    bool Deferred() const { return bool(deferred_); }
    // Progress of a row loop: maximum and position 0; then +1 per row, with pending events
    // processed whenever the position is a multiple of 50.
    void ProgressStart(int rows) const;
    void ProgressStep() const;
    // The end of a guarded run: a run that stopped before its end (Iptal, a lost line, an
    // error, a loop left part-way) leaves the bar empty; one that ran to its end leaves it
    // full (the grid build empties it itself).
    void ProgressEnd() const;
    mutable int progressMax = 0; // the maximum of the last row loop
    mutable std::function<void()> deferred_;
    // Inverts HideAlarmGroups when Ctrl is down at this moment.
    void ToggleAlarmGroupsOnCtrl() const;
    // Opens the link unless it is open; false (with "Bağlantı Sağlanamadı") when it fails, or
    // (with "İptal edildi", the run cancelled) when Iptal ended the wait for a connection.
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
    // The grid's values as a whole now came from `from` (its `failed` list is dropped: the
    // rows say which of them have no value).
    void SetSource(const TValueSource& from);
    // `source` with `failed` listing the row keys of the rows without a value.
    TValueSource Source() const;
    // The closing status of a run with `errors` failed settings: `failed` + the number +
    // " Hata", or `ok` without failures.
    void Close(int errors, const QString& failed, const QString& ok);
    // The closing status of a run Iptal ended: `text` (never "OK!").
    void CloseCancelled(const QString& text, int errors);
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
