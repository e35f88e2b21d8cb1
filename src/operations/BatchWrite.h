#pragma once
// One settings list to many devices, one after the other: the window's "Toplu Yaz" and the
// command-line companion's `write FILE --address LIST` are this one class.
//
// For each device in turn, on the line (its own speed when it was found at one):
//   1. what it is: the model code read and checked (a device of another model, or one that
//      does not say, is refused, reported, and the next device follows);
//   2. a backup of its current values (read as "Karşılaştır" reads them, saved as
//      "Seçilenleri Yaz" saves its backups) - no backup, nothing sent to it;
//   3. the grid's values written as "Yaz" writes them (TSettingsWriter): the device-specific
//      settings (nocopy) and those that change how the device is reached left out unless
//      the options say otherwise; the store command; the written settings read back; the
//      change history;
//   4. a report of it into a folder, when asked for.
// The first Iptal stops between devices: the device under way is finished (its write, store
// command, read-back, report); a second one ends that device's write as Iptal ends a single
// write. The devices not reached are named. The grid's values are never changed; where they came
// from and their changed marks are as they were before, for every device and at the end.

#include "operations/OperationContext.h"
#include "operations/Operations.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace kolva {

// "1,4,10-12" -> 1, 4, 10, 11, 12 (each 1..255, in the order given, duplicates dropped).
// False with `error` set on anything else.
bool ParseAddressList(const QString& text, QList<int>* addresses, QString* error);

// A device to write to.
struct TBatchTarget {
    int address = 0;
    qint32 baud = 0; // the speed it answers at; 0: the configured line's
    bool operator==(const TBatchTarget&) const = default;
};

struct TBatchOptions {
    QString operation = QStringLiteral("Toplu Yaz"); // its name in the change history
    bool backup = true; // save each device's values before writing to it
    bool verify = true; // read the written settings back after the store command
    // Device-specific settings (nocopy): sent to no device, unless `home` (the address the
    // values were read from) or every device (`everywhere`, a deliberate clone).
    int home = 0;
    bool everywhere = false;
    // Leave out the settings that change how a device is reached (address, speed, parity):
    // the list's are one device's, and a bus of devices at one address reaches none.
    bool leaveOutComm = true;
    // Row keys whose values the source could not read: not sent.
    QSet<QString> failedInSource;
    // Ask before each device (the companion: the write's own question, answered by --yes);
    // otherwise the caller asked once for the whole batch.
    bool confirmEach = false;
    // A report of a device after its write; returns the file written, or empty with `error`
    // (the report lives above the operations, so the caller makes it). Null: none.
    std::function<QString(const struct TBatchDevice& device, QString* error)> report;
};

// What became of one device.
struct TBatchDevice {
    enum class TState {
        NotReached,   // Iptal (or a lost line) came first
        Refused,      // another model, or one that did not say what it is
        NoConnection, // the line could not be opened
        BackupFailed, // its values could not be saved: nothing was sent
        Declined,     // the question before it was answered No (confirmEach)
        Done,         // written without a failure
        Failed,       // written, with failures (settings, the store command, the read-back)
        Cancelled,    // Iptal ended its write
        LineLost,     // the line went away
    };
    TBatchTarget target;
    TState state = TState::NotReached;
    bool modelChecked = false; // the model code was read and checked
    bool modelOk = false;      // it is the model (or the catalogue gives it no identity)
    QString modelText;         // the model, or why it was refused
    QString deviceModel;       // refused: the model the device is ("" when not known)
    QString serial;            // when the model code check read it
    int written = 0, skipped = 0, failed = 0, verified = 0;
    QString backupFile, reportFile;
    QString message; // the closing text of its write, or why it was not written
    TRunResult run;  // its write's result (outcomes, store command, read-back)
    QString StateText() const;
};

class TBatchWrite {
public:
    TBatchWrite(TDeviceOperations& ops, TBatchOptions options);

    // Writes the grid's values (the grid built for the selected model) to each target in
    // turn, under the operation guard (refused while another operation runs, and when the
    // grid was not built for the selected model). `done` is called after each device.
    // The facade's LastResult() then holds the batch's closing message and counts (a device
    // is one unit: done, failed, skipped (refused), not done).
    QList<TBatchDevice> Run(const QList<TBatchTarget>& targets,
                            const std::function<void(const TBatchDevice&)>& done = {});

private:
    TBatchDevice WriteOne(const TBatchTarget& target, const QString& model);
    bool Backup(TBatchDevice& device, const QString& model);

    TDeviceOperations& ops_;
    TOperationContext& ctx_;
    TBatchOptions options_;
};

} // namespace kolva
