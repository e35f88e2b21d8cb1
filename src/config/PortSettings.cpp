/*
 * Reads and checks the connection settings from the configuration file, and gives the one spelling
 * of link kinds, parity and stop bits used by the settings dialog, the companion and the messages.
 * FromConfiguration reads keys in a fixed order through one TIniFile. It throws EConvertError for
 * values it refuses, saving the file first so defaults met so far are written. It collects notes
 * for values it replaces. ParseConnection and its local helpers TakeHost and TakePort turn the
 * companion's port text into a kind, host and TCP port. The choice lists feed both the dialog and
 * the checks on stored parity and stop-bit texts.
 */
#include "config/PortSettings.h"

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Ini.h"
#include "config/Paths.h"

#include <QDir>
#include <QStringList>

namespace kolva {

// Both ends are inclusive: 300 and 4000000 pass, 299 fails.
bool BaudInRange(qint32 baud) {
    return baud >= kMinBaud && baud <= kMaxBaud;
}

QString BaudRangeText() {
    return QStringLiteral("%1 ile %2 bit/s arasında olmalı").arg(kMinBaud).arg(kMaxBaud);
}

QString TimeoutRangeText() {
    return QStringLiteral("1 ile %1 ms arasında olmalı").arg(kMaxTimeoutMs);
}

// Rows are matched by section and name, not by address. A Key copy built locally, like the TCP
// port key in FromConfiguration, still finds its row.
QString NotWholeNumberText(const keys::Key& key, const QString& value) {
    struct Said {
        const keys::Key* key;
        const char* what; // what the number is
        QString allowed;  // what it may be
        const char* fix;  // where to put it right
    };
    const Said said[] = {
        {&keys::baudrate, "hız", u"hız " + BaudRangeText(), "geçerli bir hız seçin"},
        {&keys::databits, "veri biti", QStringLiteral("veri biti 5 ile 8 arasında olmalı"),
         "\"Data Bit\"i düzeltin"},
        {&keys::timeout, "cevap zaman aşımı", u"cevap zaman aşımı " + TimeoutRangeText(),
         "\"Zaman Aşımı\"nı düzeltin"},
        {&keys::tcpport, "TCP portu", QStringLiteral("TCP portu 1 ile 65535 arasında olmalı"),
         "\"TCP Port\"u düzeltin"},
        {&keys::connecttimeout, "bağlantı zaman aşımı",
         QStringLiteral("bağlantı zaman aşımı en çok %1 ms olabilir").arg(kMaxTimeoutMs),
         "\"Bağlantı zaman aşımı\"nı düzeltin"},
    };
    const QString entry =
        QStringLiteral("[%1] %2=%3 (%4)")
            .arg(key.Section(), key.Name(), value, QDir::toNativeSeparators(paths::ConfigFile()));
    for (const Said& s : said) {
        if (s.key->Section() != key.Section() || s.key->Name() != key.Name()) continue;
        return QStringLiteral("Yapılandırmadaki %1 bir tam sayı değil: %2; %3. Ayarlar'da %4.")
            .arg(QString::fromUtf8(s.what), entry, s.allowed, QString::fromUtf8(s.fix));
    }
    // A key without a row in the table gets the general wording.
    return QStringLiteral("Yapılandırmadaki değer bir tam sayı değil: %1; bir tam sayı "
                          "yazın.")
        .arg(entry);
}

// Only a positive time-out gives empty text: 1500 gives nothing, while 0 or -5 gives the hint with
// that number.
QString NoReplyWaitHint(qint32 timeoutMs) {
    if (timeoutMs > 0) return {};
    return QStringLiteral("cevap zaman aşımı %1 ms: hiçbir cevap beklenmez, her istek cevapsız "
                          "sayılır. Ayarlar'da \"Zaman Aşımı\"nı girin, ör. 1500")
        .arg(timeoutMs);
}

// The list is cleared first; on false it holds the pieces accepted before the bad one.
bool ParseBaudList(const QString& text, QList<qint32>* bauds, QString* error) {
    bauds->clear();
    // SkipEmptyParts drops the gaps in "9600,,19200", and pieces of only spaces are skipped after
    // trimming.
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString shown = piece.trimmed();
        if (shown.isEmpty()) continue;
        int b = 0;
        if (!TryStrToInt(shown, &b)) {
            *error = QStringLiteral("'%1' bir hız değil (%2)").arg(shown, BaudRangeText());
            return false;
        }
        if (!BaudInRange(b)) {
            *error = QStringLiteral("%1 bit/s kullanılamaz: hız %2").arg(shown, BaudRangeText());
            return false;
        }
        // A repeated speed keeps its first position: "9600,19200,9600" gives [9600,19200].
        if (!bauds->contains(b)) bauds->append(b);
    }
    // Text with no speed, such as "" or " , ", ends here.
    if (bauds->isEmpty()) {
        *error = QStringLiteral("hız yok (ör. 9600,19200)");
        return false;
    }
    return true;
}

TPortSettings TPortSettings::FromConfiguration(QStringList* notes) {
    using namespace keys;
    const QString file = QDir::toNativeSeparators(paths::ConfigFile());
    // The file is read once; the defaults of missing keys are written back as they are met
    // (before a bad value stops the reading, and at the end).
    TIniFile ini(paths::ConfigFile());
    // ReadOrInit returns the stored text or the key's default, and puts the default into the file
    // held in memory. The file is written only by Save.
    const auto read = [&ini](const Key& key) {
        return ini.ReadOrInit(key.Section(), key.Name(), key.Default());
    };
    const auto refuse = [&ini](const QString& text) {
        // Saving before throwing writes the defaults of the keys read so far, even though the
        // reading stops here.
        ini.Save();
        throw EConvertError(text);
    };
    // A value that is no whole number is named with its key and its file.
    const auto whole = [&](const Key& key, const QString& text) {
        int value = 0;
        // refuse throws, so a value is returned only when the text converted.
        if (!TryStrToInt(text, &value)) refuse(NotWholeNumberText(key, text));
        return value;
    };
    // "[RTU] parity=mark (/home/ali/kolva-ayar.ini)"
    const auto entry = [&file](const Key& key, const QString& value) {
        return QStringLiteral("[%1] %2=%3 (%4)").arg(key.Section(), key.Name(), value, file);
    };
    QStringList found;
    // Read in the key order of the configuration; each number is converted as soon as it is
    // read, so a bad one stops the reading there.
    TPortSettings line;
    // Order matters: each whole() may throw, so keys after a bad number are neither read nor
    // written back.
    line.port = read(comport);
    const QString baudText = read(baudrate);
    line.baud = whole(baudrate, baudText);
    const QString dataText = read(databits);
    const int data = whole(databits, dataText);
    const QString stopText = read(keys::stopbit);
    const QString parityText = read(keys::parity);
    // Unknown texts become sbONE and ptNONE here; they are named in the notes further down.
    line.stopBits = StopBitFromText(stopText);
    line.parity = ParityFromText(parityText);
    const QString timeoutText = read(timeoutConnect);
    line.timeoutMs = whole(timeoutConnect, timeoutText);
    // The connection's kind; the server only for the network kinds, so a serial line reads
    // what it always read.
    const QString kind = read(keys::link);
    // The kind must match a kind text exactly; "Serial" is refused, naming the three allowed
    // texts.
    if (!LinkKindFromText(kind, &line.kind))
        refuse(QStringLiteral("'%1' geçerli bir bağlantı türü değil (%2, %3, %4) "
                              "([%5] %6, %7)")
                   .arg(kind, LinkKindText(lkSERIAL), LinkKindText(lkRTUTCP),
                        LinkKindText(lkMODBUSTCP), keys::link.Section(), keys::link.Name(), file));
    // A serial line never reads host, tcpport or connecttimeout, so those keys are not added to
    // its file.
    if (line.Network()) {
        line.host = read(keys::host).trimmed();
        // This is a copy of the tcpport key whose default depends on the kind: 4001 for RTU over
        // TCP, tcpport's own default otherwise. Passing it to whole keeps the messages naming the
        // same key.
        const keys::Key tcpPort{keys::kKolva, keys::tcpport.key,
                                line.kind == lkRTUTCP ? "4001" : keys::tcpport.def};
        line.tcpPort = whole(tcpPort, read(tcpPort));
        const QString connectText = read(connecttimeout);
        line.connectTimeoutMs = whole(connecttimeout, connectText);
        if (line.connectTimeoutMs > kMaxTimeoutMs)
            refuse(QStringLiteral("Yapılandırmadaki bağlantı zaman aşımı kullanılamaz: %1; en çok "
                                  "%2 ms (60 s) olabilir. Ayarlar'da \"Bağlantı zaman aşımı\"nı "
                                  "düzeltin.")
                       .arg(entry(connecttimeout, connectText), QString::number(kMaxTimeoutMs)));
    }

    // Values the line cannot have are refused with the range; no other speed or time-out is
    // put in their place.
    if (!line.Network() && !BaudInRange(line.baud))
        refuse(QStringLiteral("Yapılandırmadaki hız kullanılamaz: %1; hız %2. "
                              "Ayarlar'da geçerli bir hız seçin.")
                   .arg(entry(baudrate, baudText), BaudRangeText()));
    // The speed check above applies only to a serial line, but this reply time-out limit applies
    // to every kind.
    if (line.timeoutMs > kMaxTimeoutMs)
        refuse(QStringLiteral("Yapılandırmadaki cevap zaman aşımı kullanılamaz: %1; "
                              "en çok %2 ms (60 s) olabilir. Ayarlar'da "
                              "\"Zaman Aşımı\"nı düzeltin.")
                   .arg(entry(timeoutConnect, timeoutText), QString::number(kMaxTimeoutMs)));

    // Values taken as they always were, each named with what is used instead.
    const auto unusable = [&](const Key& key, const QString& value, const QString& used) {
        found << QStringLiteral("Yapılandırma değeri kullanılamaz: %1; %2.")
                     .arg(entry(key, value), used);
    };
    // Only the low 8 bits are kept. 264 gives 8, which is in 5..8, so it is used with a note. 300
    // gives 44, which is outside 5..8, so 8 is used.
    line.dataBits = quint8(data & 0xFF);
    // Network kinds ignore data bits, so no note is made for them.
    if (!line.Network() && (data < 5 || data > 8)) {
        if (line.dataBits >= 5 && line.dataBits <= 8)
            unusable(databits, dataText,
                     QStringLiteral("sayının alt 8 biti, %1 veri biti kullanılıyor (5..8)")
                         .arg(int(line.dataBits)));
        else {
            line.dataBits = 8;
            unusable(databits, dataText, QStringLiteral("8 veri biti kullanılıyor (5..8)"));
        }
    }
    // Only the stored texts "1", "1.5" and "2" pass; for "1,5" StopBitFromText already chose
    // sbONE, and this adds the note.
    if (!line.Network() && !IsChoice(StopBitChoices(), stopText))
        unusable(
            keys::stopbit, stopText,
            QStringLiteral("1 stop biti kullanılıyor (%1)").arg(ChoiceTexts(StopBitChoices())));
    // ParityChoices holds only even, none and odd, so "mark" or "space" in the file gets a note
    // and runs without parity.
    if (!line.Network() && !IsChoice(ParityChoices(), parityText))
        unusable(keys::parity, parityText,
                 QStringLiteral("parite olmadan (none) açılıyor (%1)")
                     .arg(ChoiceTexts(ParityChoices())));
    // This is a note, not a refusal, and it applies to every kind.
    if (line.timeoutMs <= 0)
        found << QStringLiteral("Cevap zaman aşımı %1 ms: %2; hiçbir cevap beklenmez, her istek "
                                "cevapsız sayılır. Ayarlar'da \"Zaman Aşımı\"nı girin "
                                "(ör. 1500; %3).")
                     .arg(QString::number(line.timeoutMs), entry(timeoutConnect, timeoutText),
                          TimeoutRangeText());
    // The final save writes the defaults of every key met; notes are assigned only on this
    // successful path.
    ini.Save();
    if (notes) *notes = found;
    return line;
}

bool TPortSettings::SameLine(const TPortSettings& other) const {
    if (kind != other.kind) return false;
    if (Network()) return host == other.host && tcpPort == other.tcpPort;
    return port == other.port && baud == other.baud && dataBits == other.dataBits &&
           stopBits == other.stopBits && parity == other.parity;
}

QString TPortSettings::Endpoint() const {
    return EndpointText(host, tcpPort);
}

QString TPortSettings::Describe() const {
    return Network() ? LinkKindCaption(kind) + u' ' + Endpoint() : port;
}

QString LinkKindText(TLinkKind kind) {
    // lkSERIAL breaks to the shared return, so any value not listed also gives "serial".
    switch (kind) {
    case lkRTUTCP:
        return QStringLiteral("rtu-tcp");
    case lkMODBUSTCP:
        return QStringLiteral("modbus-tcp");
    case lkSERIAL:
        break;
    }
    return QStringLiteral("serial");
}

bool LinkKindFromText(const QString& text, TLinkKind* kind) {
    // The comparison is exact and case-sensitive: "Serial" or " serial" returns false and leaves
    // `kind` as it was.
    for (TLinkKind k : {lkSERIAL, lkRTUTCP, lkMODBUSTCP})
        if (text == LinkKindText(k)) {
            *kind = k;
            return true;
        }
    return false;
}

QString LinkKindCaption(TLinkKind kind) {
    switch (kind) {
    case lkRTUTCP:
        return QStringLiteral("TCP üzerinden RTU");
    case lkMODBUSTCP:
        return QStringLiteral("Modbus TCP");
    case lkSERIAL:
        break;
    }
    return QStringLiteral("Seri port");
}

qint32 DefaultTcpPort(TLinkKind kind) {
    // Every kind except RTU over TCP, serial included, gets 502.
    return kind == lkRTUTCP ? 4001 : 502;
}

QString EndpointText(const QString& host, qint32 port) {
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}

namespace {

// A host name (letters, digits, '-', '_', '.') or an IPv4 address; an IPv6 address is given
// in brackets and taken without them.
bool TakeHost(const QString& text, QString* host) {
    if (text.startsWith(u'[')) {
        // A length under 4 rejects "[]" and "[:]"; "[::]" passes with the inner text "::".
        if (!text.endsWith(u']') || text.size() < 4) return false;
        const QString inner = text.mid(1, text.size() - 2);
        // Hex digits, colons and dots (for an embedded IPv4 part) are allowed. The check above 127
        // rejects non-ASCII digits that isDigit would accept.
        for (QChar c : inner)
            if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') || c == u':' ||
                  c == u'.') ||
                c.unicode() > 127)
                return false;
        if (!inner.contains(u':')) return false;
        *host = inner;
        return true;
    }
    if (text.isEmpty()) return false;
    // isLetterOrNumber alone would accept non-ASCII letters; the check above 127 keeps names
    // ASCII.
    for (QChar c : text)
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.'))
            return false;
    *host = text;
    return true;
}

bool TakePort(const QString& text, qint32* port) {
    // At most five characters, all ASCII digits, so "+502" and " 502" fail; the range check then
    // refuses "0" and "70000".
    if (text.isEmpty() || text.size() > 5) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    const int value = text.toInt();
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

} // namespace

bool ParseConnection(const QString& text, TPortSettings* line, QString* error) {
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    // Text without "://" is a serial port taken whole, so "localhost:502" becomes a port name.
    if (scheme < 0) {
        if (text.isEmpty()) {
            *error = QStringLiteral("port adı boş");
            return false;
        }
        line->kind = lkSERIAL;
        line->port = text;
        return true;
    }
    const QString name = text.left(scheme);
    const QString rest = text.mid(scheme + 3);
    const auto bad = [&](const QString& why) {
        *error = QStringLiteral("geçersiz bağlantı adresi '%1': %2").arg(text, why);
        return false;
    };
    TLinkKind kind = lkSERIAL;
    if (name == u"socket")
        kind = lkRTUTCP;
    else if (name == u"modbus-tcp")
        kind = lkMODBUSTCP;
    else
        return bad(QStringLiteral("desteklenen biçimler socket://SUNUCU:PORT (TCP üzerinden RTU) "
                                  "ve modbus-tcp://SUNUCU[:PORT] (Modbus TCP)"));
    // The host ends at the port's colon: after the closing bracket of an IPv6 address, else
    // at the only colon.
    QString hostText = rest;
    QString portText;
    bool hasPort = false;
    // For "[::1]:502", close is 4 and colon is 5, giving host "[::1]" and port "502". "[::1]x"
    // fails the next check. For plain "h:1:2" the first colon splits, and "1:2" then fails
    // TakePort.
    const qsizetype close = rest.startsWith(u'[') ? rest.indexOf(u']') : -1;
    const qsizetype colon =
        rest.startsWith(u'[') ? (close >= 0 ? rest.indexOf(u':', close) : -1) : rest.indexOf(u':');
    if (rest.startsWith(u'[') && close >= 0 && close + 1 < rest.size() && colon != close + 1)
        return bad(QStringLiteral("sunucudan sonra yalnız :PORT gelebilir"));
    if (colon >= 0) {
        // The host text keeps its brackets here; TakeHost removes them.
        hostText = rest.left(colon);
        portText = rest.mid(colon + 1);
        hasPort = true;
    }
    QString host;
    if (!TakeHost(hostText, &host))
        return bad(hostText.isEmpty() ? QStringLiteral("sunucu adı yok")
                                      : QStringLiteral("sunucu adı geçersiz"));
    // The default is used only when no port was given, which is allowed only for Modbus TCP (502).
    qint32 port = DefaultTcpPort(kind);
    if (hasPort && !TakePort(portText, &port))
        return bad(QStringLiteral("port 1..65535 arasında bir sayı olmalı"));
    if (!hasPort && kind == lkRTUTCP) return bad(QStringLiteral("port yok (socket://SUNUCU:PORT)"));
    // `line` changes only on success. The serial branch sets only kind and port, leaving host and
    // tcpPort as they were.
    line->kind = kind;
    line->host = host;
    line->tcpPort = port;
    return true;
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

// Only "odd" and "even" are recognised; "mark", "space" and "ODD" all give ptNONE.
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
    // This list is built once on the first call, in the order the dialog shows.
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
    // Only none, odd and even are translated; any other text, such as "mark", is shown as stored.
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
