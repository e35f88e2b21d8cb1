/*
 * Strict conversions of text to numbers. TryStrToInt and ParseDecimal do the checking and only
 * report success; StrToInt and StrToFloat wrap them and raise EConvertError naming the text.
 * Decimal text is checked character by character, then a copy with "." as its separator goes to
 * Qt's conversion, so the locale only decides which separator is accepted.
 * TryStrToFloatAnySeparator accepts "." or "," and can give back the text with the locale's
 * separator.
 */
#include "Convert.h"

#include <QLocale>

#include <cmath>

namespace kolva {

bool TryStrToInt(const QString& text, int* value) {
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    qlonglong v = 0;
    bool negative = false;
    QStringView view(t);
    // The sign is taken off before the prefix checks and applied afterwards, so "-$1F" reads as 31
    // and then becomes -31.
    if (view.startsWith(u'-') || view.startsWith(u'+')) {
        negative = view.startsWith(u'-');
        view = view.sliced(1);
    }
    if (view.startsWith(u'$'))
        v = view.sliced(1).toLongLong(&ok, 16);
    else if (view.startsWith(u"0x", Qt::CaseInsensitive))
        v = view.sliced(2).toLongLong(&ok, 16);
    else {
        // digits only: toLongLong would also accept inner signs or blanks otherwise
        for (QChar c : view)
            if (!c.isDigit() || c.unicode() > 127) return false;
        v = view.toLongLong(&ok, 10);
    }
    if (!ok || view.isEmpty()) return false;
    if (negative) v = -v;
    // The check runs on the 64-bit value after negation: "-2147483648" passes, while "2147483648"
    // fails.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    // With a null `value` the call only checks the text.
    if (value) *value = int(v);
    return true;
}

int StrToInt(const QString& text) {
    int v = 0;
    if (!TryStrToInt(text, &v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// Only the first character of the locale's decimal point is used, and "." when it is empty.
QChar DecimalSeparator() {
    const QString dp = QLocale().decimalPoint();
    return dp.isEmpty() ? QLatin1Char('.') : dp.front();
}

namespace {

// A finite decimal number: blanks, sign, digits, at most one separator (one of `separators`),
// more digits, an exponent, blanks. `at` gets the separator's position in the trimmed text
// (-1 when it has none). The conversion itself is the C library's, on the text with "." as
// its separator.
bool ParseDecimal(const QString& text, QStringView separators, double* value, QString* trimmed,
                  qsizetype* at) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    // Only ASCII digits count, and reads past the end return false.
    auto digit = [&](qsizetype k) { return k < n && t[k] >= u'0' && t[k] <= u'9'; };
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    qsizetype digits = 0;
    while (digit(i)) {
        ++i;
        ++digits;
    }
    qsizetype sep = -1;
    // At most one separator is taken; a second one is left over and fails the end check.
    if (i < n && separators.contains(t[i])) {
        sep = i++;
        while (digit(i)) {
            ++i;
            ++digits;
        }
    }
    // Digits are counted on both sides of the separator, so ".5" and "5." pass but "-" or "."
    // alone does not.
    if (digits == 0) return false;
    // An exponent needs at least one digit: "1e" and "1e+" fail.
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
        if (!digit(i)) return false;
        while (digit(i))
            ++i;
    }
    // Anything left over (letters such as "nan", a second separator, group separators) makes the
    // text no number.
    if (i != n) return false;
    // Every character is an ASCII sign, digit, separator or "e" by now, so the Latin-1 copy loses
    // nothing.
    QByteArray c = t.toLatin1();
    if (sep >= 0) c[sep] = '.';
    bool ok = false;
    const double v = QByteArrayView(c).toDouble(&ok);
    // Rejects a result that is not finite, so a text such as "1e400" is no number.
    if (!ok || !std::isfinite(v)) return false;
    if (value) *value = v;
    if (trimmed) *trimmed = t;
    if (at) *at = sep;
    return true;
}

} // namespace

bool TryStrToFloat(const QString& text, double* value) {
    const QChar sep = DecimalSeparator();
    // Only the locale's separator is accepted: in a "." locale, "1,5" stops at the comma and
    // fails.
    return ParseDecimal(text, QStringView(&sep, 1), value, nullptr, nullptr);
}

bool TryStrToFloatAnySeparator(const QString& text, double* value, QString* localeText) {
    QString t;
    qsizetype at = -1;
    if (!ParseDecimal(text, u".,", value, &t, &at)) return false;
    if (localeText) {
        // The position refers to the trimmed text, which is what `t` holds; e.g. "1.5" in a ","
        // locale becomes "1,5".
        if (at >= 0) t[at] = DecimalSeparator();
        *localeText = t;
    }
    return true;
}

double StrToFloat(const QString& text) {
    double v = 0;
    if (!TryStrToFloat(text, &v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

} // namespace kolva
