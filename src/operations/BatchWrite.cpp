// One settings list to many devices ("Toplu Yaz", the companion's write to an address list).

#include "operations/BatchWrite.h"

#include "operations/IdentityGate.h"
#include "operations/OperationState.h"
#include "operations/ReadPlan.h"
#include "operations/SettingsWalk.h"
#include "operations/SettingsWriter.h"
#include "operations/SnapshotOps.h"

#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"

#include <QDateTime>
#include <QDir>
#include <QScopeGuard>

namespace kolva {

// Fills `addresses` from comma-separated pieces, each a single address or a lo-hi range. The
// result is in order of first appearance with duplicates dropped: "1, 3-5, 4" gives 1, 3, 4, 5. On
// any bad piece it returns false with `addresses` empty and `error` set.
bool ParseAddressList(const QString& text, QList<int>* addresses, QString* error) {
    addresses->clear();
    // Every failure path goes through this helper, so the list is never left half filled.
    auto bad = [&](const QString& why) {
        *error = QStringLiteral("Geçersiz adres listesi '%1': %2").arg(text, why);
        addresses->clear();
        return false;
    };
    // Accepts only ASCII digits. A sign, a space or a non-Latin digit fails, and so does an empty
    // piece. A number too large for int fails through toInt's ok flag.
    auto number = [](const QString& piece, int* v) {
        for (QChar c : piece)
            if (!c.isDigit() || c.unicode() > 127) return false;
        bool ok = false;
        *v = piece.toInt(&ok);
        return ok && !piece.isEmpty();
    };
    // Blank or whitespace-only input is rejected before splitting, so it is not treated as one
    // empty piece.
    if (text.trimmed().isEmpty()) return bad(QStringLiteral("boş"));
    // A trailing or doubled comma gives an empty piece, which fails as "not an address".
    for (const QString& raw : text.split(u',')) {
        const QString piece = raw.trimmed();
        int lo = 0, hi = 0;
        // Only the first dash splits a range. "1-2-3" fails because "2-3" is not a number, "-3"
        // fails because its left side is empty, and "5-3" fails because hi < lo.
        const qsizetype dash = piece.indexOf(u'-');
        if (dash < 0) {
            if (!number(piece, &lo)) return bad(u"'" + piece + u"' bir adres değil");
            hi = lo;
        } else if (!number(piece.left(dash).trimmed(), &lo) ||
                   !number(piece.mid(dash + 1).trimmed(), &hi) || hi < lo) {
            return bad(u"'" + piece + u"' bir adres aralığı değil");
        }
        // Since hi >= lo here, checking lo against 1 and hi against 255 bounds the whole range.
        if (lo < 1 || hi > 255) return bad(QStringLiteral("adresler 1 ile 255 arasında olmalı"));
        for (int a = lo; a <= hi; ++a)
            if (!addresses->contains(a)) addresses->append(a);
    }
    return true;
}

// Maps each device state to its Turkish text for the log and the batch summary.
QString TBatchDevice::StateText() const {
    switch (state) {
    case TState::NotReached:
        return QStringLiteral("yazılmadı (sıra gelmedi)");
    case TState::Refused:
        return QStringLiteral("reddedildi");
    case TState::NoConnection:
        return QStringLiteral("bağlantı sağlanamadı");
    case TState::BackupFailed:
        return QStringLiteral("yedeklenemedi, yazılmadı");
    case TState::Declined:
        return QStringLiteral("onaylanmadı");
    case TState::Done:
        return QStringLiteral("tamam");
    case TState::Failed:
        return QStringLiteral("hatalı");
    case TState::Cancelled:
        return QStringLiteral("iptal edildi");
    case TState::LineLost:
        return QStringLiteral("bağlantı kesildi");
    }
    // Reached only for a value outside the listed states.
    return QString();
}

// Only a reference to the operations object and its context is kept; `options` is moved in.
TBatchWrite::TBatchWrite(TDeviceOperations& ops, TBatchOptions options)
    : ops_(ops), ctx_(ops.Context()), options_(std::move(options)) {}

// Returns one entry per target, in target order. Devices the loop never reaches keep the entry
// built here, with only the target set. `done` is called once per device that was attempted, right
// after its write.
QList<TBatchDevice> TBatchWrite::Run(const QList<TBatchTarget>& targets,
                                     const std::function<void(const TBatchDevice&)>& done) {
    QList<TBatchDevice> devices;
    for (const TBatchTarget& t : targets) {
        TBatchDevice d;
        d.target = t;
        devices << d;
    }
    // A busy or refused run returns the untouched entries; only the result message says why.
    if (ops_.RefuseIfBusy()) {
        ctx_.result = TRunResult();
        ctx_.result.message = QString::fromUtf16(kBusyText);
        return devices;
    }
    const QString model = ops_.DeviceText();
    // The grid must hold the settings of the model the device operations name, and the list must
    // not be empty. Otherwise nothing is attempted.
    if (ctx_.grid.ModelName() != model || targets.isEmpty()) {
        ctx_.result = TRunResult();
        ctx_.result.message = targets.isEmpty() ? QStringLiteral("Yazılacak cihaz seçilmedi.")
                                                : QString::fromUtf16(snapshot_texts::kNotBuilt);
        ctx_.host.ShowMessage(ctx_.result.message);
        return devices;
    }
    // Where the grid's values came from and their marks, as they are now: every device is
    // written from the same list, and the list is left as it was.
    struct TSaved {
        TGridRow* row;
        TValueOrigin origin;
        bool edited;
    };
    // Snapshot of every editor row's origin and edited mark, taken before the first device.
    QList<TSaved> saved;
    for (TGridRow* row : ctx_.grid.EditorRows())
        saved.append({row, row->Origin, row->Edited()});
    // Resets only the rows whose origin or mark differs from the snapshot. It runs before each
    // device and once after the loop, so a device's write never starts from marks another device's
    // write changed.
    const auto restore = [&] {
        for (const TSaved& s : std::as_const(saved)) {
            if (s.row->Origin != s.origin) ctx_.grid.SetOrigin(s.row, s.origin);
            if (s.row->Edited() != s.edited) ctx_.grid.SetEdited(s.row, s.edited);
        }
    };
    // WriteOne sets ctx_.writePolicy per device, so the caller's policy is kept here and put back
    // after the loop.
    const TWritePolicy policy = ctx_.writePolicy;

    ops_.RunGuarded([&](TOperationScope& scope) {
        TOperationState& state = ctx_.state;
        state.SetCancelRequested(false);
        // The first Iptal lets the device under way finish (its write, store command,
        // read-back and report) and begins no other; a second one stops that device's write
        // as Iptal stops a single write.
        state.SetStopBetweenParts(true);
        // Read by the Iptal notice through the reference, so the notice names the device under way
        // at the moment Iptal is pressed.
        int current = 0;
        const QMetaObject::Connection note =
            QObject::connect(&state, &TOperationState::StopAfterPartRequested, &state, [&] {
                ctx_.Bilgi(QStringLiteral("İptal: bu cihaz (adres %1) bitince durdurulacak; "
                                          "hemen durdurmak için Iptal'e yeniden basın.")
                               .arg(current));
            });
        // The notice is disconnected however the guarded run ends, an exception included.
        const auto disconnect = qScopeGuard([&] { QObject::disconnect(note); });
        scope.Raise();
        ctx_.Bilgi(
            QStringLiteral("Toplu yazma: model %1, %2 cihaz.").arg(model).arg(targets.size()));
        for (TBatchDevice& d : devices) {
            // Checked before each device, so an Iptal or a lost link leaves every later device in
            // its initial entry.
            if (state.CancelRequested() || state.StopAfterPart() || ctx_.link.LinkLost()) break;
            restore();
            current = d.target.address;
            d = WriteOne(d.target, model);
            ctx_.Log(QStringLiteral("TOPLU YAZ"),
                     QStringLiteral("Adres %1: %2. %3")
                         .arg(d.target.address)
                         .arg(d.StateText(), d.message),
                     d.state == TBatchDevice::TState::Done ? TLog::lvNORMAL : TLog::lvERROR);
            if (done) done(d);
            // Only these states stop the batch. Refused, Failed, BackupFailed and Cancelled go on
            // to the next device unless a cancel request is pending.
            if (d.state == TBatchDevice::TState::Declined ||
                d.state == TBatchDevice::TState::LineLost)
                break;
            // The line could not be opened: no device of the list can be reached.
            if (d.state == TBatchDevice::TState::NoConnection) break;
        }
        restore();
        ctx_.writePolicy = policy;

        // Builds the summary from the final entries, attempted or not.
        TRunResult summary;
        summary.started = true;
        QStringList doneAt, failedAt, refusedAt, notReachedAt, cancelledAt;
        for (const TBatchDevice& d : std::as_const(devices)) {
            const QString a = QString::number(d.target.address);
            switch (d.state) {
            case TBatchDevice::TState::Done:
                doneAt << a;
                break;
            case TBatchDevice::TState::Cancelled:
                cancelledAt << a;
                break;
            case TBatchDevice::TState::Refused:
                refusedAt << a;
                break;
            // A declined confirmation breaks the batch, so it is listed with the devices never
            // written rather than as an error.
            case TBatchDevice::TState::NotReached:
            case TBatchDevice::TState::Declined:
                notReachedAt << a;
                break;
            // NoConnection, BackupFailed, LineLost and Failed all land here.
            default:
                failedAt << a;
                break;
            }
        }
        // Cancelled devices count as failed. Example: five targets, where 1 and 3 are Done, 2 is
        // Refused and 4 and 5 were never reached. This gives done 2, failed 0, skipped 1, notDone
        // 2.
        summary.counts = {.done = int(doneAt.size()),
                          .failed = int(failedAt.size() + cancelledAt.size()),
                          .skipped = int(refusedAt.size()),
                          .notDone = int(notReachedAt.size())};
        const QString joined = QStringLiteral(", ");
        ctx_.result = summary;
        // An Iptal counts as a stop only when it left something unwritten or cut short. An Iptal
        // that came after the last device closes as a normal run.
        const bool stopped = (state.CancelRequested() || state.StopAfterPart()) &&
                             (!notReachedAt.isEmpty() || !cancelledAt.isEmpty());
        if (stopped) {
            QString text = QStringLiteral("İptal edildi: %1 cihaz tamamlandı").arg(doneAt.size());
            if (!doneAt.isEmpty()) text += u" (" + doneAt.join(joined) + u')';
            if (!cancelledAt.isEmpty())
                text += QStringLiteral(", %1 cihazda yazma yarıda kesildi (%2)")
                            .arg(cancelledAt.size())
                            .arg(cancelledAt.join(joined));
            if (!failedAt.isEmpty())
                text += QStringLiteral(", %1 cihazda hata (%2)")
                            .arg(failedAt.size())
                            .arg(failedAt.join(joined));
            if (!refusedAt.isEmpty())
                text += QStringLiteral(", %1 cihaz reddedildi (%2)")
                            .arg(refusedAt.size())
                            .arg(refusedAt.join(joined));
            if (!notReachedAt.isEmpty())
                text += QStringLiteral("; %1 cihaza yazılmadı (%2)")
                            .arg(notReachedAt.size())
                            .arg(notReachedAt.join(joined));
            // For the example above the text reads "İptal edildi: 2 cihaz tamamlandı (1, 3), 1
            // cihaz reddedildi (2); 2 cihaza yazılmadı (4, 5)." with an error count of 1.
            ctx_.CloseCancelled(text + u'.', int(failedAt.size() + refusedAt.size()));
        } else {
            failedAt << cancelledAt; // (a device whose write ended otherwise than by Iptal)
            QString what = QStringLiteral("%1 cihaz tamam").arg(doneAt.size());
            if (!failedAt.isEmpty())
                what += QStringLiteral(", hatalı: %1").arg(failedAt.join(joined));
            if (!refusedAt.isEmpty())
                what += QStringLiteral(", reddedilen: %1").arg(refusedAt.join(joined));
            if (!notReachedAt.isEmpty())
                what += QStringLiteral(", yazılmayan: %1").arg(notReachedAt.join(joined));
            // Here the devices not reached count as errors as well, for example after a line that
            // could not be opened.
            ctx_.Close(int(failedAt.size() + refusedAt.size() + notReachedAt.size()),
                       QStringLiteral("Hata! Toplu yazmada hatalar oluştu (%1): ").arg(what),
                       QStringLiteral("OK! Toplu yazma tamamlandı: %1 cihaz.").arg(doneAt.size()));
        }
        scope.Release();
    });
    return devices;
}

// Writes the whole grid to one address. The steps are connect, identity check, plan and
// confirmation, optional backup, write, tally and report. Every return after connecting has closed
// the link.
TBatchDevice TBatchWrite::WriteOne(const TBatchTarget& target, const QString& model) {
    TBatchDevice d;
    d.target = target;
    TLink& link = ctx_.link;
    const quint8 address = quint8(target.address);
    // Each device starts from a fresh result, so d.run below holds this device's outcomes only.
    ctx_.result = TRunResult();
    ctx_.result.started = true;
    ctx_.Bilgi(QStringLiteral("Toplu yazma: adres %1.").arg(target.address));

    // The configured line, at the device's own speed when it was found at one.
    if (!ctx_.Connect()) {
        // Iptal while the connection was awaited: this device and the rest are not reached.
        if (link.OpenCancelled()) {
            d.state = TBatchDevice::TState::NotReached;
            d.message = QStringLiteral("İptal edildi");
            return d;
        }
        d.state = TBatchDevice::TState::NoConnection;
        d.message = QStringLiteral("Bağlantı Sağlanamadı");
        return d;
    }
    // Serial lines only: the line is reopened at the target's own speed when one was given and it
    // differs. On a network line the baud is ignored.
    if (target.baud > 0 && !link.Line().Network() && target.baud != link.Line().baud) {
        TPortSettings port = link.Line();
        port.baud = target.baud;
        if (!link.OpenLine(port)) {
            d.state = TBatchDevice::TState::NoConnection;
            d.message = QStringLiteral("Bağlantı Sağlanamadı");
            return d;
        }
    }
    // Sets the outcome, closes the link and returns a copy of d as it stands.
    const auto end = [&](TBatchDevice::TState state, const QString& message) {
        d.state = state;
        d.message = message;
        link.Baglan(false);
        return d;
    };

    // 1. What it is.
    if (ops_.IdentityCheckOn()) {
        const TIdentityGateResult gate = CheckDeviceIdentity(ctx_, model, address);
        d.modelChecked = gate.checked;
        // A failed check during Iptal counts as cancelled, unless the line itself was lost.
        if (!gate.pass && ctx_.state.CancelRequested() && !gate.lineLost)
            return end(TBatchDevice::TState::Cancelled,
                       QStringLiteral("İptal edildi: hiçbir ayar yazılmadı."));
        if (!gate.pass) {
            d.modelText = gate.text;
            // The device's own model is recorded only when the check found a different model.
            if (gate.check.check == TIdentityCheck::OtherModel)
                d.deviceModel = gate.check.device.model;
            return end(gate.lineLost ? TBatchDevice::TState::LineLost
                                     : TBatchDevice::TState::Refused,
                       gate.text);
        }
        d.modelOk = true;
        // A check that passed without being made (no model code in the catalog) is noted in the
        // model text.
        d.modelText = gate.checked ? model : model + QStringLiteral(" (katalogda model kodu yok)");
    } else {
        d.modelOk = true;
        d.modelText = model + QStringLiteral(" (denetlenmedi)");
    }

    // onlyChanged is false, so every device gets the full list rather than only the edited rows.
    const TWriteRun run{.onlyChanged = false,
                        .verify = options_.verify,
                        .toggleAlarmGroupsOnCtrl = false,
                        .operation = options_.operation,
                        .leaveOutComm = options_.leaveOutComm};
    // Device settings are sent everywhere only when `everywhere` is set. Otherwise they go to the
    // home address alone: with home 3, address 3 gets Send and every other address gets Skip. A
    // home of 0 means no device gets them.
    ctx_.writePolicy = {.deviceSettings = options_.everywhere || (options_.home > 0 &&
                                                                  target.address == options_.home)
                                              ? TWritePolicy::TDeviceSettings::Send
                                              : TWritePolicy::TDeviceSettings::Skip,
                        .failedInSource = options_.failedInSource};
    TSettingsWriter writer(ctx_, run, model, address);
    writer.Plan();
    // The plan is built before asking, so the confirmation follows it. A decline stops the whole
    // batch in Run.
    if (options_.confirmEach &&
        !writer.Confirm(QStringLiteral("Tüm ayarların cihaza gönderilmesini istiyormusunuz?")))
        return end(TBatchDevice::TState::Declined, QStringLiteral("yazma onaylanmadı"));

    // 2. A way back.
    if (options_.backup && !Backup(d, model)) {
        // Backup has already set the state and message; only the link is left to close.
        link.Baglan(false);
        return d;
    }
    // An Iptal during the backup read is caught inside Backup. This also catches one raised
    // between the read and the write.
    if (ctx_.state.CancelRequested())
        return end(TBatchDevice::TState::Cancelled,
                   QStringLiteral("İptal edildi: hiçbir ayar yazılmadı."));

    // 3. The write (the writer closes the link).
    const QString backup = d.backupFile;
    // The writer leaves its result in ctx_.result, which is copied just below.
    writer.Run(nullptr);
    if (link.Connected()) link.Baglan(false); // (a run that sent nothing leaves it open)
    // The run's own result has no backup file, so the one taken above is put back for the report.
    d.run = ctx_.result;
    d.run.backupFile = backup;
    // One outcome can count in more than one tally: a written and verified setting adds to both
    // written and verified.
    for (const TSettingOutcome& o : d.run.outcomes) {
        if (o.kind == TOutcomeKind::Written) ++d.written;
        if (o.kind == TOutcomeKind::SkippedRule || o.kind == TOutcomeKind::SkippedReadOnly ||
            o.kind == TOutcomeKind::SkippedDeviceSetting ||
            o.kind == TOutcomeKind::SkippedFailedInSource)
            ++d.skipped;
        if (IsError(o.kind)) ++d.failed;
        if (o.verify == TVerifyKind::Verified) ++d.verified;
    }
    d.message = d.run.message;
    switch (d.run.status) {
    case TRunStatus::Done:
        d.state = TBatchDevice::TState::Done;
        break;
    case TRunStatus::Cancelled:
        d.state = TBatchDevice::TState::Cancelled;
        break;
    case TRunStatus::LineLost:
        d.state = TBatchDevice::TState::LineLost;
        break;
    case TRunStatus::NoConnection:
        d.state = TBatchDevice::TState::NoConnection;
        break;
    // Any other run status, such as an error stop, becomes Failed.
    default:
        d.state = TBatchDevice::TState::Failed;
        break;
    }

    // 4. Its report.
    if (options_.report &&
        (d.state == TBatchDevice::TState::Done || d.state == TBatchDevice::TState::Failed)) {
        QString error;
        // The report callback returns the file it wrote, or empty with `error` set. A device whose
        // report could not be written is turned to Failed even if its write succeeded.
        d.reportFile = options_.report(d, &error);
        if (d.reportFile.isEmpty()) {
            d.state = TBatchDevice::TState::Failed;
            d.message += u" Rapor yazılamadı: " + error;
            ctx_.Log(
                QStringLiteral("TOPLU YAZ"),
                QStringLiteral("Adres %1: rapor yazılamadı: %2").arg(target.address).arg(error),
                TLog::lvERROR);
        }
    }
    return d;
}

// Reads the device's current values, compares them with the grid and saves the comparison as a
// backup file. It returns false with d's state and message set when no backup was made.
bool TBatchWrite::Backup(TBatchDevice& d, const QString& model) {
    const quint8 address = quint8(d.target.address);
    ctx_.Bilgi(QStringLiteral("Adres %1: cihazdaki değerler yedek için okunuyor.").arg(address));
    TComparison cmp;
    cmp.model = model;
    cmp.address = address;
    cmp.readAt = QDateTime::currentDateTime();
    cmp.line = ctx_.LineSettings();
    QHash<QString, TDeviceValue> device;
    // The read uses the same walk rules and plan as an ordinary read of this model, collecting
    // values into `device` by setting name.
    TSettingsWalk walk(ctx_, ReadWalkRules(model));
    const TPlanReadResult read =
        ReadThroughPlan(ctx_, walk, address, model, CollectDeviceValues(&device));
    // A lost line is checked before Iptal, so a read that both lost the line and saw Iptal is
    // reported as LineLost.
    if (walk.LineLost()) {
        d.state = TBatchDevice::TState::LineLost;
        d.message = QStringLiteral("Hata! Cihaz bağlantısı kesildi; yedek alınamadı, hiçbir ayar "
                                   "yazılmadı.");
        return false;
    }
    if (ctx_.state.CancelRequested()) {
        d.state = TBatchDevice::TState::Cancelled;
        d.message = QStringLiteral("İptal edildi: yedek alınırken durduruldu, hiçbir ayar "
                                   "yazılmadı.");
        return false;
    }
    // The backup is saved even when some settings could not be read; the note below counts them.
    ops_.CompareWithGrid(cmp, device);
    QString file, error;
    if (!ops_.SaveBackup(cmp, &file, &error)) {
        d.state = TBatchDevice::TState::BackupFailed;
        d.message = u"Hata! Cihazdaki değerler yedeklenemedi, hiçbir ayar gönderilmedi: " + error;
        ctx_.Log(QStringLiteral("YEDEK"), d.message, TLog::lvERROR);
        return false;
    }
    d.backupFile = file;
    QString note;
    // Unread settings are the plan's read errors plus those the walk skipped.
    if (const int unread = read.errors + walk.Skipped(); unread > 0)
        note =
            QStringLiteral(" (%1 ayar okunamadı; yedekte okunamadı olarak işaretli)").arg(unread);
    ctx_.Log(QStringLiteral("YEDEK"),
             QStringLiteral("Adres %1: cihazdaki değerler yedeklendi: %2%3")
                 .arg(address)
                 .arg(QDir::toNativeSeparators(file), note),
             TLog::lvNORMAL);
    return true;
}

} // namespace kolva
