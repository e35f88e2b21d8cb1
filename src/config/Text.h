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

// How the bytes of a text file were read (DecodeFileText).
struct TFileDecoding {
    bool ok = true;    // false: the file is refused (`why`, and `line` when one is to blame)
    bool utf8 = false; // read as UTF-8 (else Windows-1254)
    int line = 0;      // the first line that does not fit the file's encoding (1-based)
    QString why;       // "karışık kodlama: satır N", "UTF-16 ..."
};

// Text of a file, by the one rule the window and the command-line companion share:
//  - valid UTF-8 (with or without a byte-order mark, which is dropped) is UTF-8;
//  - bytes with no valid multi-byte UTF-8 sequence in them are Windows-1254;
//  - both at once (UTF-8 text and a byte that is no UTF-8) is refused, naming the first
//    line that does not fit: "karışık kodlama: satır N". Read either way, one of the two
//    would reach the device as other characters;
//  - UTF-16 (a UTF-16 byte-order mark) is refused with what to do.
// Pure ASCII counts as UTF-8 only after a byte-order mark (`utf8` false otherwise), so a
// writer keeps the file's encoding.
TFileDecoding DecodeFileText(QByteArrayView bytes, QString* text);
// Whether `bytes` hold a valid UTF-8 sequence of more than one byte: Windows-1254 text that
// does would be read back as UTF-8 (or refused), so a writer writes such text as UTF-8.
bool HasUtf8Sequence(QByteArrayView bytes);

// `text` as the program shows a text value read from a device: without the zero bytes the
// device pads its text register with at the end (they would show as boxes). Zero bytes
// inside the text stay; the value itself keeps its padding (it is written back as read).
QString WithoutZeroPadding(const QString& text);

// `text` without the characters of code 32 or below at either end (blanks, and the NULs and
// line ends a device pads its texts with).
QString TrimControl(const QString& text);

} // namespace kolva
