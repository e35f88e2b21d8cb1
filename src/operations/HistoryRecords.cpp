// The change history of the device operations: what each write and command sent, and what
// became of it, handed to THistory in one append per operation.

#include "operations/HistoryRecords.h"
#include "operations/OperationContext.h"
#include "operations/Operations.h"

#include "config/Convert.h"
#include "link/Log.h"

#include <QDateTime>

namespace kolva {

// Several kinds share one result. Failed and NotReached both become Failed, Refused and
// SkippedRule both become Refused, and the four Skipped kinds become Skipped. Only the note tells
// them apart in the history.
THistoryResult HistoryResultOf(TOutcomeKind kind) {
    switch (kind) {
    case TOutcomeKind::Written:
        return THistoryResult::Written;
    case TOutcomeKind::Failed:
    case TOutcomeKind::NotReached:
        return THistoryResult::Failed;
    case TOutcomeKind::Refused:
    case TOutcomeKind::SkippedRule:
        return THistoryResult::Refused;
    case TOutcomeKind::SkippedReadOnly:
    case TOutcomeKind::SkippedDeviceSetting:
    case TOutcomeKind::SkippedFailedInSource:
    case TOutcomeKind::SkippedNoValue:
        return THistoryResult::Skipped;
    }
    return THistoryResult::Failed; // an outcome this table does not know is no success
}

QString StoreCaption() {
    return QStringLiteral("Kaydetme Komutu");
}

THistoryRecord OutcomeHistory(const TSettingOutcome& o) {
    THistoryRecord r;
    r.key = o.key;
    r.caption = o.caption;
    r.value = o.value;
    r.result = HistoryResultOf(o.kind);
    r.note = o.reason;
    return r;
}

// The store line has no key, and its value is always "1". For register 20 unconfirmed, the note
// reads "register 20, cihaz onaylamadı: yazılanlar kalıcı olmayabilir".
THistoryRecord StoreHistory(const TStoreOutcome& store) {
    THistoryRecord r;
    r.caption = StoreCaption();
    r.value = QStringLiteral("1");
    r.result = store.ok ? THistoryResult::Written : THistoryResult::Failed;
    r.note = QStringLiteral("register %1").arg(store.reg);
    if (!store.ok) r.note += QStringLiteral(", cihaz onaylamadı: yazılanlar kalıcı olmayabilir");
    return r;
}

QList<THistoryRecord> WriteHistory(const QList<TSettingOutcome>& outcomes,
                                   const TStoreOutcome& store) {
    QList<THistoryRecord> records;
    // One extra slot is reserved for the store line. That line is added after all outcomes, and
    // only when `store.sent` is true.
    records.reserve(outcomes.size() + 1);
    for (const TSettingOutcome& o : outcomes)
        records << OutcomeHistory(o);
    if (store.sent) records << StoreHistory(store);
    return records;
}

THistoryRecord VerifyHistory(const TSettingOutcome& written, bool holds,
                             const QString& deviceValue) {
    THistoryRecord r;
    r.key = written.key;
    r.caption = written.caption;
    r.value = written.value;
    r.result = holds ? THistoryResult::Verified : THistoryResult::Mismatch;
    // The note is written only on a mismatch. A null `deviceValue` means the read failed. An empty
    // but non-null value gives "cihazdaki değer: " with nothing after it.
    if (!holds)
        r.note = deviceValue.isNull() ? QStringLiteral("geri okunamadı")
                                      : u"cihazdaki değer: " + deviceValue;
    return r;
}

namespace {

// Time, model, address and operation where a line lacks them; the program's name after the
// operation.
void Stamp(const TOperationContext& ctx, const QString& model, int address,
           QList<THistoryRecord>& records, const QString& operation) {
    // One time is taken for the whole batch, so all lines of one append carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    // The connection is named for a device reached over the network; a serial line's records
    // stay as they always were.
    const TLineSettings line = ctx.LineSettings();
    // On a serial line the connection stays an empty string.
    const QString connection = line.Network() ? line.Connection() : QString();
    for (THistoryRecord& r : records) {
        // Only blank fields are filled, so a record that brings its own operation, model or
        // address keeps it. An address of 0 counts as blank.
        if (r.connection.isEmpty()) r.connection = connection;
        if (!r.time.isValid()) r.time = now;
        if (r.model.isEmpty()) r.model = model;
        if (r.address == 0) r.address = address;
        if (r.operation.isEmpty()) r.operation = operation;
        // The origin suffix is added to every line, including one whose operation was set
        // beforehand. For example, "Doğrulama" becomes "Doğrulama (kolva-ayar-cli)".
        if (!ctx.historyOrigin.isEmpty()) r.operation += u" (" + ctx.historyOrigin + u')';
    }
}

void LogHistoryError(const TOperationContext& ctx, const QString& error) {
    ctx.Log(QStringLiteral("GECMIS"), u"Değişiklik geçmişi yazılamadı: " + error, TLog::lvERROR);
}

} // namespace

bool TOperationContext::RecordHistory(const QString& model, int address,
                                      QList<THistoryRecord> records, const QString& operation) {
    // No history, or nothing to record, counts as success.
    if (!history || records.isEmpty()) return true;
    Stamp(*this, model, address, records, operation);
    QString error;
    if (history->Append(records, &error)) return true;
    LogHistoryError(*this, error);
    return false;
}

THistoryRun::THistoryRun(TOperationContext& ctx, const QString& model, int address,
                         const QString& operation)
    : ctx_(ctx), model_(model), address_(address), operation_(operation) {}

THistoryRun::~THistoryRun() {
    // The destructor syncs only when the last successful append was not durable. A sync error is
    // logged only if no append failure was already logged in this run.
    if (!unsynced_ || !ctx_.history) return;
    QString error;
    if (!ctx_.history->Sync(&error) && !failed_) LogHistoryError(ctx_, error);
}

bool THistoryRun::Append(QList<THistoryRecord> records, bool durable) {
    if (!ctx_.history || records.isEmpty()) return true;
    Stamp(ctx_, model_, address_, records, operation_);
    QString error;
    if (ctx_.history->Append(records, &error, durable)) {
        // `unsynced_` follows only the latest successful append. A durable append after
        // non-durable ones clears it.
        unsynced_ = !durable;
        return true;
    }
    // Said once: a history that cannot be written stays so for the rest of the run.
    if (!failed_) LogHistoryError(ctx_, error);
    failed_ = true;
    return false;
}

void THistoryRun::Sending(const QString& key, const QString& caption, const QString& value,
                          const QString& note) {
    THistoryRecord r;
    r.key = key;
    r.caption = caption;
    r.value = value;
    r.result = THistoryResult::Sending;
    r.note = note;
    // The new token links this line to the outcome line Record writes later. Key, caption and
    // value are kept so that NotSent can write its Skipped line for the same value.
    r.token = THistory::NewToken();
    pendingToken_ = r.token;
    pendingKey_ = key;
    pendingCaption_ = caption;
    pendingValue_ = value;
    // The append is durable, so the line reaches the disk before the caller sends the frame.
    Append({r}, true);
}

void THistoryRun::NotSent(const QString& reason) {
    // NotSent does nothing when no Sending is pending. That includes the case where Record has
    // already taken the token.
    if (pendingToken_.isEmpty()) return;
    THistoryRecord r;
    r.key = pendingKey_;
    r.caption = pendingCaption_;
    r.value = pendingValue_;
    r.result = THistoryResult::Skipped;
    r.note = reason;
    Record(r);
}

void THistoryRun::Record(THistoryRecord record) {
    // Only the first record whose key and caption match takes the token, and the token is then
    // cleared. Records for other settings pass through without touching the pending value.
    if (!pendingToken_.isEmpty() && record.key == pendingKey_ &&
        record.caption == pendingCaption_) {
        record.token = pendingToken_;
        pendingToken_.clear();
    }
    // Outcome lines are not durable. They reach the disk with a later durable append or with the
    // destructor's sync.
    Append({record}, false);
}

void THistoryRun::Follow(const QList<TSettingOutcome>& outcomes) {
    // `followed_` persists across calls. After a list of 3 outcomes it is 3, and a later list of 5
    // records only indices 3 and 4. A list shorter than before records nothing.
    for (; followed_ < outcomes.size(); ++followed_)
        Record(OutcomeHistory(outcomes[followed_]));
}

void THistoryRun::RecordAs(const QList<THistoryRecord>& records, const QString& operation) {
    // A copy is made because `records` is const. The operation set here is then left alone by
    // Stamp, apart from the origin suffix.
    QList<THistoryRecord> named = records;
    for (THistoryRecord& r : named)
        r.operation = operation;
    Append(named, false);
}

bool TDeviceOperations::RecordHistory(QList<THistoryRecord> records, const QString& operation) {
    int address = 0;
    // If TryStrToInt does not parse the address text, `address` keeps its starting 0 here.
    TryStrToInt(addressText_, &address);
    return ctx_.RecordHistory(deviceText_, address, std::move(records), operation);
}

} // namespace kolva
