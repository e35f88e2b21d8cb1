// The read-back after a write: every setting the write sent is read again after the store
// command and judged by the comparison core. A value that did not stick, or one that cannot
// be read back, is an error of the run; a mismatching row is marked changed again, so
// "Degisiklikleri Yaz" sends it once more.

#include "operations/Operations.h"
#include "operations/ReadPlan.h"
#include "operations/SettingsWalk.h"

#include "config/ConfigKeys.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"

#include <cstdlib>

namespace kolva {

bool TDeviceOperations::VerifyAfterWrite() const {
    if (verifyOverride_) return *verifyOverride_;
    // A configuration that cannot be read leaves the described behaviour: no read-back.
    try {
        const TIniFile ini(paths::ConfigFile());
        return ini.Read(keys::verifywrite.Section(), keys::verifywrite.Name()).trimmed() == u"1";
    } catch (const Error&) {
        return false;
    }
}

int TDeviceOperations::VerifyWritten(quint8 address, const QString& model) {
    QList<TSettingOutcome>& outcomes = ctx_.result.outcomes;
    QHash<QString, qsizetype> written; // row key -> its outcome
    for (qsizetype i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].kind == TOutcomeKind::Written) written.insert(outcomes[i].key, i);
    ctx_.result.verified = true;
    if (written.isEmpty()) return 0;

    const QString tag = QStringLiteral("DOGRULAMA");
    // The device stores what it was sent after the store command: give it the time it is
    // given before the link closes.
    ctx_.host.Sleep(ctx_.ClosingPauseMs());
    ctx_.Bilgi(QStringLiteral("Yazılan ayarlar cihazdan geri okunup doğrulanıyor."));
    int errors = 0;
    auto notRead = [&](TSettingOutcome& o, const QString& why) {
        o.verify = TVerifyKind::NotRead;
        o.deviceValue.clear();
        ++errors;
        ctx_.Log(tag, u"Hata! " + o.caption + u"  (" + o.key + u") doğrulanamadı: " + why,
                 TLog::lvERROR);
    };
    TSettingsWalk walk(ctx_, {.query = catalogue_rows::qkWrite,
                              .model = model,
                              .lookup = TGridLookup::PassOver,
                              .tag = tag,
                              .verb = QStringLiteral("doğrulanamadı"),
                              .device = true});
    ReadThroughPlan(
        ctx_, walk, address, model,
        [&](const TSetting& s, bool ok, const TDecoded& value) {
            TSettingOutcome& o = outcomes[written.value(s.key)];
            if (!ok || !value.valid)
                return notRead(o, ok ? QStringLiteral("cihazdaki değer bir sayı değil")
                                     : QStringLiteral("geri okunamadı"));
            o.deviceValue = value.text;
            if (SameOnDevice(s.type, s.row.max, s.row.decimal, o.value, value.text)) {
                o.verify = TVerifyKind::Verified;
                ctx_.Log(tag, s.row.caption + u"  (" + s.key + u") doğrulandı: " + value.text,
                         TLog::lvNORMAL);
                return;
            }
            o.verify = TVerifyKind::Mismatch;
            ++errors;
            ctx_.Log(tag,
                     u"Hata! " + s.row.caption + u"  (" + s.key + u") doğrulanamadı: yazılan '" +
                         o.value + u"', cihazdaki '" + value.text + u"'",
                     TLog::lvERROR);
            // Marked changed again: the device does not hold what the grid shows.
            if (s.gridRow) {
                ctx_.grid.SetHeaderStyle(s.gridRow, THeaderStyle::styleRowHeaderChanged);
                ctx_.grid.SetTag(s.gridRow, -std::abs(s.gridRow->Tag));
            }
        },
        [&](const TSetting& s) { return written.contains(s.key); });
    // Iptal, a lost line or a row the walk passed over: not known to have stuck.
    for (qsizetype i : std::as_const(written))
        if (outcomes[i].verify == TVerifyKind::NotChecked)
            notRead(outcomes[i], QStringLiteral("geri okunmadı"));

    const int verified = int(OfVerify(outcomes, TVerifyKind::Verified).size());
    const int mismatched = int(OfVerify(outcomes, TVerifyKind::Mismatch).size());
    const int unread = int(OfVerify(outcomes, TVerifyKind::NotRead).size());
    ctx_.Log(tag,
             QStringLiteral("Doğrulama: %1 ayar doğrulandı, %2 ayar farklı, %3 ayar geri "
                            "okunamadı.")
                 .arg(verified)
                 .arg(mismatched)
                 .arg(unread),
             errors > 0 ? TLog::lvERROR : TLog::lvNORMAL);
    return errors;
}

} // namespace kolva
