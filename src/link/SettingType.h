#pragma once
// The setting types: what the catalogue column `type` means, in one table.
//
// Each of the seven types ("integer", "signedint", "long", "double", "string", "stringswap",
// "combo") says how many registers a setting spans, how its register bytes become the value
// text the grid shows (decimals, trimming), how a value text becomes register bytes or why it
// cannot (the register's range, the text's length), which editor the grid gives it, whether it
// is a number or a text, and how two value texts are compared by meaning. Every other part of
// the program asks a TSettingType; none compares type names itself.
//
// A type name that is none of the seven (names are compared exactly, case-sensitively) is the
// unknown type: a text editor and one register in the grid, nothing to decode or encode.
//
// The table needs only QtCore and the register codecs, so the catalogue tools, the simulator
// and the command-line companion use it as the program does.

#include <QByteArray>
#include <QString>

namespace kolva {

enum class TSettingKind { Integer, SignedInt, Long, Double, String, StringSwap, Combo, Unknown };
// The seven known kinds are TSettingKind(0) .. TSettingKind(kKnownSettingKinds - 1).
inline constexpr int kKnownSettingKinds = 7;

// The editor a setting gets in the settings grid.
enum class TEditorKind { Text, Combo, SpinInt, SpinFloat };

// The limits line the grid adds to a setting's hint.
enum class THintLimits {
    None,
    MinMax,        // CR LF "Minimum: " min " Maksimum: " max
    MinMaxDecimal, // the same, then " Ondalık: " decimal
};

// Why a value text cannot become register bytes.
enum class TRefusal {
    None,
    NotWhole,    // not a whole number (in the reading's notation)
    OutOfRange,  // a whole number the registers cannot hold
    NotReal,     // not a finite number a single-precision float holds
    TooLong,     // a text longer than the setting's length
    NoLength,    // a text setting whose length is 0 or less
    UnknownType, // the unknown type has no encoding
    NotCodePage, // a text holding a character Windows-1254 cannot hold
    OutOfLimits, // a number outside the setting's own min..max
    NotAChoice,  // a choice setting's value that is none of its listed choices
};

// A value read from register bytes: its text, and whether it is a value at all (a float
// register pair holding NaN or an infinity is not).
struct TDecoded {
    QString text;
    bool valid = true;
};

// A value text turned into register bytes (2 per register), or the refusal and its reason
// in the program's words ("tam sayı değil", "0..65535 aralığının dışında", ...).
struct TEncoded {
    QByteArray data;
    TRefusal refusal = TRefusal::None;
    QString reason;
    bool Ok() const { return refusal == TRefusal::None; }
};

// How Encode reads a value text as a number, and what it does with a text that is too long.
struct TValueReading {
    bool (*whole)(const QString& text, qint64* value);
    bool (*real)(const QString& text, double* value);
    bool cutLongText; // cut to the setting's length instead of refusing
};
// The user's notation: whole numbers as typed in the grid (sign, "$" or "0x" hexadecimal,
// 32 bits), decimal numbers with the locale's separator; a text longer than the setting is
// refused.
TValueReading UserReading();

class TSettingType {
public:
    // The unknown type without a name.
    TSettingType() = default;
    // The type the catalogue text `name` stands for (exact, case-sensitive).
    explicit TSettingType(const QString& name);
    // The type of `kind` under its catalogue name.
    static TSettingType Of(TSettingKind kind);

    TSettingKind Kind() const { return kind_; }
    // The catalogue text, as given (the table's name for Of()).
    const QString& Name() const { return name_; }
    bool Known() const { return kind_ != TSettingKind::Unknown; }

    // Registers a setting spans: 1, 2, or ceil(max / 2) for the texts (0 when max <= 0);
    // 1 for the unknown type.
    int Registers(int max) const;
    TEditorKind Editor() const;
    THintLimits HintLimits() const;
    // The value is a text ("string", "stringswap"; also an unknown name that contains
    // "string", which the settings files and comparisons have always taken as text).
    bool IsText() const;
    // A whole-number type: the range its registers hold (combo, integer 0..65535; signedint
    // -32768..32767; long the 32-bit range). False for the others.
    bool WholeRange(qint64* lo, qint64* hi) const;

    // The value text of the registers at byte `pos` of `data`: a whole number in decimal;
    // "double" with `decimals` places and the locale's separator (no grouping); "string"
    // with characters of code 32 or below trimmed at both ends, "stringswap" untrimmed (texts
    // of `max` characters). The unknown type decodes to no text and is not valid.
    TDecoded Decode(const QByteArray& data, int pos, int max, int decimals) const;
    // The register bytes of `text`, or the refusal. Nothing is cut or wrapped unless the
    // reading says so: a value the registers cannot hold is refused, and so is a text with
    // a character Windows-1254 cannot hold (it would reach the device as another byte). A
    // text longer than `max` is taken as Fitted(text, max).
    TEncoded Encode(const QString& text, int max,
                    const TValueReading& reading = UserReading()) const;
    // Encode, and for a number also the setting's own limits: a value outside min..max is
    // refused when max > min (a text's min and max are its length, not limits).
    TEncoded EncodeWithin(const QString& text, int min, int max,
                          const TValueReading& reading = UserReading()) const;
    // A text as the setting holds it: a text type's value that is longer than `max` but
    // fits the setting's registers, with only padding (characters of code 32 or below) past
    // `max`, is the first `max` characters (the odd "stringswap" reads back that way: its
    // last register carries one padding character). Anything else unchanged.
    QString Fitted(const QString& text, int max) const;
    // The value a grid row takes from a settings file's entry `text`: a text type's text as
    // it is; a whole number for the whole-number types; for the others a number in either
    // notation ("," or "." before the fraction, whatever the user's locale), written in the
    // user's notation. False - no value, never a "0" in its place - for an entry that is no
    // such number.
    bool ValueFromFile(const QString& text, QString* value) const;
    // Whether two value texts mean the same: texts exactly (CR, LF and NUL in `b` count as
    // blanks, as a settings file holds them); numbers by value, "double" within half a unit
    // of its last decimal place; anything that is not a number exactly.
    bool SameValue(int decimals, const QString& a, const QString& b) const;

private:
    TSettingKind kind_ = TSettingKind::Unknown;
    QString name_;
};

// Shorthand: TSettingType(type).Registers(max).
int RegisterCount(const QString& type, int max);

} // namespace kolva
