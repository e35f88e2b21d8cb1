#pragma once
// Text tables for spreadsheets: UTF-8 with a byte-order mark, fields separated by ";" (what a
// spreadsheet on a Turkish system expects, where "," is the decimal separator), one record a
// line, lines ended by CR LF.
//
// A field is quoted ("...", with inner quotes doubled) when it holds ";" or a quote, or
// begins or ends with a blank. Control characters (line breaks among them) are written as
// \xHH, so every record stays on one line: a file appended to by several programs at once,
// or cut short by a crash, loses at most the line being written, never the lines after it.
// A backslash that would read as part of such an escape (before "x" and two hexadecimal
// digits, before another backslash or before a control character) is doubled; every other
// backslash is written as it is, so a spreadsheet shows ordinary text unchanged. Reading
// undoes both, so every field reads back exactly as it was.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kolva::csv {

inline constexpr char16_t kSeparator = u';';

// The UTF-8 byte-order mark.
QByteArray Bom();
// One field as it is written.
QString Field(const QString& text);
// One record: the fields joined by ";", ended by CR LF.
QString Line(const QStringList& fields);
// The fields of one line (without its line end; a byte-order mark at its start is dropped).
// False when a quoted field is not closed.
bool ParseLine(const QString& line, QStringList* fields);
// The lines of a file's text (a byte-order mark dropped; CR LF or LF end a line; the empty
// text after the last line end is not a line).
QStringList Lines(const QString& text);

} // namespace kolva::csv
