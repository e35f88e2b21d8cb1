// "Karşılaştır": the device's values read beside the grid's, the grid left as it is; and
// "Seçilenleri Yaz": the settings the user ticked in the comparison written as "Yaz" writes
// them, after a backup of the device's values, and read back.

#include "operations/Operations.h"
#include "operations/ReadPlan.h"
#include "operations/SettingsWalk.h"
#include "operations/SnapshotOps.h"

#include "config/Host.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "link/Log.h"
#include "snapshot/Snapshot.h"

#include <QDir>
#include <QFileInfo>

namespace kolva {

void TDeviceOperations::mnCompareClick() {
    if (RefuseIfBusy()) return;
    RunGuarded([this](TOperationScope& scope) {
        comparison_ = {};
        StoreSelection();
        ctx_.state.SetCancelRequested(false);
        const QString model = deviceText_;
        // Nothing to compare the device with: the grid shows another model, or none.
        if (ctx_.grid.ModelName() != model) {
            ctx_.host.ShowMessage(QString::fromUtf16(snapshot_texts::kNotBuilt));
            return;
        }
        const quint8 address = AddressByte();
        if (!ctx_.Connect()) return;
        scope.Raise();
        if (!PassIdentity(model, address)) return;
        ctx_.Bilgi(QStringLiteral("Ayarlar karşılaştırma için cihazdan okunuyor."));

        TComparison cmp;
        cmp.model = model;
        cmp.address = address;
        cmp.readAt = QDateTime::currentDateTime();
        cmp.line = ctx_.LineSettings();
        QHash<QString, TDeviceValue> device;
        TSettingsWalk walk(ctx_, ReadWalkRules(model));
        TSilentDevice silent(ctx_, address); // no answer at all for the first settings: asked
        const TPlanReadResult read =
            ReadThroughPlan(ctx_, walk, address, model, silent.Wrap(CollectDeviceValues(&device)));

        const bool lost = walk.LineLost();
        const int errors = EndRead(ctx_, walk, read);
        if (lost)
            return ctx_.CloseLineLost(read.notDone,
                                      QStringLiteral("okunamadı, karşılaştırma yapılmadı"), errors);
        if (ctx_.result.cancelled) {
            // Half a comparison would show the settings not reached as unread: none is shown.
            ctx_.result.errors = errors;
            ctx_.result.message = QStringLiteral("Karşılaştırma iptal edildi.");
            ctx_.Bilgi(ctx_.result.message);
            return;
        }

        CompareWithGrid(cmp, device);
        cmp.errors = errors;
        comparison_ = cmp;
        int differences = 0;
        for (const TCompareRow& r : cmp.rows)
            differences += r.state != TCompareState::Same && r.state != TCompareState::NotRead;
        ctx_.Close(
            errors, QStringLiteral("Hata! Karşılaştırmada okunamayan ayarlar var: "),
            QStringLiteral("OK! Karşılaştırma tamamlandı: %1 ayar farklı.").arg(differences));
    });
}

void TDeviceOperations::CompareWithGrid(TComparison& cmp,
                                        const QHash<QString, TDeviceValue>& device) {
    // Every setting the grid shows, in catalogue order, the read-only ones included.
    cmp.rows.clear();
    TSettingsWalk rows(ctx_, {.query = catalogue_rows::qkGrid,
                              .model = cmp.model,
                              .lookup = TGridLookup::PassOver,
                              .guarded = false});
    rows.Run([&](TSetting& s) {
        const TDeviceValue value = device.value(
            s.meta->key, {false, {}, QStringLiteral("okunmadı (okuma listesinde yok)")});
        cmp.rows << CompareSetting(s, s.gridRow->HasValue(), value);
    });
}

void TDeviceOperations::CompareAfterWrite() {
    // What the device holds now, as far as it is known: what was read back after the write;
    // a setting sent without a read-back (failed, not reached) is no longer known.
    QHash<QString, TDeviceValue> device;
    for (const TCompareRow& r : comparison_.rows)
        device.insert(r.key, {r.deviceRead, r.deviceValue, r.reason});
    for (const TSettingOutcome& o : ctx_.result.outcomes) {
        if (o.verify == TVerifyKind::Verified || o.verify == TVerifyKind::Mismatch)
            device.insert(o.key, {true, o.deviceValue, {}});
        else if (o.kind == TOutcomeKind::Written || o.kind == TOutcomeKind::Failed ||
                 o.kind == TOutcomeKind::NotReached)
            device.insert(o.key, {false, {}, QStringLiteral("yazıldıktan sonra geri okunamadı")});
    }
    CompareWithGrid(comparison_, device);
}

QString TDeviceOperations::BackupDir() {
    return QDir(paths::UserDataDir()).filePath(QStringLiteral("yedekler"));
}

bool TDeviceOperations::SaveBackup(const TComparison& cmp, QString* file, QString* error) {
    const QString dir = BackupDir();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("klasör oluşturulamadı: ") + QDir::toNativeSeparators(dir);
        return false;
    }
    QString model = cmp.model;
    for (QChar& c : model)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_') c = u'_';
    const QString stem = QStringLiteral("%1-adres%2-%3")
                             .arg(model)
                             .arg(cmp.address)
                             .arg(cmp.readAt.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = QDir(dir).filePath(stem + u".ini");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(dir).filePath(stem + u'-' + QString::number(n) + u".ini");

    // The device's values as a settings file of the device: "Aç" loads it, a write of it
    // puts the device back; what could not be read is left out and listed as not read.
    TSnapshotWriter writer(name, cmp.model);
    TSnapshotInfo info;
    info.program = QStringLiteral(KOLVA_VERSION_TEXT);
    info.catalogueVersion = ctx_.fm.Info().version;
    info.catalogueHash = ctx_.fm.Info().contentHash;
    info.saved = QDateTime::currentDateTime();
    info.source = {cmp.address, cmp.readAt, cmp.line, {}};
    for (const TCompareRow& r : cmp.rows)
        if (r.deviceRead)
            writer.Add(QString::number(r.group), r.key, r.deviceValue);
        else
            info.source.failed << r.key;
    writer.SetInfo(info);
    try {
        writer.Commit();
    } catch (const Error& e) {
        *error = e.text();
        return false;
    }
    *file = name;
    return true;
}

void TDeviceOperations::WriteSelected(const QSet<QString>& keys) {
    if (RefuseIfBusy()) return;
    ctx_.result = TRunResult();
    const TComparison& cmp = comparison_;
    if (keys.isEmpty()) {
        ctx_.host.ShowMessage(QStringLiteral("Yazılacak ayar seçilmedi."));
        return;
    }
    // The values compared are those of one device: another model or address (or a grid
    // built anew) needs a comparison of its own.
    if (cmp.Empty() || cmp.model != deviceText_ || cmp.address != AddressByte() ||
        ctx_.grid.ModelName() != cmp.model) {
        ctx_.host.ShowMessage(QStringLiteral("Seçilen cihaz karşılaştırılan cihaz değil. "
                                             "Lütfen önce yeniden karşılaştırın."));
        return;
    }
    for (const QString& key : keys) {
        const TCompareRow* row = cmp.Find(key);
        if (!row || !row->writable) {
            ctx_.host.ShowMessage(
                QStringLiteral("%1 cihaza yazılamaz: %2")
                    .arg(row ? row->caption : key,
                         row ? row->reason : QStringLiteral("karşılaştırmada yok")));
            return;
        }
    }
    // Edits in the list that are not among the ticked settings would stay unwritten: asked.
    QSet<QString> chosen = keys;
    QStringList others;
    for (const TGridRow* row : UnwrittenEdits()) {
        const QString key = row->Name.mid(4);
        const TCompareRow* r = cmp.Find(key);
        if (!keys.contains(key) && r && r->writable) others << row->Caption;
    }
    if (!others.isEmpty()) {
        const TAnswer answer = ctx_.host.YesNoCancel(
            QStringLiteral("Listede cihaza yazılmamış %1 değişiklik seçilenler arasında değil "
                           "(%2). Onlar da yazılsın mı?\n\nEvet: onlar da yazılır.\nHayır: "
                           "yalnız seçilenler yazılır.\nİptal: hiçbir şey yazılmaz.")
                .arg(others.size())
                .arg(others.join(QStringLiteral(", "))));
        if (answer == TAnswer::Cancel) return;
        if (answer == TAnswer::Yes)
            for (const TGridRow* row : UnwrittenEdits())
                if (const TCompareRow* r = cmp.Find(row->Name.mid(4)); r && r->writable)
                    chosen.insert(r->key);
    }
    if (!ctx_.host.Confirm(QStringLiteral("Seçilen %1 ayarın cihaza gönderilmesini istiyormusunuz?"
                                          "\n\nModel %2, adres %3: %1 ayar gönderilecek.")
                               .arg(chosen.size())
                               .arg(cmp.model)
                               .arg(cmp.address)))
        return;
    RunGuarded([&](TOperationScope& scope) {
        StoreSelection();
        ctx_.state.SetCancelRequested(false);
        scope.Raise();
        // Nothing is sent without a way back.
        QString file, error;
        if (!SaveBackup(cmp, &file, &error)) {
            const QString text = u"Hata! Cihazdaki değerler yedeklenemedi, hiçbir ayar "
                                 u"gönderilmedi: " +
                                 error;
            ctx_.Log(QStringLiteral("YEDEK"), text, TLog::lvERROR);
            ctx_.result.errors = 1;
            ctx_.result.message = text;
            ctx_.Bilgi(text);
            ctx_.host.ShowError(text);
            return;
        }
        ctx_.result.backupFile = file;
        ctx_.Log(QStringLiteral("YEDEK"),
                 u"Cihazdaki değerler yedeklendi: " + QDir::toNativeSeparators(file),
                 TLog::lvNORMAL);
        AyarKaydet(TWriteRun{.only = &chosen,
                             .verify = true,
                             .toggleAlarmGroupsOnCtrl = false,
                             .operation = QStringLiteral("Seçilenleri Yaz")});
        // A next "Seçilenleri Yaz" of this comparison backs up what the device holds now.
        CompareAfterWrite();
        scope.Release();
    });
}

} // namespace kolva
