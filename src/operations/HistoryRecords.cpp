// The change history of the device operations: what each write and command sent, and what
// became of it, handed to THistory in one append per operation.

#include "operations/HistoryRecords.h"
#include "operations/OperationContext.h"
#include "operations/Operations.h"

#include "config/Convert.h"
#include "link/Log.h"

#include <QDateTime>

namespace kolva {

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
        return THistoryResult::Skipped;
    }
    return THistoryResult::Failed; // an outcome this table does not know is no success
}

QString StoreCaption() {
    return QStringLiteral("Kaydetme Komutu");
}

QList<THistoryRecord> WriteHistory(const QList<TSettingOutcome>& outcomes,
                                   const TStoreOutcome& store) {
    QList<THistoryRecord> records;
    records.reserve(outcomes.size() + 1);
    for (const TSettingOutcome& o : outcomes) {
        THistoryRecord r;
        r.key = o.key;
        r.caption = o.caption;
        r.value = o.value;
        r.result = HistoryResultOf(o.kind);
        r.note = o.reason;
        records << r;
    }
    if (store.sent) {
        THistoryRecord r;
        r.caption = StoreCaption();
        r.value = QStringLiteral("1");
        r.result = store.ok ? THistoryResult::Written : THistoryResult::Failed;
        r.note = QStringLiteral("register %1").arg(store.reg);
        if (!store.ok)
            r.note += QStringLiteral(", cihaz onaylamadı: yazılanlar kalıcı olmayabilir");
        records << r;
    }
    return records;
}

THistoryRecord VerifyHistory(const TSettingOutcome& written, bool holds,
                             const QString& deviceValue) {
    THistoryRecord r;
    r.key = written.key;
    r.caption = written.caption;
    r.value = written.value;
    r.result = holds ? THistoryResult::Verified : THistoryResult::Mismatch;
    if (!holds)
        r.note = deviceValue.isNull() ? QStringLiteral("geri okunamadı")
                                      : u"cihazdaki değer: " + deviceValue;
    return r;
}

bool TOperationContext::RecordHistory(const QString& model, int address,
                                      QList<THistoryRecord> records, const QString& operation) {
    if (!history || records.isEmpty()) return true;
    const QDateTime now = QDateTime::currentDateTime();
    const QString connection = LineSettings().Connection();
    for (THistoryRecord& r : records) {
        if (r.connection.isEmpty()) r.connection = connection;
        if (!r.time.isValid()) r.time = now;
        if (r.model.isEmpty()) r.model = model;
        if (r.address == 0) r.address = address;
        if (r.operation.isEmpty()) r.operation = operation;
        if (!historyOrigin.isEmpty()) r.operation += u" (" + historyOrigin + u')';
    }
    QString error;
    if (history->Append(records, &error)) return true;
    Log(QStringLiteral("GECMIS"), u"Değişiklik geçmişi yazılamadı: " + error, TLog::lvERROR);
    return false;
}

bool TDeviceOperations::RecordHistory(QList<THistoryRecord> records, const QString& operation) {
    int address = 0;
    TryStrToInt(addressText_, &address);
    return ctx_.RecordHistory(deviceText_, address, std::move(records), operation);
}

} // namespace kolva
