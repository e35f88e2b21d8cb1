#pragma once
// The line a device is reached on: the serial port and its framing, and the reply time-out.
//
// The one place that reads them from the configuration (section "RTU") and the one spelling
// of parity and stop bits: the link opens the port with a TPortSettings, the settings dialog
// offers and stores the same texts, the command-line companion parses them, the report and
// the settings files' line settings print them. Checks on the values (ranges, messages) belong
// in FromConfiguration too.

#include <QList>
#include <QString>

namespace kolva {

enum TParity { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum TStopBit { sbONE, sbONE5, snTWO };

struct TPortSettings {
    QString port = QStringLiteral("COM1");
    qint32 baud = 9600;
    quint8 dataBits = 8;
    TStopBit stopBits = sbONE;
    TParity parity = ptNONE;
    qint32 timeoutMs = 1500; // reply time-out

    // The six "RTU" keys, in the order comport, baudrate, databits, stopbit, parity,
    // timeout; a missing or empty key gets its default, which is written back (IniRead).
    // Data bits are the low 8 bits of the number. Raises EConvertError, naming the key and
    // the file, for a baud rate, data bits or time-out that is not a whole number.
    static TPortSettings FromConfiguration();

    // Same port and framing (the time-out aside): a device heard on one is the one on the
    // other.
    bool SameLine(const TPortSettings& other) const;
};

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
