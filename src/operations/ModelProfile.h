#pragma once
// Everything the program knows about how to work with one model, in one place: the family's
// rules (config/DeviceRules.h: store command, pauses, write function, numeric passwords) and
// what the catalogue says of the model (catalogue/Identity.h: the registers that tell what a
// device is, the settings that change how it is reached). The write, the read plan, the
// identity check and Toplu Yaz take their model's rules from here; none of them compares a
// model's name.

#include "catalogue/Identity.h"
#include "config/DeviceRules.h"

#include <QList>
#include <QString>

namespace kolva {

class Tfm;

struct TModelProfile {
    QString model;
    TModelRules rules;
    // From the catalogue: none for a model without identity rows, or a catalogue without the
    // role columns.
    TModelIdentity identity;
    QList<TModelIdentity> identities; // every model's (to name another model's device)
    QList<TCommSetting> comm;
};

// The profile of `model` (its catalogue name) from the open catalogue.
TModelProfile ModelProfileOf(Tfm& fm, const QString& model);

} // namespace kolva
