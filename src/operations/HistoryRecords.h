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
// The line of one outcome, and of the store command (sent).
THistoryRecord OutcomeHistory(const TSettingOutcome& outcome);
THistoryRecord StoreHistory(const TStoreOutcome& store);

// The line of a setting read back after it was written: verified when the device holds the
// value sent (`holds`), a mismatch otherwise, with the device's value in the note; a read
// that failed (`deviceValue` null) is a mismatch with "geri okunamadı".
THistoryRecord VerifyHistory(const TSettingOutcome& written, bool holds,
                             const QString& deviceValue);

struct TOperationContext;

// The change history of one operation while it runs, written ahead of the device: the line
// of a value ("gönderiliyor") is on the disk before its frame goes out, and the line of what
// became of it follows as soon as that is known, with the same token. A run that dies in
// between leaves lines that say the value was sent and its outcome is unknown.
//
//   THistoryRun history(ctx, model, address, "Yaz");
//   history.Sending(key, caption, value);       // then the frame
//   history.Record(OutcomeHistory(outcome));    // its outcome, linked to the line above
//
// Lines of values never sent (refused, skipped) are recorded alone. Time, model, address and
// operation are filled in as RecordHistory fills them. Without a history (ctx.history null)
// nothing is recorded. A line that cannot be written costs one level-2 log line per run,
// never the operation.
class THistoryRun {
public:
    THistoryRun(TOperationContext& ctx, const QString& model, int address,
                const QString& operation);
    // Flushes what was recorded since the last flush.
    ~THistoryRun();
    THistoryRun(const THistoryRun&) = delete;
    THistoryRun& operator=(const THistoryRun&) = delete;

    // Before a value's frame goes out: its line "gönderiliyor", on the disk when this returns.
    void Sending(const QString& key, const QString& caption, const QString& value,
                 const QString& note = QString());
    // What became of a value: the line gets the token of the value sent last when its key
    // and caption are that value's (its outcome), none otherwise. Appended at once.
    void Record(THistoryRecord record);
    // The value announced last did not go out after all (Iptal, or the line lost, while the
    // device still owed earlier replies): a line "Atlandı" with `reason` follows its line.
    void NotSent(const QString& reason);
    // The write's outcomes not recorded yet (those past the last one this run recorded), in
    // their order: the write hands over its list as it grows.
    void Follow(const QList<TSettingOutcome>& outcomes);
    // The lines of `records` under another operation's name ("Doğrulama").
    void RecordAs(const QList<THistoryRecord>& records, const QString& operation);

private:
    bool Append(QList<THistoryRecord> records, bool durable);

    TOperationContext& ctx_;
    QString model_;
    int address_;
    QString operation_;
    QString pendingToken_, pendingKey_, pendingCaption_, pendingValue_;
    qsizetype followed_ = 0;
    bool unsynced_ = false;
    bool failed_ = false;
};

} // namespace kolva
