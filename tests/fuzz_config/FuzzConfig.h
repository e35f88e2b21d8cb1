#pragma once
// One fuzz input for the configuration file as Baglan reads it: the bytes are the program's
// configuration file; Baglan(true) loads the line settings and the time-out from it and opens
// the port, Baglan(false) closes it. The port named in the file is replaced - through the
// same store Baglan reads - by a pseudo-terminal of the harness's own, so no other device is
// ever opened.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace kolva::fuzz {

void FuzzConfigInput(const std::uint8_t* data, std::size_t size);

} // namespace kolva::fuzz
