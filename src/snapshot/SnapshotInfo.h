#pragma once
// The program's own section of a settings file: what wrote the file and where its values
// came from.
//
//   [KOLVA_SNAPSHOT]
//   format=1
//   program=1.0.0                          version of the program that wrote the file
//   catalogue_version=2024.06              the catalogue it used (Tfm::Info())
//   catalogue_hash=<sha-256, hex>
//   saved=2024-06-01T14:03:12+03:00        when the file was written (ISO 8601, offset)
//   address=5                              the bus address the values were read from
//   read_at=2024-06-01T14:02:55+03:00      when they were read
//   comport=/dev/ttyUSB0                   the line they were read on
//   baudrate=9600
//   databits=8
//   parity=none
//   stopbit=1
//   failed=1_5109,2_5001                   row keys whose values could not be read
//   edited=2_5000                          row keys whose values were edited and not written
//
// Values read over the network name the connection instead of the serial line:
//
//   link=modbus-tcp                        the kind (as the configuration spells it)
//   host=10.0.0.5                          the server
//   tcpport=502
//
// The section comes last in the file. The keys of the source (address .. stopbit) are
// written only when the values came from a device: a file of a fresh grid, or of values
// whose origin is not known, has no address, and a copy of it treats every device-specific
// setting as another device's. "failed" is written only when there were failures, "edited"
// only when a value was edited in the grid (or in the file it came from) and not written to
// a device since: such a value was never seen on a device.
// Loading the settings ignores the section: a file without it loads exactly as before.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kolva {

class TIniFile;

// The line a device was read on, as the configuration's "RTU" keys spell it; over the network
// the connection's kind, server and TCP port as the configuration's KOLVA keys spell them
// (the serial keys then empty).
struct TLineSettings {
    QString comport, baudrate, databits, parity, stopbit;
    QString link, host, tcpport; // link empty: the serial line
    bool operator==(const TLineSettings&) const = default;

    bool Network() const { return !link.isEmpty(); }
    // The connection in the program's words: the serial port's name, or the kind and the
    // server ("Modbus TCP 10.0.0.5:502").
    QString Connection() const;
};

// Where a grid's (or a file's) values came from.
struct TValueSource {
    int address = 0; // 1..255; 0: not read from a device, or not known
    QDateTime readAt;
    TLineSettings line;
    QStringList failed; // row keys whose read failed: their values are not the device's
    // The settings file the values were loaded from ("" when they were read, or are a fresh
    // list's); not written into a file.
    QString file;

    bool FromDevice() const { return address >= 1 && address <= 255; }
    bool operator==(const TValueSource&) const = default;
};

struct TSnapshotInfo {
    int format = 1;
    QString program;
    QString catalogueVersion, catalogueHash;
    QDateTime saved;
    TValueSource source;
    QStringList edited; // row keys of values edited and not written
};

namespace snapshot_info {

QString Section(); // "KOLVA_SNAPSHOT"

// The date-time text of the section: ISO 8601 with the UTC offset ("…T14:03:12+03:00").
QString DateText(const QDateTime& time);

// Writes the section into `ini`, a file being built (entries without a value are left out).
void Write(TIniFile& ini, const TSnapshotInfo& info);
// The section of `ini`; false when the file has none (`info` is then the default: no
// source). Entries that do not read (an address outside 1..255, a date that is no date) are
// left at their defaults and named in `problems`.
bool Read(const TIniFile& ini, TSnapshotInfo* info, QStringList* problems = nullptr);

// The name "Kaydet" offers for a settings file: "<model>-adres<N>-<yyyyMMdd>.ini"
// ("RX-B2-adres5-20240601.ini"). Characters a file system may refuse become "_"; without an
// address the part "-adres<N>" is left out.
QString SuggestedFileName(const QString& model, const QString& address, const QDate& date);

} // namespace snapshot_info

} // namespace kolva
