#pragma once
// One fuzz input for the catalogue's rows, as a damaged or hand-edited catalogue file may
// hold them: every column of up to a dozen rows of model "F" comes from the input - numbers
// or text in any column (SQLite keeps what it is given), captions and registers enciphered
// or not. The rows go through the grid build ("Yeni") and the command-line companion's
// listings ("models", "settings F"). Whatever the rows hold, the build ends with the guard
// released and at most one grid row per row key.

#include <cstddef>
#include <cstdint>

namespace kolva::fuzz {

void FuzzCatalogueInput(const std::uint8_t* data, std::size_t size);

} // namespace kolva::fuzz
