#pragma once
// The catalogue rows the device operations walk: one setting or command row of `settings`,
// read and deciphered in one place.

#include "catalogue/Module.h"
#include "editor/SettingMeta.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace kolva::catalogue_rows {

enum TQueryKind {
    qkGrid,     // all setting rows (the grid build)
    qkRead,     // all setting rows (the device read)
    qkWrite,    // the writable setting rows
    qkCommands, // the command rows
};

// A setting row of the catalogue, deciphered and converted: the setting's description.
using TSettingRow = TSettingMeta;

// A walk over the rows of one query on the data module's t4.
class TCursor {
public:
    TCursor(Tfm& fm, TQueryKind kind, const QString& model, bool hideAlarm);
    // Runs the query; true when it yields rows (the walk then stands on the first).
    bool Open();
    bool Eof() const { return fm_.t4.Eof(); }
    void Next() { fm_.t4.Next(); }
    int RecordCount() const { return fm_.t4.RecordCount(); }
    // The current row, deciphered and converted. A column that does not convert raises
    // EConvertError, except `register` (reported through regOk), `default` and `combo`
    // (through defaultProblem and choicesProblem).
    TSettingRow Row() const;
    // The same, shared: taken from `cache` (by catalogue id) when it holds the row, else
    // made and kept there.
    TSettingMetaPtr Meta(QHash<int, TSettingMetaPtr>& cache) const;
    int Id() const;
    QString Caption() const;

private:
    static void ReadColumns(const TQuery& q, TSettingRow& r);
    static void Convert(TSettingRow& r);
    Tfm& fm_;
    TSqlText sql_;
};

QStringList Models(Tfm& fm);
// The enciphered register of a command row, deciphered; the value it writes.
QString CommandRegisterText(Tfm& fm, int id);
int CommandValue(Tfm& fm, int id);

inline bool IsFloat(const QString& text) {
    return kolva::IsFloat(text);
}
inline QString ExtractBetween(const QString& text, const QString& start, const QString& end) {
    return kolva::ExtractBetween(text, start, end);
}
inline QStringList SplitList(const QString& text, const QString& delimiter) {
    QStringList list;
    kolva::SplitList(delimiter.isEmpty() ? QChar(u';') : delimiter.front(), text, list);
    return list;
}

} // namespace kolva::catalogue_rows
