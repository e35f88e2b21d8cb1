#pragma once
// Text search the way a Turkish technician expects it.
//
// SearchFold turns a text into the form searches compare: letter case is ignored with the
// Turkish pairs (I and ı, İ and i), and the letters a catalogue may spell either way are taken
// as one: the dotted and the dotless i, ş/s, ç/c, ğ/g, ö/o, ü/u (and â, î, û). So "BAUD" finds
// "Baud Hızı", "hızı" finds "HIZI", and "ayarları" finds a text written "Ayarlari". Every
// character folds to exactly one character: a position in the folded text is the same position
// in the original, so a match can be marked in the original text.

#include <QString>
#include <QStringList>

namespace kolva {

QString SearchFold(const QString& text);

// The words of a search text, folded: split at blanks, empty words dropped.
QStringList SearchTerms(const QString& text);

} // namespace kolva
