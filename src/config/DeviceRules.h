#pragma once
// Rules of the KOLVA devices that every layer shares: which register a model's store command
// writes. (What a setting type spans is in the setting-type table, link/SettingType.h.)

#include <QString>

namespace kolva {

// The store command of a model: the value 1 written with function 06 to `reg` (catalogue
// numbering), and the log line that goes with it (empty when none).
struct TSaveCommand {
    int reg;
    QString logLine;
};
TSaveCommand SaveCommandFor(const QString& model);

} // namespace kolva
