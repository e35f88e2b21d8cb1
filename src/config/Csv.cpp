/*
 * Writes and reads the records of the semicolon-separated tables. Field escapes control characters
 * as \xHH, doubles only the backslashes that would read as an escape, then quotes the field when
 * needed; Line joins fields into one record. ParseLine walks a line character by character,
 * tracking whether it is inside quotes and undoing doubled quotes and escapes through Unescape.
 * Lines splits a file's text into the lines ParseLine expects; writer and reader must keep the
 * same escape rules for a field to read back unchanged.
 */
#include "config/Csv.h"

namespace kolva::csv {

namespace {

// C0 control characters and DEL; a line feed (0x0a) is one of them.
bool IsControl(char16_t c) {
    return c < 0x20 || c == 0x7f;
}

// "x" and two hexadecimal digits at `i` in `text`.
bool HexEscapeAt(const QString& text, qsizetype i) {
    const auto hex = [](QChar c) {
        return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
    };
    return i + 2 < text.size() && text[i] == u'x' && hex(text[i + 1]) && hex(text[i + 2]);
}

// \xHH of a control character, at `i` in `text`; -1 when there is none there.
int EscapedControl(const QString& text, qsizetype i) {
    // Needs four characters from `i`, and accepts the code only when it is a control character, so
    // "\x41" stays plain text, as Field never escapes other characters.
    if (i + 3 >= text.size() || text[i] != u'\\' || text[i + 1] != u'x') return -1;
    bool ok = false;
    const int c = text.mid(i + 2, 2).toInt(&ok, 16);
    return ok && IsControl(char16_t(c)) ? c : -1;
}

// An escape at `*i` (a doubled backslash, or \xHH of a control character): its character added to
// `field`,
// `*i` moved to its last character. False when there is none there.
bool Unescape(const QString& line, qsizetype* i, QString* field) {
    // A backslash as the line's last character stays a literal backslash.
    if (line[*i] != u'\\' || *i + 1 >= line.size()) return false;
    if (line[*i + 1] == u'\\') {
        *field += u'\\';
        *i += 1;
        return true;
    }
    const int control = EscapedControl(line, *i);
    if (control < 0) return false;
    *field += QChar(control);
    *i += 3;
    return true;
}

} // namespace

QByteArray Bom() {
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

QString Field(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (IsControl(c.unicode())) {
            // Two lowercase hex digits with a leading zero: a tab becomes "\x09".
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else if (c == u'\\' && i + 1 < text.size() &&
                   (text[i + 1] == u'\\' || IsControl(text[i + 1].unicode()) ||
                    HexEscapeAt(text, i + 1))) {
            // E.g. the text "\x41" is written "\\x41"; reading gives one backslash for "\\" and
            // then the plain "x41".
            out += QStringLiteral("\\\\"); // would read as an escape
        } else {
            out += c;
        }
    }
    // Decided on the escaped text, where no control character is left; blanks at either end are
    // quoted so a spreadsheet keeps them.
    const bool quote = out.contains(kSeparator) || out.contains(u'"') ||
                       (!out.isEmpty() && (out.front().isSpace() || out.back().isSpace()));
    if (!quote) return out;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QString Line(const QStringList& fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields)
        out << Field(f);
    return out.join(QChar(kSeparator)) + QStringLiteral("\r\n");
}

bool ParseLine(const QString& line, QStringList* fields) {
    fields->clear();
    // A byte-order mark is dropped only at the line's very start.
    qsizetype i = line.startsWith(QChar(0xfeff)) ? 1 : 0;
    QString field;
    bool quoted = false, inQuotes = false;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuotes) {
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one quote; a single one closes the
                // quoting.
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else if (!Unescape(line, &i, &field)) {
                field += c;
            }
        } else if (c == kSeparator) {
            *fields << field;
            field.clear();
            quoted = false;
        } else if (c == u'"' && field.isEmpty() && !quoted) {
            inQuotes = quoted = true;
        } else if (!Unescape(line, &i, &field)) {
            field += c;
        }
    }
    *fields << field;
    // The fields are filled even when it returns false for an unclosed quote.
    return !inQuotes;
}

QStringList Lines(const QString& text) {
    // Splitting on LF alone leaves a CR on CR LF lines, chopped below; the empty piece after the
    // final line end is removed, so "a\r\nb\r\n" gives "a" and "b", and empty text gives no lines.
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith(u'\r')) line.chop(1);
    // A byte-order mark is looked for only at the start of the first line.
    if (!lines.isEmpty() && lines.front().startsWith(QChar(0xfeff))) lines.front().remove(0, 1);
    return lines;
}

} // namespace kolva::csv
