#pragma once
// Which settings a view of the grid shows: a search text and two filters. A view hides what
// the filter does not accept; the grid's rows, names and values stay as they are, and every
// operation keeps walking the catalogue and finding its rows by name, whatever is shown.

#include <QString>
#include <QStringList>

namespace kolva {

class TGridRow;

class TGridFilter {
public:
    // The search: every word of `text` must be found in the setting's caption, hint, category
    // caption, row name (key), or register number (catalogue numbering or wire address),
    // compared as SearchFold compares. A word "0x…" names a register or wire address in
    // hexadecimal. Blank text searches nothing.
    void SetText(const QString& text);
    const QString& Text() const { return text_; }
    // "Sadece değişenler": rows that carry the changed mark.
    void SetChangedOnly(bool on) { changedOnly_ = on; }
    bool ChangedOnly() const { return changedOnly_; }
    // "Varsayılandan farklı": rows whose value differs from the catalogue default by meaning.
    void SetNotDefault(bool on) { notDefault_ = on; }
    bool NotDefault() const { return notDefault_; }

    // "Değeri olmayanlar": rows without a value (a failed or cancelled read, a file without
    // one).
    void SetNoValueOnly(bool on) { noValueOnly_ = on; }
    bool NoValueOnly() const { return noValueOnly_; }

    // Whether anything is filtered at all.
    bool Active() const { return !terms_.isEmpty() || changedOnly_ || notDefault_ || noValueOnly_; }
    // Whether the filter shows an editor row (categories: false; they show when a row of
    // theirs does).
    bool Accepts(const TGridRow& row) const;

private:
    QString text_;
    QStringList terms_;      // folded words
    QList<qint64> hexTerms_; // per word: the number of a "0x" word, else -1
    bool changedOnly_ = false;
    bool notDefault_ = false;
    bool noValueOnly_ = false;
};

} // namespace kolva
