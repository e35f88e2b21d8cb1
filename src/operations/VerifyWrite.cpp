// Whether a write reads back what it wrote (the read-back itself is TSettingsWriter's).

#include "operations/Operations.h"
#include "operations/ReadPlan.h"
#include "operations/SettingsWalk.h"

#include "config/ConfigKeys.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"

#include <cstdlib>

namespace kolva {

bool TDeviceOperations::VerifyAfterWrite() const {
    if (verifyOverride_) return *verifyOverride_;
    // A configuration that cannot be read leaves the described behaviour: no read-back.
    try {
        const TIniFile ini(paths::ConfigFile());
        return ini.Read(keys::verifywrite.Section(), keys::verifywrite.Name()).trimmed() == u"1";
    } catch (const Error&) {
        return false;
    }
}

} // namespace kolva
