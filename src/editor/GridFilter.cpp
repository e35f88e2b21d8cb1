/*
 * Holds the folded words of a search and three row flags, and decides for each row whether a view
 * shows it.
 */
#include "editor/GridFilter.h"

#include "config/SearchText.h"
#include "editor/SettingsGrid.h"

namespace kolva {

void TGridFilter::SetText(const QString& text) {
    text_ = text;
    terms_ = SearchTerms(text);
    hexTerms_.clear();
    for (const QString& term : terms_) {
        qint64 number = -1;
        // Words arrive already folded, so "0X1F" reads as 31. A word that is not valid hex stays
        // -1 and is compared only as text.
        if (term.size() > 2 && term.startsWith(QLatin1String("0x"))) {
            bool ok = false;
            number = term.mid(2).toLongLong(&ok, 16);
            if (!ok) number = -1;
        }
        hexTerms_ << number;
    }
}

bool TGridFilter::Accepts(const TGridRow& row) const {
    if (row.IsCategory()) return false;
    if (changedOnly_ && !row.Changed()) return false;
    if (notDefault_ && !DiffersFromDefault(row)) return false;
    if (noValueOnly_ && row.HasValue()) return false;
    if (terms_.isEmpty()) return true;
    const QString& key = row.SearchKey();
    for (qsizetype i = 0; i < terms_.size(); ++i) {
        const qint64 hex = hexTerms_[i];
        // A number word matches the catalogue register or the wire address one below it: 0x1f fits
        // Register 31 or 32. Any other word must appear in the folded search key.
        if (hex >= 0 && (hex == row.Register || (row.Register > 0 && hex == row.Register - 1)))
            continue;
        if (!key.contains(terms_[i])) return false;
    }
    return true;
}

} // namespace kolva
