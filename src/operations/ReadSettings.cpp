// "Oku": every setting of the selected model read from the device into the grid.

#include "operations/Operations.h"
#include "operations/ReadPlan.h"
#include "operations/SettingsWalk.h"

#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"
#include "link/Modbus.h"

#include <QDateTime>

namespace kolva {

void TDeviceOperations::mnReadClick() {
    if (RefuseIfBusy()) return;
    RunGuarded([this](TOperationScope& scope) {
        StoreSelection();
        ctx_.state.SetCancelRequested(false);
        if (!ctx_.Connect()) return;
        scope.Raise(false);
        ctx_.Bilgi(QStringLiteral("Ayarlar cihazdan okunuyor."));
        ReadAll();
        scope.Release();
    });
}

void TDeviceOperations::ReadAll() {
    const QString model = deviceText_;
    if (ctx_.grid.ModelName() != model) CihazAyarGrid(model);
    const quint8 address = AddressByte();
    int errors = 0;
    int notDone = 0; // settings left unread because the device's line went away
    ctx_.state.SetCancelEnabled(true);

    // At the end the grid's values are this device's, except those it did not answer for:
    // the settings whose read failed, and the rows this run did not reach (Iptal, the alarm
    // groups left out), which keep what they had. Until then (and when an error ends the
    // run) where they came from is not known.
    TValueSource read{address, QDateTime::currentDateTime(), ctx_.LineSettings(), {}};
    ctx_.SetSource({});
    QSet<QString> answered;

    // One request: its settings announced, the registers asked for, each setting's part of
    // the answer decoded into its grid row (a failed request leaves "0", or "" for a text).
    // Once the line is lost nothing more is asked, and the grid keeps what it showed.
    auto send = [&](const TReadRequest& request) {
        if (ctx_.link.LinkLost()) {
            notDone += int(request.targets.size());
            return;
        }
        for (const TReadTarget& t : request.targets)
            ctx_.Log(QStringLiteral("AYAR OKU"),
                     u"Okunacak olan ayar: " + t.setting.row.caption + u"  (Grup_Register: " +
                         t.setting.key + u")",
                     TLog::lvNORMAL);
        const bool ok =
            ctx_.link.ReadRegisters(address, request.first, request.count, fnReadHolding);
        if (!ok && ctx_.link.LinkLost()) {
            notDone += int(request.targets.size());
            return;
        }
        for (const TReadTarget& t : request.targets) {
            const TSetting& s = t.setting;
            TDecoded value;
            if (ok) {
                value =
                    s.type.Decode(ctx_.link.RegisterData, 2 * t.offset, s.row.max, s.row.decimal);
                ctx_.Log(QStringLiteral("AYAR OKU"), u"Okunan değer:  " + value.text,
                         TLog::lvNORMAL);
                // A float register pair holding no number shows "0", which is not the
                // device's value.
                if (value.valid) answered.insert(s.key);
            } else {
                ++errors;
                ctx_.Bilgi(u"Hata! " + s.row.caption + u" okunurken hata oluştu.");
                ctx_.Log(QStringLiteral("READ ERROR"), s.row.caption + u" okunurken hata oluştu.",
                         TLog::lvERROR);
            }
            ctx_.grid.SetValue(s.gridRow,
                               value.valid ? s.type.NumberOrZero(value.text) : QStringLiteral("0"));
        }
        if (model == u"RX-M3") ctx_.host.Sleep(50);
    };

    TReadPlan plan;
    TSettingsWalk walk(ctx_, {.query = catalogue_rows::qkRead,
                              .model = model,
                              .tag = QStringLiteral("READ ERROR"),
                              .verb = QStringLiteral("okunamadı"),
                              .device = true});
    walk.Run(
        [&](TSetting& s) {
            if (!walk.CheckTransfer(s, kMaxReadCount)) return;
            plan.Add(std::move(s));
            while (plan.HasRequest())
                send(plan.Take());
        },
        [&](const TSetting&) { ++notDone; });
    plan.Finish();
    while (plan.HasRequest())
        send(plan.Take());

    for (const QString& key : GridKeys(ctx_.grid))
        if (!answered.contains(key)) read.failed << key;
    ctx_.SetSource(read);

    ctx_.result.cancelled = ctx_.state.CancelRequested();
    const bool lost = walk.LineLost();
    ctx_.Disconnect();
    ctx_.state.SetCancelEnabled(false);
    ctx_.state.SetBusy(false);
    errors += walk.Skipped() + notDone;
    if (lost)
        ctx_.CloseLineLost(notDone, QStringLiteral("okunamadı"), errors);
    else
        ctx_.Close(errors, QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: "),
                   QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
}

} // namespace kolva
