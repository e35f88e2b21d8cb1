// "Oku": every setting of the selected model read from the device into the grid.

#include "operations/Operations.h"
#include "operations/ReadPlan.h"
#include "operations/SettingsWalk.h"

#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/ComPort.h"
#include "link/Link.h"
#include "link/Log.h"

#include <QDateTime>

namespace kolva {

void TDeviceOperations::mnReadClick() {
    if (RefuseIfBusy()) return;
    if (!KeepEdits(QStringLiteral("Cihaz okunmadan"))) return;
    RunGuarded([this](TOperationScope& scope) {
        StoreSelection();
        ctx_.state.SetCancelRequested(false);
        if (!ctx_.Connect()) return;
        scope.Raise(false);
        // Another model's device is not read as this one.
        if (!PassIdentity(deviceText_, AddressByte(), true)) return;
        ctx_.Bilgi(QStringLiteral("Ayarlar cihazdan okunuyor."));
        ReadAll();
        scope.Release();
    });
}

void TDeviceOperations::ReadAll() {
    const QString model = deviceText_;
    if (ctx_.grid.ModelName() != model) CihazAyarGrid(model);
    const quint8 address = AddressByte();
    ctx_.state.SetCancelEnabled(true);

    // Every row ends with the device's value or none: a failed setting, registers that
    // hold no number, and every row the run did not get to (Iptal, a lost line, a row it
    // could not read) are left without a value, never with a "0" or a default that looks
    // read. While the read runs (and when an error ends it) where the values as a whole came
    // from is not known.
    const QDateTime readAt = QDateTime::currentDateTime();
    const TValueSource source{address, readAt, ctx_.LineSettings(), {}};
    ctx_.SetSource({});
    QSet<QString> answered;
    int noNumber = 0;   // answered with registers that hold no number: not read either
    int failedRows = 0; // asked for and not read (no answer, or no number)

    TSettingsWalk walk(ctx_, ReadWalkRules(model));
    TSilentDevice silent(ctx_, address); // no answer at all for the first settings: asked
    const TPlanReadResult read = ReadThroughPlan(
        ctx_, walk, address, model,
        silent.Wrap([&](const TSetting& s, bool ok, const TDecoded& value, const TExchangeResult&) {
            if (!ok) {
                ++failedRows;
                return ctx_.grid.SetNoValue(s.gridRow, QStringLiteral("okunamadı"));
            }
            if (!value.valid) {
                ++noNumber;
                ++failedRows;
                const QString why =
                    QStringLiteral("cihazdaki değer bir sayı değil (%1)").arg(value.text);
                ctx_.Bilgi(u"Hata! " + s.meta->caption + u" okunurken hata oluştu: " + why);
                ctx_.Log(QStringLiteral("READ ERROR"),
                         s.meta->caption + u" okunurken hata oluştu: " + why, TLog::lvERROR);
                return ctx_.grid.SetNoValue(s.gridRow, u"okunamadı: " + why);
            }
            answered.insert(s.meta->key);
            ctx_.grid.SetValue(s.gridRow, value.text,
                               {.kind = TOrigin::Device, .address = address, .at = readAt});
        }));

    const bool lost = walk.LineLost();
    const bool stopped = ctx_.state.CancelRequested() && !lost;
    const QString notReached = lost ? QStringLiteral("okunmadı: cihaz bağlantısı kesildi")
                               : silent.Stopped() ? QStringLiteral("okunmadı: cihaz cevap vermiyor")
                               : stopped          ? QStringLiteral("okunmadı: okuma iptal edildi")
                                                  : QStringLiteral("okunmadı");
    int unread = 0;
    for (TGridRow* row : ctx_.grid.EditorRows()) {
        if (!row->Name.startsWith(u"row_") || answered.contains(row->Name.mid(4))) continue;
        ++unread;
        if (row->HasValue()) ctx_.grid.SetNoValue(row, notReached);
    }
    ctx_.SetSource(source);
    // An Iptal seen after the last setting cancelled nothing.
    const bool cancelled = stopped && unread > 0;

    const int errors = EndRead(ctx_, walk, read) + noNumber;
    // Each setting counted once: read, asked for and not read, or never asked for (Iptal, a
    // lost line, a device that does not answer). (A lost line's settings are errors of the
    // closing message as well.)
    ctx_.result.counts = {.done = int(answered.size()),
                          .failed = errors - read.notDone,
                          .notDone = unread - failedRows};
    if (lost)
        ctx_.CloseLineLost(read.notDone, QStringLiteral("okunamadı"), errors);
    else if (silent.Stopped())
        ctx_.Close(unread,
                   QStringLiteral("Hata! Cihaz cevap vermiyor (adres %1, %2), okuma durduruldu: "
                                  "%3 ayar okunmadı: ")
                       .arg(address)
                       .arg(TSilentDevice::Where(ctx_.link.Line()))
                       .arg(unread),
                   QString());
    else if (cancelled)
        ctx_.CloseCancelled(QStringLiteral("İptal edildi: %1 ayar okunmadı").arg(unread), errors);
    else
        ctx_.Close(errors, QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: "),
                   QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
}

} // namespace kolva
