#include "operations/SettingsWriter.h"

#include "operations/Comparison.h"
#include "operations/HistoryRecords.h"
#include "operations/IdentityGate.h"
#include "operations/ReadPlan.h"

#include "catalogue/Identity.h"

#include "catalogue/Module.h"
#include "config/Host.h"
#include "config/Text.h"
#include "editor/SettingsGrid.h"
#include "link/Codecs.h"
#include "link/Link.h"
#include "link/Log.h"
#include "link/Modbus.h"

#include <QDateTime>

namespace kolva {

namespace {

// The two rules for text settings. Empty when the value may be written; otherwise the
// warning to show and the line to log.
struct TTextRefusal {
    QString warning, logLine;
};

TTextRefusal CheckText(const TModelRules& rules, const TSetting& s, const QString& value) {
    const TSettingMeta& r = s.M();
    // The length as the setting holds it: the padding an odd "stringswap" reads back with
    // does not count.
    if (r.min == r.max && r.type.Fitted(value, r.max).size() != r.max)
        return {u"Ayar sabit olarak " + r.maxText +
                    u" karakter uzunluğunda isteniyor. İstediğiniz değer farklı olduğu için "
                    u"kaydedilmeyecek!\r\nGrup: " +
                    r.groupCaption + u"\r\nAyar: " + r.caption,
                r.caption + u" ayarı istenen uzunluktan farklı olduğu için kaydedilmedi"};
    if (rules.numericPasswords && (r.caption.contains(u"Şifre") || r.caption.contains(u"şifre")) &&
        !IsFloat(value))
        return {u"Şifre ayarları sayısal olmak zorundadır.\r\nGrup: " + r.groupCaption +
                    u"\r\nAyar: " + r.caption,
                r.caption + u" şifre ayarı sayısal değer olmadığı için kaydedilmedi."};
    return {};
}

// The function code of a setting: 16; 6 when its writecmd is 6 or the model writes numbers
// one register a request (RX-M3); 16 again for every text.
quint8 FunctionOf(const TModelRules& rules, const TSetting& s) {
    quint8 function = fnWriteMultiple;
    if (s.meta->writecmd == 6) function = fnWriteSingle;
    if (rules.numbersSingleRegister) function = fnWriteSingle;
    if (s.meta->type.IsText()) function = fnWriteMultiple;
    return function;
}

// Sends `data` to the setting's registers with `function`.
TExchangeResult Send(TLink& link, quint8 address, const TSetting& s, const QByteArray& data,
                     quint8 function) {
    if (function == fnWriteSingle && s.Registers() == 2) {
        // Function 06 carries one register: the two halves go one after the other.
        const TExchangeResult first =
            link.WriteRegisters(address, s.meta->reg, 1, fnWriteSingle, data.left(2));
        if (!first.Ok()) return first;
        TExchangeResult second =
            link.WriteRegisters(address, s.meta->reg + 1, 1, fnWriteSingle, data.mid(2, 2));
        second.sends += first.sends;
        return second;
    }
    return link.WriteRegisters(address, s.meta->reg, s.Registers(), function, data);
}

// A setting that changes how the device is reached.
bool IsComm(const TSetting& s) {
    return CommRoleOf(s.meta->comm) != TCommRole::None;
}

// The line in words: "adres 7, 19200 bit/s, 8E1".
QString LineText(int address, const TLineSettings& line) {
    if (!line.host.isEmpty())
        return QStringLiteral("adres %1, %2:%3").arg(address).arg(line.host, line.tcpport);
    const QChar parity = line.parity == u"even" ? u'E' : line.parity == u"odd" ? u'O' : u'N';
    return QStringLiteral("adres %1, %2 bit/s, %3%4%5")
        .arg(address)
        .arg(line.baudrate, line.databits)
        .arg(parity)
        .arg(line.stopbit);
}

// A parity as the program says it.
QString ParityWord(const QString& parity) {
    return parity == u"even"  ? QStringLiteral("çift")
           : parity == u"odd" ? QStringLiteral("tek")
                              : QStringLiteral("yok");
}

TGridLookup LookupOf(const TWriteRun& run) {
    // A setting the grid does not show cannot have been changed or selected.
    return run.onlyChanged || run.only ? TGridLookup::PassOver : TGridLookup::Required;
}

} // namespace

TSettingsWriter::TSettingsWriter(TOperationContext& ctx, const TWriteRun& run, const QString& model,
                                 quint8 address, const TComparison* comparison)
    : ctx_(ctx), run_(run), model_(model), address_(address), comparison_(comparison),
      profile_(ctx.catalogue.Profile(ctx.fm, model)), reachedAt_(address) {}

TSettingsWriter::~TSettingsWriter() {
    // However the write ends (an error escaping it too), what it sent and what became of it
    // goes into the change history.
    if (started_) RecordHistory();
}

// --- Plan -------------------------------------------------------------------------------

TWriteDecision TSettingsWriter::Decide(const TSetting& s) const {
    TWriteDecision d;
    const QString& key = s.meta->key;
    const TGridRow* row = s.gridRow;
    if (run_.only && !run_.only->contains(key)) return d;
    if (run_.onlyChanged && !(row && row->Changed())) return d;
    d.taken = true;
    const TWritePolicy& policy = ctx_.writePolicy;
    if (policy.failedInSource.contains(key)) {
        d.kind = TOutcomeKind::SkippedFailedInSource;
        d.reason = QStringLiteral("değeri kaynak cihazdan okunamamıştı");
        return d;
    }
    if (row && !row->HasValue()) {
        d.kind = TOutcomeKind::SkippedNoValue;
        d.reason = u"değeri yok (" + row->Origin.Text() + u')';
        return d;
    }
    if (run_.leaveOutComm && IsComm(s)) {
        d.kind = TOutcomeKind::SkippedDeviceSetting;
        d.reason = QStringLiteral("haberleşme ayarı (adres, hız): bu yazmada gönderilmez");
        return d;
    }
    // A value loaded, typed or a default that the setting cannot take (outside its limits,
    // none of its choices): never sent as it is. (A value read from the device is not
    // refused here: it goes back as the device holds it.)
    if (row) {
        if (const QString why = row->RefusedValue(); !why.isEmpty()) {
            d.kind = TOutcomeKind::Refused;
            d.reason = why;
            return d;
        }
    }
    if (s.meta->DeviceSpecific()) {
        switch (policy.deviceSettings) {
        case TWritePolicy::TDeviceSettings::Send:
            break;
        case TWritePolicy::TDeviceSettings::Skip:
            d.kind = TOutcomeKind::SkippedDeviceSetting;
            d.reason = QStringLiteral("cihaza özel bir ayar, değerler bu cihazdan okunmadı");
            return d;
        case TWritePolicy::TDeviceSettings::Own:
            // Sent when the value is this very device's, or the user chose it (ticked it in
            // the confirmation, or in the comparison of this device).
            if ((row && row->Origin.OfDevice(address_)) || ticked_.contains(key) || run_.only)
                break;
            d.kind = TOutcomeKind::SkippedDeviceSetting;
            d.offered = true;
            d.reason = QStringLiteral("cihaza özel bir ayar; listedeki değeri bu cihazdan "
                                      "okunmadı, gönderilmesi seçilmedi");
            return d;
        }
    }
    d.send = true;
    return d;
}

const TWritePlan& TSettingsWriter::Plan() {
    plan_ = {};
    plan_.model = model_;
    plan_.address = address_;
    TSettingsWalk walk(ctx_, {.query = catalogue_rows::qkWrite,
                              .model = model_,
                              .lookup = LookupOf(run_),
                              .guarded = false});
    walk.Run([&](TSetting& s) {
        const TWriteDecision d = Decide(s);
        if (!d.taken) return;
        const int count = s.Registers();
        if (!s.meta->type.Known() || count < 1 || count > kMaxWriteCount) {
            ++plan_.leftOut; // refused when the write gets to it
            return;
        }
        if (d.send) {
            ++plan_.toSend;
            return;
        }
        ++plan_.leftOut;
        if (d.kind == TOutcomeKind::SkippedNoValue) ++plan_.noValue;
        if (d.kind == TOutcomeKind::Refused) plan_.refused << s.meta->caption + u": " + d.reason;
        if (d.offered) plan_.offered << s;
    });
    plan_.leftOut += walk.Skipped();
    planned_ = true;
    return plan_;
}

QString TSettingsWriter::DeviceValueOf(const TSetting& s) const {
    const TGridRow* row = s.gridRow;
    if (comparison_ && !comparison_->Empty() && comparison_->model == model_ &&
        comparison_->address == address_)
        if (const TCompareRow* r = comparison_->Find(s.meta->key))
            return r->deviceRead ? (row ? row->DisplayTextOf(r->deviceValue) : r->deviceValue)
                                 : QStringLiteral("okunamadı");
    if (row && row->HasValue() && row->Origin.OfDevice(address_)) return row->DisplayText();
    return QStringLiteral("bilinmiyor");
}

bool TSettingsWriter::Confirm(const QString& question) {
    if (!planned_) Plan();
    QString text = question + u"\n\n" +
                   QStringLiteral("Model %1, adres %2: %3 ayar gönderilecek")
                       .arg(model_)
                       .arg(address_)
                       .arg(plan_.toSend);
    text += plan_.leftOut > 0 ? QStringLiteral(", %1 ayar gönderilmeyecek.").arg(plan_.leftOut)
                              : QStringLiteral(".");
    if (plan_.noValue > 0)
        text += u"\n" + QStringLiteral("%1 ayarın değeri yok; yazılmayacak.").arg(plan_.noValue);
    if (!plan_.refused.isEmpty()) {
        text +=
            u"\n" +
            QStringLiteral("%1 ayarın değeri geçersiz; yazılmayacak:").arg(plan_.refused.size());
        for (const QString& line : plan_.refused.mid(0, 5))
            text += u"\n- " + line;
        if (plan_.refused.size() > 5) text += QStringLiteral("\n- …");
    }
    if (plan_.offered.isEmpty()) return ctx_.host.Confirm(text);

    text += u"\n" + QStringLiteral("%1 cihaza özel ayarın (adres, hız gibi) listedeki değeri bu "
                                   "cihazdan okunmadı: işaretlemedikleriniz gönderilmeyecek.")
                        .arg(plan_.offered.size());
    QList<THostChoice> choices;
    for (const TSetting& s : plan_.offered)
        choices.append({s.meta->caption, DeviceValueOf(s),
                        s.gridRow ? s.gridRow->DisplayText() : QString(), false});
    if (!ctx_.host.ConfirmChoices(text,
                                  QStringLiteral("Cihaza özel ayarlar (işaretlenenler "
                                                 "gönderilir): cihazdaki değer → listedeki değer"),
                                  choices))
        return false;
    ticked_.clear();
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (choices[i].checked) ticked_.insert(plan_.offered[i].meta->key);
    return true;
}

// --- Run --------------------------------------------------------------------------------

void TSettingsWriter::Run(TOperationScope* scope) {
    TOperationState& state = ctx_.state;
    state.SetCancelRequested(false);
    if (!planned_) Plan();
    // When every setting the run takes up is left out (none ticked either), the device is not
    // touched: the run only says what it leaves out and why. A run that takes up nothing
    // ("Degisiklikleri Yaz" with nothing changed) still sends the store command alone.
    const bool sends = Sends();
    if (sends && !ctx_.Connect()) return;
    if (scope) scope->Raise();
    started_ = true;
    ctx_.result.started = true;
    ctx_.result.model = model_;
    ctx_.result.address = address_;
    history_ =
        std::make_unique<THistoryRun>(ctx_, model_, address_,
                                      !run_.operation.isEmpty() ? run_.operation
                                      : run_.onlyChanged ? QStringLiteral("Degisiklikleri Yaz")
                                                         : QStringLiteral("Yaz"));
    ctx_.Bilgi(QStringLiteral("Ayarlar cihaza kaydediliyor."));

    TSettingsWalk walk(ctx_, {.query = catalogue_rows::qkWrite,
                              .model = model_,
                              .lookup = LookupOf(run_),
                              .tag = QStringLiteral("WRITE ERROR"),
                              .verb = QStringLiteral("kaydedilmedi"),
                              .device = true,
                              .onSkip = [&](const TSetting& s, const QString& reason) {
                                  Record(s, s.gridRow ? s.gridRow->ValueText() : QString(),
                                         TOutcomeKind::Refused, reason);
                              }});
    walk.Run([&](TSetting& s) { Write(walk, s); },
             [&](const TSetting& s) {
                 // The line went away: what the run would still have written.
                 covered_.insert(s.meta->key);
                 if (!Decide(s).send) return;
                 ++notDone_;
                 Record(s, s.gridRow ? s.gridRow->ValueText() : QString(), TOutcomeKind::NotReached,
                        QStringLiteral("cihazın hattı kesildi, yazılmadı"));
             });

    ctx_.result.cancelled = state.CancelRequested();
    const bool lost = walk.LineLost();
    if (lost)
        for (const TKeptBack& k : std::as_const(keptBack_)) {
            ++notDone_;
            Record(k.s, k.value, TOutcomeKind::NotReached,
                   QStringLiteral("cihazın hattı kesildi, yazılmadı"));
        }
    const bool ended = state.CancelRequested() || lost; // before the store command
    QList<TSettingOutcome>& outcomes = ctx_.result.outcomes;
    // A selected setting the write's query did not hand over (no grid row, not writable):
    // not sent, and said so.
    if (run_.only && !ended)
        for (const QString& key : *run_.only) {
            bool met = false;
            for (const TSettingOutcome& o : outcomes)
                met |= o.key == key;
            if (met) continue;
            ++errors_;
            const QString reason = QStringLiteral("listede ya da yazılabilir ayarlar arasında yok");
            ctx_.Log(QStringLiteral("WRITE ERROR"), key + u" kaydedilmedi: " + reason,
                     TLog::lvERROR);
            outcomes.append({0, key, key, QString(), TOutcomeKind::Refused, reason});
        }
    // Edited rows the write query leaves out: the catalogue does not let them be written.
    int readOnly = 0;
    if (!ended) {
        WriteComm();
        readOnly = run_.only ? 0 : EditedButNotWritable();
        ctx_.result.cancelled = state.CancelRequested();
        if (ctx_.link.LinkLost()) {
            // A communication setting's write lost the line: nothing more goes out.
        } else if (ctx_.result.cancelled) {
            OfferStore(); // Iptal between the communication settings
        } else if (!LeftOutAll()) {
            // The store command keeps what went out; when the run left out everything it
            // took up, there is nothing to keep and it is not sent.
            if (!Store(address_)) ++errors_;
            // Iptal during the store command: the run was cancelled after all.
            ctx_.result.cancelled = state.CancelRequested();
            if (ctx_.result.contact.changed && !ctx_.result.cancelled) Reach();
            if (run_.verify) {
                errors_ += Verify();
                // Iptal during the read-back: what was written and stored stays so, the rest
                // of the read-back was not done.
                ctx_.result.cancelled = state.CancelRequested();
            }
        }
    } else if (!lost) {
        OfferStore();
    }
    if (sends || ctx_.link.Connected()) ctx_.Disconnect();
    errors_ += walk.Skipped() + notDone_ + noValue_ + refused_;
    Close(lost || ctx_.link.LinkLost());
    if (readOnly > 0)
        ctx_.Bilgi(QStringLiteral("%1 değiştirilmiş ayar katalogda yazılabilir olmadığı için "
                                  "cihaza yazılmadı.")
                       .arg(readOnly));
    if (ctx_.result.contact.declined)
        ctx_.Bilgi(QStringLiteral("Haberleşme ayarları (adres, hız) onaylanmadığı için cihaza "
                                  "yazılmadı."));
}

void TSettingsWriter::Write(TSettingsWalk& walk, TSetting& s) {
    if (run_.only && !run_.only->contains(s.meta->key)) return;
    covered_.insert(s.meta->key);
    const TWriteDecision d = Decide(s);
    if (!d.taken) return;
    TGridRow* row = s.gridRow;
    const QString value = row->ValueText();
    if (!walk.CheckTransfer(s, kMaxWriteCount)) return;
    if (!d.send) return LeaveOut(s, value, d);
    if (IsComm(s)) {
        // How the device is reached changes last, once everything else went out.
        const TEncoded encoded = s.Encode(value);
        if (!encoded.Ok()) return walk.Skip(s, u"değer '" + value + u"' " + encoded.reason);
        keptBack_.append({s, value, encoded.data});
        return;
    }
    ctx_.Log(QStringLiteral("AYAR YAZ"),
             u"Yazılacak olan ayar: " + s.meta->caption + u"  (" + s.meta->key + u")",
             TLog::lvNORMAL);

    bool ruleSkip = false;
    if (!Refuse(walk, s, value, &ruleSkip).isEmpty()) return;
    // A value read from the device goes back as the device holds it, even outside the
    // catalogue's limits; a value typed or loaded must lie within them.
    const bool devices =
        row->Origin.kind == TOrigin::Device || row->Origin.kind == TOrigin::Written;
    // (A choice the list does not have is refused the same way.)
    const TEncoded encoded = devices ? s.meta->type.Encode(value, s.meta->max) : s.Encode(value);
    if (!encoded.Ok()) return walk.Skip(s, u"değer '" + value + u"' " + encoded.reason);

    Transmit(s, value, encoded.data);
}

void TSettingsWriter::Transmit(const TSetting& s, const QString& value, const QByteArray& data) {
    TGridRow* row = s.gridRow;
    Sending(s, value);
    const TExchangeResult sent = kolva::Send(ctx_.link, address_, s, data, FunctionOf(rules_, s));
    if (sent.Ok()) {
        if (row) {
            ctx_.grid.SetOrigin(row, {.kind = TOrigin::Written,
                                      .address = address_,
                                      .at = QDateTime::currentDateTime()});
            ctx_.grid.SetEdited(row, false);
        }
        Record(s, value, TOutcomeKind::Written);
    } else if (sent.status == TExchangeStatus::Cancelled && sent.sends == 0) {
        // Iptal before it went out (the device still owed earlier replies): not sent, like
        // the rows after it.
        if (history_) history_->NotSent(QStringLiteral("iptal edildi, gönderilmedi"));
        return;
    } else if (ctx_.link.LinkLost()) {
        ++notDone_; // the walk ends here; the row keeps its mark
        Record(s, value, TOutcomeKind::NotReached,
               QStringLiteral("cihazın hattı kesildi, yazılmadı"));
        return;
    } else {
        ++errors_;
        ctx_.Bilgi(u"Hata! " + s.meta->caption + u" kaydedilirken hata oluştu.");
        ctx_.Log(QStringLiteral("WRITE ERROR"), s.meta->caption + u" kaydedilirken hata oluştu.",
                 TLog::lvERROR);
        Record(s, value, TOutcomeKind::Failed,
               sent.status == TExchangeStatus::Cancelled
                   ? QStringLiteral("cevabı beklenirken iptal edildi; cihaza ulaşmış olabilir")
                   : QStringLiteral("cihaz cevap vermedi veya yazmayı reddetti"));
    }
    if (rules_.writePauseMs > 0) ctx_.host.Sleep(rules_.writePauseMs);
}

QString TSettingsWriter::Refuse(TSettingsWalk&, const TSetting& s, const QString& value,
                                bool* ruleSkip) {
    if (!s.meta->type.IsText()) return {};
    const TTextRefusal refusal = CheckText(rules_, s, value);
    if (refusal.warning.isEmpty()) return {};
    const bool ok = ctx_.host.WarningOkCancel(refusal.warning);
    ctx_.Log(QStringLiteral("Hata"), refusal.logLine, TLog::lvERROR);
    Record(s, value, TOutcomeKind::SkippedRule, refusal.logLine);
    if (!ok) ctx_.state.SetCancelRequested(true);
    *ruleSkip = true;
    return refusal.logLine;
}

void TSettingsWriter::Sending(const TSetting& s, const QString& value) {
    // The setting's frames go out next: its history line is on the disk first.
    if (history_) history_->Sending(s.meta->key, s.meta->caption, value);
}

void TSettingsWriter::Record(const TSetting& s, const QString& value, TOutcomeKind kind,
                             const QString& reason) {
    ctx_.result.outcomes.append({s.meta->id, s.meta->key, s.meta->caption, value, kind, reason});
    if (history_) history_->Follow(ctx_.result.outcomes);
}

void TSettingsWriter::LeaveOut(const TSetting& s, const QString& value, const TWriteDecision& d) {
    // A value the setting cannot take: refused, an error of the run.
    if (d.kind == TOutcomeKind::Refused) {
        ++refused_;
        ctx_.Log(QStringLiteral("WRITE ERROR"), s.meta->caption + u" kaydedilmedi: " + d.reason,
                 TLog::lvERROR);
        return Record(s, value, d.kind, d.reason);
    }
    // Left out on purpose: one level-1 line. A setting without a value is an error of the
    // run (the device keeps what it has, which nobody read).
    if (d.kind == TOutcomeKind::SkippedNoValue) ++noValue_;
    ctx_.Log(QStringLiteral("AYAR YAZ"),
             s.meta->caption + u"  (" + s.meta->key + u") yazılmadı: " + d.reason, TLog::lvWARNING);
    Record(s, value, d.kind, d.reason);
}

void TSettingsWriter::WriteComm() {
    if (keptBack_.isEmpty()) return;
    TContactOutcome& c = ctx_.result.contact;
    c.oldAddress = c.newAddress = address_;
    c.oldLine = c.newLine = ctx_.LineSettings();
    QList<TKeptBack> sendable;
    QStringList changes;
    for (const TKeptBack& k : std::as_const(keptBack_)) {
        const TSettingMeta& m = k.s.M();
        // The device's own value (read from it, or written to it) changes nothing.
        const TGridRow* row = k.s.gridRow;
        if (row && row->Origin.address == address_ &&
            (row->Origin.kind == TOrigin::Device || row->Origin.kind == TOrigin::Written)) {
            sendable << k;
            continue;
        }
        const TCommValue v = CommValueOf(CommRoleOf(m.comm), m.type.Name(), m.combo, k.value);
        if (!v.Ok()) {
            // A value the program cannot follow would cut it off from the device.
            ++errors_;
            const QString reason = u"haberleşme ayarı anlaşılamadı: " + v.error;
            ctx_.Log(QStringLiteral("WRITE ERROR"), m.caption + u" kaydedilmedi: " + reason,
                     TLog::lvERROR);
            Record(k.s, k.value, TOutcomeKind::Refused, reason);
            continue;
        }
        TLineSettings& line = c.newLine;
        QStringList parts;
        if (v.address && *v.address != c.newAddress && Occupied(quint8(*v.address))) {
            // Two devices at one address: neither could be reached any more.
            ++errors_;
            const QString reason =
                QStringLiteral("adres %1 hatta başka bir cihazın adresi (o adreste bir cihaz "
                               "cevap veriyor); iki cihaz aynı adreste olamaz")
                    .arg(*v.address);
            ctx_.Log(QStringLiteral("WRITE ERROR"), m.caption + u" kaydedilmedi: " + reason,
                     TLog::lvERROR);
            Record(k.s, k.value, TOutcomeKind::Refused, reason);
            continue;
        }
        if (v.address && *v.address != c.newAddress) {
            parts << QStringLiteral("adres %1 → %2").arg(c.newAddress).arg(*v.address);
            c.newAddress = *v.address;
        }
        // Over the network the client's connection does not change with the device's line
        // (the gateway's serial side is its own business): only the address is followed.
        const bool network = ctx_.link.Line().Network();
        if (network) {
            if (!parts.isEmpty()) changes << m.caption + u": " + parts.join(QStringLiteral(", "));
            sendable << k;
            continue;
        }
        if (v.baud && QString::number(*v.baud) != line.baudrate) {
            parts << QStringLiteral("%1 → %2 bit/s").arg(line.baudrate).arg(*v.baud);
            line.baudrate = QString::number(*v.baud);
        }
        if (v.dataBits && QString::number(*v.dataBits) != line.databits) {
            parts << QStringLiteral("veri biti %1 → %2").arg(line.databits).arg(*v.dataBits);
            line.databits = QString::number(*v.dataBits);
        }
        if (v.parity && *v.parity != line.parity) {
            parts << QStringLiteral("parite %1 → %2")
                         .arg(ParityWord(line.parity), ParityWord(*v.parity));
            line.parity = *v.parity;
        }
        if (v.stopBits && *v.stopBits != line.stopbit) {
            parts << QStringLiteral("stop biti %1 → %2").arg(line.stopbit, *v.stopBits);
            line.stopbit = *v.stopBits;
        }
        if (!parts.isEmpty()) changes << m.caption + u": " + parts.join(QStringLiteral(", "));
        sendable << k;
    }
    c.changed = c.newAddress != c.oldAddress || c.newLine != c.oldLine;
    if (c.changed) {
        const QString question =
            QStringLiteral("Haberleşme ayarları değişiyor: cihaz bundan sonra başka ayarlarla "
                           "cevap verecek.\n\n") +
            changes.join(u'\n') + u"\n\n" +
            QStringLiteral("Şimdi: %1\nSonra: %2\n\nBu ayarlar diğerlerinden sonra, kaydetme "
                           "komutundan önce yazılır; ardından program cihaza yeni ayarlarla "
                           "bağlanır. Gönderilsin mi?")
                .arg(LineText(c.oldAddress, c.oldLine), LineText(c.newAddress, c.newLine));
        if (!ctx_.host.Confirm(question)) {
            c.changed = false;
            c.declined = true;
            for (const TKeptBack& k : std::as_const(sendable)) {
                const TWriteDecision left{.taken = true,
                                          .kind = TOutcomeKind::SkippedDeviceSetting,
                                          .reason = QStringLiteral("haberleşme ayarı; değişikliği "
                                                                   "onaylanmadı")};
                LeaveOut(k.s, k.value, left);
            }
            return;
        }
    }
    for (const TKeptBack& k : std::as_const(sendable)) {
        if (ctx_.state.CancelRequested()) break; // Iptal: nothing more goes out
        if (ctx_.link.LinkLost()) {
            ++notDone_;
            Record(k.s, k.value, TOutcomeKind::NotReached,
                   QStringLiteral("cihazın hattı kesildi, yazılmadı"));
            continue;
        }
        ctx_.Log(QStringLiteral("AYAR YAZ"),
                 u"Yazılacak olan ayar: " + k.s.meta->caption + u"  (" + k.s.meta->key + u")",
                 TLog::lvNORMAL);
        Transmit(k.s, k.value, k.data);
        c.sent << QStringLiteral("%1 = %2 (register %3)")
                      .arg(k.s.meta->caption, k.value)
                      .arg(k.s.meta->reg);
    }
}

bool TSettingsWriter::Occupied(quint8 address) {
    // One short request, as "Cihaz Bul" asks: any valid frame is a device.
    const TModelIdentity& identity = profile_.identity;
    const int reg = identity.Known() ? identity.code->registerNo : keptBack_.first().s.meta->reg;
    const TProbeResult probe = ctx_.link.Probe(address, reg, 1, ctx_.link.TimeoutMs());
    // A gateway's "no path" or "no answer from the device" (0x0A, 0x0B) is no device.
    return probe.kind == TProbeResult::TKind::Data ||
           (probe.kind == TProbeResult::TKind::Exception && probe.exceptionCode != 0x0A &&
            probe.exceptionCode != 0x0B);
}

bool TSettingsWriter::Answers(quint8 address) {
    // As the model it is, when the catalogue can tell; otherwise any answer will do.
    const TModelIdentity& identity = profile_.identity;
    if (identity.Known()) {
        const TIdentityWords read =
            ReadIdentityWords(ctx_, address, IdentitySpans(identity, false));
        return CheckIdentity(model_, profile_.identities, read.words).check ==
               TIdentityCheck::Matches;
    }
    const TSetting& probe = keptBack_.first().s;
    return ctx_.link.ReadRegisters(address, probe.meta->reg, 1).Ok();
}

void TSettingsWriter::Reach() {
    TContactOutcome& c = ctx_.result.contact;
    TLink& link = ctx_.link;
    const bool lineChanged = c.newLine != c.oldLine;
    const QString tag = QStringLiteral("HABERLESME");
    // The device takes up its new settings once it has stored them.
    ctx_.host.Sleep(ctx_.ClosingPauseMs());
    ctx_.Log(
        tag,
        QStringLiteral("Cihaz yeni ayarlarla aranıyor: %1.").arg(LineText(c.newAddress, c.newLine)),
        TLog::lvNORMAL);
    if ((!lineChanged || link.OpenLine(WithLine(link.Line(), c.newLine))) &&
        Answers(quint8(c.newAddress))) {
        c.where = TContactOutcome::TWhere::New;
        reachedAt_ = quint8(c.newAddress);
        // Bilgi logs it as well as showing it: one line in the log.
        ctx_.Bilgi(QStringLiteral("Cihaz yeni ayarlarla cevap veriyor: %1.")
                       .arg(LineText(c.newAddress, c.newLine)));
        // A store command the old address did not confirm goes again where the device is.
        if (!ctx_.result.store.ok && Store(reachedAt_)) --errors_;
        return;
    }
    if (link.LinkLost()) return;
    ++errors_;
    if ((!lineChanged || link.OpenLine(WithLine(link.Line(), c.oldLine))) &&
        Answers(quint8(c.oldAddress))) {
        c.where = TContactOutcome::TWhere::Old;
        reachedAt_ = quint8(c.oldAddress);
        const QString text =
            QStringLiteral("Hata! Cihaz yeni ayarlarla (%1) cevap vermedi; eski ayarlarla (%2) "
                           "cevap veriyor: yeni haberleşme ayarları cihazda geçerli olmamış "
                           "olabilir.")
                .arg(LineText(c.newAddress, c.newLine), LineText(c.oldAddress, c.oldLine));
        ctx_.Log(tag, text, TLog::lvERROR);
        ctx_.Bilgi(text);
        return;
    }
    c.where = TContactOutcome::TWhere::Nowhere;
    QStringList bauds{c.oldLine.baudrate};
    if (c.newLine.baudrate != c.oldLine.baudrate) bauds << c.newLine.baudrate;
    const TStoreOutcome& store = ctx_.result.store;
    const QString text =
        QStringLiteral("Hata! Cihaz ne eski (%1) ne yeni (%2) ayarlarla cevap veriyor.\n\n"
                       "Gönderilen: %3; kaydetme komutu (register %4) %5.\n\n"
                       "Cihazı yeniden bulmak için Ayarlar'da Com Port'un yanındaki Cihaz Bul ile "
                       "1–247 adreslerini %6 bit/s hızlarında arayın.")
            .arg(LineText(c.oldAddress, c.oldLine), LineText(c.newAddress, c.newLine),
                 c.sent.join(QStringLiteral(", ")))
            .arg(store.reg)
            .arg(store.ok ? QStringLiteral("onaylandı") : QStringLiteral("onaylanmadı"),
                 bauds.join(QStringLiteral(" ve ")));
    ctx_.Log(tag, QString(text).replace(u'\n', u' '), TLog::lvERROR);
    ctx_.Bilgi(text.section(u'\n', 0, 0));
    ctx_.host.ShowMessage(text);
}

bool TSettingsWriter::Store(quint8 address) {
    const int reg = rules_.storeRegister;
    if (!rules_.storeLogLine.isEmpty())
        ctx_.Log(QStringLiteral("Save"), rules_.storeLogLine, TLog::lvNORMAL);
    QByteArray one;
    InttoByteArray(one, 0, 1);
    TStoreOutcome& store = ctx_.result.store;
    if (history_) {
        history_->Follow(ctx_.result.outcomes);
        history_->Sending(QString(), StoreCaption(), QStringLiteral("1"),
                          QStringLiteral("register %1").arg(reg));
    }
    const TExchangeResult stored =
        ctx_.link.WriteRegisters(address, reg, 1, rules_.storeFunction, one);
    // Iptal (or a lost line) while the device still owed earlier replies keeps it from going
    // out at all.
    store = {stored.sends > 0, stored.Ok(), reg};
    if (history_) {
        if (store.sent)
            history_->Record(StoreHistory(store));
        else
            history_->NotSent(stored.status == TExchangeStatus::Cancelled
                                  ? QStringLiteral("iptal edildi, gönderilmedi")
                                  : QStringLiteral("gönderilmedi"));
    }
    if (store.ok) return true;
    // What was written stays written, but the device may lose it at its next start.
    const QString text =
        QStringLiteral("Hata! Kaydetme komutu (register %1) %2: yazılan ayarlar kalıcı olarak "
                       "saklanmamış olabilir.")
            .arg(reg)
            .arg(store.sent ? QStringLiteral("cihaz tarafından onaylanmadı")
                            : QStringLiteral("gönderilmedi"));
    ctx_.Bilgi(text);
    ctx_.Log(QStringLiteral("WRITE ERROR"), text, TLog::lvERROR);
    return false;
}

void TSettingsWriter::OfferStore() {
    const int written = int(OfKind(ctx_.result.outcomes, TOutcomeKind::Written).size());
    // A stop signal of the companion is no Iptal to ask about: nothing goes out after it.
    if (written == 0 || ctx_.link.LinkLost() || ctx_.state.OuterCancelRaised()) return;
    const QString question =
        QStringLiteral("İşlem iptal edildi: %1 ayar cihaza yazıldı, kaydetme komutu "
                       "gönderilmedi. Cihazın enerjisi kesildiğinde bu değerler kaybolabilir.\n\n"
                       "Yazılan %1 ayar için kaydetme komutu şimdi gönderilsin mi?")
            .arg(written);
    if (!ctx_.host.Confirm(question)) return;
    // The user chose to send it after all: the Iptal behind this question must not keep it
    // back. (Iptal pressed while it is under way ends its wait again.)
    ctx_.state.SetCancelRequested(false);
    if (!Store(address_)) ++errors_;
}

int TSettingsWriter::EditedButNotWritable() {
    int count = 0;
    TSettingsWalk walk(ctx_, {.query = catalogue_rows::qkGrid,
                              .model = model_,
                              .lookup = TGridLookup::PassOver,
                              .guarded = false});
    walk.Run([&](TSetting& s) {
        const TGridRow* row = s.gridRow;
        if (covered_.contains(s.meta->key) || !row->Edited()) return;
        ++count;
        const QString reason = QStringLiteral("katalogda yazılabilir değil");
        ctx_.Log(QStringLiteral("AYAR YAZ"),
                 s.meta->caption + u"  (" + s.meta->key + u") değiştirildi ama yazılmadı: " +
                     reason,
                 TLog::lvWARNING);
        Record(s, row->ValueText(), TOutcomeKind::SkippedReadOnly, reason);
    });
    return count;
}

bool TSettingsWriter::LeftOutAll() const {
    const QList<TSettingOutcome>& outcomes = ctx_.result.outcomes;
    // A setting that failed went out too: the device may have taken it all the same.
    for (const TSettingOutcome& o : outcomes)
        if (o.kind == TOutcomeKind::Written || o.kind == TOutcomeKind::Failed) return false;
    return !outcomes.isEmpty();
}

QString TSettingsWriter::NotWrittenReasons() const {
    QStringList parts;
    if (noValue_ > 0) parts << QStringLiteral("%1 ayar değeri olmadığı için").arg(noValue_);
    if (refused_ > 0) parts << QStringLiteral("%1 ayar değeri geçersiz olduğu için").arg(refused_);
    if (parts.isEmpty()) return {};
    const QString last = parts.takeLast();
    return (parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + u" ve " + last) +
           u" yazılmadı";
}

QString TSettingsWriter::ReadBackStopped() const {
    const QList<TSettingOutcome>& outcomes = ctx_.result.outcomes;
    const int unchecked = int(OfVerify(outcomes, TVerifyKind::NotVerified).size());
    if (unchecked == 0) return {};
    const int all = int(OfKind(outcomes, TOutcomeKind::Written).size());
    return QStringLiteral("geri okuma %1/%2 ayarda durduruldu (%3 ayar doğrulanmadı)")
        .arg(all - unchecked)
        .arg(all)
        .arg(unchecked);
}

void TSettingsWriter::Close(bool lost) {
    TRunResult& r = ctx_.result;
    const int written = int(OfKind(r.outcomes, TOutcomeKind::Written).size());
    int skipped = 0;
    for (const TSettingOutcome& o : r.outcomes)
        skipped += o.kind == TOutcomeKind::SkippedRule || o.kind == TOutcomeKind::SkippedReadOnly ||
                   o.kind == TOutcomeKind::SkippedDeviceSetting ||
                   o.kind == TOutcomeKind::SkippedFailedInSource ||
                   o.kind == TOutcomeKind::SkippedNoValue;
    // A setting without a value, or one a lost line left, is an error of the closing
    // message, but it was not tried: counted once, as skipped or not done.
    const TRunCounts counts{.done = written,
                            .failed = errors_ - noValue_ - notDone_,
                            .skipped = skipped,
                            .notDone = notDone_};
    const QString readBack = ReadBackStopped();
    if (lost && r.store.sent && !readBack.isEmpty()) {
        // The line went away during the read-back: what was written and stored is on the
        // device; the settings not read back did not fail.
        r.errors = errors_;
        r.status = TRunStatus::LineLost;
        r.message = QStringLiteral("Hata! Cihaz bağlantısı kesildi: %1 ayar yazıldı, kaydetme "
                                   "komutu %2; %3.")
                        .arg(written)
                        .arg(r.store.ok ? QStringLiteral("gönderildi")
                                        : QStringLiteral("cihaz tarafından onaylanmadı"),
                             readBack);
        ctx_.Bilgi(r.message);
    } else if (lost) {
        ctx_.CloseLineLost(notDone_, QStringLiteral("kaydedilemedi, kaydetme komutu gönderilmedi"),
                           errors_);
    } else if (r.cancelled) {
        // Never "OK!": what was written, whether the device will keep it, and how far the
        // read-back got when it was stopped.
        QString text;
        if (written == 0)
            text = QStringLiteral("İptal edildi: hiçbir ayar yazılmadı");
        else if (!r.store.sent)
            text = QStringLiteral("İptal edildi: %1 ayar yazıldı, kaydetme komutu gönderilmedi; "
                                  "cihazın enerjisi kesildiğinde bu değerler kaybolabilir")
                       .arg(written);
        else if (r.store.ok)
            text = QStringLiteral("İptal edildi: %1 ayar yazıldı ve kaydetme komutu gönderildi")
                       .arg(written);
        else
            text = QStringLiteral("İptal edildi: %1 ayar yazıldı; kaydetme komutu cihaz "
                                  "tarafından onaylanmadı")
                       .arg(written);
        if (!readBack.isEmpty()) text += u"; " + readBack;
        // Failures before Iptal stay in the closing text, as in any other ending.
        if (errors_ > 0) text += QStringLiteral("; %1 Hata").arg(errors_);
        ctx_.CloseCancelled(text + u'.', errors_);
    } else if (LeftOutAll()) {
        // Nothing went out, so no store command either: never an "OK!".
        const QString reasons = NotWrittenReasons();
        if (errors_ > 0) {
            ctx_.Close(errors_,
                       u"Hata! Hiçbir ayar yazılmadı, kaydetme komutu gönderilmedi" +
                           (reasons.isEmpty() ? QString() : u"; " + reasons) + u": ",
                       QString());
        } else {
            r.errors = 0;
            r.status = TRunStatus::NothingDone;
            r.message = QStringLiteral("Hiçbir ayar yazılmadı: gönderilecek ayar yoktu (%1 ayar "
                                       "gönderilmedi), kaydetme komutu gönderilmedi.")
                            .arg(skipped);
            ctx_.Bilgi(r.message);
        }
    } else if (const QString reasons = NotWrittenReasons(); !reasons.isEmpty()) {
        ctx_.Close(errors_, u"Hata! Ayar kaydetme işleminde hatalar oluştu, " + reasons + u": ",
                   QString());
    } else {
        ctx_.Close(errors_, QStringLiteral("Hata! Ayar kaydetme işleminde hatalar oluştu: "),
                   QStringLiteral("OK! Ayar kaydetme işlemi tamamlandı."));
    }
    ctx_.result.counts = counts;
}

void TSettingsWriter::RecordHistory() {
    if (!history_) return;
    // However the write ended: the outcomes not recorded yet, then the read-back after it
    // (verified, or a mismatch with the device's value) as the lines of "Doğrulama".
    const TRunResult& r = ctx_.result;
    history_->Follow(r.outcomes);
    QList<THistoryRecord> checked;
    for (const TSettingOutcome& o : r.outcomes)
        if (o.verify != TVerifyKind::NotChecked && o.verify != TVerifyKind::NotVerified)
            checked << VerifyHistory(o, o.verify == TVerifyKind::Verified,
                                     o.verify == TVerifyKind::NotRead ? QString() : o.deviceValue);
    history_->RecordAs(checked, QStringLiteral("Doğrulama"));
}

// --- Verify -----------------------------------------------------------------------------

int TSettingsWriter::Verify() {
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
                              .model = model_,
                              .lookup = TGridLookup::PassOver,
                              .tag = tag,
                              .verb = QStringLiteral("doğrulanamadı"),
                              .device = true});
    // Where the device answers: after a change of address or line, at the new values (or
    // the old ones, when only they answer); nowhere, nothing can be read back.
    const bool reachable =
        ctx_.result.contact.where != TContactOutcome::TWhere::Nowhere && !ctx_.link.LinkLost();
    if (reachable)
        ReadThroughPlan(
            ctx_, walk, reachedAt_, model_,
            [&](const TSetting& s, bool ok, const TDecoded& value, const TExchangeResult& x) {
                TSettingOutcome& o = outcomes[written.value(s.meta->key)];
                // Iptal ended the wait for its answer, or the line went away: the device did
                // not fail, the read-back was stopped.
                if (!ok && (x.status == TExchangeStatus::Cancelled ||
                            x.status == TExchangeStatus::LineLost))
                    return;
                if (!ok || !value.valid)
                    return notRead(o, ok ? QStringLiteral("cihazdaki değer bir sayı değil")
                                         : QStringLiteral("geri okunamadı"));
                o.deviceValue = value.text;
                if (SameOnDevice(s.meta->type, s.meta->max, s.meta->decimal, o.value, value.text)) {
                    o.verify = TVerifyKind::Verified;
                    ctx_.Log(tag,
                             s.meta->caption + u"  (" + s.meta->key + u") doğrulandı: " +
                                 WithoutZeroPadding(value.text),
                             TLog::lvNORMAL);
                    return;
                }
                o.verify = TVerifyKind::Mismatch;
                ++errors;
                ctx_.Log(tag,
                         u"Hata! " + s.meta->caption + u"  (" + s.meta->key +
                             u") doğrulanamadı: yazılan '" + WithoutZeroPadding(o.value) +
                             u"', cihazdaki '" + WithoutZeroPadding(value.text) + u"'",
                         TLog::lvERROR);
                // Marked changed again: the device does not hold what the grid shows.
                if (s.gridRow) ctx_.grid.EditValueChanged(s.gridRow);
            },
            [&](const TSetting& s) { return written.contains(s.meta->key); });
    // What the read-back did not get to. Stopped by Iptal or a lost line: not verified, and
    // no failure of the device. Otherwise (a row the walk passed over, the device nowhere to
    // be found): not known to have stuck, an error.
    const bool stopped = ctx_.state.CancelRequested() || ctx_.link.LinkLost();
    for (qsizetype i : std::as_const(written)) {
        TSettingOutcome& o = outcomes[i];
        if (o.verify != TVerifyKind::NotChecked) continue;
        if (reachable && stopped)
            o.verify = TVerifyKind::NotVerified;
        else
            notRead(o, QStringLiteral("geri okunmadı"));
    }

    const int verified = int(OfVerify(outcomes, TVerifyKind::Verified).size());
    const int mismatched = int(OfVerify(outcomes, TVerifyKind::Mismatch).size());
    const int unread = int(OfVerify(outcomes, TVerifyKind::NotRead).size());
    const int unchecked = int(OfVerify(outcomes, TVerifyKind::NotVerified).size());
    QString text = QStringLiteral("Doğrulama: %1 ayar doğrulandı, %2 ayar farklı, %3 ayar geri "
                                  "okunamadı")
                       .arg(verified)
                       .arg(mismatched)
                       .arg(unread);
    if (unchecked > 0)
        text += QStringLiteral("; geri okuma %1/%2 ayarda durduruldu, %3 ayar doğrulanmadı")
                    .arg(written.size() - unchecked)
                    .arg(written.size())
                    .arg(unchecked);
    ctx_.Log(tag, text + u'.', errors > 0 ? TLog::lvERROR : TLog::lvNORMAL);
    return errors;
}

} // namespace kolva
