/*
 * Builds the SQL text of the catalogue's statements. Each query function returns a TSqlText that
 * pairs the statement with its positional parameters, so a model name or id is bound to a "?"
 * rather than written into the text. The settings table's definition is assembled from optional
 * column fragments, always in the order writecmd, nocopy, comm and identity, secret. The row
 * queries share an optional alarm filter and a closing order clause, appended after their WHERE
 * conditions in that order.
 */
#include "Schema.h"

namespace kolva::sql {

namespace {

// Starts with a blank so it can follow the WHERE conditions directly. NOT LIKE on a NULL caption
// gives NULL rather than true, so rows without a group caption drop out too.
const QString kAlarmFilter = QStringLiteral(" AND group_caption NOT LIKE '%Alarm%'");
// Must be the last piece of any statement it ends; "group" is quoted because it is a reserved
// word.
const QString kOrder = QStringLiteral(" ORDER BY \"group\", id");

} // namespace

// Each optional fragment begins with ",\n", so any combination joins cleanly before the closing
// "\n)"; e.g. withWritecmd false, withRoles true gives "... combo TEXT, nocopy INTEGER, comm TEXT,
// identity TEXT".
QString CreateSettingsTable(bool withWritecmd, bool withRoles, bool withSecret) {
    return QStringLiteral("CREATE TABLE settings (\n"
                          "  id INTEGER PRIMARY KEY,\n"
                          "  device TEXT,\n"
                          "  command INTEGER,\n"
                          "  \"group\" INTEGER,\n"
                          "  group_caption TEXT,\n"
                          "  caption TEXT,\n"
                          "  \"register\" TEXT,\n"
                          "  type TEXT,\n"
                          "  min INTEGER,\n"
                          "  max INTEGER,\n"
                          "  \"decimal\" INTEGER,\n"
                          "  readonly INTEGER,\n"
                          "  hint TEXT,\n"
                          "  \"default\" TEXT,\n"
                          "  combo TEXT") +
           (withWritecmd ? QStringLiteral(",\n  writecmd INT") : QString()) +
           QStringLiteral(",\n  nocopy INTEGER") +
           (withRoles ? QStringLiteral(",\n  comm TEXT,\n  identity TEXT") : QString()) +
           (withSecret ? QStringLiteral(",\n  secret INTEGER") : QString()) + QStringLiteral("\n)");
}

QString CreateInfoTable() {
    return QStringLiteral(
        "CREATE TABLE catalogue_info (password TEXT, version TEXT, content_hash TEXT)");
}

TSqlText ModelList() {
    return {QStringLiteral("SELECT DISTINCT device FROM settings ORDER BY device COLLATE NOCASE"),
            {}};
}

TSqlText AddWritecmd() {
    return {QStringLiteral("ALTER TABLE settings ADD writecmd INT"), {}};
}

// The single parameter fills the one "?" at device; command=0 selects settings, while CommandRows
// takes command=1.
TSqlText SettingRows(const QString& model, bool hideAlarm) {
    return {QStringLiteral("SELECT * FROM settings WHERE device=? COLLATE NOCASE AND command=0") +
                (hideAlarm ? kAlarmFilter : QString()) + kOrder,
            {model}};
}

// A row whose readonly is NULL fails readonly=0, so it is left out.
TSqlText WritableRows(const QString& model, bool hideAlarm) {
    return {
        QStringLiteral(
            "SELECT * FROM settings WHERE device=? COLLATE NOCASE AND command=0 AND readonly=0") +
            (hideAlarm ? kAlarmFilter : QString()) + kOrder,
        {model}};
}

TSqlText CommandRows(const QString& model) {
    return {QStringLiteral("SELECT * FROM settings WHERE device=? COLLATE NOCASE AND command=1") +
                kOrder,
            {model}};
}

// The id is bound as a 64-bit value to the only "?".
TSqlText CommandRegister(qint64 id) {
    return {QStringLiteral("SELECT \"register\" FROM settings WHERE id=?"), {id}};
}

TSqlText CommandDefault(qint64 id) {
    return {QStringLiteral("SELECT \"default\" FROM settings WHERE id=?"), {id}};
}

// Takes no parameter; a row whose identity is NULL or empty text fails the conditions.
TSqlText IdentityRows() {
    return {QStringLiteral("SELECT * FROM settings WHERE command=0 AND identity IS NOT NULL AND "
                           "identity<>'' ORDER BY device, id"),
            {}};
}

TSqlText CommRows(const QString& model) {
    return {QStringLiteral("SELECT * FROM settings WHERE device=? COLLATE NOCASE AND command=0 "
                           "AND comm IS NOT NULL AND comm<>''") +
                kOrder,
            {model}};
}

} // namespace kolva::sql
