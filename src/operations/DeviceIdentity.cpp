// The check of what the device is, before an operation reads from it or writes to it.

#include "operations/Operations.h"

#include "config/ConfigKeys.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "link/Link.h"
#include "link/Log.h"

namespace kolva {

bool TDeviceOperations::IdentityCheckOn() const {
    // A set override takes precedence over the configuration file.
    if (identityOverride_) return *identityOverride_;
    // A configuration that cannot be read keeps the check on: the safe side.
    try {
        const TIniFile ini(paths::ConfigFile());
        // Any value other than "0" after trimming keeps the check on, including an empty one.
        return ini.Read(keys::identitycheck.Section(), keys::identitycheck.Name()).trimmed() !=
               u"0";
    } catch (const Error&) {
        return true;
    }
}

bool TDeviceOperations::PassIdentity(const QString& model, quint8 address, bool goOnAfterSwitch) {
    // Cleared first, so a run with the check off leaves no earlier verdict behind.
    lastIdentity_ = {};
    if (!IdentityCheckOn()) {
        ctx_.Log(QStringLiteral("KIMLIK"),
                 QStringLiteral("Cihazın modeli denetlenmedi (kimlik denetimi kapalı)."),
                 TLog::lvWARNING);
        return true;
    }
    lastIdentity_ = CheckDeviceIdentity(ctx_, model, address);
    const TIdentityGateResult& gate = lastIdentity_;
    if (gate.pass) return true;

    // Nothing more goes to this device.
    ctx_.link.Baglan(false);
    TRunResult& result = ctx_.result;
    result.errors = 1;
    // A lost line ends here as LineLost; no wrong-device message is shown and no model switch is
    // offered.
    if (gate.lineLost) {
        result.status = TRunStatus::LineLost;
        result.message = QStringLiteral("Hata! Cihaz bağlantısı kesildi; cihazın modeli "
                                        "denetlenemedi, hiçbir ayar okunmadı ya da yazılmadı.");
        ctx_.Bilgi(result.message);
        return false;
    }
    result.status = TRunStatus::WrongDevice;
    result.message = gate.text;
    ctx_.Bilgi(u"Hata! " + gate.text);

    const QString other = gate.check.device.model;
    // The switch is offered only when it is enabled, the device named a different model, and no
    // outer Iptal was raised. Otherwise the verdict is shown and the operation stops.
    if (!offerModelSwitch_ || gate.check.check != TIdentityCheck::OtherModel || other.isEmpty() ||
        ctx_.state.OuterCancelRaised()) {
        ctx_.host.ShowMessage(gate.text);
        return false;
    }
    QString question = gate.text + u"\n\n" +
                       QStringLiteral("Seçili model %1 yapılsın mı? Ayar listesi %1 için yeniden "
                                      "oluşturulur")
                           .arg(other);
    question += goOnAfterSwitch ? QStringLiteral(" ve ayarlar cihazdan okunur.")
                                : QStringLiteral("; işlemi ardından yeniden başlatın.");
    // The rebuild discards unwritten edits, so the question tells how many will be lost.
    if (const int edits = int(UnwrittenEdits().size()); edits > 0)
        question +=
            u"\n" +
            QStringLiteral("Listedeki cihaza yazılmamış %1 değişiklik kaybolur.").arg(edits);
    if (!ctx_.host.Confirm(question)) return false;

    // The model text is set and stored before the grid is rebuilt for it.
    SetDeviceText(other);
    StoreSelection();
    CihazAyarGrid(other);
    ctx_.Log(QStringLiteral("KIMLIK"),
             QStringLiteral("Seçili model %1 yapıldı (adres %2 cihaz).")
                 .arg(other, NumberWithLocative(address)),
             TLog::lvNORMAL);
    if (!goOnAfterSwitch) {
        result.message =
            QStringLiteral("Seçili model %1 yapıldı; işlemi yeniden başlatın.").arg(other);
        ctx_.Bilgi(result.message);
        return false;
    }
    // The device said what it is: the operation goes on with that model.
    lastIdentity_.pass = true;
    result = TRunResult();
    result.started = true;
    return ctx_.Connect();
}

} // namespace kolva
