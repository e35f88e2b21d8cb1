// The setting-type table: names, register bytes to value text and back, the refusals at the
// edges of each register's range, and the notation a reading uses.

#include "link/SettingType.h"

#include <QLocale>
#include <QTest>

using namespace kolva;

namespace {

// Turns a spaced hex literal such as "FF FE FF FF" into its bytes. The blanks are removed first,
// so rows can be written one register (two bytes) per group and still parse as one continuous hex
// string.
QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A reading with "." as the only decimal separator, whatever the locale.
bool PointReal(const QString& text, double* value) {
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok;
}
// Whole-number reader for otherReading(). toLongLong accepts anything that fits in 64 bits, so the
// 32-bit check is left to the setting type. That is why "4294967296" reaches OutOfRange there
// instead of a parse refusal.
bool PlainWhole(const QString& text, qint64* value) {
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

} // namespace

class TestSettingType : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test function runs with a Turkish default locale. The type's own notation then uses
    // "," as the decimal separator, so rows such as "12,50", "-2,5" and "500,01" only hold under
    // it.
    void init() { QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey)); }
    // Puts the C locale back after each function. valueFromFile() changes the default itself, and
    // the next function must still start from a known locale.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Only the exact lower-case names map to a kind. A different letter case, a trailing blank or
    // an empty name all give Unknown.
    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        // Kinds travel as int so the column needs no registered enum type; names() compares them
        // as int too.
        QTest::newRow("integer") << "integer" << int(TSettingKind::Integer);
        QTest::newRow("signedint") << "signedint" << int(TSettingKind::SignedInt);
        QTest::newRow("long") << "long" << int(TSettingKind::Long);
        QTest::newRow("double") << "double" << int(TSettingKind::Double);
        QTest::newRow("string") << "string" << int(TSettingKind::String);
        QTest::newRow("stringswap") << "stringswap" << int(TSettingKind::StringSwap);
        QTest::newRow("combo") << "combo" << int(TSettingKind::Combo);
        QTest::newRow("letter case matters") << "Integer" << int(TSettingKind::Unknown);
        QTest::newRow("no blanks allowed") << "combo " << int(TSettingKind::Unknown);
        QTest::newRow("empty") << "" << int(TSettingKind::Unknown);
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        // Built from the name alone, with nothing else to look up, so each row exercises just the
        // name table.
        const TSettingType type(name);
        QCOMPARE(int(type.Kind()), kind);
        // The name is kept as given even when it is unknown, so "Integer" still reports "Integer"
        // and not a normalised spelling.
        QCOMPARE(type.Name(), name);
        // For a known kind, Of() must give back a type whose name is the same text, so name and
        // kind convert both ways. This is skipped for Unknown, which several different names
        // share.
        if (type.Known()) QCOMPARE(TSettingType::Of(type.Kind()).Name(), name);
    }

    // Register bytes to the text the grid shows, at the start of an answer and further in.
    void decode_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("bytes");
        // For the text kinds this is the setting's length in characters; the numeric rows pass 0,
        // where it has no part.
        QTest::addColumn<int>("max");
        // Digits after the separator in the shown text; only the double rows use a nonzero count.
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Both bytes set, read unsigned for "integer", give the top of the 16-bit range, 65535.
        QTest::newRow("integer") << "integer" << Hex("FF FF") << 0 << 0 << "65535" << true;
        QTest::newRow("combo") << "combo" << Hex("00 02") << 0 << 0 << "2" << true;
        // With only the top bit set, "signedint" reads the register as two's complement, giving
        // the bottom of its range, -32768.
        QTest::newRow("signedint") << "signedint" << Hex("80 00") << 0 << 0 << "-32768" << true;
        // Two registers with the low word first in the bytes, so the first pair is the low half of
        // the 32-bit value. Reading them the other way round would not give -2.
        QTest::newRow("long, low word first")
            << "long" << Hex("FF FE FF FF") << 0 << 0 << "-2" << true;
        // decimals 2 forces two digits after the separator even for 12.5, and the Turkish default
        // makes that separator a comma.
        QTest::newRow("double, decimals and separator")
            << "double" << Hex("00 00 41 48") << 0 << 2 << "12,50" << true;
        // A NaN still yields the text "nan" but valid is false. The grid can show it while callers
        // treat the setting as having no value.
        QTest::newRow("double, NaN is no value")
            << "double" << Hex("00 00 7F C0") << 0 << 2 << "nan" << false;
        // max 5 spans three registers (six bytes). For "string" the decoded text is trimmed, so
        // the blank and the NULs around the letters are gone.
        QTest::newRow("string trimmed")
            << "string" << Hex("41 20 00 42 00 00") << 5 << 0 << "AB" << true;
        // "stringswap" keeps the bytes in order and does not trim: the leading blank and the
        // trailing NUL stay, four characters for max 4.
        QTest::newRow("stringswap untrimmed") << "stringswap" << Hex("20 4B 41 00") << 4 << 0
                                              << QStringLiteral(" KA") + QChar(0) << true;
        // An unknown type name decodes to no text and no value instead of guessing a width.
        QTest::newRow("unknown") << "date" << Hex("00 01") << 0 << 0 << "" << false;
    }
    void decode() {
        QFETCH(QString, type);
        QFETCH(QByteArray, bytes);
        QFETCH(int, max);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const TSettingType t(type);
        // Each row is decoded twice: once at the start of an answer and once after four unrelated
        // bytes. This shows Decode reads at the offset it is given and not from byte 0.
        for (const QByteArray& before : {QByteArray(), Hex("AA BB CC DD")}) {
            // The offset is the size of the leading bytes, so 0 on the first pass and 4 on the
            // second.
            const TDecoded d = t.Decode(before + bytes, int(before.size()), max, decimals);
            QCOMPARE(d.text, text);
            QCOMPARE(d.valid, valid);
        }
    }

    // Value texts to register bytes, and the refusals at the edges.
    void encode_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QByteArray>("bytes");
        // The refusal kind as int; TRefusal::None means the text was accepted.
        QTest::addColumn<int>("refusal");
        // The reason shown to the user, in Turkish; it is empty whenever the text is accepted.
        QTest::addColumn<QString>("reason");
        const int none = int(TRefusal::None);
        QTest::newRow("integer top") << "integer"
                                     << "65535" << 0 << Hex("FF FF") << none << "";
        // One past the 16-bit top is refused with the range in the reason and no bytes at all,
        // never a wrapped value.
        QTest::newRow("integer too big")
            << "integer"
            << "65536" << 0 << QByteArray() << int(TRefusal::OutOfRange)
            << QString::fromUtf8("0..65535 aralığının dışında");
        // A negative number parses as a whole number, so it is refused as out of range for the
        // unsigned type, not as unreadable.
        QTest::newRow("integer negative") << "integer"
                                          << "-1" << 0 << QByteArray() << int(TRefusal::OutOfRange)
                                          << QString::fromUtf8("0..65535 aralığının dışında");
        // A partly numeric text is refused whole as NotWhole. It is never cut to its leading
        // digits, 12.
        QTest::newRow("integer not a number")
            << "integer"
            << "12a" << 0 << QByteArray() << int(TRefusal::NotWhole)
            << QString::fromUtf8("tam sayı değil");
        // An empty text is NotWhole as well; it is never taken as 0.
        QTest::newRow("integer empty") << "integer"
                                       << "" << 0 << QByteArray() << int(TRefusal::NotWhole)
                                       << QString::fromUtf8("tam sayı değil");
        // A "$" prefix marks hexadecimal, so "$10" is sixteen, written 00 10.
        QTest::newRow("combo hexadecimal") << "combo"
                                           << "$10" << 0 << Hex("00 10") << none << "";
        QTest::newRow("signedint bottom") << "signedint"
                                          << "-32768" << 0 << Hex("80 00") << none << "";
        // One below the signed 16-bit bottom, with the signed range named in the reason.
        QTest::newRow("signedint below")
            << "signedint"
            << "-32769" << 0 << QByteArray() << int(TRefusal::OutOfRange)
            << QString::fromUtf8("-32768..32767 aralığının dışında");
        // The 32-bit top is written low register first, FF FF, then the high register 7F FF, in
        // the same order Decode reads in the "long, low word first" row.
        QTest::newRow("long top") << "long"
                                  << "2147483647" << 0 << Hex("FF FF 7F FF") << none << "";
        // 2147483648 does not fit a signed 32-bit value, and the type's own reading refuses it as
        // NotWhole with "32 bit" in the reason. Compare otherReading(), where a 64-bit reader lets
        // the same kind of value reach OutOfRange.
        QTest::newRow("long past 32 bits")
            << "long"
            << "2147483648" << 0 << QByteArray() << int(TRefusal::NotWhole)
            << QString::fromUtf8("32 bit tam sayı değil");
        // Under the Turkish default "," is the type's separator, so "-2,5" is accepted.
        QTest::newRow("double, own separator") << "double"
                                               << "-2,5" << 0 << Hex("00 00 C0 20") << none << "";
        // The other separator is not tried as a fallback: "1.5" is refused outright in Turkish
        // notation.
        QTest::newRow("double, other separator")
            << "double"
            << "1.5" << 0 << QByteArray() << int(TRefusal::NotReal)
            << QString::fromUtf8("tek duyarlıklı bir sayı değil");
        // 1e39 is a valid double but above the largest single-precision value (about 3.4e38). It
        // is refused as NotReal instead of being stored as infinity.
        QTest::newRow("double beyond single precision")
            << "double"
            << "1e39" << 0 << QByteArray() << int(TRefusal::NotReal)
            << QString::fromUtf8("tek duyarlıklı bir sayı değil");
        // "ABC" with max 5 takes three registers padded with NULs. For "string" the two characters
        // of each register appear swapped: "AB" is written 42 41, "C" and a NUL as 00 43.
        QTest::newRow("string padded") << "string"
                                       << "ABC" << 5 << Hex("42 41 00 43 00 00") << none << "";
        // Four characters for max 4 fill two registers exactly, in order for "stringswap", with no
        // padding.
        QTest::newRow("stringswap exactly full") << "stringswap"
                                                 << "ABCD" << 4 << Hex("41 42 43 44") << none << "";
        // One character too many is TooLong, with the length in the reason, and no bytes.
        QTest::newRow("string too long") << "string"
                                         << "ABCDE" << 4 << QByteArray() << int(TRefusal::TooLong)
                                         << QString::fromUtf8("4 karakterden uzun");
        // An odd "stringswap" reads back with one padding character in its last register:
        // written back as it is, while anything else past the length is still too long.
        QTest::newRow("odd stringswap, NUL padding")
            << "stringswap" << QStringLiteral("ABCDEFG") + QChar(0) << 7
            << Hex("41 42 43 44 45 46 47 00") << none << "";
        // A blank in the padding position counts as padding as well. It is written as NUL, giving
        // the same bytes as the NUL-padded row above.
        QTest::newRow("odd stringswap, blank padding")
            << "stringswap"
            << "ABCDEFG " << 7 << Hex("41 42 43 44 45 46 47 00") << none << "";
        // For "string" with odd length 3, the padding blank becomes the NUL that shares the second
        // register with "C", written 00 43 because of the swap.
        QTest::newRow("odd string, padding") << "string"
                                             << "ABC " << 3 << Hex("42 41 00 43") << none << "";
        // A letter in the padding position is real content, so the text is longer than 7 and
        // refused.
        QTest::newRow("odd stringswap, a letter past the length")
            << "stringswap"
            << "ABCDEFGH" << 7 << QByteArray() << int(TRefusal::TooLong)
            << QString::fromUtf8("7 karakterden uzun");
        // Nine characters overflow the four registers that max 7 gives, so even NUL padding is
        // refused once it goes past the last register.
        QTest::newRow("odd stringswap, beyond the registers")
            << "stringswap" << QStringLiteral("ABCDEFG") + QString(2, QChar(0)) << 7 << QByteArray()
            << int(TRefusal::TooLong) << QString::fromUtf8("7 karakterden uzun");
        // Turkish letters are encoded through Windows-1254, one byte per character, so three
        // letters fit max 4 in two registers. The bytes come out swapped per register as in the
        // other "string" rows.
        QTest::newRow("Turkish letters")
            << "string" << QString::fromUtf8("ŞİĞ") << 4 << Hex("DD DE 00 D0") << none << "";
        // The first character with no Windows-1254 byte is named in quotes in the reason, and
        // nothing is written.
        QTest::newRow("character outside Windows-1254")
            << "string" << QString::fromUtf8("Ω1") << 4 << QByteArray()
            << int(TRefusal::NotCodePage)
            << QString::fromUtf8("'Ω' karakteri cihaza yazılamaz (Windows-1254 karakteri değil)");
        // An emoji is a surrogate pair in QString, and the reason names it as one whole character,
        // not half of it.
        QTest::newRow("emoji")
            << "stringswap" << QString::fromUtf8("a😀") << 6 << QByteArray()
            << int(TRefusal::NotCodePage)
            << QString::fromUtf8("'😀' karakteri cihaza yazılamaz (Windows-1254 karakteri değil)");
        // A text type with max 0 has no registers to write into, so it is refused as NoLength even
        // for an empty text.
        QTest::newRow("string without length") << "string"
                                               << "" << 0 << QByteArray() << int(TRefusal::NoLength)
                                               << QString::fromUtf8("uzunluk 0 geçersiz");
        // An unknown type name is refused and quoted in the reason.
        QTest::newRow("unknown") << "date"
                                 << "1" << 0 << QByteArray() << int(TRefusal::UnknownType)
                                 << QString::fromUtf8("bilinmeyen ayar tipi 'date'");
    }
    void encode() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QByteArray, bytes);
        QFETCH(int, refusal);
        QFETCH(QString, reason);
        const TSettingType t(type);
        const TEncoded e = t.Encode(text, max);
        QCOMPARE(int(e.refusal), refusal);
        QCOMPARE(e.reason, reason);
        QCOMPARE(e.data, bytes);
        // Accepted data is two bytes per register and refused data is empty. The expected bytes
        // show what Registers() must return: 1 for the 16-bit kinds, 2 for long and double, and
        // for text max 4 gives 2, max 5 gives 3 and max 7 gives 4.
        QCOMPARE(e.data.size(), e.Ok() ? 2 * t.Registers(max) : 0);
        // What is written reads back as the same value.
        if (e.Ok()) QCOMPARE(t.Encode(t.Decode(e.data, 0, max, 1).text, max).data, e.data);
    }

    // A number outside the setting's own min..max is refused when max > min; a text's min
    // and max are its length, never limits.
    void limits_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("refusal");
        // Two refusal values used by most rows; OutOfLimits is the setting's own min..max,
        // separate from the type's range.
        const int none = int(TRefusal::None), out = int(TRefusal::OutOfLimits);
        // A bus address range of 1..247: both ends are accepted, and 0 and 248 are refused.
        QTest::newRow("bus address 0") << "integer"
                                       << "0" << 1 << 247 << out;
        QTest::newRow("bus address 1") << "integer"
                                       << "1" << 1 << 247 << none;
        QTest::newRow("bus address 247") << "integer"
                                         << "247" << 1 << 247 << none;
        QTest::newRow("bus address 248") << "integer"
                                         << "248" << 1 << 247 << out;
        // The limits are signed for "signedint": -101 is below -100, while -100 is inside.
        QTest::newRow("signedint below") << "signedint"
                                         << "-101" << -100 << 100 << out;
        QTest::newRow("signedint inside") << "signedint"
                                          << "-100" << -100 << 100 << none;
        QTest::newRow("long above") << "long"
                                    << "1000000000" << 0 << 999999999 << out;
        // Doubles are compared by value in the Turkish notation: 500,01 is above 500 and refused,
        // while 500,0 equals the top and passes.
        QTest::newRow("double just above") << "double"
                                           << "500,01" << 0 << 500 << out;
        QTest::newRow("double at the top") << "double"
                                           << "500,0" << 0 << 500 << none;
        // A combo's items 0..2 also bound its value, so 3 is refused.
        QTest::newRow("combo") << "combo"
                               << "3" << 0 << 2 << out;
        // When max is not greater than min there are no limits, so 9 passes both with 5..5 and
        // with 5..0.
        QTest::newRow("no limits: max = min") << "integer"
                                              << "9" << 5 << 5 << none;
        QTest::newRow("no limits: max < min") << "integer"
                                              << "9" << 5 << 0 << none;
        // For a text type min and max are a length, so "ab" with 4 and 4 is checked against length
        // 4 and never against values.
        QTest::newRow("text: min = max is a length") << "string"
                                                     << "ab" << 4 << 4 << none;
        // 70000 breaks both the type range and the limits; the type range is checked first, so the
        // refusal is OutOfRange.
        QTest::newRow("type range first") << "integer"
                                          << "70000" << 1 << 247 << int(TRefusal::OutOfRange);
    }
    void limits() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, refusal);
        const TEncoded e = TSettingType(type).EncodeWithin(text, min, max);
        QCOMPARE(int(e.refusal), refusal);
        // Bytes are present exactly when the text is accepted.
        QCOMPARE(e.data.isEmpty(), refusal != int(TRefusal::None));
        // The reason quotes min and max as given, for example "ayarın sınırları olan 1..247
        // aralığının dışında".
        if (refusal == int(TRefusal::OutOfLimits))
            QCOMPARE(e.reason, QStringLiteral("ayarın sınırları olan %1..%2 aralığının dışında")
                                   .arg(min)
                                   .arg(max));
    }

    // Another notation: the reading decides what a number is and whether a long text is cut.
    void otherReading() {
        // A reading made of the whole-number reader, the real-number reader and a flag. The true
        // flag is what lets the long text in the last check be cut instead of refused.
        const TValueReading reading{PlainWhole, PointReal, true};
        const TSettingType real(QStringLiteral("double"));
        // PointReal reads "1.5" although the default locale is Turkish; the type encodes whatever
        // the reader returns.
        QCOMPARE(real.Encode(QStringLiteral("1.5"), 0, reading).data, Hex("00 00 3F C0"));
        QCOMPARE(int(real.Encode(QStringLiteral("1,5"), 0, reading).refusal),
                 int(TRefusal::NotReal));
        const TSettingType whole(QStringLiteral("long"));
        // PlainWhole reads 4294967296 into a qint64 without trouble, so the refusal comes from the
        // type's 32-bit range: OutOfRange, not the NotWhole of "long past 32 bits".
        QCOMPARE(int(whole.Encode(QStringLiteral("4294967296"), 0, reading).refusal),
                 int(TRefusal::OutOfRange));
        const TSettingType text(QStringLiteral("stringswap"));
        // With the flag set, six characters for max 4 are cut to the first four and written in
        // order, with no TooLong refusal.
        QCOMPARE(text.Encode(QStringLiteral("ABCDEF"), 4, reading).data, Hex("41 42 43 44"));
    }

    // What a grid row takes from a settings file's entry: texts as they are, numbers in
    // either notation (written in the user's), and nothing at all for an entry that is no
    // number - never a "0" in its place.
    void valueFromFile_data() {
        // A locale name such as "tr_TR" or "C", made the default for the row before the entry is
        // read.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("value");
        QTest::newRow("number kept") << "tr_TR"
                                     << "integer"
                                     << "12" << true << "12";
        // In Turkish, "1,5" stays "1,5"; the next row shows that "1.5" also comes out as "1,5".
        QTest::newRow("decimal, own notation") << "tr_TR"
                                               << "double"
                                               << "1,5" << true << "1,5";
        QTest::newRow("decimal, the other notation") << "tr_TR"
                                                     << "double"
                                                     << "1.5" << true << "1,5";
        // In the C locale a comma entry is still accepted and shown with a point. The decimal
        // digits are kept as written, so "253,0" becomes "253.0", not "253".
        QTest::newRow("decimal, C locale, comma") << "C"
                                                  << "double"
                                                  << "253,0" << true << "253.0";
        QTest::newRow("decimal, C locale, point") << "C"
                                                  << "double"
                                                  << "1.0" << true << "1.0";
        QTest::newRow("letters: no value") << "tr_TR"
                                           << "long"
                                           << "abc" << false << "";
        // A fraction for a whole-number type is no value at all; it is not rounded or cut to 1.
        QTest::newRow("fraction for a whole number: no value") << "tr_TR"
                                                               << "integer"
                                                               << "1,5" << false << "";
        // Surrounding blanks are ignored, so " -12" is taken as -12.
        QTest::newRow("negative whole number") << "C"
                                               << "signedint"
                                               << " -12" << true << "-12";
        // An empty entry for a number is no value; it never becomes "0".
        QTest::newRow("empty: no value") << "tr_TR"
                                         << "combo"
                                         << "" << false << "";
        // With both separators no reading wins, so there is no thousands grouping: "1.000,5" is no
        // value.
        QTest::newRow("both separators: no value") << "tr_TR"
                                                   << "double"
                                                   << "1.000,5" << false << "";
        QTest::newRow("text kept") << "tr_TR"
                                   << "stringswap"
                                   << "abc" << true << "abc";
        // A text type keeps even an empty entry, as an accepted empty value.
        QTest::newRow("empty text kept") << "tr_TR"
                                         << "string"
                                         << "" << true << "";
        // An unknown type name is treated as a number, so "abc" gives no value.
        QTest::newRow("unknown name is a number") << "tr_TR"
                                                  << "date"
                                                  << "abc" << false << "";
        // An unknown name that contains "string" is treated as a text and kept as it is.
        QTest::newRow("unknown name with 'string' is a text") << "tr_TR"
                                                              << "bigstring"
                                                              << "abc" << true << "abc";
    }
    void valueFromFile() {
        QFETCH(QString, locale);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, value);
        // Overrides the Turkish default from init() for this row only; cleanup() puts the C locale
        // back.
        QLocale::setDefault(QLocale(locale));
        QString got;
        // When the result is false, got must stay empty, which the next comparison checks.
        QCOMPARE(TSettingType(type).ValueFromFile(text, &got), ok);
        QCOMPARE(got, value);
    }
};

QTEST_GUILESS_MAIN(TestSettingType)
#include "tst_setting_type.moc"
