#pragma once
// Conversions between the program's text and the 8-bit Windows-1254 bytes used in
// files, in the catalogue's enciphered columns and on the wire.

#include <QByteArray>
#include <QString>

namespace kolva {

// The converter every 8-bit text goes through (found through the system's ICU).
inline constexpr char kCp1254Name[] = "windows-1254";

// Whether the converter `name` is there. Without it every conversion would give empty text:
// the program checks at start-up and refuses to run.
bool Cp1254Available(const char* name = kCp1254Name);
// The start-up error naming the missing converter.
QString Cp1254MissingText(const char* name = kCp1254Name);

QByteArray ToCp1254(const QString& text);
QString FromCp1254(const QByteArray& bytes);

// Text of a file: UTF-8 when the bytes are valid UTF-8 (a BOM is dropped), else Windows-1254.
// `wasUtf8` tells which was used, so a writer can keep the file's encoding.
QString DecodeFileText(const QByteArray& bytes, bool* wasUtf8 = nullptr);

// `text` without the characters of code 32 or below at either end (blanks, and the NULs and
// line ends a device pads its texts with).
QString TrimControl(const QString& text);

} // namespace kolva
