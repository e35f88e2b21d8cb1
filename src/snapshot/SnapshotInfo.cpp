/*
 * Reads and writes the program's own INI section that describes a saved settings file: its format,
 * the program and catalogue that wrote it, when it was saved, where its values came from, and
 * which row keys failed or were edited. Write passes every entry through Put, which drops empty
 * values, so an entry without a value is never written. Read clears the info, returns false when
 * the section is missing, and parses each entry back. Addresses and dates that cannot be read are
 * collected in an optional problem list. Dates go out through DateText and come back through ISO
 * parsing. TLineSettings::Connection and SuggestedFileName turn the same data into display text
 * and a file name.
 */
#include "SnapshotInfo.h"

#include "config/Ini.h"
#include "config/PortSettings.h"

namespace kolva::snapshot_info {

namespace {

namespace key {
// Write and Read both use these key names. Renaming one makes files already written under the old
// name read as if that entry were missing.
const QString format = QStringLiteral("format");
const QString program = QStringLiteral("program");
const QString catalogueVersion = QStringLiteral("catalogue_version");
const QString catalogueHash = QStringLiteral("catalogue_hash");
const QString saved = QStringLiteral("saved");
const QString address = QStringLiteral("address");
const QString readAt = QStringLiteral("read_at");
const QString comport = QStringLiteral("comport");
const QString baudrate = QStringLiteral("baudrate");
const QString databits = QStringLiteral("databits");
const QString parity = QStringLiteral("parity");
const QString stopbit = QStringLiteral("stopbit");
const QString link = QStringLiteral("link");
const QString host = QStringLiteral("host");
const QString tcpport = QStringLiteral("tcpport");
const QString failed = QStringLiteral("failed");
const QString edited = QStringLiteral("edited");
} // namespace key

// An empty value is never written, so on reading an absent entry and an empty one look the same:
// empty text.
void Put(TIniFile& ini, const QString& name, const QString& value) {
    if (!value.isEmpty()) ini.Write(Section(), name, value);
}

// A missing or empty entry gives a null date-time and no problem. Only non-empty text that ISO
// parsing rejects is reported, as "name=text", and the invalid date-time is still returned.
QDateTime ReadDate(const TIniFile& ini, const QString& name, QStringList* problems) {
    const QString text = ini.Read(Section(), name);
    if (text.isEmpty()) return {};
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid() && problems) *problems << name + u"=" + text;
    return time;
}

} // namespace

} // namespace kolva::snapshot_info

namespace kolva {

// On a serial line only the port name is shown. On a network line the caption of the known kind is
// used, or the raw link text when it does not parse, followed by the endpoint. A TCP port that is
// not a number is shown as it stands: link "x", host "h" and tcpport "abc" give "x h:abc". kind
// starts as lkSERIAL only to give the out-parameter a value.
QString TLineSettings::Connection() const {
    if (!Network()) return comport;
    TLinkKind kind = lkSERIAL;
    const QString caption = LinkKindFromText(link, &kind) ? LinkKindCaption(kind) : link;
    bool ok = false;
    const int port = tcpport.toInt(&ok);
    return caption + u' ' + (ok ? EndpointText(host, port) : host + u':' + tcpport);
}

} // namespace kolva

namespace kolva::snapshot_info {

QString Section() {
    return QStringLiteral("KOLVA_SNAPSHOT");
}

QString DateText(const QDateTime& time) {
    // An invalid time gives empty text, which Put then leaves out of the file.
    if (!time.isValid()) return {};
    // A fixed offset, so the text carries it whatever the time's own kind.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// The source's address, read time and line entries are written only when FromDevice holds, that
// is, when the address is 1..255. Failed and edited row keys are written in every case. Each list
// is joined with commas, and Read splits it on them.
void Write(TIniFile& ini, const TSnapshotInfo& info) {
    Put(ini, key::format, QString::number(info.format));
    Put(ini, key::program, info.program);
    Put(ini, key::catalogueVersion, info.catalogueVersion);
    Put(ini, key::catalogueHash, info.catalogueHash);
    Put(ini, key::saved, DateText(info.saved));
    const TValueSource& source = info.source;
    if (source.FromDevice()) {
        Put(ini, key::address, QString::number(source.address));
        Put(ini, key::readAt, DateText(source.readAt));
        Put(ini, key::comport, source.line.comport);
        Put(ini, key::baudrate, source.line.baudrate);
        Put(ini, key::databits, source.line.databits);
        Put(ini, key::parity, source.line.parity);
        Put(ini, key::stopbit, source.line.stopbit);
        Put(ini, key::link, source.line.link);
        Put(ini, key::host, source.line.host);
        Put(ini, key::tcpport, source.line.tcpport);
    }
    // An empty failed list joins to empty text, and Put drops it.
    Put(ini, key::failed, source.failed.join(u','));
    Put(ini, key::edited, info.edited.join(u','));
}

// Entries are read independently, so one bad entry never stops the others from being read.
bool Read(const TIniFile& ini, TSnapshotInfo* info, QStringList* problems) {
    *info = TSnapshotInfo();
    // *info has already been reset, so a file without the section leaves the caller with the
    // defaults: format 1 and no source.
    if (!ini.HasSection(Section())) return false;
    auto text = [&](const QString& name) { return ini.Read(Section(), name); };
    bool ok = false;
    // A format that is not an integer keeps the default of 1 and is not reported as a problem.
    const int format = text(key::format).toInt(&ok);
    if (ok) info->format = format;
    info->program = text(key::program);
    info->catalogueVersion = text(key::catalogueVersion);
    info->catalogueHash = text(key::catalogueHash);
    info->saved = ReadDate(ini, key::saved, problems);

    TValueSource& source = info->source;
    const QString address = text(key::address);
    // Only plain ASCII digits pass the loop, so a sign or blanks are refused before toInt sees
    // them, and only values 1..255 are kept. For example "+5", "0" or "300" all leave the address
    // at 0 and go into problems as "address=…".
    if (!address.isEmpty()) {
        bool digits = true;
        for (QChar c : address)
            digits = digits && c >= u'0' && c <= u'9';
        const int value = digits ? address.toInt(&ok) : 0;
        if (digits && ok && value >= 1 && value <= 255)
            source.address = value;
        else if (problems)
            *problems << key::address + u"=" + address;
    }
    source.readAt = ReadDate(ini, key::readAt, problems);
    // The line entries are read even when no address was found, and they are assigned by position
    // in the order of TLineSettings' members.
    source.line = {text(key::comport), text(key::baudrate), text(key::databits),
                   text(key::parity),  text(key::stopbit),  text(key::link),
                   text(key::host),    text(key::tcpport)};
    // Pieces are trimmed and blank ones dropped, so "a, ,b" reads as the two keys "a" and "b".
    for (const QString& piece : text(key::failed).split(u',', Qt::SkipEmptyParts))
        if (!piece.trimmed().isEmpty()) source.failed << piece.trimmed();
    for (const QString& piece : text(key::edited).split(u',', Qt::SkipEmptyParts))
        if (!piece.trimmed().isEmpty()) info->edited << piece.trimmed();
    return true;
}

// Each part is trimmed, and any character that is not an ASCII letter or digit, "-" or "_" becomes
// "_". Model "RX B2" with address "5" gives "RX_B2-adres5-", then the date as yyyyMMdd and ".ini".
QString SuggestedFileName(const QString& model, const QString& address, const QDate& date) {
    const auto safe = [](QString text) {
        text = text.trimmed();
        for (QChar& c : text)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_') c = u'_';
        return text;
    };
    // An empty or all-blank model falls back to "ayarlar". A model made only of symbols, such as
    // "/", becomes "_" and is kept.
    QString name = safe(model).isEmpty() ? QStringLiteral("ayarlar") : safe(model);
    if (!safe(address).isEmpty()) name += QStringLiteral("-adres") + safe(address);
    return name + u'-' + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".ini");
}

} // namespace kolva::snapshot_info
