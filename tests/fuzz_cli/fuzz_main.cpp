// libFuzzer entry for the command-line companion's arguments.
#include "FuzzCli.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kolva::fuzz::FuzzCliInput(data, size);
    return 0;
}
