// "Yaz" and "Degisiklikleri Yaz": the grid's values written to the device (AyarKaydet),
// followed by the model's store command.

#include "operations/HistoryRecords.h"
#include "operations/Operations.h"
#include "operations/SettingsWalk.h"

#include "catalogue/Module.h"
#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/Codecs.h"
#include "link/Link.h"
#include "link/Log.h"
#include "link/Modbus.h"

namespace kolva {

namespace {

// The two rules for text settings. Empty when the value may be written; otherwise the
// warning to show and the line to log.
struct TTextRefusal {
    QString warning, logLine;
};

TTextRefusal CheckText(const QString& model, const TSetting& s, const QString& value) {
    const catalogue_rows::TSettingRow& r = s.row;
    // The length as the setting holds it: the padding an odd "stringswap" reads back with
    // does not count.
    if (r.min == r.max && s.type.Fitted(value, r.max).size() != r.max)
        return {u"Ayar sabit olarak " + r.maxText +
                    u" karakter uzunluğunda isteniyor. İstediğiniz değer farklı olduğu için "
                    u"kaydedilmeyecek!\r\nGrup: " +
                    r.groupCaption + u"\r\nAyar: " + r.caption,
                r.caption + u" ayarı istenen uzunluktan farklı olduğu için kaydedilmedi"};
    if (model == u"RX-B2" && (r.caption.contains(u"Şifre") || r.caption.contains(u"şifre")) &&
        !IsFloat(value))
        return {u"Şifre ayarları sayısal olmak zorundadır.\r\nGrup: " + r.groupCaption +
                    u"\r\nAyar: " + r.caption,
                r.caption + u" şifre ayarı sayısal değer olmadığı için kaydedilmedi."};
    return {};
}

// The function code of a setting: 16; 6 when its writecmd is 6 or the model is RX-M3; 16
// again for every text.
quint8 FunctionOf(const QString& model, const TSetting& s) {
    quint8 function = fnWriteMultiple;
    if (s.row.writecmd == 6) function = fnWriteSingle;
    if (model == u"RX-M3") function = fnWriteSingle;
    if (s.type.IsText()) function = fnWriteMultiple;
    return function;
}

// Sends `data` to the setting's registers with `function`.
TExchangeResult Send(TLink& link, quint8 address, const TSetting& s, const QByteArray& data,
                     quint8 function) {
    if (function == fnWriteSingle && s.Registers() == 2) {
        // Function 06 carries one register: the two halves go one after the other.
        const TExchangeResult first =
            link.WriteRegisters(address, s.row.reg, 1, fnWriteSingle, data.left(2));
        if (!first.Ok()) return first;
        TExchangeResult second =
            link.WriteRegisters(address, s.row.reg + 1, 1, fnWriteSingle, data.mid(2, 2));
        second.sends += first.sends;
        return second;
    }
    return link.WriteRegisters(address, s.row.reg, s.Registers(), function, data);
}

} // namespace

void TDeviceOperations::mnWriteClick() {
    if (RefuseIfBusy()) return;
    if (!ctx_.host.Confirm(QStringLiteral("Tüm ayarların cihaza gönderilmesini istiyormusunuz?")))
        return;
    RunGuarded([this](TOperationScope& scope) {
        StoreSelection();
        ctx_.state.SetCancelEnabled(true);
        ctx_.state.SetBusy(true);
        AyarKaydet(false);
        scope.Release();
    });
}

void TDeviceOperations::mnWriteAllClick() {
    if (RefuseIfBusy()) return;
    if (!ctx_.host.Confirm(
            QStringLiteral("Yapılan değişikliklerin cihaza gönderilmesini istiyormusunuz?")))
        return;
    RunGuarded([this](TOperationScope& scope) {
        StoreSelection();
        ctx_.state.SetCancelEnabled(true);
        AyarKaydet(true);
        scope.Release();
    });
}

void TDeviceOperations::AyarKaydet(bool onlyChanged) {
    AyarKaydet(TWriteRun{.onlyChanged = onlyChanged, .verify = VerifyAfterWrite()});
}

void TDeviceOperations::AyarKaydet(const TWriteRun& run) {
    const bool onlyChanged = run.onlyChanged;
    TOperationState& state = ctx_.state;
    state.SetCancelRequested(false);
    const QString model = deviceText_;
    if (ctx_.grid.ModelName() != model) {
        ctx_.host.ShowMessage(QStringLiteral("Öncelikle cihaz için ayarları listeletip, "
                                             "değişiklikleri yapmanız gerekmektedir."));
        return;
    }
    const quint8 address = AddressByte();
    if (!ctx_.Connect()) return;
    state.SetBusy(true);
    ctx_.result.started = true;
    ctx_.result.model = model;
    ctx_.result.address = address;
    // The change history, written ahead of the device (HistoryRecords.h): a value's line is
    // on the disk before its frame goes out, and what became of it follows at once. However
    // the write ends (also by an error escaping it), the outcomes not recorded yet and the
    // read-back after it (verified, or a mismatch with the device's value) as the lines of
    // "Doğrulama" are recorded at its end.
    THistoryRun history(ctx_, model, address,
                        !run.operation.isEmpty() ? run.operation
                        : onlyChanged            ? QStringLiteral("Degisiklikleri Yaz")
                                                 : QStringLiteral("Yaz"));
    struct TRecordAtEnd {
        TOperationContext& ctx;
        THistoryRun& history;
        ~TRecordAtEnd() {
            const TRunResult& r = ctx.result;
            history.Follow(r.outcomes);
            QList<THistoryRecord> checked;
            for (const TSettingOutcome& o : r.outcomes)
                if (o.verify != TVerifyKind::NotChecked)
                    checked << VerifyHistory(o, o.verify == TVerifyKind::Verified,
                                             o.verify == TVerifyKind::NotRead ? QString()
                                                                              : o.deviceValue);
            history.RecordAs(checked, QStringLiteral("Doğrulama"));
        }
    } recordAtEnd{ctx_, history};
    ctx_.Bilgi(QStringLiteral("Ayarlar cihaza kaydediliyor."));
    int errors = 0;
    int notDone = 0; // settings left unwritten because the device's line went away
    if (run.toggleAlarmGroupsOnCtrl) ctx_.ToggleAlarmGroupsOnCtrl();

    const TWritePolicy& policy = ctx_.writePolicy;
    QList<TSettingOutcome>& outcomes = ctx_.result.outcomes;
    auto record = [&](const TSetting& s, const QString& value, TOutcomeKind kind,
                      const QString& reason = QString()) {
        outcomes.append({s.row.id, s.key, s.row.caption, value, kind, reason});
        history.Follow(outcomes);
    };
    // A setting left out on purpose: one level-1 line, not an error.
    auto leaveOut = [&](const TSetting& s, const QString& value, TOutcomeKind kind,
                        const QString& reason) {
        ctx_.Log(QStringLiteral("AYAR YAZ"),
                 s.row.caption + u"  (" + s.key + u") yazılmadı: " + reason, TLog::lvWARNING);
        record(s, value, kind, reason);
    };

    // A setting the grid does not show cannot have been changed.
    QSet<QString> covered; // the row keys of the write query
    TSettingsWalk walk(
        ctx_, {.query = catalogue_rows::qkWrite,
               .model = model,
               .lookup = onlyChanged || run.only ? TGridLookup::PassOver : TGridLookup::Required,
               .tag = QStringLiteral("WRITE ERROR"),
               .verb = QStringLiteral("kaydedilmedi"),
               .device = true,
               .onSkip = [&](const TSetting& s, const QString& reason) {
                   record(s, s.gridRow ? s.gridRow->ValueText() : QString(), TOutcomeKind::Refused,
                          reason);
               }});
    // Whether the run would have written `s` (for the count of what a lost line left undone).
    const auto wanted = [&run](const TSetting& s) {
        if (run.only && !run.only->contains(s.key)) return false;
        return !run.onlyChanged || (s.gridRow && s.gridRow->Tag <= 0);
    };
    const QString lostReason = QStringLiteral("cihazın hattı kesildi, yazılmadı");
    // What the write policy leaves out, and why; false for the rest.
    const auto leftOut = [&](const TSetting& s, TOutcomeKind* kind, QString* reason) {
        if (policy.failedInSource.contains(s.key)) {
            *kind = TOutcomeKind::SkippedFailedInSource;
            *reason = QStringLiteral("değeri kaynak cihazdan okunamamıştı");
            return true;
        }
        if (policy.skipDeviceSettings && s.row.nocopy == 1) {
            *kind = TOutcomeKind::SkippedDeviceSetting;
            *reason = QStringLiteral("cihaza özel bir ayar, değerler bu cihazdan okunmadı");
            return true;
        }
        return false;
    };
    const auto work = [&](TSetting& s) {
        if (run.only && !run.only->contains(s.key)) return;
        covered.insert(s.key);
        TGridRow* row = s.gridRow;
        const QString value = row->ValueText();
        if (onlyChanged && row->Tag > 0) return;
        if (!walk.CheckTransfer(s, kMaxWriteCount)) return;
        TOutcomeKind kind;
        QString reason;
        if (leftOut(s, &kind, &reason)) return leaveOut(s, value, kind, reason);
        ctx_.Log(QStringLiteral("AYAR YAZ"),
                 u"Yazılacak olan ayar: " + s.row.caption + u"  (" + s.key + u")", TLog::lvNORMAL);

        if (s.type.IsText()) {
            const TTextRefusal refusal = CheckText(model, s, value);
            if (!refusal.warning.isEmpty()) {
                const bool ok = ctx_.host.WarningOkCancel(refusal.warning);
                ctx_.Log(QStringLiteral("Hata"), refusal.logLine, TLog::lvERROR);
                record(s, value, TOutcomeKind::SkippedRule, refusal.logLine);
                if (!ok) state.SetCancelRequested(true);
                return;
            }
        }

        const TEncoded encoded = s.Encode(value);
        if (!encoded.Ok()) {
            walk.Skip(s, u"değer '" + value + u"' " + encoded.reason);
            return;
        }
        history.Sending(s.key, s.row.caption, value);
        const TExchangeResult sent =
            Send(ctx_.link, address, s, encoded.data, FunctionOf(model, s));
        if (sent.Ok()) {
            ctx_.grid.SetHeaderStyle(row, THeaderStyle::styleRowHeader);
            ctx_.grid.SetTag(row, s.row.reg);
            record(s, value, TOutcomeKind::Written);
        } else if (sent.status == TExchangeStatus::Cancelled && sent.sends == 0) {
            // Iptal before it went out (the device still owed earlier replies): not sent,
            // like the rows after it.
            history.NotSent(QStringLiteral("iptal edildi, gönderilmedi"));
            return;
        } else if (ctx_.link.LinkLost()) {
            ++notDone; // the walk ends here; the row keeps its mark
            record(s, value, TOutcomeKind::NotReached, lostReason);
            return;
        } else {
            ++errors;
            ctx_.Bilgi(u"Hata! " + s.row.caption + u" kaydedilirken hata oluştu.");
            ctx_.Log(QStringLiteral("WRITE ERROR"), s.row.caption + u" kaydedilirken hata oluştu.",
                     TLog::lvERROR);
            record(s, value, TOutcomeKind::Failed,
                   sent.status == TExchangeStatus::Cancelled
                       ? QStringLiteral("cevabı beklenirken iptal edildi; cihaza ulaşmış olabilir")
                       : QStringLiteral("cihaz cevap vermedi veya yazmayı reddetti"));
        }
        if (model == u"RX-M3") ctx_.host.Sleep(60);
    };
    walk.Run(work, [&](const TSetting& s) {
        covered.insert(s.key);
        TOutcomeKind kind;
        QString reason;
        if (!wanted(s) || leftOut(s, &kind, &reason)) return;
        ++notDone;
        record(s, s.gridRow ? s.gridRow->ValueText() : QString(), TOutcomeKind::NotReached,
               lostReason);
    });

    ctx_.result.cancelled = state.CancelRequested();
    const bool lost = walk.LineLost();
    const bool ended = state.CancelRequested() || lost; // before the store command
    // A selected setting the write's query did not hand over (no grid row, not writable):
    // not sent, and said so.
    if (run.only && !ended)
        for (const QString& key : *run.only) {
            bool met = false;
            for (const TSettingOutcome& o : outcomes)
                met |= o.key == key;
            if (met) continue;
            ++errors;
            const QString reason = QStringLiteral("listede ya da yazılabilir ayarlar arasında yok");
            ctx_.Log(QStringLiteral("WRITE ERROR"), key + u" kaydedilmedi: " + reason,
                     TLog::lvERROR);
            outcomes.append({0, key, key, QString(), TOutcomeKind::Refused, reason});
        }
    // Edited rows the write query leaves out: the catalogue does not let them be written.
    const int readOnly = ended || run.only ? 0 : EditedButNotWritable(model, covered);
    if (!ended) {
        const TSaveCommand save = SaveCommandFor(model);
        if (!save.logLine.isEmpty()) ctx_.Log(QStringLiteral("Save"), save.logLine, TLog::lvNORMAL);
        QByteArray one;
        InttoByteArray(one, 0, 1);
        TStoreOutcome& store = ctx_.result.store;
        history.Follow(outcomes);
        history.Sending(QString(), StoreCaption(), QStringLiteral("1"),
                        QStringLiteral("register %1").arg(save.reg));
        const TExchangeResult stored =
            ctx_.link.WriteRegisters(address, save.reg, 1, fnWriteSingle, one);
        // Iptal (or a lost line) while the device still owed earlier replies keeps it from
        // going out at all.
        store = {stored.sends > 0, stored.Ok(), save.reg};
        if (store.sent)
            history.Record(StoreHistory(store));
        else
            history.NotSent(stored.status == TExchangeStatus::Cancelled
                                ? QStringLiteral("iptal edildi, gönderilmedi")
                                : QStringLiteral("gönderilmedi"));
        ctx_.result.cancelled = state.CancelRequested();
        if (!store.ok) {
            // What was written stays written, but the device may lose it at its next start.
            ++errors;
            const QString text = QStringLiteral("Hata! Kaydetme komutu (register %1) %2: "
                                                "yazılan ayarlar kalıcı olarak saklanmamış "
                                                "olabilir.")
                                     .arg(save.reg)
                                     .arg(store.sent ? QStringLiteral("cihaz tarafından "
                                                                      "onaylanmadı")
                                                     : QStringLiteral("gönderilmedi"));
            ctx_.Bilgi(text);
            ctx_.Log(QStringLiteral("WRITE ERROR"), text, TLog::lvERROR);
        }
        if (run.verify) errors += VerifyWritten(address, model);
    }
    ctx_.Disconnect();
    state.SetBusy(false);
    errors += walk.Skipped() + notDone;
    if (lost)
        ctx_.CloseLineLost(notDone, QStringLiteral("kaydedilemedi, kaydetme komutu gönderilmedi"),
                           errors);
    else
        ctx_.Close(errors, QStringLiteral("Hata! Ayar kaydetme işleminde hatalar oluştu: "),
                   QStringLiteral("OK! Ayar kaydetme işlemi tamamlandı."));
    if (readOnly > 0)
        ctx_.Bilgi(QStringLiteral("%1 değiştirilmiş ayar katalogda yazılabilir olmadığı için "
                                  "cihaza yazılmadı.")
                       .arg(readOnly));
}

int TDeviceOperations::EditedButNotWritable(const QString& model, const QSet<QString>& covered) {
    int count = 0;
    TSettingsWalk walk(ctx_, {.query = catalogue_rows::qkGrid,
                              .model = model,
                              .lookup = TGridLookup::PassOver,
                              .guarded = false});
    walk.Run([&](TSetting& s) {
        const TGridRow* row = s.gridRow;
        if (covered.contains(s.key) || row->Tag > 0 ||
            row->HeaderStyle != THeaderStyle::styleRowHeaderChanged)
            return;
        ++count;
        const QString reason = QStringLiteral("katalogda yazılabilir değil");
        ctx_.Log(QStringLiteral("AYAR YAZ"),
                 s.row.caption + u"  (" + s.key + u") değiştirildi ama yazılmadı: " + reason,
                 TLog::lvWARNING);
        ctx_.result.outcomes.append({s.row.id, s.key, s.row.caption, row->ValueText(),
                                     TOutcomeKind::SkippedReadOnly, reason});
    });
    return count;
}

} // namespace kolva
