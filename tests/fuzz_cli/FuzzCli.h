#pragma once
// One fuzz input for the command-line companion's arguments: the bytes, split at line feeds,
// are the arguments after the program name. Everything runs in a scratch folder with a small
// catalogue and settings file of its own; a port given with --port is replaced by one that
// does not exist and standard input reads nothing, so no device is ever opened and no
// question waits for an answer. The exit status is always one of the documented three.

#include <cstddef>
#include <cstdint>

namespace kolva::fuzz {

void FuzzCliInput(const std::uint8_t* data, std::size_t size);

} // namespace kolva::fuzz
