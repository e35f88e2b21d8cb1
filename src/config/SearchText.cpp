/*
 * Folds text for searching one UTF-16 unit at a time. ASCII capitals become lower case, the
 * Turkish and circumflex letters listed in FoldChar become their plain ASCII letter, and every
 * other non-surrogate unit goes through QChar's lowering. SearchTerms folds first and then cuts
 * the result into words.
 */
#include "config/SearchText.h"

namespace kolva {

namespace {

char16_t FoldChar(char16_t c) {
    // ASCII fast path: 'B' (0x42) plus 32 gives 'b' (0x62).
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    switch (c) {
    case u'ı': // dotless i
    case u'İ': // capital dotted I
    case u'î':
    case u'Î':
        return u'i';
    case u'ş':
    case u'Ş':
        return u's';
    case u'ç':
    case u'Ç':
        return u'c';
    case u'ğ':
    case u'Ğ':
        return u'g';
    case u'ö':
    case u'Ö':
        return u'o';
    case u'ü':
    case u'Ü':
    case u'û':
    case u'Û':
        return u'u';
    case u'â':
    case u'Â':
        return u'a';
    default:
        break;
    }
    // Surrogate halves stay as they are; everything else by the general one-to-one rule.
    if (QChar::isSurrogate(c)) return c;
    return QChar::toLower(c);
}

} // namespace

QString SearchFold(const QString& text) {
    // Left uninitialised because the loop writes every position.
    QString folded(text.size(), Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        out[i] = FoldChar(in[i]);
    return folded;
}

QStringList SearchTerms(const QString& text) {
    QStringList terms;
    const QString folded = SearchFold(text);
    qsizetype start = -1;
    // Runs one step past the end so that a word touching the end is closed too. For "ab c", "ab"
    // is cut at i=2 and "c" at i=4.
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool blank = i == folded.size() || folded.at(i).isSpace();
        if (blank && start >= 0) {
            terms << folded.mid(start, i - start);
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return terms;
}

} // namespace kolva
