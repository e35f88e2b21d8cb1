/*
 * Judges the grid's value of each setting against the device's value by meaning, not by text.
 * SameOnDevice first compares the two texts as given; only when they differ does it compare them
 * again after running both through the type's encode and decode, as the device would store them.
 * CompareSetting copies a setting's catalogue facts and grid row into a TCompareRow, finds the
 * first reason the grid value could not be written, and then picks one state in a fixed order of
 * priority. TComparison holds the rows, and Count and Find scan them in order.
 */
#include "operations/Comparison.h"

#include "operations/SettingsWalk.h"

namespace kolva {

namespace {

// A value text as the device would give it back: encoded for the registers and decoded
// again; the text itself when it cannot be encoded. A text's CR, LF and NUL become blanks
// (a settings file holds blanks where a device pads with NUL).
QString AsDeviceHolds(const TSettingType& type, int max, int decimals, const QString& text) {
    // Starting from the text itself means a text that cannot be encoded, or whose decode is not
    // valid, is compared as it was given.
    QString value = text;
    const TEncoded encoded = type.Encode(text, max);
    if (encoded.Ok()) {
        // Decoding starts at offset 0 of the encoded data, with the same length and decimals, so
        // the result is the device's form of the same value.
        const TDecoded decoded = type.Decode(encoded.data, 0, max, decimals);
        if (decoded.valid) value = decoded.text;
    }
    // For a text type the blanks replace CR, LF and NUL before the type fits the value to the
    // setting's length, so padding on either side counts the same.
    if (type.IsText()) {
        for (QChar& c : value)
            if (c == u'\r' || c == u'\n' || c == u'\0') c = u' ';
        value = type.Fitted(value, max);
    }
    return value;
}

} // namespace

bool SameOnDevice(const TSettingType& type, int max, int decimals, const QString& a,
                  const QString& b) {
    // Equal texts need no encoding; the round trip runs only when the plain comparison says they
    // differ.
    if (type.SameValue(decimals, a, b)) return true;
    return type.SameValue(decimals, AsDeviceHolds(type, max, decimals, a),
                          AsDeviceHolds(type, max, decimals, b));
}

QString CompareStateText(TCompareState state) {
    switch (state) {
    case TCompareState::Same:
        return QStringLiteral("aynı");
    case TCompareState::Different:
        return QStringLiteral("farklı");
    case TCompareState::NotRead:
        return QStringLiteral("okunamadı");
    case TCompareState::ReadOnly:
        return QStringLiteral("salt okunur");
    case TCompareState::NotWritable:
        return QStringLiteral("yazılamaz");
    case TCompareState::DeviceSpecific:
        return QStringLiteral("cihaza özel");
    }
    // Reached only for a value outside the listed enumerators, which shows as empty text.
    return {};
}

QString TCompareRow::Shown(const QString& value) const {
    if (type.Kind() == TSettingKind::Combo) {
        bool ok = false;
        // A surrounding blank does not matter: with a choice whose value is 3, " 3" shows that
        // choice's description. A text that is not a whole number, or matches no choice, shows
        // unchanged.
        const int v = value.trimmed().toInt(&ok);
        if (ok)
            for (const TChoice& c : choices)
                if (c.value == v) return c.description;
    }
    return value;
}

int TComparison::Count(TCompareState state) const {
    int n = 0;
    for (const TCompareRow& r : rows)
        n += r.state == state;
    return n;
}

// Returns the first row with the key, or null when none has it.
const TCompareRow* TComparison::Find(const QString& key) const {
    for (const TCompareRow& r : rows)
        if (r.key == key) return &r;
    return nullptr;
}

TCompareRow CompareSetting(const TSetting& s, bool gridKnown, const TDeviceValue& device) {
    TCompareRow r;
    r.id = s.meta->id;
    r.key = s.meta->key;
    r.group = s.meta->group;
    r.groupCaption = s.meta->groupCaption;
    r.caption = s.meta->caption;
    r.type = s.meta->type;
    r.max = s.meta->max;
    r.decimals = s.meta->decimal;
    if (s.gridRow) {
        r.choices = s.gridRow->Choices;
        r.gridValue = s.gridRow->ValueText();
        r.defaultValue = s.gridRow->DefaultText();
    }
    // A value counts as known only when the setting has a grid row.
    r.gridKnown = gridKnown && s.gridRow;
    r.deviceRead = device.read;
    r.deviceValue = device.read ? device.text : QString();
    r.nocopy = s.meta->nocopy == 1;
    // The write's query takes only readonly = 0 (NULL is not 0).
    r.readOnly = s.meta->readonlyNull || s.meta->readonly != 0;

    // Whether the grid's value could be sent, and if not why.
    QString blocked;
    // The first reason that applies wins, and encoding is tried only when none of the others
    // applies. A read-only setting therefore reports read-only even if its value would not encode.
    if (r.readOnly)
        blocked = QStringLiteral("katalogda salt okunur: cihaza yazılmaz");
    else if (!r.gridKnown)
        blocked = QStringLiteral("listedeki değer kimsenin değeri değil (okunamamıştı ya da "
                                 "dosyada yoktu)");
    else if (!s.meta->type.Known())
        blocked = QStringLiteral("bilinmeyen ayar tipi '%1'").arg(s.meta->type.Name());
    else if (const TEncoded e = s.Encode(r.gridValue); !e.Ok())
        blocked = u"listedeki değer '" + r.gridValue + u"' " + e.reason;
    // A setting is writable exactly when no reason blocks it.
    r.writable = blocked.isEmpty();

    // The order decides the state. A failed read is always NotRead. An unknown grid value comes
    // next, and only then equality, so a read-only or nocopy setting that matches the device is
    // Same.
    if (!device.read) {
        r.state = TCompareState::NotRead;
        r.reason = device.why.isEmpty() ? QStringLiteral("cihazdan okunamadı") : device.why;
    } else if (!r.gridKnown) {
        r.state = TCompareState::NotWritable;
        r.reason = blocked;
    } else if (SameOnDevice(s.meta->type, s.meta->max, s.meta->decimal, r.gridValue,
                            r.deviceValue)) {
        r.state = TCompareState::Same;
    } else if (r.readOnly) {
        r.state = TCompareState::ReadOnly;
        r.reason = blocked;
    } else if (!r.writable) {
        r.state = TCompareState::NotWritable;
        r.reason = blocked;
    } else if (r.nocopy) {
        r.state = TCompareState::DeviceSpecific;
        r.reason = QStringLiteral("cihaza özel ayar (adres, hız, seri numarası, sayaç, "
                                  "kalibrasyon): yalnız bilerek seçin");
    } else {
        r.state = TCompareState::Different;
    }
    // Same and Different states also carry the blocking reason when they have none of their own.
    if (r.state != TCompareState::NotRead && !blocked.isEmpty() && r.reason.isEmpty())
        r.reason = blocked;
    // A failed read keeps its own reason and appends the block. For a read-only setting that could
    // not be read, this gives "cihazdan okunamadı; katalogda salt okunur: cihaza yazılmaz".
    if (r.state == TCompareState::NotRead && !blocked.isEmpty()) r.reason += u"; " + blocked;
    return r;
}

} // namespace kolva
