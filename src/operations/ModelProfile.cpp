/*
 * Assembles one model's profile from its family rules and from the open catalogue's identity and
 * communication rows.
 */
#include "operations/ModelProfile.h"

namespace kolva {

TModelProfile ModelProfileOf(Tfm& fm, const QString& model) {
    TModelProfile p;
    p.model = model;
    p.rules = ModelRulesFor(model);
    p.identities = ModelIdentities(fm);
    p.identity = IdentityOf(p.identities, model);
    p.comm = CommSettings(fm, model);
    return p;
}

} // namespace kolva
