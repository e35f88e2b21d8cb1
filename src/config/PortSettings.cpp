#include "config/PortSettings.h"

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"

#include <QDir>
#include <QStringList>

namespace kolva {

TPortSettings TPortSettings::FromConfiguration() {
    using namespace keys;
    const auto read = [](const Key& key) {
        return IniRead(key.Section(), key.Name(), key.Default());
    };
    // A value that is no whole number is named with its key and its file.
    const auto whole = [](const Key& key, const QString& text) {
        int value = 0;
        if (!TryStrToInt(text, &value))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value ([%2] %3, %4)")
                                    .arg(text, key.Section(), key.Name(),
                                         QDir::toNativeSeparators(paths::ConfigFile())));
        return value;
    };
    // Read in the key order of the configuration; each number is converted as soon as it is
    // read, so a bad one stops the reading there.
    TPortSettings line;
    line.port = read(comport);
    line.baud = whole(baudrate, read(baudrate));
    line.dataBits = quint8(whole(databits, read(databits)) & 0xFF);
    line.stopBits = StopBitFromText(read(keys::stopbit));
    line.parity = ParityFromText(read(keys::parity));
    line.timeoutMs = whole(timeoutConnect, read(timeoutConnect));
    return line;
}

bool TPortSettings::SameLine(const TPortSettings& other) const {
    return port == other.port && baud == other.baud && dataBits == other.dataBits &&
           stopBits == other.stopBits && parity == other.parity;
}

QString ParityText(TParity parity) {
    switch (parity) {
    case ptODD:
        return QStringLiteral("odd");
    case ptEVEN:
        return QStringLiteral("even");
    case ptMARK:
        return QStringLiteral("mark");
    case ptSPACE:
        return QStringLiteral("space");
    case ptNONE:
        break;
    }
    return QStringLiteral("none");
}

QString StopBitText(TStopBit stopBits) {
    switch (stopBits) {
    case sbONE5:
        return QStringLiteral("1.5");
    case snTWO:
        return QStringLiteral("2");
    case sbONE:
        break;
    }
    return QStringLiteral("1");
}

TParity ParityFromText(const QString& text) {
    if (text == QLatin1String("odd")) return ptODD;
    if (text == QLatin1String("even")) return ptEVEN;
    return ptNONE;
}

TStopBit StopBitFromText(const QString& text) {
    if (text == QLatin1String("1.5")) return sbONE5;
    if (text == QLatin1String("2")) return snTWO;
    return sbONE;
}

const QList<TLineChoice>& ParityChoices() {
    static const QList<TLineChoice> choices{{QStringLiteral("Even"), ParityText(ptEVEN)},
                                            {QStringLiteral("None"), ParityText(ptNONE)},
                                            {QStringLiteral("Odd"), ParityText(ptODD)}};
    return choices;
}

const QList<TLineChoice>& StopBitChoices() {
    static const QList<TLineChoice> choices{{QStringLiteral("1 Stop"), StopBitText(sbONE)},
                                            {QStringLiteral("1.5 Stop"), StopBitText(sbONE5)},
                                            {QStringLiteral("2 Stop"), StopBitText(snTWO)}};
    return choices;
}

bool IsChoice(const QList<TLineChoice>& choices, const QString& text) {
    for (const TLineChoice& c : choices)
        if (c.text == text) return true;
    return false;
}

QString ChoiceTexts(const QList<TLineChoice>& choices) {
    QStringList texts;
    for (const TLineChoice& c : choices)
        texts << c.text;
    return texts.join(QStringLiteral(", "));
}

QString DescribeLine(const QString& baud, const QString& dataBits, const QString& parity,
                     const QString& stopBits) {
    QString parityText = parity;
    if (parity == ParityText(ptNONE))
        parityText = QStringLiteral("parite yok");
    else if (parity == ParityText(ptODD))
        parityText = QStringLiteral("tek parite");
    else if (parity == ParityText(ptEVEN))
        parityText = QStringLiteral("çift parite");
    return QStringLiteral("%1 bit/s, %2 veri biti, %3, %4 dur biti")
        .arg(baud, dataBits, parityText, stopBits);
}

} // namespace kolva
