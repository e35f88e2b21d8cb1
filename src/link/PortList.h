#pragma once
// The serial ports of this machine as a technician reads them: USB adapters first, each with
// what the system knows of it, and on Linux the stable /dev/serial/by-id name of an adapter,
// which stays the same when it is plugged into another socket.
//
// PortList and MissingPortText are pure functions over port descriptions (tests feed them
// made-up ports); SystemPorts asks the system.

#include <QHash>
#include <QList>
#include <QString>

namespace kolva {

// What the system tells of one serial port.
struct TPortInfo {
    QString portName;       // "ttyUSB0", "COM3"
    QString systemLocation; // "/dev/ttyUSB0", "\\.\COM3"
    QString description;    // "FT232R USB UART"
    QString manufacturer;   // "FTDI"
    QString serialNumber;   // "A10K3XYZ"
    bool hasUsbIds = false; // vendor and product identifiers known: a USB device
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString stableName; // a /dev/serial/by-id link to this port, empty when there is none
};

// One entry of the port list.
struct TPortEntry {
    QString value;   // what the port field and the configuration take: the stable name when
                     // there is one, else the port name
    QString label;   // "ttyUSB0 — USB: FT232R USB UART, FTDI, seri no A10K3XYZ"
    QString details; // one line per known fact, for a tool tip
    bool usb = false;
};

// The ports in the order to offer them: USB adapters first, then the rest, each group in the
// system's order.
QList<TPortEntry> PortList(const QList<TPortInfo>& ports);

// The level-2 log line for a configured port that does not exist on this machine: which
// ports do, and where to choose one.
QString MissingPortText(const QString& port, const QList<TPortEntry>& present);

// The serial ports the system reports, with their stable names (Linux).
QList<TPortInfo> SystemPorts();

// The links in `dir` (Linux: /dev/serial/by-id) by the device each points to: canonical
// device path -> link path. Empty when the folder does not exist.
QHash<QString, QString> StableNames(const QString& dir);

// MissingPortText for `port` against the system's ports, or empty text when the port
// exists (on Linux any device path that exists counts, a pseudo-terminal too).
QString MissingPortHint(const QString& port);

} // namespace kolva
