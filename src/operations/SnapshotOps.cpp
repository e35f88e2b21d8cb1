#include "operations/SnapshotOps.h"

#include "operations/Operations.h"
#include "operations/SettingsWalk.h"

#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/Log.h"
#include "snapshot/Snapshot.h"

#include "catalogue/Module.h"

#include <QDateTime>
#include <QFileInfo>

namespace kolva {

namespace {

const QString kTag = QStringLiteral("SNAPSHOT");

void Skip(TDeviceOperations& ops, const QString& message) {
    ops.log().Log(kTag, message, TLog::lvERROR);
}

} // namespace

void mnSaveClick(TDeviceOperations& ops, const std::function<QString()>& askFile,
                 const TSaveOptions& options) {
    if (ops.RefuseIfBusy()) return;
    TOperationState& state = ops.state();
    state.SetCancelRequested(false);
    // The grid's values are another model's (or there are none): a file of the selected
    // model would hold them under its name.
    if (ops.grid().ModelName() != ops.DeviceText()) {
        ops.host().ShowMessage(QString::fromUtf16(snapshot_texts::kNotBuilt));
        return;
    }
    const QString file = askFile ? askFile() : QString();
    if (file.isEmpty()) return;

    ops.RunGuarded([&](TOperationScope& scope) {
        scope.Raise();
        ops.log().Bilgi(QString::fromUtf16(snapshot_texts::kSaving));
        const QString model = ops.DeviceText();
        // The file is built in memory and replaces the old one in one step at the end, also
        // after Iptal (then with the settings done so far).
        TSnapshotWriter writer(file, model);
        const TValueSource& source = ops.Source();
        TSnapshotInfo info;
        info.program = QStringLiteral(KOLVA_VERSION_TEXT);
        info.catalogueVersion = ops.fm().Info().version;
        info.catalogueHash = ops.fm().Info().contentHash;
        info.saved = QDateTime::currentDateTime();
        info.source = source;
        writer.SetInfo(info);
        ops.ToggleAlarmGroupsOnCtrl();

        TSettingsWalk walk(ops.Context(), {.query = catalogue_rows::qkGrid,
                                           .model = model,
                                           .tag = kTag,
                                           .verb = QStringLiteral("dosyaya yazılmadı")});
        walk.Run([&](TSetting& s) {
            if (options.leaveOutFailed && source.failed.contains(s.key)) return;
            writer.Add(QString::number(s.row.group), s.key, s.gridRow->ValueText());
        });
        writer.Commit();
        const int skipped = walk.Skipped();
        ops.Context().result.errors = skipped;
        if (skipped > 0)
            Skip(ops,
                 QStringLiteral("%1 ayar listede olmadığı için dosyaya yazılmadı.").arg(skipped));
        ops.log().Bilgi(QString::fromUtf16(snapshot_texts::kSaved));
        scope.Release();
    });
}

void mnOpenClick(TDeviceOperations& ops, const std::function<QString()>& askFile,
                 const TOpenOptions& options) {
    if (ops.RefuseIfBusy()) return;
    TOperationState& state = ops.state();
    state.SetCancelRequested(false);
    const QString file = askFile ? askFile() : QString();
    if (file.isEmpty() || !QFileInfo(file).isFile()) return;

    ops.RunGuarded([&](TOperationScope& scope) {
        scope.Raise();
        TSnapshotReader reader(file);
        const QString model = reader.DeviceName();

        // A model the catalogue does not list has no settings to load: say so instead of
        // emptying the grid.
        if (!catalogue_rows::Models(ops.fm()).contains(model)) {
            QString error;
            if (options.writeBack && !reader.Commit(&error))
                ops.log().Log(kTag, error, TLog::lvWARNING);
            const QString text =
                QStringLiteral("Dosyadaki cihaz modeli (%1) katalogda bulunamadı; dosyadan ayar "
                               "yüklenmedi.")
                    .arg(model);
            ops.log().Log(kTag, text, TLog::lvERROR);
            ops.log().Bilgi(text);
            ops.host().ShowMessage(text);
            scope.Release();
            return;
        }

        if (model != ops.grid().ModelName()) {
            ops.SetDeviceText(model);
            ops.CihazAyarGrid(model);
        }
        ops.log().Bilgi(QString::fromUtf16(snapshot_texts::kLoading));
        ops.ToggleAlarmGroupsOnCtrl();

        // The values now come from where the file says they came from.
        TSnapshotInfo info;
        QStringList problems;
        reader.Info(&info, &problems);
        for (const QString& problem : problems)
            ops.log().Log(kTag,
                          QStringLiteral("Dosyanın [%1] bölümünde okunamayan değer: %2")
                              .arg(snapshot_info::Section(), problem),
                          TLog::lvWARNING);
        TValueSource source = info.source;
        QSet<QString> loaded; // rows given the file's own value

        // The entry is read (and written back when missing) before the grid row is looked
        // for, as every read of an INI entry does.
        TSettingsWalk walk(ops.Context(), {.query = catalogue_rows::qkGrid,
                                           .model = model,
                                           .lookup = TGridLookup::Optional,
                                           .tag = kTag,
                                           .verb = QStringLiteral("dosyadan okunmadı")});
        walk.Run([&](TSetting& s) {
            const QString group = QString::number(s.row.group);
            bool found = false;
            const QString entry = reader.Entry(group, s.key, &found);
            const QString value = reader.Value(group, s.key, s.type);
            if (!s.gridRow) return walk.SkipNoGridRow(s);
            ops.grid().SetValue(s.gridRow, value);
            // An empty text or a "0" in place of what the file lacks is no one's value.
            if (found && value == entry) loaded.insert(s.key);
        });
        // Rows the load did not give a value (Iptal, a row the file lacks) keep what they
        // had, which is not the file's.
        for (const QString& key : GridKeys(ops.grid()))
            if (!loaded.contains(key) && !source.failed.contains(key)) source.failed << key;
        ops.SetSource(source);
        // Entries found missing are written back, as every read of an INI entry does;
        // a read-only file is left as it is.
        QString error;
        if (options.writeBack && !reader.Commit(&error))
            ops.log().Log(kTag, error, TLog::lvWARNING);
        const int skipped = walk.Skipped();
        ops.Context().result.errors = skipped;
        if (skipped > 0)
            Skip(ops,
                 QStringLiteral("%1 ayar listede olmadığı için dosyadan okunmadı.").arg(skipped));
        ops.log().Bilgi(QString::fromUtf16(snapshot_texts::kLoaded));
        scope.Release();
    });
}

} // namespace kolva
