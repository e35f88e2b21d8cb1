/*
 * Turns the system's serial-port descriptions into entries to offer. Each port gets a value (its
 * /dev/serial/by-id link when one points at it, else its name), a one-line label and tool-tip
 * details, and ports that look like USB are moved to the front. SystemPorts reads QSerialPortInfo
 * and, on Linux, matches by-id links through StableNames. MissingPortHint builds, for a configured
 * port that is absent, a message listing the ports found.
 */
#include "link/PortList.h"

#include "link/ComPort.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

#include <algorithm>

namespace kolva {

namespace {

bool LooksLikeUsb(const TPortInfo& port) {
    // Any one of these counts, so an adapter without known ids but with a by-id link or a
    // ttyUSB/ttyACM name still sorts first.
    return port.hasUsbIds || !port.stableName.isEmpty() ||
           port.portName.startsWith(QLatin1String("ttyUSB")) ||
           port.portName.startsWith(QLatin1String("ttyACM"));
}

// Description, maker and serial number, each once and only when known.
QStringList KnownFacts(const TPortInfo& port) {
    QStringList facts;
    const auto add = [&facts](const QString& fact) {
        const QString text = fact.simplified();
        // simplified() collapses inner whitespace and the comparison ignores case, so a maker
        // equal to the description, e.g. "FTDI" and "ftdi", shows once.
        if (!text.isEmpty() && !facts.contains(text, Qt::CaseInsensitive)) facts << text;
    };
    add(port.description);
    add(port.manufacturer);
    if (!port.serialNumber.trimmed().isEmpty())
        add(QStringLiteral("seri no ") + port.serialNumber.trimmed());
    return facts;
}

TPortEntry MakeEntry(const TPortInfo& port) {
    TPortEntry entry;
    entry.usb = LooksLikeUsb(port);
    entry.value = port.stableName.isEmpty() ? port.portName : port.stableName;

    const QString facts = KnownFacts(port).join(QStringLiteral(", "));
    QString about = entry.usb ? QStringLiteral("USB") : QString();
    if (!facts.isEmpty()) about += (about.isEmpty() ? QString() : QStringLiteral(": ")) + facts;
    // A ttyUSB0 with only the description "FT232R USB UART" gives "ttyUSB0 — USB: FT232R USB
    // UART"; a non-USB port with no facts is labelled by its bare name.
    entry.label = about.isEmpty() ? port.portName : port.portName + QStringLiteral(" — ") + about;

    QStringList details;
    const auto line = [&details](const QString& what, const QString& value) {
        if (!value.trimmed().isEmpty()) details << what + QStringLiteral(": ") + value.trimmed();
    };
    line(QStringLiteral("Port"),
         port.systemLocation.isEmpty() ? port.portName : port.systemLocation);
    line(QStringLiteral("Kalıcı ad"), port.stableName);
    line(QStringLiteral("Açıklama"), port.description);
    line(QStringLiteral("Üretici"), port.manufacturer);
    line(QStringLiteral("Seri no"), port.serialNumber);
    // Each id is printed as four lowercase hex digits, e.g. vendor 0x403 and product 0x6001 give
    // "0403:6001".
    if (port.hasUsbIds)
        line(QStringLiteral("USB kimliği"), QStringLiteral("%1:%2")
                                                .arg(port.vendorId, 4, 16, QLatin1Char('0'))
                                                .arg(port.productId, 4, 16, QLatin1Char('0')));
    entry.details = details.join(QLatin1Char('\n'));
    return entry;
}

} // namespace

QList<TPortEntry> PortList(const QList<TPortInfo>& ports) {
    QList<TPortEntry> entries;
    entries.reserve(ports.size());
    for (const TPortInfo& port : ports)
        entries << MakeEntry(port);
    // stable_partition keeps the system's order inside the USB group and inside the rest.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const TPortEntry& entry) { return entry.usb; });
    return entries;
}

QString MissingPortText(const QString& port, const QList<TPortEntry>& present) {
    if (present.isEmpty())
        return QStringLiteral("\"%1\" adlı port bu bilgisayarda yok ve hiç seri port bulunamadı. "
                              "USB adaptörünün takılı olduğunu denetleyin.")
            .arg(port);
    QStringList labels;
    for (const TPortEntry& entry : present)
        labels << entry.label;
    return QStringLiteral("\"%1\" adlı port bu bilgisayarda yok. Bulunan seri portlar: %2. "
                          "Doğru portu Ayarlar penceresinde port taramasıyla seçebilirsiniz.")
        .arg(port, labels.join(QStringLiteral("; ")));
}

QHash<QString, QString> StableNames(const QString& dir) {
    QHash<QString, QString> names;
    const QFileInfoList links =
        QDir(dir).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (!link.isSymLink()) continue;
        const QString device = link.canonicalFilePath();
        // The list is sorted by name, so the first link by name wins for a device reached by
        // several; a link whose target is missing has an empty canonical path and is skipped.
        if (!device.isEmpty() && !names.contains(device)) names.insert(device, link.filePath());
    }
    return names;
}

QList<TPortInfo> SystemPorts() {
#ifdef Q_OS_LINUX
    const QHash<QString, QString> stable = StableNames(QStringLiteral("/dev/serial/by-id"));
#else
    const QHash<QString, QString> stable;
#endif
    QList<TPortInfo> ports;
    const auto available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : available) {
        TPortInfo port;
        port.portName = info.portName();
        port.systemLocation = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        port.hasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        port.vendorId = info.vendorIdentifier();
        port.productId = info.productIdentifier();
        // The location is resolved to its canonical path to meet the canonical link targets; when
        // that resolves to nothing, the raw location is looked up instead.
        const QString device = QFileInfo(info.systemLocation()).canonicalFilePath();
        port.stableName = stable.value(device.isEmpty() ? info.systemLocation() : device);
        ports << port;
    }
    return ports;
}

QString MissingPortHint(const QString& port) {
#ifdef Q_OS_WIN
    const QList<TPortInfo> ports = SystemPorts();
    QString name = port;
    // Strips the "\\.\" device prefix, so "\\.\COM3" compares equal to the listed "COM3", ignoring
    // case.
    if (name.startsWith(QLatin1String("\\\\.\\"))) name.remove(0, 4);
    const bool exists = std::any_of(ports.begin(), ports.end(), [&name](const TPortInfo& p) {
        return p.portName.compare(name, Qt::CaseInsensitive) == 0;
    });
    return exists ? QString() : MissingPortText(port, PortList(ports));
#else
    // Off Windows any existing device path counts, so a port the serial list lacks, such as a
    // pseudo-terminal, gives no hint.
    if (QFileInfo::exists(TComPort::DevicePath(port))) return QString();
    return MissingPortText(port, PortList(SystemPorts()));
#endif
}

} // namespace kolva
