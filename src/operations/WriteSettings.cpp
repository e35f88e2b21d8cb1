// "Yaz" and "Degisiklikleri Yaz": the grid's values written to the device through
// TSettingsWriter (plan, confirmation, send, store command, read-back, history).

#include "operations/Operations.h"
#include "operations/SettingsWriter.h"
#include "operations/SnapshotOps.h"

#include "config/Host.h"
#include "editor/SettingsGrid.h"

namespace kolva {

void TDeviceOperations::mnWriteClick() {
    Write(TWriteRun{.onlyChanged = false, .verify = VerifyAfterWrite()},
          QStringLiteral("Tüm ayarların cihaza gönderilmesini istiyormusunuz?"));
}

void TDeviceOperations::mnWriteAllClick() {
    Write(TWriteRun{.onlyChanged = true, .verify = VerifyAfterWrite()},
          QStringLiteral("Yapılan değişikliklerin cihaza gönderilmesini istiyormusunuz?"));
}

void TDeviceOperations::Write(const TWriteRun& run, const QString& question) {
    if (RefuseIfBusy()) return;
    RunGuarded([&](TOperationScope& scope) {
        ctx_.state.SetCancelRequested(false);
        const QString model = deviceText_;
        // The grid's values are another model's, or there are none. (The selection is stored
        // all the same, as the command always did before its write refused.)
        if (ctx_.grid.ModelName() != model) {
            StoreSelection();
            ctx_.host.ShowMessage(QString::fromUtf16(snapshot_texts::kNotBuilt));
            return;
        }
        // Ctrl as the command starts (held with the click) chooses the alarm groups; the
        // question then names what this write sends.
        if (run.toggleAlarmGroupsOnCtrl) ctx_.ToggleAlarmGroupsOnCtrl();
        TWriteRun once = run;
        once.toggleAlarmGroupsOnCtrl = false;
        TSettingsWriter writer(ctx_, once, model, AddressByte(), &comparison_);
        writer.Plan();
        if (!writer.Confirm(question)) return;
        StoreSelection();
        // "Yaz" takes the guard at once, "Degisiklikleri Yaz" once the link is up; Iptal is
        // enabled from here for both.
        if (!run.onlyChanged)
            scope.Raise();
        else
            ctx_.state.SetCancelEnabled(true);
        writer.Run(&scope);
        scope.Release();
    });
}

void TDeviceOperations::AyarKaydet(bool onlyChanged) {
    AyarKaydet(TWriteRun{.onlyChanged = onlyChanged, .verify = VerifyAfterWrite()});
}

void TDeviceOperations::AyarKaydet(const TWriteRun& run) {
    ctx_.state.SetCancelRequested(false);
    const QString model = deviceText_;
    if (ctx_.grid.ModelName() != model) {
        ctx_.host.ShowMessage(QString::fromUtf16(snapshot_texts::kNotBuilt));
        return;
    }
    if (run.toggleAlarmGroupsOnCtrl) ctx_.ToggleAlarmGroupsOnCtrl();
    TSettingsWriter writer(ctx_, run, model, AddressByte(), &comparison_);
    writer.Plan();
    writer.Run(nullptr);
}

} // namespace kolva
