/*
 * Implements the snapshot writer and reader over a TIniFile held in memory. The writer starts from
 * an INI holding only the device entry and collects settings through Add. At Bytes or Commit it
 * adds the program's section to a separate INI before handing the bytes to WriteFileDurably. The
 * reader loads the whole file at construction, turning every load failure into a SnapshotError
 * whose text goes to the user. Its per-setting Load may add empty entries, which only Commit
 * writes back, and only for a file that was writable when opened. The snapshot helpers give the
 * section and key names that both sides share.
 */
#include "Snapshot.h"

#include "config/DurableFile.h"

#include <QDir>
#include <QFileInfo>

namespace kolva {

namespace snapshot {

QString DeviceSection() {
    return QStringLiteral("DEVICE");
}
QString DeviceKey() {
    return QStringLiteral("device_name");
}
QString DefaultModel() {
    return QStringLiteral("RX-B2");
}
QString SectionName(const QString& group) {
    return QStringLiteral("Group_") + group;
}
QString KeyName(const QString& rowKey) {
    return QStringLiteral("Setting_") + rowKey;
}

bool LoadedValue(const QString& type, const QString& entry, QString* value) {
    return TSettingType(type).ValueFromFile(entry, value);
}

// A missing file is never read-only, so a new target can be created. An existing one is read-only
// when it is not writable or has no write bit at all; mode 0444 counts even where isWritable
// reports true.
bool IsReadOnly(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.exists()) return false;
    constexpr QFile::Permissions anyWrite =
        QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

} // namespace snapshot

namespace {

QString Native(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

[[noreturn]] void CannotWrite(const QString& fileName) {
    throw SnapshotError(QStringLiteral("Unable to write to %1").arg(Native(fileName)));
}

} // namespace

TSnapshotWriter::TSnapshotWriter(const QString& fileName, const QString& deviceName)
    : fileName_(fileName), ini_(QString()) {
    ini_.Write(snapshot::DeviceSection(), snapshot::DeviceKey(), deviceName);
}

void TSnapshotWriter::Add(const QString& group, const QString& rowKey, const QString& value) {
    ini_.Write(snapshot::SectionName(group), snapshot::KeyName(rowKey), value);
}

QByteArray TSnapshotWriter::Bytes() const {
    // Bytes is const, so the program's section goes into a separate TIniFile built from ini_,
    // placed after the settings, and ini_ itself never holds it.
    if (!hasInfo_) return ini_.ToBytes();
    TIniFile whole = ini_;
    snapshot_info::Write(whole, info_);
    return whole.ToBytes();
}

void TSnapshotWriter::Commit() {
    const QFileInfo info(fileName_);
    // An empty name, a folder or a read-only file ends in the same error as a failed write, before
    // anything touches the target.
    if (fileName_.isEmpty() || info.isDir() || snapshot::IsReadOnly(fileName_))
        CannotWrite(fileName_);
    if (!WriteFileDurably(fileName_, Bytes())) CannotWrite(fileName_);
}

TIniFile TSnapshotReader::Load(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        throw SnapshotError(QStringLiteral("Dosya bulunamadı: %1").arg(Native(fileName)));
    // An encoding error keeps the parser's reason; any other IniError is reported as "not a
    // settings file" with the error's text.
    try {
        return TIniFile(fileName);
    } catch (const IniError& e) {
        // A text whose encoding cannot be told is a settings file all the same: say why.
        if (e.kind() == IniError::ikEncoding)
            throw SnapshotError(
                QStringLiteral("Ayar dosyası okunamadı: %1: %2").arg(Native(fileName), e.reason()));
        throw SnapshotError(
            QStringLiteral("Ayar dosyası okunamadı, dosya bir ayar dosyası değil: %1 (%2)")
                .arg(Native(fileName), e.text()));
    }
}

TSnapshotReader::TSnapshotReader(const QString& fileName)
    : ini_(Load(fileName)), readOnly_(snapshot::IsReadOnly(fileName)) {}

bool TSnapshotReader::IsSnapshot(QString* why) const {
    auto no = [&](const QString& text) {
        if (why) *why = text;
        return false;
    };
    if (!ini_.HasSection(snapshot::DeviceSection()))
        return no(QStringLiteral("[%1] bölümü yok").arg(snapshot::DeviceSection()));
    if (ini_.Read(snapshot::DeviceSection(), snapshot::DeviceKey()).isEmpty())
        return no(QStringLiteral("[%1] bölümünde %2 yok")
                      .arg(snapshot::DeviceSection(), snapshot::DeviceKey()));
    // Given an empty string, SectionName and KeyName return the bare prefixes "Group_" and
    // "Setting_", which are matched case-insensitively; the first matching key ends the search.
    const QString group = snapshot::SectionName(QString());
    const QString setting = snapshot::KeyName(QString());
    for (const QString& section : ini_.Sections())
        if (section.startsWith(group, Qt::CaseInsensitive))
            for (const QString& key : ini_.Keys(section))
                if (key.startsWith(setting, Qt::CaseInsensitive)) return true;
    return no(QStringLiteral("hiç %1 ayar satırı yok").arg(setting));
}

QString TSnapshotReader::DeviceName() {
    const QString named = ini_.ReadLast(snapshot::DeviceSection(), snapshot::DeviceKey());
    if (!named.isEmpty()) return named;
    return ini_.ReadOrInit(snapshot::DeviceSection(), snapshot::DeviceKey(),
                           snapshot::DefaultModel());
}

TSnapshotReader::TLoaded TSnapshotReader::Load(const QString& group, const QString& rowKey,
                                               const TSettingType& type) {
    TLoaded loaded;
    const QString section = snapshot::SectionName(group), key = snapshot::KeyName(rowKey);
    // A key written twice: its last value (Repeats() names both lines).
    loaded.entry = ini_.ReadLast(section, key, &loaded.found);
    // An entry that reads empty is written back empty, as every read of an INI entry does;
    // a later entry of the same key that is empty leaves an earlier value alone.
    if (loaded.entry.isEmpty() && ini_.Read(section, key).isEmpty())
        ini_.ReadOrInit(section, key, QString());
    // On failure the value is cleared, so Value() gives "" whatever ValueFromFile left in it.
    loaded.ok = type.ValueFromFile(loaded.entry, &loaded.value);
    if (!loaded.ok) loaded.value.clear();
    return loaded;
}

QString TSnapshotReader::Entry(const QString& group, const QString& rowKey, bool* found,
                               int* line) const {
    // Entry goes through ReadLast alone, so unlike Load it never adds an entry and works on a
    // const reader.
    return ini_.ReadLast(snapshot::SectionName(group), snapshot::KeyName(rowKey), found, line);
}

bool TSnapshotReader::Commit(QString* error) {
    if (!ini_.Modified() || readOnly_) return true;
    // A failed save is reported through the return value and the IniError text instead of an
    // exception, and it leaves the values already read untouched.
    try {
        ini_.Save();
    } catch (const IniError& e) {
        if (error) *error = e.text();
        return false;
    }
    return true;
}

} // namespace kolva
