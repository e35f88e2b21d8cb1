// libFuzzer entry for DecryptField.
#include "FuzzDecrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kolva::fuzz::FuzzDecryptInput(data, size);
    return 0;
}
