#pragma once
// What goes into the change history (history/History.h) for a write: one line per setting
// the write took up, in its order, then one for the store command. The write of the window
// and of the command-line companion, "Seçilenleri Yaz" and the read-back after a write all
// record through these and TOperationContext::RecordHistory, so every program that sends a
// value writes the same lines for it.

#include "history/History.h"
#include "operations/Outcome.h"

#include <QList>
#include <QString>

namespace kolva {

// The history's result of a write outcome: written; failed (also a setting the lost line
// left unwritten, which the note says); refused (a value that cannot be sent, or one the
// fixed-length or numeric-password rule kept back); skipped (left out on purpose: a
// device-specific setting of another device, a value not read at the source, a setting the
// catalogue does not let be written).
THistoryResult HistoryResultOf(TOutcomeKind kind);

// The caption of the store command's line.
QString StoreCaption(); // "Kaydetme Komutu"

// The lines of one write: a line per outcome (key, caption, value, result, the reason as the
// note), then the store command's when it was sent. Time, model, address and operation are
// left for RecordHistory.
QList<THistoryRecord> WriteHistory(const QList<TSettingOutcome>& outcomes,
                                   const TStoreOutcome& store = {});

// The line of a setting read back after it was written: verified when the device holds the
// value sent (`holds`), a mismatch otherwise, with the device's value in the note; a read
// that failed (`deviceValue` null) is a mismatch with "geri okunamadı".
THistoryRecord VerifyHistory(const TSettingOutcome& written, bool holds,
                             const QString& deviceValue);

} // namespace kolva
