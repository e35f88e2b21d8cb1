#pragma once
// The line a device is reached on: the serial port and its framing, or a server on the network
// (RTU frames over a TCP stream, or Modbus TCP), and the reply time-out.
//
// The one place that reads them from the configuration (section "RTU", and the connection's
// kind and server in the program's section KOLVA) and the one spelling of the connection's
// kinds, parity and stop bits: the link opens the port with a TPortSettings, the settings dialog
// offers and stores the same texts, the command-line companion parses them, the report and
// the settings files' line settings print them. Checks on the values (ranges, messages) belong
// in FromConfiguration too.

#include <QList>
#include <QString>
#include <QStringList>

namespace kolva {

enum TParity { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum TStopBit { sbONE, sbONE5, snTWO };
// How the device is reached: the serial port; RTU frames with their CRC over a TCP stream (a
// serial device server in raw/TCP-server mode); Modbus TCP (a gateway that forwards the
// request to the bus address given as the unit id).
enum TLinkKind { lkSERIAL, lkRTUTCP, lkMODBUSTCP };

// What a serial line can run at, and the longest reply time-out the program waits: values
// outside are refused where they are given (an option, the configuration, the settings
// dialog), never replaced by others.
inline constexpr qint32 kMinBaud = 300;
inline constexpr qint32 kMaxBaud = 4'000'000;
inline constexpr qint32 kMaxTimeoutMs = 60'000;
bool BaudInRange(qint32 baud);
// "300 ile 4000000 bit/s arasında olmalı", "1 ile 60000 ms arasında olmalı".
QString BaudRangeText();
QString TimeoutRangeText();
namespace keys {
struct Key;
}
// The configuration holds no whole number for one of the connection's numbers: the message
// names what it is, the key, the value, the file and what it may be, and what to do
// ("Yapılandırmadaki hız bir tam sayı değil: [RTU] baudrate=abc (…/kolva-ayar.ini); hız 300
// ile 4000000 bit/s arasında olmalı. Ayarlar'da geçerli bir hız seçin.").
QString NotWholeNumberText(const keys::Key& key, const QString& value);
// Why nothing is heard with a reply time-out of 0 ms or below, for a failure's text: "cevap
// zaman aşımı 0 ms: hiçbir cevap beklenmez, her istek cevapsız sayılır. Ayarlar'da \"Zaman
// Aşımı\"nı girin, ör. 1500"; empty for a time-out above 0.
QString NoReplyWaitHint(qint32 timeoutMs);
// A list of speeds ("9600, 19200"): whole numbers in range, each once, in the order given.
// False with `error` (one line, Turkish, naming the piece and the range) otherwise, and for
// an empty list.
bool ParseBaudList(const QString& text, QList<qint32>* bauds, QString* error);

struct TPortSettings {
    TLinkKind kind = lkSERIAL;
    QString port = QStringLiteral("COM1");
    qint32 baud = 9600;
    quint8 dataBits = 8;
    TStopBit stopBits = sbONE;
    TParity parity = ptNONE;
    qint32 timeoutMs = 1500; // reply time-out
    // The network kinds' server: a host name or an IPv4/IPv6 address, its TCP port, and how
    // long a connection may take to be made.
    QString host;
    qint32 tcpPort = 502;
    qint32 connectTimeoutMs = 3000;

    // The six "RTU" keys, in the order comport, baudrate, databits, stopbit, parity,
    // timeout, then KOLVA/link and, for a network kind, KOLVA/host, tcpport (default by the
    // kind: 502 or 4001) and connecttimeout; a missing or empty key gets its default, which is
    // written back (IniRead). Data bits are the low 8 bits of the number. Raises
    // EConvertError (NotWholeNumberText) for a baud rate, data bits, time-out, TCP
    // port or connect time-out that is not a whole number, and for a kind it does not know;
    // then (all keys read) for a serial line's speed outside kMinBaud..kMaxBaud and a reply
    // time-out above kMaxTimeoutMs, naming the key, the value, the file and the range.
    // Values it takes but cannot use as written are not refused (the line keeps working as
    // it always did) but named in `notes`, one line each with the key, the value, the file
    // and what is used instead: a parity or stop-bit text it does not know (no parity, one
    // stop bit), data bits outside 5..8 (the low 8 bits when they are 5..8, else 8), and a
    // reply time-out of 0 or below (every request then counts as unanswered at once).
    static TPortSettings FromConfiguration(QStringList* notes = nullptr);

    // Same port and framing, or the same kind, server and port (the time-outs aside): a
    // device heard on one is the one on the other.
    bool SameLine(const TPortSettings& other) const;

    bool Network() const { return kind != lkSERIAL; }
    // The server as "host:port" ("[::1]:502" for an IPv6 address).
    QString Endpoint() const;
    // The connection in the program's words: the serial port's name, or the kind and the
    // server ("Modbus TCP 10.0.0.5:502", "TCP üzerinden RTU 10.0.0.5:4001").
    QString Describe() const;
};

// The configuration's texts of the kinds ("serial", "rtu-tcp", "modbus-tcp") and back
// (exactly; false for any other text).
QString LinkKindText(TLinkKind kind);
bool LinkKindFromText(const QString& text, TLinkKind* kind);
// What the settings dialog shows: "Seri port", "TCP üzerinden RTU", "Modbus TCP".
QString LinkKindCaption(TLinkKind kind);
// The TCP port a kind's server usually listens on: 502 for Modbus TCP, 4001 for a serial
// device server (RTU over TCP).
qint32 DefaultTcpPort(TLinkKind kind);
// "host:port", the host of an IPv6 address in brackets.
QString EndpointText(const QString& host, qint32 port);

// The companion's --port: a serial port as it is ("/dev/ttyUSB0", "COM3"), or a server as a
// URL: "socket://HOST:PORT" (RTU over TCP, as pyserial's URL handlers spell it) or
// "modbus-tcp://HOST[:PORT]" (Modbus TCP, port 502 when left out); HOST a name, an IPv4
// address or an IPv6 address in brackets. Fills kind, port or host and tcpPort of `line`.
// False with `error` (one line, Turkish) for a URL it cannot take: another scheme, no host,
// no or a bad port, anything after the port.
bool ParseConnection(const QString& text, TPortSettings* line, QString* error);

// The configuration's texts: "none", "odd", "even" (and "mark", "space", which the
// configuration cannot choose); "1", "1.5", "2".
QString ParityText(TParity parity);
QString StopBitText(TStopBit stopBits);
// Exactly "odd" and "even" choose those; any other text is no parity. Exactly "1.5" and
// "2"; any other text is one stop bit. Compared as they are (case-sensitive).
TParity ParityFromText(const QString& text);
TStopBit StopBitFromText(const QString& text);

// What the settings dialog offers: the caption of each choice and the text it stores.
struct TLineChoice {
    QString caption;
    QString text;
};
const QList<TLineChoice>& ParityChoices();  // Even, None, Odd
const QList<TLineChoice>& StopBitChoices(); // 1 Stop, 1.5 Stop, 2 Stop
// Whether `text` is one of the choices' texts; all of them, ", "-separated ("even, none, odd").
bool IsChoice(const QList<TLineChoice>& choices, const QString& text);
QString ChoiceTexts(const QList<TLineChoice>& choices);

// "9600 baud, 8 veri biti, parite yok, 1 stop biti" for people, from the texts as stored
// (a text the configuration does not know is shown as it is).
QString DescribeLine(const QString& baud, const QString& dataBits, const QString& parity,
                     const QString& stopBits);

} // namespace kolva
