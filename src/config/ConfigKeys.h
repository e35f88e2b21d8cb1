#pragma once
// The program's configuration keys: the one list every reader and writer uses.
//
// clang-format off
// | Section | Key        | File    | Default                               | Meaning                           |
// |---------|------------|---------|---------------------------------------|-----------------------------------|
// | AYAR    | Device     | config  | RX-B2                                 | model last used                   |
// | AYAR    | Address    | config  | 1                                     | bus address last used (1..255)    |
// | AYAR    | chcollapse | config  | 0                                     | "1": grid categories collapsed    |
// | RTU     | comport    | config  | COM1                                  | serial port name                  |
// | RTU     | baudrate   | config  | 9600                                  | bit rate, 300..4000000            |
// | RTU     | databits   | config  | 8                                     | data bits                         |
// | RTU     | stopbit    | config  | 1                                     | "1", "1.5" or "2"                 |
// | RTU     | parity     | config  | none                                  | "none", "odd" or "even"           |
// | RTU     | timeout    | config  | 500 (settings dialog), 1500 (connect) | reply time-out in ms, at most 60000 |
// | DB      | sifre      | DB file | (empty)                               | catalogue password                |
// | KOLVA   | inifolder  | config  | (empty: the user's documents)         | folder of the last settings file  |
// | KOLVA   | logfolder  | config  | (empty: the user's documents)         | folder of the last saved log      |
// | KOLVA   | reportfolder | config | (empty: the user's documents)        | folder of the last report         |
// | KOLVA   | fastread   | config  | 0                                     | "1": reads merge settings (blocks)|
// | KOLVA   | fastgap    | config  | 0                                     | unused registers a block may span |
// | KOLVA   | fastmax    | config  | 125                                   | largest block, registers (1..125) |
// | KOLVA   | verifywrite | config | 0                                     | "1": writes read back what they sent |
// | KOLVA   | identitycheck | config | 1                                    | "0": device operations do not check the device's model first |
// | KOLVA   | reportcustomer | config | (empty)                            | the report's customer, last typed |
// | KOLVA   | reportsite | config  | (empty)                               | the report's site, last typed     |
// | KOLVA   | reportpanel | config | (empty)                               | the report's panel, last typed    |
// | KOLVA   | link       | config  | serial                                | "serial", "rtu-tcp", "modbus-tcp" |
// | KOLVA   | host       | config  | (empty)                               | server: host name or IP address   |
// | KOLVA   | tcpport    | config  | 502 (modbus-tcp), 4001 (rtu-tcp)      | the server's TCP port             |
// | KOLVA   | connecttimeout | config | 3000                               | TCP connect time-out in ms        |
// clang-format on
//
// A fresh configuration file gets, in this order: Device, Address (start-up), the six RTU
// keys with the dialog's defaults, then chcollapse (settings dialog). The program's own keys
// (section KOLVA) appear when first used.

#include <QString>

namespace kolva::keys {

struct Key {
    const char* section;
    const char* key;
    const char* def;

    QString Section() const { return QString::fromLatin1(section); }
    QString Name() const { return QString::fromLatin1(key); }
    QString Default() const { return QString::fromLatin1(def); }
};

inline constexpr const char* kAyar = "AYAR";
inline constexpr const char* kRtu = "RTU";
inline constexpr const char* kDb = "DB";
inline constexpr const char* kKolva = "KOLVA";

inline constexpr Key Device{kAyar, "Device", "RX-B2"};
inline constexpr Key Address{kAyar, "Address", "1"};
inline constexpr Key chcollapse{kAyar, "chcollapse", "0"};

inline constexpr Key comport{kRtu, "comport", "COM1"};
inline constexpr Key baudrate{kRtu, "baudrate", "9600"};
inline constexpr Key databits{kRtu, "databits", "8"};
inline constexpr Key stopbit{kRtu, "stopbit", "1"};
inline constexpr Key parity{kRtu, "parity", "none"};
// The settings dialog's default; the connection uses timeoutConnect's.
inline constexpr Key timeout{kRtu, "timeout", "500"};
inline constexpr Key timeoutConnect{kRtu, "timeout", "1500"};

// In the database password file (paths::PasswordFile()).
inline constexpr Key sifre{kDb, "sifre", ""};

// The folders the file dialogs start in: settings files (Kaydet, Aç), the saved log and the
// reports (Rapor).
inline constexpr Key inifolder{kKolva, "inifolder", ""};
inline constexpr Key logfolder{kKolva, "logfolder", ""};
inline constexpr Key reportfolder{kKolva, "reportfolder", ""};

// "Hızlı okuma": reads merge neighbouring settings into block requests (operations/ReadPlan.h).
// Read without writing defaults back; the settings dialog stores them once they are changed.
inline constexpr Key fastread{kKolva, "fastread", "0"};
inline constexpr Key fastgap{kKolva, "fastgap", "0"};
inline constexpr Key fastmax{kKolva, "fastmax", "125"};

// "Yazdıktan sonra doğrula": "1" makes Yaz and Degisiklikleri Yaz read back every setting
// they wrote after the store command. Read without writing the default back.
inline constexpr Key verifywrite{kKolva, "verifywrite", "0"};

// "Cihaz kimliğini denetle": "0" lets device operations work with a device without reading
// its model code first (operations/IdentityGate.h). On by default; read without writing the
// default back.
inline constexpr Key identitycheck{kKolva, "identitycheck", "1"};

// Whom the last report was for (Rapor asks for them, offering what was typed last time).
// Written when a report is made; read without writing defaults back.
inline constexpr Key reportcustomer{kKolva, "reportcustomer", ""};
inline constexpr Key reportsite{kKolva, "reportsite", ""};
inline constexpr Key reportpanel{kKolva, "reportpanel", ""};

// "Bağlantı": how the device is reached - the serial port, RTU frames over a TCP stream (a
// serial device server) or Modbus TCP (a gateway) - and the server of the network kinds.
// Read with their defaults written back (config/PortSettings.h); a configuration without
// them means the serial port, as always. The TCP port's default depends on the kind.
inline constexpr Key link{kKolva, "link", "serial"};
inline constexpr Key host{kKolva, "host", ""};
inline constexpr Key tcpport{kKolva, "tcpport", "502"};
inline constexpr Key connecttimeout{kKolva, "connecttimeout", "3000"};

// The serial-link keys in the order the dialog and the connection read them.
inline constexpr Key kRtuKeys[] = {comport, baudrate, databits, stopbit, parity, timeout};

} // namespace kolva::keys
