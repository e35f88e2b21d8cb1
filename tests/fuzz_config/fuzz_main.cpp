// libFuzzer entry for the configuration file read by Baglan.
#include "FuzzConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kolva::fuzz::FuzzConfigInput(data, size);
    return 0;
}
