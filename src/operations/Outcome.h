#pragma once
// What a write did with each setting, and with the store command that follows it: recorded
// in the run's result (TRunResult::outcomes, ::store) as the write goes, so that whoever
// called it can report, verify or keep a history without walking the catalogue again.

#include <QList>
#include <QString>

namespace kolva {

enum class TOutcomeKind {
    Written,               // sent, and the device answered
    Failed,                // sent, and no valid answer came (counted as an error)
    Refused,               // not sent: the value cannot be (not a value of the type, outside the
                           // setting's limits, a character the device cannot hold, no grid row,
                           // an unknown type); counted as an error, `reason` says why
    SkippedRule,           // not sent: the fixed-length or numeric-password rule (the warning was
                           // answered); not an error in the window's count
    SkippedReadOnly,       // edited, but not written: the catalogue does not let it be written
                           // (readonly is not 0, e.g. NULL)
    SkippedDeviceSetting,  // not sent: it belongs to one device (nocopy) and the values came
                           // from another device, or from one not known
    SkippedFailedInSource, // not sent: its value could not be read where the values came from
    SkippedNoValue,        // not sent: the grid holds no value of it (a read that failed or was
                           // cancelled, a file without it); counted as an error
    NotReached,            // not written: the device's line was lost before (or while) it was sent;
                           // counted as an error
};

// What reading a written setting back after the store command found.
enum class TVerifyKind {
    NotChecked,  // not read back: verification was off, or the setting was not written
    Verified,    // the device holds the value written
    Mismatch,    // the device holds another value (`deviceValue`); counted as an error
    NotRead,     // it could not be read back, so nobody knows; counted as an error
    NotVerified, // the read-back was stopped before it (Iptal, a lost line): not checked, and
                 // not a failure of the device either; never counted as an error
};

struct TSettingOutcome {
    int id = 0;  // catalogue id
    QString key; // row key (group "_" register)
    QString caption;
    QString value; // the value text sent, or that would have been
    TOutcomeKind kind = TOutcomeKind::Written;
    QString reason; // why it was not written (the log line's words)
    // A written setting read back after the store command (verification on).
    TVerifyKind verify = TVerifyKind::NotChecked;
    QString deviceValue = {}; // what the device gave back
};

// The model's store command after a write.
struct TStoreOutcome {
    bool sent = false; // not sent after Iptal, or when the run did not get that far
    bool ok = false;   // the device answered it
    int reg = 0;       // its register
};

// Whether an outcome counts as an error of the run.
inline bool IsError(TOutcomeKind kind) {
    return kind == TOutcomeKind::Failed || kind == TOutcomeKind::Refused ||
           kind == TOutcomeKind::NotReached || kind == TOutcomeKind::SkippedNoValue;
}

// The settings of `outcomes` whose read-back found `verify`.
inline QList<TSettingOutcome> OfVerify(const QList<TSettingOutcome>& outcomes, TVerifyKind verify) {
    QList<TSettingOutcome> out;
    for (const TSettingOutcome& o : outcomes)
        if (o.verify == verify) out << o;
    return out;
}

// The settings of `outcomes` of one kind.
inline QList<TSettingOutcome> OfKind(const QList<TSettingOutcome>& outcomes, TOutcomeKind kind) {
    QList<TSettingOutcome> out;
    for (const TSettingOutcome& o : outcomes)
        if (o.kind == kind) out << o;
    return out;
}

} // namespace kolva
