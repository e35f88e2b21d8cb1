#pragma once
// Made-up serial ports for the port list: a built-in port, a USB adapter, a whole machine.

#include "link/PortList.h"

#include <QMetaType>

Q_DECLARE_METATYPE(QList<kolva::TPortInfo>)

namespace kolva::test {

inline TPortInfo Builtin(const QString& name, const QString& description = QString()) {
    TPortInfo port;
    port.portName = name;
    port.systemLocation = QStringLiteral("/dev/") + name;
    port.description = description;
    return port;
}

inline TPortInfo Adapter(const QString& name, const QString& description, const QString& maker,
                         const QString& serial, const QString& stable = QString()) {
    TPortInfo port = Builtin(name, description);
    port.manufacturer = maker;
    port.serialNumber = serial;
    port.hasUsbIds = true;
    port.vendorId = 0x0403;
    port.productId = 0x6001;
    port.stableName = stable;
    return port;
}

inline const QString kFtdiById =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");

// Two built-in ports, then a USB RS-485 adapter with its stable name.
inline QList<TPortInfo> FakeMachine() {
    return {Builtin(QStringLiteral("ttyS0")), Builtin(QStringLiteral("ttyS1")),
            Adapter(QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART"),
                    QStringLiteral("FTDI"), QStringLiteral("A10K3XYZ"), kFtdiById)};
}

} // namespace kolva::test
