#pragma once
// What one setting is, as the catalogue describes it: made once per catalogue row
// (catalogue_rows::MetaOf) and never changed afterwards. The grid row showing the setting,
// the operations walking the catalogue and the command-line companion all hold the same
// description, so no part of the program reads a catalogue column its own way.
//
// A description is made for every row, a faulty one too: what cannot be converted (a
// register that is no number, a default or a choice value that does not convert) is said in
// `regOk`, `defaultProblem` and `choicesProblem`, and the grid build refuses such a row.

#include "link/SettingType.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace kolva {

// One choice of a "combo" setting: its value and the text the grid shows ("value. text").
struct TChoice {
    int value = 0;
    QString description; // "value. text"
    bool operator==(const TChoice&) const = default;
};

struct TSettingMeta {
    int id = 0;
    int group = 0;
    QString groupCaption;
    QString caption; // deciphered
    QString regText; // the deciphered register text
    int reg = 0;     // regText as a whole number (when regOk)
    bool regOk = false;
    QString key;       // the row key, group "_" register ("" unless regOk)
    TSettingType type; // of the `type` column
    int min = 0, max = 0, decimal = 0;
    QString minText, maxText, decimalText;
    int readonly = 0;
    bool readonlyNull = false; // readonly is NULL: shown editable, never written
    QString hint;
    QString def;   // the `default` text
    QString combo; // the `combo` text
    int writecmd = 0;
    // 1: the setting belongs to one device (bus address, line speed, serial number,
    // counters, calibration) and is not copied to another by surprise.
    int nocopy = 0;
    // Roles (catalogue/Identity.h): "address", "baud", "parity", "stopbits", "frame" for a
    // setting that changes how the device is reached; "model", "serial", "firmware" for what
    // the device says about itself. Empty (NULL or a missing column): none.
    QString comm;
    QString identity;
    // 1: the catalogue marks the value secret (reports mask it).
    int secret = 0;

    // Converted once: the default as the grid row's value (a whole number for numbers and
    // choices, a floating-point number for "double", the text otherwise), and the choices.
    // An empty problem text means the conversion worked.
    QVariant defaultValue;
    QString defaultProblem; // "default 'abc' bir tam sayı değil", ...
    QList<TChoice> choices;
    QString choicesProblem; // "seçenek değeri 'x' bir tam sayı değil"

    // Registers it spans.
    int Registers() const { return type.Registers(max); }
    // The register bytes of `value` (the user's notation), or the refusal: the type's range
    // and the setting's limits (TSettingType::EncodeWithin), and for a choice setting one of
    // its listed choices (a list that cannot be read refuses nothing more).
    TEncoded Encode(const QString& value) const;
    // The write's query takes it (readonly 0; NULL is not 0).
    bool Writable() const { return !readonlyNull && readonly == 0; }
    // It cannot be edited (readonly 1).
    bool ReadOnly() const { return readonly == 1; }
    // It belongs to the device it was read from (nocopy 1).
    bool DeviceSpecific() const { return nocopy == 1; }
    // A password: the catalogue marks it secret, or its caption says "Şifre" / "şifre" (as
    // the numeric-password rule tells passwords).
    bool Password() const;
    // The number limits the setting itself sets (min..max when max > min; a text's min and
    // max are its length).
    bool Limited() const;
    // The unit its caption names in parentheses at its end ("Ekran Parlaklığı (%)" -> "%"),
    // "" when it names none.
    QString Unit() const;
};

using TSettingMetaPtr = std::shared_ptr<const TSettingMeta>;

// The unit a caption names in parentheses at its end ("Ekran Parlaklığı (%)" -> "%").
QString CaptionUnit(const QString& caption);

} // namespace kolva
