// The change history of the device operations: what each write and command sent, and what
// became of it, handed to THistory in one append per operation.

#include "operations/Operations.h"

#include "config/Convert.h"
#include "link/Log.h"

#include <QDateTime>

namespace kolva {

bool TDeviceOperations::RecordHistory(QList<THistoryRecord> records, const QString& operation) {
    if (!history_ || records.isEmpty()) return true;
    const QDateTime now = QDateTime::currentDateTime();
    int address = 0;
    TryStrToInt(addressText_, &address);
    for (THistoryRecord& r : records) {
        if (!r.time.isValid()) r.time = now;
        if (r.model.isEmpty()) r.model = deviceText_;
        if (r.address == 0) r.address = address;
        if (r.operation.isEmpty()) r.operation = operation;
        if (!historyOrigin_.isEmpty()) r.operation += u" (" + historyOrigin_ + u')';
    }
    QString error;
    if (history_->Append(records, &error)) return true;
    ctx_.Log(QStringLiteral("GECMIS"), u"Değişiklik geçmişi yazılamadı: " + error, TLog::lvERROR);
    return false;
}

} // namespace kolva
