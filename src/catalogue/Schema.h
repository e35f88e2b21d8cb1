#pragma once
// The catalogue's table and the statements run against it. Column names that are reserved
// words in SQL ("group", "register", "default", "decimal", ...) are quoted. The model text is
// never pasted into SQL: it is bound as a parameter, and compared without regard to letter
// case, so "rx-b2" finds the rows of RX-B2.

#include <QString>
#include <QVariantList>

namespace kolva {

// SQL text with its bound parameters (positional "?").
struct TSqlText {
    QString sql;
    QVariantList params;
};

namespace sql {

// The settings table. `withWritecmd` false leaves the column to the start-up migration.
// `nocopy` (1: the setting belongs to one device, such as its bus address or serial number)
// is optional: a catalogue without it reads as 0 everywhere. `withRoles` adds `comm` and
// `identity` (catalogue/Identity.h), which a catalogue without them lacks: no setting then
// has a role. `withSecret` adds `secret` (1: the value is secret, reports mask it).
QString CreateSettingsTable(bool withWritecmd = true, bool withRoles = false,
                            bool withSecret = false);
// One-row table holding the catalogue password (NULL or empty: none), the version text the
// maker gave the build and the hash of the built content. Catalogues built before the
// version existed have only the password.
QString CreateInfoTable();

// 1: the model list, sorted without regard to letter case.
TSqlText ModelList();
// 2: the start-up migration (fails harmlessly when the column exists).
TSqlText AddWritecmd();
// 3 (hideAlarm false) / 4 and 5 (true): the setting rows of a model, ordered by group, id.
// The alarm filter leaves out groups whose caption contains "Alarm" in any letter case, and
// rows whose group caption is NULL.
TSqlText SettingRows(const QString& model, bool hideAlarm);
// 6 / 7: the writable setting rows (readonly = 0; NULL is not written).
TSqlText WritableRows(const QString& model, bool hideAlarm);
// 8: the command rows.
TSqlText CommandRows(const QString& model);
// 9: the enciphered register of a row.
TSqlText CommandRegister(qint64 id);
// 10: the value a command writes.
TSqlText CommandDefault(qint64 id);
// The setting rows of every model that have an identity role (model code, serial number,
// firmware), ordered by device, id. Only for a catalogue with the role columns.
TSqlText IdentityRows();
// The setting rows of a model that have a communication role, ordered by group, id.
TSqlText CommRows(const QString& model);

} // namespace sql
} // namespace kolva
