#pragma once
// Setting defaults from the catalogue, encoded into registers the way the program writes them.

#include "SimOptions.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace kolva::sim {

struct SettingDefault {
    QString type;  // catalogue type name
    int reg = 0;   // first register, 1-based
    int max = 0;   // text length for "string" / "stringswap"
    QString value; // the catalogue's default text
};

// Encodes one default into regs (index = register - 1). False with *error when the text does
// not fit the type or the registers run past 65536; regs is then unchanged.
bool encodeDefault(const SettingDefault& setting, std::vector<std::uint16_t>* regs,
                   std::string* error);

// Every setting row of options.model in options.catalogue, encoded over regs. `mapped`, when
// given (65536 entries), marks the registers every row of the model spans, commands included.
bool loadCatalogueDefaults(const Options& options, std::vector<std::uint16_t>* regs,
                           std::string* error, std::vector<bool>* mapped = nullptr);
// The same for `model`.
bool loadCatalogueDefaults(const std::string& catalogue, const std::string& model,
                           std::vector<std::uint16_t>* regs, std::string* error,
                           std::vector<bool>* mapped = nullptr);

// Writes `serial` into the serial-number register of `model` (its setting row whose identity
// is "serial"), encoded by the row's type. False with *error when the text does not fit it,
// or when the model has no such row and `required` (a model without one is otherwise left
// as it is).
bool writeSerial(const std::string& catalogue, const std::string& model, const std::string& serial,
                 bool required, std::vector<std::uint16_t>* regs, std::string* error);

} // namespace kolva::sim
