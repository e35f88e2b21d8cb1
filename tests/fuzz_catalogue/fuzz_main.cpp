// libFuzzer entry for catalogue rows through the grid build and the companion's listings.
#include "FuzzCatalogue.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kolva::fuzz::FuzzCatalogueInput(data, size);
    return 0;
}
