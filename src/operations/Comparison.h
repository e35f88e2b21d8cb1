#pragma once
// The comparison core: what the grid holds against what the device holds, setting by
// setting, compared by meaning through the setting-type table. "Karşılaştır" and its window,
// the command-line companion's `diff`, and the read-back that verifies a write all judge
// values here and nowhere else.
//
// A value is taken as the device would hold it: encoded for the setting's registers and
// decoded again (when it can be encoded), so "12,5" and "12,50" of a setting with two
// decimals, a text and the same text padded out to its length, or a number beyond single
// precision and its nearest float, are the same; then TSettingType::SameValue decides
// (numbers by value, a decimal number to half a unit of its last place, texts exactly with a
// device's CR, LF and NUL counting as blanks).

#include "editor/SettingsGrid.h"
#include "link/SettingType.h"
#include "snapshot/SnapshotInfo.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <array>

namespace kolva {

struct TSetting;

// Whether the value texts `a` and `b` of a setting of `type` (length `max`, `decimals`
// places) mean the same on the device.
bool SameOnDevice(const TSettingType& type, int max, int decimals, const QString& a,
                  const QString& b);

// Where a setting stands, as the comparison window shows it.
enum class TCompareState {
    Same,           // "aynı": the device holds the grid's value
    Different,      // "farklı": writing would change the device
    NotRead,        // "okunamadı": the device did not give its value (never taken as "0")
    ReadOnly,       // "salt okunur": differs, but the catalogue never lets it be written
    NotWritable,    // "yazılamaz": differs, but the grid's value cannot be sent (outside its
                    // limits, no value of its own, an unknown type)
    DeviceSpecific, // "cihaza özel": differs, but it belongs to one device (nocopy)
};
inline constexpr int kCompareStates = 6;

// "aynı", "farklı", "okunamadı", "salt okunur", "yazılamaz", "cihaza özel".
QString CompareStateText(TCompareState state);

// A device's value of one setting, or why there is none.
struct TDeviceValue {
    bool read = false;
    QString text;
    QString why; // not read: "cihazdan okunamadı", ...
};

struct TCompareRow {
    int id = 0;  // catalogue id
    QString key; // row key
    int group = 0;
    QString groupCaption, caption;
    TSettingType type;
    int max = 0, decimals = 0;
    QList<TChoice> choices; // a choice setting's "value. text" descriptions

    QString gridValue;     // the value text the grid holds (what a write would send)
    bool gridKnown = true; // the grid's value is someone's (read, loaded, typed or default)
    QString deviceValue;
    bool deviceRead = false;
    QString defaultValue; // the catalogue default ("" without one)

    TCompareState state = TCompareState::Same;
    QString reason;        // why it stands so, and why it is not ticked
    bool writable = false; // "Seçilenleri Yaz" may send it when ticked
    bool nocopy = false;
    bool readOnly = false;

    // Ticked when the window opens: only the plain differences.
    bool TickedByDefault() const { return state == TCompareState::Different && writable; }
    // A value text as the window shows it: a choice as "value. text".
    QString Shown(const QString& value) const;
};

// The grid against the device at one address.
struct TComparison {
    QString model;
    int address = 0;
    QDateTime readAt;
    TLineSettings line;
    QList<TCompareRow> rows; // catalogue order
    int errors = 0;          // settings the read could not give (each one "okunamadı")

    bool Empty() const { return model.isEmpty(); }
    int Count(TCompareState state) const;
    const TCompareRow* Find(const QString& key) const;
};

// Judges one setting: its grid row's value (`gridKnown` false: no one's value), the device's
// value, the catalogue's flags (read-only, nocopy) and whether the value can be encoded.
TCompareRow CompareSetting(const TSetting& s, bool gridKnown, const TDeviceValue& device);

} // namespace kolva
