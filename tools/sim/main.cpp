// kolva-sim: simulated KOLVA devices on a pseudo-terminal or behind a TCP server (see
// docs/kolva-sim.md).

#include "CatalogueDefaults.h"
#include "SimOptions.h"
#include "Simulator.h"

#include <QCoreApplication>

#include <cstdio>

using namespace kolva::sim;

int main(int argc, char** argv) {
    installSignalHandlers();

    Options options;
    std::string error;
    const int parsed = parseOptions(argc, argv, &options, &error);
    if (parsed == 1) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (parsed < 0) {
        std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
        return 2;
    }

    // The catalogue reader needs an application object for its SQL driver.
    QCoreApplication app(argc, argv);

    Simulator sim(options);
    // What a device of `model` starts with: the catalogue's defaults, then the map.
    auto image = [&](const std::string& model, std::vector<std::uint16_t>* regs,
                     std::vector<bool>* mapped) {
        if (!options.catalogue.empty() &&
            !loadCatalogueDefaults(options.catalogue, model, regs, &error, mapped))
            return false;
        return options.mapFile.empty() || loadRegisterFile(options.mapFile, regs, &error, mapped);
    };
    if (!image(options.model, &sim.registers(), &sim.mapped())) {
        std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
        return 1;
    }
    // Devices of another model, and devices with a serial number, start from their own.
    for (int address : options.addresses) {
        const std::string model = modelOf(options, address);
        const std::string serial = serialOf(options, address);
        // (With --comm-live each device holds its own address.)
        if (model == options.model && serial.empty() && !options.commLive) continue;
        std::vector<std::uint16_t> regs = sim.registers();
        std::vector<bool> mapped = sim.mapped();
        if (model != options.model) {
            regs.assign(kRegisterCount, 0);
            mapped.assign(kRegisterCount, false);
            if (!image(model, &regs, &mapped)) {
                std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
                return 1;
            }
        }
        // A serial number named for this device must find its register; the one for every
        // device goes to the devices whose model has one.
        const bool named = options.serialAt.count(address) > 0;
        if (!serial.empty() &&
            !writeSerial(options.catalogue, model, serial, named, &regs, &error)) {
            std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
            return 1;
        }
        if (options.commLive &&
            !writeBusAddress(options.catalogue, model, address, &regs, &error)) {
            std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
            return 1;
        }
        sim.setDeviceImage(address, std::move(regs), std::move(mapped),
                           storeRegisterForModel(model));
        if (options.commLive) {
            LineReader reader = lineReaderFor(options.catalogue, model, &error);
            if (!reader) {
                std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
                return 1;
            }
            sim.setLineReader(address, std::move(reader));
        }
    }
    sim.markBaseline();
    if (!sim.loadStates(&error)) {
        std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
        return 1;
    }

    if (!sim.open(&error)) {
        std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& line : sim.announcement())
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);

    const int rc = sim.run();
    sim.dump();
    return rc;
}
