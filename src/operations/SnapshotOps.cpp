#include "operations/SnapshotOps.h"

#include "operations/Operations.h"
#include "operations/SettingsWalk.h"

#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"
#include "snapshot/Snapshot.h"

#include "catalogue/Module.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <utility>

namespace kolva {

namespace {

const QString kTag = QStringLiteral("SNAPSHOT");

void Skip(TDeviceOperations& ops, const QString& message) {
    ops.log().Log(kTag, message, TLog::lvERROR);
}

// What a file being opened does not cover: entries the catalogue does not know for the
// model, settings of the model without a value of the file's own or with one the write
// refuses, a catalogue version other than this program's. Each one is a level-1 log line; Summary()
// counts them in one status message after the load's own.
class TOpenWarnings {
public:
    explicit TOpenWarnings(TLog& log) : log_(log) {}

    void Catalogue(const TSnapshotInfo& file, const TCatalogueInfo& own) {
        // A file without the program's section does not say which catalogue made it.
        if (file.catalogueVersion.isEmpty() && file.catalogueHash.isEmpty()) return;
        if (file.catalogueVersion != own.version) {
            otherCatalogue_ =
                QStringLiteral("başka katalog sürümü (%1)").arg(Or(file.catalogueVersion));
            Warn(QStringLiteral("Dosya başka bir katalog sürümüyle kaydedilmiş: dosyada %1, "
                                "programda %2.")
                     .arg(Or(file.catalogueVersion), Or(own.version)));
        } else if (!file.catalogueHash.isEmpty() && !own.contentHash.isEmpty() &&
                   file.catalogueHash.compare(own.contentHash, Qt::CaseInsensitive) != 0) {
            otherCatalogue_ = QStringLiteral("aynı sürüm numaralı başka katalog");
            Warn(QStringLiteral("Dosya aynı sürüm numaralı (%1) ama içeriği farklı bir "
                                "katalogla kaydedilmiş.")
                     .arg(Or(own.version)));
        }
    }

    // An entry of the model's settings (section, key of the file).
    void Known(const QString& section, const QString& key) {
        known_.insert({section.toLower(), key.toLower()}); // the file's names have no case
    }

    // A setting that got no value of the file's own: the file lacks it, or its entry is no
    // number for a number. It is left without a value.
    void Lacking(const TSetting& s, bool found, const QString& entry) {
        ++lacking_;
        if (!found || entry.isEmpty())
            Warn(QStringLiteral("Dosyada değeri olmayan ayar: %1 (%2); değeri yok, yazılmaz.")
                     .arg(s.meta->caption, s.meta->key));
        else
            Warn(QStringLiteral("Dosyadaki değeri sayı olmayan ayar: %1 (%2) = \"%3\"; değeri "
                                "yok, yazılmaz.")
                     .arg(s.meta->caption, s.meta->key, entry));
    }

    // A setting whose value from the file the write refuses (outside the setting's limits,
    // none of its choices, ...): loaded and shown marked, never written as it is.
    void Refused(const TSetting& s, const QString& why) {
        ++refused_;
        Warn(QStringLiteral("Dosyadaki değeri geçersiz ayar: %1 (%2): %3; yazılmaz, geçerli bir "
                            "değer girin.")
                 .arg(s.meta->caption, s.meta->key, why));
    }

    // The file's entries that are none of the model's settings (the device section and the
    // program's own are the file's).
    void Unknown(const TIniFile& ini) {
        for (const QString& section : ini.Sections()) {
            if (section.compare(snapshot_info::Section(), Qt::CaseInsensitive) == 0) continue;
            const bool device =
                section.compare(snapshot::DeviceSection(), Qt::CaseInsensitive) == 0;
            for (const QString& key : ini.Keys(section)) {
                if (device && key.compare(snapshot::DeviceKey(), Qt::CaseInsensitive) == 0)
                    continue;
                if (known_.contains({section.toLower(), key.toLower()})) continue;
                ++unknown_;
                Warn(QStringLiteral("Dosyada katalogun bu model için bilmediği kayıt: [%1] %2 "
                                    "(yüklenmedi)")
                         .arg(section, key));
            }
        }
    }

    // Sections and keys the file holds twice: the later one was loaded (TSnapshotReader).
    void Repeats(const TSnapshotReader& reader) {
        for (const TIniRepeat& r : reader.Repeats()) {
            ++repeated_;
            if (r.key.isEmpty()) {
                Warn(QStringLiteral("Dosyada bölüm iki kez yazılmış: [%1], satır %2 ve satır %3; "
                                    "bir ayar ikisinde de varsa sonraki satırdaki değer yüklendi.")
                         .arg(r.section)
                         .arg(r.firstLine)
                         .arg(r.line));
                continue;
            }
            const QString value = reader.Ini().ReadLast(r.section, r.key);
            Warn(QStringLiteral("Dosyada kayıt iki kez yazılmış: [%1] %2, satır %3 ve satır %4; "
                                "sonraki değer yüklendi: \"%5\".")
                     .arg(r.section, r.key)
                     .arg(r.firstLine)
                     .arg(r.line)
                     .arg(value));
        }
    }

    void Summary() const {
        QStringList parts;
        if (repeated_ > 0)
            parts << QStringLiteral("iki kez yazılmış %1 bölüm ya da kayıt").arg(repeated_);
        if (unknown_ > 0) parts << QStringLiteral("katalogun bilmediği %1 kayıt").arg(unknown_);
        if (lacking_ > 0) parts << QStringLiteral("dosyada değeri olmayan %1 ayar").arg(lacking_);
        if (refused_ > 0)
            parts
                << QStringLiteral("değeri geçersiz olduğu için yazılmayacak %1 ayar").arg(refused_);
        if (!otherCatalogue_.isEmpty()) parts << otherCatalogue_;
        if (parts.isEmpty()) return;
        log_.Bilgi(u"Dosya uyarıları: " + parts.join(QStringLiteral(", ")) +
                   QStringLiteral(". Ayrıntılar günlükte."));
    }

private:
    static QString Or(const QString& version) {
        return version.isEmpty() ? QStringLiteral("bilinmiyor") : version;
    }
    void Warn(const QString& text) const { log_.Log(kTag, text, TLog::lvWARNING); }

    TLog& log_;
    QSet<std::pair<QString, QString>> known_;
    int unknown_ = 0, lacking_ = 0, repeated_ = 0, refused_ = 0;
    QString otherCatalogue_;
};

} // namespace

void mnSaveClick(TDeviceOperations& ops, const std::function<QString()>& askFile) {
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
        const TValueSource source = ops.Source();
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
        QStringList edited;
        walk.Run([&](TSetting& s) {
            const TGridRow* row = s.gridRow;
            // A setting without a value is listed as not read, never saved as a "0".
            if (!row->HasValue()) return;
            const TValueOrigin& origin = row->Origin;
            if (origin.kind == TOrigin::Edited ||
                (origin.kind == TOrigin::File && origin.editedInFile))
                edited << s.meta->key;
            writer.Add(QString::number(s.meta->group), s.meta->key, row->ValueText());
        });
        info.edited = edited;
        writer.SetInfo(info);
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
    if (!ops.KeepEdits(QStringLiteral("Dosya açılmadan"))) return;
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
        const QSet<QString> failedInFile(info.source.failed.cbegin(), info.source.failed.cend());
        const QSet<QString> editedInFile(info.edited.cbegin(), info.edited.cend());
        const TValueOrigin fromFile{.kind = TOrigin::File,
                                    .address = info.source.address,
                                    .at = QDateTime::currentDateTime(),
                                    .file = QFileInfo(file).absoluteFilePath()};
        QSet<QString> loaded; // rows given the file's own value

        // The entry is read (and written back when missing) before the grid row is looked
        // for, as every read of an INI entry does.
        TSettingsWalk walk(ops.Context(), {.query = catalogue_rows::qkGrid,
                                           .model = model,
                                           .lookup = TGridLookup::Optional,
                                           .tag = kTag,
                                           .verb = QStringLiteral("dosyadan okunmadı")});
        TOpenWarnings warnings(ops.log());
        warnings.Repeats(reader);
        warnings.Catalogue(info, ops.fm().Info());
        walk.Run([&](TSetting& s) {
            const QString group = QString::number(s.meta->group);
            warnings.Known(snapshot::SectionName(group), snapshot::KeyName(s.meta->key));
            const TSnapshotReader::TLoaded got = reader.Load(group, s.meta->key, s.meta->type);
            if (!s.gridRow) return walk.SkipNoGridRow(s);
            // The file says its value is nobody's: it could not be read where it came from.
            if (failedInFile.contains(s.meta->key))
                return ops.grid().SetNoValue(
                    s.gridRow, QStringLiteral("okunamadı (dosyaya okunamamış olarak kaydedilmiş)"));
            if (!got.ok || (!got.found && !s.meta->type.IsText())) {
                warnings.Lacking(s, got.found, got.entry);
                return ops.grid().SetNoValue(
                    s.gridRow,
                    got.found && !got.entry.isEmpty()
                        ? QStringLiteral("dosyadaki değer bir sayı değil: \"%1\"").arg(got.entry)
                        : QStringLiteral("dosyada yok"));
            }
            if (!got.found) {
                // a text the file lacks: nobody's value, not an empty text
                warnings.Lacking(s, got.found, got.entry);
                return ops.grid().SetNoValue(s.gridRow, QStringLiteral("dosyada yok"));
            }
            TValueOrigin origin = fromFile;
            origin.editedInFile = editedInFile.contains(s.meta->key);
            ops.grid().SetValue(s.gridRow, got.value, origin);
            loaded.insert(s.meta->key);
            if (const QString why = s.gridRow->RefusedValue(); !why.isEmpty())
                warnings.Refused(s, why);
        });
        // Only a walk over all of the model's settings knows every entry that is not one.
        const bool complete = !ops.state().CancelRequested() && !ops.link().LinkLost();
        if (complete) warnings.Unknown(reader.Ini());
        // Rows the load did not get to (Iptal, a row the query left out) have no value of
        // the file's: none at all, rather than one that looks loaded.
        for (TGridRow* row : ops.grid().EditorRows())
            if (row->Name.startsWith(u"row_") && !loaded.contains(row->Name.mid(4)) &&
                row->HasValue())
                ops.grid().SetNoValue(row, complete ? QStringLiteral("dosyadan yüklenmedi")
                                                    : QStringLiteral("dosyadan yüklenmedi: "
                                                                     "iptal edildi"));
        TValueSource loadedFrom = info.source;
        loadedFrom.file = QFileInfo(file).absoluteFilePath();
        ops.SetSource(loadedFrom);
        // Entries found missing are written back, as every read of an INI entry does;
        // a read-only file is left as it is.
        QString error;
        if (options.writeBack && !reader.Commit(&error))
            ops.log().Log(kTag, error, TLog::lvWARNING);
        const int skipped = walk.Skipped();
        ops.Context().result.errors = skipped;
        ops.Context().result.counts = {.done = int(loaded.size()),
                                       .failed = skipped,
                                       .notDone = int(ops.grid().RowsWithoutValue().size())};
        if (skipped > 0)
            Skip(ops,
                 QStringLiteral("%1 ayar listede olmadığı için dosyadan okunmadı.").arg(skipped));
        ops.log().Bilgi(QString::fromUtf16(snapshot_texts::kLoaded));
        warnings.Summary();
        scope.Release();
    });
}

} // namespace kolva
