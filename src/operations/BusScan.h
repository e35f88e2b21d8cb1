#pragma once
// "Cihaz Bul": which bus addresses answer on the line. One read of one register per address
// (and per speed, when several are tried on a serial line; over the network the gateway sets
// the bus's speed, so each address is asked once), sent once with a short time-out; any valid
// frame - the registers or an exception reply - shows a device there, except a gateway's
// exception 0x0A / 0x0B, which says the device was not reached. Runs under the operation guard
// like every device operation: refused while another runs, Iptal between addresses, the link
// closed at the end whatever happens.

#include "catalogue/Identity.h"
#include "link/Link.h"

#include <QList>
#include <QString>

#include <functional>

namespace kolva {

class TDeviceOperations;

struct TScanOptions {
    TPortSettings line;   // port and framing, or the server; the speed comes from `bauds`
    QList<qint32> bauds;  // each tried in turn over every address (serial lines only)
    QList<int> addresses; // in the order tried (1..255)
    int reg = 1;          // the register read at each address
    int timeoutMs = 100;  // how long each address is given to answer
    // Ask each device found what it is (the catalogue's identity registers, one probe each,
    // `likely`'s first): its model, serial number and firmware.
    bool identify = true;
    QString likely;

    // Addresses 1..247, the usual range of Modbus devices.
    static QList<int> DefaultAddresses();
};

// A device that answered.
struct TScanHit {
    int address = 0;
    qint32 baud = 0;                                      // 0 over the network
    TProbeResult::TKind kind = TProbeResult::TKind::None; // Data or Exception
    quint8 exceptionCode = 0;
    QString value; // Data: the register's value in decimal
    // What the device said it is (NoIdentity when nothing was asked or nothing answered).
    TDeviceIdentity identity;

    // What answered, in the program's words ("veri: 42", "hata yanıtı: kod 2 (...)").
    QString Answer() const;
    // The device's model ("RX-C3"; "tanınmadı (register 30: 77)", "RX-C3 ya da RX-D4", or empty
    // when no model code could be read) and serial number (empty when none was read).
    QString Model() const;
    QString Serial() const { return identity.serial; }
};

struct TScanEvents {
    std::function<void(const TScanHit&)> found = {};        // as each device answers
    std::function<void(int done, int total)> progress = {}; // after each address
};

// The scan. Its closing status is in ops.LastResult() ("OK! Cihaz arama tamamlandı: N cihaz
// bulundu.", the busy refusal, "Bağlantı Sağlanamadı", a lost line); the devices found are
// returned in the order they answered.
QList<TScanHit> ScanBus(TDeviceOperations& ops, const TScanOptions& options,
                        const TScanEvents& events = {});

// The register a scan reads for `model`: its first setting's, in catalogue order (register 1
// when the model has none).
int ScanRegisterFor(TDeviceOperations& ops, const QString& model);

} // namespace kolva
