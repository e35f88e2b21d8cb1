/*
 * Gives each setting kind one constant row in kTable: its register count, value class,
 * whole-number range, editor, hint limits, and a pair of decode and encode functions. Every
 * TSettingType method finds its row through kind_, which the constructor picks by exact name
 * match. Encode first passes the text through Fitted, then checks it against the row's value class
 * (parsing, range, length, code page), and only then hands a TPlain to the row's encoder.
 * EncodeWithin adds the setting's own min..max on top of Encode. Decode, ValueFromFile and
 * SameValue go the other way, from register bytes or file entries to value texts.
 */
#include "SettingType.h"

#include "config/Convert.h"
#include "config/Text.h"
#include "link/Codecs.h"

#include <QList>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace kolva {

namespace {

enum class TValueClass { Whole, Real, Text, None };

// Fixed-point text with `decimals` places and the locale's decimal separator, no grouping.
QString FixedText(double value, int decimals) {
    // Keeps the precision within 0..30, so a negative or huge decimals count still gives fixed
    // text. For example, 3.14159 with 2 decimals gives "3.14", which becomes "3,14" where the
    // locale's separator is a comma; QString::number itself always writes '.'.
    decimals = std::clamp(decimals, 0, 30);
    QString text = QString::number(value, 'f', decimals);
    const QChar sep = DecimalSeparator();
    if (sep != u'.') text.replace(u'.', sep);
    return text;
}

// A value after reading, as the encoders take it.
struct TPlain {
    // Encode fills whole for the Whole class and real for the Real class, and always fills text
    // and max; each encoder reads only the fields its row needs.
    qint64 whole = 0;
    double real = 0;
    QString text;
    int max = 0;
};

using TDecodeFn = TDecoded (*)(const QByteArray& data, int pos, int max, int decimals);
using TEncodeFn = void (*)(QByteArray& data, const TPlain& value);

// One row of the table: everything a type means.
struct TTypeRow {
    TSettingKind kind;
    QStringView name;
    int registers; // 0: ceil(max / 2), the text types
    TValueClass value;
    qint64 lo, hi; // TValueClass::Whole: the range the registers hold
    TEditorKind editor;
    THintLimits hint;
    const char16_t* notValue; // why a text that is not a value of the type is refused
    TDecodeFn decode;
    TEncodeFn encode;
};

constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();
constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();

// Rows must stay in TSettingKind order, because RowOf indexes by kind. Each encoder writes from
// offset 0 of an empty array. The Unknown row has no decoder or encoder: Decode tests for null,
// and Encode refuses the None class before it would call one.
constexpr TTypeRow kTable[] = {
    {TSettingKind::Integer, u"integer", 1, TValueClass::Whole, 0, 65535, TEditorKind::SpinInt,
     THintLimits::MinMax, u"tam sayı değil",
     [](const QByteArray& d, int pos, int, int) {
         return TDecoded{QString::number(ByteArrayToInt(d, pos))};
     },
     [](QByteArray& d, const TPlain& v) { InttoByteArray(d, 0, int(v.whole)); }},
    {TSettingKind::SignedInt, u"signedint", 1, TValueClass::Whole, -32768, 32767,
     TEditorKind::SpinInt, THintLimits::None, u"tam sayı değil",
     [](const QByteArray& d, int pos, int, int) {
         return TDecoded{QString::number(ByteArrayToSignedInt(d, pos))};
     },
     [](QByteArray& d, const TPlain& v) { SignedInttoByteArray(d, 0, int(v.whole)); }},
    {TSettingKind::Long, u"long", 2, TValueClass::Whole, kInt32Min, kInt32Max, TEditorKind::Text,
     THintLimits::None, u"32 bit tam sayı değil",
     [](const QByteArray& d, int pos, int, int) {
         return TDecoded{QString::number(ByteArraytoLong(d, 0, pos))};
     },
     [](QByteArray& d, const TPlain& v) { LongtoByteArray(d, qint32(v.whole), 0, 0); }},
    {TSettingKind::Double, u"double", 2, TValueClass::Real, 0, 0, TEditorKind::SpinFloat,
     THintLimits::MinMaxDecimal, u"tek duyarlıklı bir sayı değil",
     [](const QByteArray& d, int pos, int, int decimals) {
         const double v = ByteArrayToFloat(d, pos);
         // A NaN or infinite float still gets a text, but is marked not valid so it is not shown
         // as a real setting value.
         return std::isfinite(v) ? TDecoded{FixedText(v, decimals)}
                                 : TDecoded{QString::number(v), false};
     },
     [](QByteArray& d, const TPlain& v) { FloattoByteArray(d, 0, float(v.real)); }},
    {TSettingKind::String, u"string", 0, TValueClass::Text, 0, 0, TEditorKind::Text,
     THintLimits::None, nullptr,
     [](const QByteArray& d, int pos, int max, int) {
         // Only "string" trims characters of code 32 or below; "stringswap" returns its text as
         // read.
         return TDecoded{TrimControl(ByteArrayToString(d, pos, max))};
     },
     [](QByteArray& d, const TPlain& v) { StringtoByteArray(d, 0, v.text, v.max); }},
    {TSettingKind::StringSwap, u"stringswap", 0, TValueClass::Text, 0, 0, TEditorKind::Text,
     THintLimits::None, nullptr,
     [](const QByteArray& d, int pos, int max, int) {
         return TDecoded{ByteArrayToStringSwap(d, pos, max)};
     },
     [](QByteArray& d, const TPlain& v) { StringtoByteArraySwap(d, 0, v.text, v.max); }},
    {TSettingKind::Combo, u"combo", 1, TValueClass::Whole, 0, 65535, TEditorKind::Combo,
     THintLimits::None, u"tam sayı değil",
     [](const QByteArray& d, int pos, int, int) {
         return TDecoded{QString::number(ByteArrayToInt(d, pos))};
     },
     [](QByteArray& d, const TPlain& v) { InttoByteArray(d, 0, int(v.whole)); }},
    {TSettingKind::Unknown, u"", 1, TValueClass::None, 0, 0, TEditorKind::Text, THintLimits::None,
     nullptr, nullptr, nullptr},
};

// The table is in the order of TSettingKind.
constexpr bool InKindOrder() {
    // Checked at compile time: row i holds kind i, and there is one row per known kind plus the
    // Unknown row.
    for (size_t i = 0; i < std::size(kTable); ++i)
        if (int(kTable[i].kind) != int(i)) return false;
    return std::size(kTable) == kKnownSettingKinds + 1;
}
static_assert(InKindOrder());

const TTypeRow& RowOf(TSettingKind kind) {
    // kind_ only ever holds a kind from the table, so the index is always in range.
    return kTable[size_t(kind)];
}

bool UserWhole(const QString& text, qint64* value) {
    // Parsing goes through an int, so only values an int holds are accepted; on failure *value is
    // left untouched.
    int v = 0;
    if (!TryStrToInt(text, &v)) return false;
    *value = v;
    return true;
}

TEncoded Refused(TRefusal refusal, const QString& reason) {
    TEncoded e;
    e.refusal = refusal;
    e.reason = reason;
    return e;
}

} // namespace

TValueReading UserReading() {
    // In order: whole-number reader, real reader, and cutLongText false, so too-long texts are
    // refused.
    return {UserWhole, TryStrToFloat, false};
}

TSettingType::TSettingType(const QString& name) : name_(name) {
    for (const TTypeRow& row : kTable)
        if (row.kind != TSettingKind::Unknown && name == row.name) {
            kind_ = row.kind;
            break;
        }
}

TSettingType TSettingType::Of(TSettingKind kind) {
    // Built through the name so that Name() returns the table's name; Of(Unknown) gives an empty
    // name.
    return TSettingType(RowOf(kind).name.toString());
}

int TSettingType::Registers(int max) const {
    const int fixed = RowOf(kind_).registers;
    if (fixed > 0) return fixed;
    // Text types use two characters per register, rounded up: max 5 gives 3, max 4 gives 2, and
    // max 0 or less gives 0.
    return max > 0 ? (max + 1) / 2 : 0;
}

TEditorKind TSettingType::Editor() const {
    return RowOf(kind_).editor;
}

THintLimits TSettingType::HintLimits() const {
    return RowOf(kind_).hint;
}

bool TSettingType::IsText() const {
    // Case-sensitive substring test; an unknown name containing "string" is text here, even though
    // its row still has no codec.
    if (kind_ == TSettingKind::Unknown) return name_.contains(QStringLiteral("string"));
    return RowOf(kind_).value == TValueClass::Text;
}

bool TSettingType::WholeRange(qint64* lo, qint64* hi) const {
    const TTypeRow& row = RowOf(kind_);
    if (row.value != TValueClass::Whole) return false;
    *lo = row.lo;
    *hi = row.hi;
    return true;
}

TDecoded TSettingType::Decode(const QByteArray& data, int pos, int max, int decimals) const {
    const TTypeRow& row = RowOf(kind_);
    if (!row.decode) return {QString(), false};
    return row.decode(data, pos, max, decimals);
}

QString TSettingType::Fitted(const QString& text, int max) const {
    // Only a text longer than max that still fits 2 * Registers(max) characters can be cut. For
    // "stringswap" with max 5, the capacity is 6, so "ABCDE " becomes "ABCDE", while "ABCDEF" is
    // returned unchanged and later refused as too long.
    if (RowOf(kind_).value != TValueClass::Text || max <= 0 || text.size() <= max ||
        text.size() > 2 * Registers(max))
        return text;
    // Any character above code 32 past max means real content, so the text is kept whole.
    for (qsizetype i = max; i < text.size(); ++i)
        if (text[i].unicode() > 32) return text;
    return text.left(max);
}

TEncoded TSettingType::EncodeWithin(const QString& text, int min, int max,
                                    const TValueReading& reading) const {
    TEncoded e = Encode(text, max, reading);
    const TTypeRow& row = RowOf(kind_);
    // Limits apply only to numbers, only when max > min, and only after Encode has accepted the
    // text; refusals from Encode pass through unchanged.
    if (!e.Ok() || max <= min ||
        (row.value != TValueClass::Whole && row.value != TValueClass::Real))
        return e;
    double value = 0;
    if (row.value == TValueClass::Whole) {
        qint64 whole = 0;
        // The result is ignored because Encode already parsed this same text (Fitted leaves
        // numbers unchanged). For example, with limits 0..100, "150" is refused with "0..100".
        reading.whole(text, &whole);
        value = double(whole);
    } else {
        reading.real(text, &value);
    }
    if (value < min || value > max)
        return Refused(
            TRefusal::OutOfLimits,
            QStringLiteral("ayarın sınırları olan %1..%2 aralığının dışında").arg(min).arg(max));
    return e;
}

TEncoded TSettingType::Encode(const QString& given, int max, const TValueReading& reading) const {
    const TTypeRow& row = RowOf(kind_);
    // Fitting comes before the checks, so padding past max does not trigger the TooLong refusal.
    const QString text = Fitted(given, max);
    TPlain value;
    value.text = text;
    value.max = max;
    switch (row.value) {
    case TValueClass::Whole:
        if (!reading.whole(text, &value.whole))
            return Refused(TRefusal::NotWhole, QString::fromUtf16(row.notValue));
        // The range belongs to the registers, not the setting: "70000" or "-1" as integer is
        // refused with "0..65535".
        if (value.whole < row.lo || value.whole > row.hi)
            return Refused(TRefusal::OutOfRange,
                           QStringLiteral("%1..%2 aralığının dışında").arg(row.lo).arg(row.hi));
        break;
    case TValueClass::Real:
        // Values beyond FLT_MAX, such as 1e39, would not survive the float conversion in the
        // encoder and are refused.
        if (!reading.real(text, &value.real) || !std::isfinite(value.real) ||
            std::fabs(value.real) > FLT_MAX)
            return Refused(TRefusal::NotReal, QString::fromUtf16(row.notValue));
        break;
    case TValueClass::Text:
        if (max <= 0)
            return Refused(TRefusal::NoLength, QStringLiteral("uzunluk %1 geçersiz").arg(max));
        // With cutLongText set, an over-long text goes on to the encoder together with max.
        if (text.size() > max && !reading.cutLongText)
            return Refused(TRefusal::TooLong, QStringLiteral("%1 karakterden uzun").arg(max));
        // A round trip through Windows-1254 that changes the text reveals a character the code
        // page lacks. The loop works over whole code points, so a surrogate pair counts as one
        // character, and it reports the first such character.
        if (FromCp1254(ToCp1254(text)) != text) {
            QString bad;
            for (const uint c : text.toUcs4()) {
                const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
                if (FromCp1254(ToCp1254(one)) != one) {
                    bad = one;
                    break;
                }
            }
            return Refused(TRefusal::NotCodePage,
                           QStringLiteral("'%1' karakteri cihaza yazılamaz (Windows-1254 "
                                          "karakteri değil)")
                               .arg(bad));
        }
        break;
    case TValueClass::None:
        // The unknown type stops here, so row.encode is never null when reached below.
        return Refused(TRefusal::UnknownType,
                       QStringLiteral("bilinmeyen ayar tipi '%1'").arg(name_));
    }
    TEncoded e;
    // e.data starts empty, and the encoder fills it with the register bytes.
    row.encode(e.data, value);
    return e;
}

bool TSettingType::ValueFromFile(const QString& text, QString* value) const {
    // Text types take the entry verbatim, blanks included.
    if (IsText()) {
        *value = text;
        return true;
    }
    // A whole-number setting takes a whole number only (a fraction is no value of it).
    if (RowOf(kind_).value == TValueClass::Whole) {
        // Called with nullptr only to validate the entry; the stored value is the trimmed entry
        // text.
        if (!TryStrToInt(text, nullptr)) return false;
        *value = text.trimmed();
        return true;
    }
    // the entry as it was written (blanks around it aside), only its separator the user's
    return TryStrToFloatAnySeparator(text, nullptr, value);
}

bool TSettingType::SameValue(int decimals, const QString& a, const QString& b) const {
    if (IsText()) {
        QString other = b;
        // Only b is normalised, so the file's line breaks and NULs match the blanks the grid
        // shows.
        for (QChar& c : other)
            if (c == u'\r' || c == u'\n' || c == u'\0') c = u' ';
        return a == other;
    }
    double x = 0, y = 0;
    // If either side is not a number, the texts must match exactly.
    if (!TryStrToFloat(a, &x) || !TryStrToFloat(b, &y)) return a == b;
    if (kind_ != TSettingKind::Double) return x == y;
    const double unit = std::pow(10.0, -std::clamp(decimals, 0, 15));
    // With decimals 2, the tolerance is 0.005 plus a float-precision share of the larger
    // magnitude: 1.234 and 1.23 differ by 0.004 and count as the same, while 1.24 and 1.23 do not.
    const double tolerance = unit / 2 + std::max(std::fabs(x), std::fabs(y)) * FLT_EPSILON;
    return std::fabs(x - y) <= tolerance;
}

int RegisterCount(const QString& type, int max) {
    // Each call builds a TSettingType from the name, looking it up in the table again.
    return TSettingType(type).Registers(max);
}

} // namespace kolva
