// "Oku": every setting of the selected model read from the device into the grid.

#include "operations/Operations.h"
#include "operations/ReadPlan.h"
#include "operations/SettingsWalk.h"

#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"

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
    ctx_.state.SetCancelEnabled(true);

    // At the end the grid's values are this device's, except those it did not answer for:
    // the settings whose read failed, and the rows this run did not reach (Iptal, the alarm
    // groups left out), which keep what they had. Until then (and when an error ends the
    // run) where they came from is not known.
    TValueSource source{address, QDateTime::currentDateTime(), ctx_.LineSettings(), {}};
    ctx_.SetSource({});
    QSet<QString> answered;

    // Each setting's part of the answer goes into its grid row; a failed setting shows "0",
    // or "" for a text. Once the line is lost nothing more is asked, and the grid keeps what
    // it showed.
    TSettingsWalk walk(ctx_, ReadWalkRules(model));
    const TPlanReadResult read = ReadThroughPlan(
        ctx_, walk, address, model, [&](const TSetting& s, bool ok, const TDecoded& value) {
            // A float register pair holding no number shows "0", which is not the device's
            // value.
            if (ok && value.valid) answered.insert(s.meta->key);
            ctx_.grid.SetValue(s.gridRow, value.valid ? s.meta->type.NumberOrZero(value.text)
                                                      : QStringLiteral("0"));
        });

    for (const QString& key : GridKeys(ctx_.grid))
        if (!answered.contains(key)) source.failed << key;
    ctx_.SetSource(source);

    const bool lost = walk.LineLost();
    const int errors = EndRead(ctx_, walk, read);
    if (lost)
        ctx_.CloseLineLost(read.notDone, QStringLiteral("okunamadı"), errors);
    else
        ctx_.Close(errors, QStringLiteral("Hata! Ayar okuma işleminde hatalar oluştu: "),
                   QStringLiteral("OK! Ayar okuma işlemi tamamlandı."));
}

} // namespace kolva
