/*
 * Runs SQL through Qt's SQL module and copies the whole result into a TQuery: the field names,
 * every row as QVariants and a row position. The rows can then be read by name or index after the
 * engine's query is gone. Open reads rows, while Exec only runs a statement. Each keeps the SQL
 * text and parameters so that SqlLines can rebuild a readable statement for error messages.
 * VariantText and VariantInt turn stored cells into the text and whole numbers the rest of the
 * program expects.
 */
#include "Query.h"

#include "config/Convert.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace kolva {

QString VariantText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    // Byte arrays are read as UTF-8 text rather than converted through QVariant.
    if (value.typeId() == QMetaType::QByteArray) return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

int VariantInt(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        // For example, a stored 42 gives 42, while a 64-bit value above INT32_MAX falls out of the
        // switch and raises EConvertError.
        if (ok && v >= INT32_MIN && v <= INT32_MAX) return int(v);
        break;
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        // A double is accepted only when it holds a whole number: 3.0 gives 3, while 3.5 or NaN
        // raise EConvertError.
        if (std::isfinite(d) && d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX)
            return int(d);
        break;
    }
    default:
        return StrToInt(VariantText(value));
    }
    throw EConvertError(
        QStringLiteral("'%1' is not a valid integer value").arg(VariantText(value)));
}

// Rebuilds the statement with its values written in, for display only. Question marks inside
// quoted literals or names are left alone, and marks beyond the last parameter stay as they are.
// For example, "a = ? AND b = ?" with {"O'Neil", 5} becomes "a = 'O''Neil' AND b = 5".
QString FillParams(const QString& sql, const QVariantList& params) {
    QString out;
    out.reserve(sql.size() + 16 * params.size());
    qsizetype next = 0;
    QChar quote; // the quote character of the literal or name being copied, if any
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?' && next < params.size()) {
            const QVariant& v = params[next++];
            if (!v.isValid() || v.isNull())
                out += QStringLiteral("NULL");
            else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)
                out += u'\'' + VariantText(v).replace(u'\'', QStringLiteral("''")) + u'\'';
            else
                out += VariantText(v);
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Columns a catalogue may lack; they read as NULL.
bool IsOptionalColumn(const QString& name) {
    return name.compare(QLatin1String("writecmd"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("nocopy"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("comm"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("secret"), Qt::CaseInsensitive) == 0;
}

QString ErrorText(const QSqlError& e) {
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

// Prepares `sql`, binds `params` in order and runs it.
bool Run(QSqlQuery& q, const QString& sql, const QVariantList& params) {
    // Parameters bind by position, in the order the question marks appear.
    if (!q.prepare(sql)) return false;
    for (const QVariant& p : params)
        q.addBindValue(p);
    return q.exec();
}

} // namespace

void TQuery::Close() {
    rows_.clear();
    fields_.clear();
    pos_ = 0;
    active_ = false;
}

bool TQuery::Open(QSqlDatabase& db, const QString& sql, const QVariantList& params) {
    // A failed Open leaves the query inactive with no rows, so Cell raises rather than returning
    // stale values.
    Close();
    sql_ = sql;
    params_ = params;
    error_.clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Run(q, sql, params)) {
        error_ = ErrorText(q.lastError());
        return false;
    }
    const QSqlRecord record = q.record();
    for (int c = 0; c < record.count(); ++c)
        fields_ << record.fieldName(c);
    while (q.next()) {
        QVariantList row;
        row.reserve(fields_.size());
        for (int c = 0; c < fields_.size(); ++c)
            row << q.value(c);
        rows_.append(std::move(row));
    }
    // An error met while fetching rows drops the rows read so far, so a partial result is never
    // marked active.
    if (q.lastError().isValid()) {
        error_ = ErrorText(q.lastError());
        Close();
        return false;
    }
    active_ = true;
    return true;
}

bool TQuery::Exec(QSqlDatabase& db, const QString& sql, const QVariantList& params) {
    // Exec keeps no rows; the Close only discards any earlier result held by this TQuery.
    Close();
    sql_ = sql;
    params_ = params;
    error_.clear();
    QSqlQuery q(db);
    const bool ok = Run(q, sql, params);
    if (!ok) error_ = ErrorText(q.lastError());
    return ok;
}

QString TQuery::SqlLines() const {
    QString out;
    // Each line ends in CR LF whatever it ended with; "SELECT 1\r\nFROM x" becomes "SELECT
    // 1\r\nFROM x\r\n".
    QStringList lines = FillParams(sql_, params_).split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

int TQuery::Column(const QString& name) const {
    for (int c = 0; c < fields_.size(); ++c)
        if (fields_[c].compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

bool TQuery::HasField(const QString& name) const {
    return Column(name) >= 0;
}

QVariant TQuery::Cell(int column) const {
    // Raises unless the query opened and its position is on a row.
    if (!active_ || Eof())
        throw Error(QStringLiteral("%1: No current record.")
                        .arg(name_.isEmpty() ? QStringLiteral("Query") : name_));
    if (column < 0 || column >= fields_.size())
        throw Error(QStringLiteral("%1: Field index out of range").arg(name_));
    return rows_[pos_][column];
}

QVariant TQuery::FieldValue(const QString& name) const {
    const int c = Column(name);
    if (c < 0) {
        // A missing optional column reads as NULL, but only on a current row; anywhere else the
        // missing name is an error as usual.
        if (IsOptionalColumn(name) && active_ && !Eof()) return QVariant();
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, name));
    }
    return Cell(c);
}

QString TQuery::FieldText(const QString& name) const {
    return VariantText(FieldValue(name));
}
int TQuery::FieldInt(const QString& name) const {
    return VariantInt(FieldValue(name));
}
bool TQuery::FieldIsNull(const QString& name) const {
    return FieldValue(name).isNull();
}
QString TQuery::FieldText(int column) const {
    return VariantText(Cell(column));
}
int TQuery::FieldInt(int column) const {
    return VariantInt(Cell(column));
}

} // namespace kolva
