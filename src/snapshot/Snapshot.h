#pragma once
// Settings snapshot files: the values of one model's settings in an INI file.
//
//   [DEVICE]
//   device_name=<model>
//   [Group_<group>]
//   Setting_<row key>=<value>
//   ...
//   [KOLVA_SNAPSHOT]
//   ...                 the program's own section (snapshot/SnapshotInfo.h)
//
// The file is held in memory for a whole save or load and written once: a save produces
// byte for byte what one IniWrite per entry would have produced on a fresh file, followed by
// the program's section, and replaces the target only when it is complete (WriteFileDurably:
// temporary file in the same folder, then renamed, owner and permissions kept), so a crash
// never leaves half a file. A load writes back, like IniRead, the entries it found missing
// or empty, unless the file is read-only or the caller does not commit.

#include "config/Convert.h"
#include "config/Ini.h"
#include "link/SettingType.h"
#include "snapshot/SnapshotInfo.h"

#include <QString>

namespace kolva {

// A snapshot file that cannot be read or written; the text is shown to the user.
class SnapshotError : public Error {
public:
    using Error::Error;
};

namespace snapshot {

QString DeviceSection();                   // "DEVICE"
QString DeviceKey();                       // "device_name"
QString DefaultModel();                    // "RX-B2": the model of a file without a device entry
QString SectionName(const QString& group); // "Group_" + group
QString KeyName(const QString& rowKey);    // "Setting_" + row key

// The value a setting of `type` takes from the entry `entry` (TSettingType::ValueFromFile):
// false when the entry gives it none (no number for a number setting).
bool LoadedValue(const QString& type, const QString& entry, QString* value);

// True when the file exists and must not be changed (no write permission, or no write bit
// at all, which counts as read-only even for a user who could override it).
bool IsReadOnly(const QString& fileName);

} // namespace snapshot

// Builds a snapshot in memory and writes it over the target in one step.
class TSnapshotWriter {
public:
    // Starts a fresh file (nothing of an existing target is kept) holding the device entry.
    TSnapshotWriter(const QString& fileName, const QString& deviceName);

    const QString& FileName() const { return fileName_; }
    // Adds "Setting_" + rowKey = value to section "Group_" + group.
    void Add(const QString& group, const QString& rowKey, const QString& value);
    // The program's section, written after the settings.
    void SetInfo(const TSnapshotInfo& info) {
        info_ = info;
        hasInfo_ = true;
    }
    // The bytes Commit writes.
    QByteArray Bytes() const;
    // Replaces the target with the snapshot (WriteFileDurably). SnapshotError "Unable to
    // write to <file>" when that cannot be done; the old file is then left as it was.
    void Commit();

private:
    QString fileName_;
    TIniFile ini_;
    TSnapshotInfo info_;
    bool hasInfo_ = false;
};

// Reads a snapshot file held in memory.
class TSnapshotReader {
public:
    // SnapshotError with a clear text when the file is missing, cannot be read or is not a
    // text file.
    explicit TSnapshotReader(const QString& fileName);

    const QString& FileName() const { return ini_.FileName(); }
    // An entry (or section) the file holds more than once: the later one is the file's
    // value (a line appended to correct a file wins), and Repeats() names both places.

    // The file's model: "device_name" of "DEVICE", or DefaultModel() written back when it is
    // missing or empty.
    QString DeviceName();
    // What a setting takes from its entry (written back as "" when missing or empty, as
    // every read of an INI entry does).
    struct TLoaded {
        bool found = false; // the file has the entry
        QString entry;      // its text
        bool ok = false;    // the entry gives the setting a value (TSettingType::ValueFromFile)
        QString value;      // that value, numbers in the user's notation
    };
    TLoaded Load(const QString& group, const QString& rowKey, const TSettingType& type);
    // The value alone ("" when the entry gives none).
    QString Value(const QString& group, const QString& rowKey, const TSettingType& type) {
        return Load(group, rowKey, type).value;
    }
    QString Value(const QString& group, const QString& rowKey, const QString& type) {
        return Value(group, rowKey, TSettingType(type));
    }
    // The raw entry, without write-back; `line` gets its line in the file.
    QString Entry(const QString& group, const QString& rowKey, bool* found = nullptr,
                  int* line = nullptr) const;
    // Sections and keys the file holds more than once (TIniFile::Repeats).
    const QList<TIniRepeat>& Repeats() const { return ini_.Repeats(); }

    // The program's section; false when the file has none (`info` then tells no source).
    bool Info(TSnapshotInfo* info, QStringList* problems = nullptr) const {
        return snapshot_info::Read(ini_, info, problems);
    }
    // Whether the file is a settings snapshot at all: a "DEVICE" section with a model in
    // "device_name", and at least one "Setting_" entry in a "Group_" section. `why` names
    // what is missing.
    bool IsSnapshot(QString* why = nullptr) const;

    bool ReadOnly() const { return readOnly_; }
    // True when reading added entries that are not yet in the file.
    bool Modified() const { return ini_.Modified(); }
    // Writes the added entries back when there are any and the file is not read-only.
    // Returns false with `error` set when the file could not be written (the values read
    // are unaffected); true otherwise, also when the write-back was skipped.
    bool Commit(QString* error = nullptr);

    TIniFile& Ini() { return ini_; }
    const TIniFile& Ini() const { return ini_; }

private:
    static TIniFile Load(const QString& fileName);
    TIniFile ini_;
    bool readOnly_ = false;
};

} // namespace kolva
