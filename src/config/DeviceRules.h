#pragma once
// What the program does differently for a model of the KOLVA family, in one table: the store
// command after a write, the pauses the slow models need, the function a number is written
// with, and which text settings must be numbers. (What a setting type spans is in the
// setting-type table, link/SettingType.h; what a model says it is and which settings change
// how it is reached are the catalogue's own, catalogue/Identity.h, and come together with
// these in operations/ModelProfile.h.)
//
// The models are matched by their name as the maker's rules name them: some exactly, some by a
// part of the name (a variant "RX-A12" follows the rules of "RX-A1"). The first row of the
// table that matches decides every rule; a model no row matches gets the family's general
// rules (the store command at 65001).

#include <QList>
#include <QString>
#include <QStringList>

namespace kolva {

struct TModelRules {
    // The store command: the value 1 written to `storeRegister` (catalogue numbering) with
    // `storeFunction`, `storeLogLine` logged (tag "Save") before it when not empty.
    int storeRegister = 65001;
    quint8 storeFunction = 6;
    QString storeLogLine;
    // A pause after every read request and after every setting sent, milliseconds.
    int readPauseMs = 0;
    int writePauseMs = 0;
    // Numbers are written with function 06, one register a request (texts stay 16).
    bool numbersSingleRegister = false;
    // A text setting whose caption names a password ("Şifre", "şifre") must be a number.
    bool numericPasswords = false;

    bool operator==(const TModelRules&) const = default;
};

// One row of the table: the models it is for and their rules.
struct TModelRulesRow {
    QStringList exactly;  // names matched exactly (case-sensitive)
    QStringList contains; // names matched as a part of the model's name
    TModelRules rules;
};

// The family's table, in the order the rows are tried.
const QList<TModelRulesRow>& ModelRulesTable();
// The rules of `model` (its exact catalogue name).
TModelRules ModelRulesFor(const QString& model);

} // namespace kolva
