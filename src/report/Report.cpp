/*
 * Builds a commissioning report from the settings grid and writes it as CSV or PDF. CollectReport
 * walks the grid's categories into groups of TReportRow and puts a list of labelled head fields
 * before them: model, address, date, source of the values, line settings, program and catalogue.
 * AddParty and CollectBatchReport then insert more fields into that list, by position or after a
 * field found by its label, so they must run on a report CollectReport has already built.
 * WriteReport picks the format from the file's suffix. mnReportClick asks for the file, then
 * collects and writes the report under the operation guard.
 */
#include "report/Report.h"

#include "operations/BatchWrite.h"

#include "catalogue/Module.h"
#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Csv.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "config/PortSettings.h"
#include "config/Text.h"
#include "editor/SettingsGrid.h"
#include "link/Log.h"
#include "operations/Operations.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace kolva {

namespace {

// Counts, over every group, the rows for which pred is true. The four counters below differ only
// in the predicate they pass.
template <typename Pred> int CountRows(const QList<TReportGroup>& groups, Pred pred) {
    int n = 0;
    for (const TReportGroup& g : groups)
        for (const TReportRow& r : g.rows)
            n += pred(r) ? 1 : 0;
    return n;
}

} // namespace

// Every row is counted, including those without a value.
int TReport::SettingCount() const {
    return CountRows(groups, [](const TReportRow&) { return true; });
}

int TReport::DifferingCount() const {
    return CountRows(groups, [](const TReportRow& r) { return r.differs; });
}

int TReport::ChangedCount() const {
    return CountRows(groups, [](const TReportRow& r) { return r.changed; });
}

int TReport::NotReadCount() const {
    return CountRows(groups, [](const TReportRow& r) { return r.notRead; });
}

namespace report {

namespace {

// A choice shown as its text: the description without its "<value>. " (the number when the
// value is no choice of the setting).
QString Shown(const TGridRow& row, const QVariant& value) {
    // The value's display text for a combo setting, e.g. choice 3 described "3. Açık" gives
    // "Açık". The prefix is dropped only when the text is a choice's description and starts with
    // that choice's number and ". ". Any other text goes on to the control-character pass below.
    QString text = row.DisplayTextOf(value);
    if (row.Editor == TEditorKind::Combo)
        for (const TChoice& c : row.Choices) {
            const QString number = QString::number(c.value) + QStringLiteral(". ");
            if (c.description == text && text.startsWith(number)) return text.mid(number.size());
        }
    // A device's text comes padded with NULs or blanks: the page shows what is between, and
    // writes any other control character as \xHH.
    QString shown;
    // TrimControl removes the padding; each control character left, code below 32 or 127, becomes
    // "\x" and two lowercase hex digits, e.g. a tab (9) gives "\x09" and 27 gives "\x1b".
    for (const QChar c : TrimControl(text))
        shown += c.unicode() < 32 || c.unicode() == 127
                     ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                     : QString(c);
    return shown;
}

// The key's own default is passed to IniRead. A configuration that raises Error gives "?", so the
// report is still built and the field shows "?".
QString ReadConfig(const keys::Key& key) {
    try {
        return IniRead(key.Section(), key.Name(), key.Default());
    } catch (const Error&) {
        return QStringLiteral("?");
    }
}

} // namespace

QString Title() {
    return QStringLiteral("Devreye Alma Raporu");
}

QString DateText(const QDateTime& time) {
    return time.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

namespace {

// Only what every file system takes.
QString SafeName(QString text) {
    // Each character that is not a letter, a digit, '-' or '_' becomes '_', keeping the length,
    // e.g. "M 2/3" gives "M_2_3".
    for (QChar& c : text)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_') c = u'_';
    return text;
}

} // namespace

QString SuggestedFileName(const QString& model, const QString& address, const QDateTime& time,
                          const QString& suffix) {
    // Minutes in the time part, and the suffix is used as given, e.g. model "M 2", address "12"
    // and suffix "pdf" give "M_2_adres12_<yyyyMMdd-HHmm>.pdf".
    return QStringLiteral("%1_adres%2_%3.%4")
        .arg(SafeName(model), SafeName(address), time.toString(QStringLiteral("yyyyMMdd-HHmm")),
             suffix);
}

QString FreeFileName(const QString& dir, const QString& model, const QString& address,
                     const QDateTime& time, const QString& suffix) {
    // One leading dot is dropped, so ".csv" and "csv" give the same name. Seconds are used here,
    // unlike SuggestedFileName.
    const QString ext = suffix.startsWith(u'.') ? suffix.mid(1) : suffix;
    const QString stem = QStringLiteral("%1_adres%2_%3")
                             .arg(SafeName(model), SafeName(address),
                                  time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QDir folder(dir);
    QString path = folder.absoluteFilePath(stem + u'.' + ext);
    // When the name is taken, "-2", "-3" and so on are added to the stem until a name that does
    // not exist is found, e.g. stem-2.csv.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.absoluteFilePath(QStringLiteral("%1-%2.%3").arg(stem).arg(n).arg(ext));
    return path;
}

namespace {

// Where a row's value came from, said on its row when the head says otherwise.
QString OriginNote(const TValueOrigin& o) {
    // Edited and None rows get an empty note, so no origin is written on their row.
    switch (o.kind) {
    case TOrigin::Device: {
        QString text = QStringLiteral("Cihazdan okundu (adres %1").arg(o.address);
        if (o.at.isValid()) text += u", " + DateText(o.at);
        return text + u')';
    }
    case TOrigin::Written:
        return QStringLiteral("Cihaza yazıldı (adres %1)").arg(o.address);
    case TOrigin::File:
        return QStringLiteral("Dosyadan");
    case TOrigin::Default:
        return QStringLiteral("Katalog varsayılanı");
    case TOrigin::Edited:
    case TOrigin::None:
        break;
    }
    return {};
}

// Whether a row's origin is what the head names.
bool AsTheHead(const TValueOrigin& o, const TValueSource& source) {
    // With a file in the head, any row loaded from a file matches, whatever its address. With a
    // device, rows read from or written to that same address match, e.g. head address 5: a Written
    // row at 5 matches, a Device row at 7 does not and gets its own note. With neither, only
    // catalogue defaults match.
    if (!source.file.isEmpty()) return o.kind == TOrigin::File;
    if (source.FromDevice())
        return (o.kind == TOrigin::Device || o.kind == TOrigin::Written) &&
               o.address == source.address;
    return o.kind == TOrigin::Default;
}

} // namespace

TReport CollectReport(TDeviceOperations& ops, const TReportOptions& options) {
    TReport report;
    const TSettingsGrid& grid = ops.grid();
    const TValueSource source = ops.Source();
    const bool fromFile = !source.file.isEmpty();
    report.model = grid.ModelName();
    // The device the values were read from; without a read, the one selected.
    report.address =
        source.FromDevice() ? QString::number(source.address) : ops.AddressText().trimmed();
    report.created = QDateTime::currentDateTime();

    const TCatalogueInfo& catalogue = ops.fm().Info();
    QString catalogueText =
        catalogue.version.isEmpty() ? QStringLiteral("bilinmiyor") : catalogue.version;
    // Only the first 16 characters of the content hash are shown.
    if (!catalogue.contentHash.isEmpty())
        catalogueText += QStringLiteral(" (özet %1)").arg(catalogue.contentHash.left(16));
    // The line the values were read on; without a read, the one configured.
    TLineSettings line = source.line;
    // The configured line is used only when the values were not read from a device. For a network
    // link kind the line is rebuilt with only link, host and TCP port, so port and framing are
    // empty. RTU over TCP falls back to port "4001" instead of the key's default. Link text that
    // cannot be parsed leaves the kind serial.
    if (!source.FromDevice()) {
        line = TLineSettings();
        line.comport = ReadConfig(keys::comport);
        line.baudrate = ReadConfig(keys::baudrate);
        line.databits = ReadConfig(keys::databits);
        line.parity = ReadConfig(keys::parity);
        line.stopbit = ReadConfig(keys::stopbit);
        TLinkKind kind = lkSERIAL;
        if (LinkKindFromText(ReadConfig(keys::link), &kind) && kind != lkSERIAL) {
            const keys::Key tcpport{keys::kKolva, keys::tcpport.key,
                                    kind == lkRTUTCP ? "4001" : keys::tcpport.def};
            line = TLineSettings();
            line.link = LinkKindText(kind);
            line.host = ReadConfig(keys::host);
            line.tcpport = ReadConfig(tcpport);
        }
    }
    // Never "Cihazdan okundu" for values the device was not seen to hold: a file's values
    // are the file's, whatever device it says they were read from.
    QString origin = QStringLiteral("Cihazdan okunmadı (yeni liste veya kaynağı bilinmeyen dosya)");
    // Four cases: a file that names the device its values came from, a file that does not, a
    // device read, and neither (the default text above).
    if (fromFile) {
        origin = QStringLiteral("Dosyadan yüklendi: %1").arg(QFileInfo(source.file).fileName());
        if (source.FromDevice()) {
            origin += QStringLiteral(" (dosyaya göre adres %1'deki cihazdan").arg(source.address);
            if (source.readAt.isValid()) origin += u' ' + DateText(source.readAt);
            origin += QStringLiteral(" tarihinde okunmuş)");
        } else {
            origin += QStringLiteral(" (dosya değerlerin nereden geldiğini söylemiyor)");
        }
    } else if (source.FromDevice()) {
        origin = QStringLiteral("Cihazdan okundu (adres %1").arg(source.address);
        if (source.readAt.isValid()) origin += u", " + DateText(source.readAt);
        origin += u')';
    }
    report.fields = {
        {QStringLiteral("Cihaz Modeli"), report.model},
        {QStringLiteral("Cihaz Adresi"),
         report.address.isEmpty() ? QStringLiteral("bilinmiyor") : report.address},
        {QStringLiteral("Rapor Tarihi"), DateText(report.created)},
        {QStringLiteral("Değerlerin Kaynağı"), origin},
        {QStringLiteral("Seri Port"), line.comport},
        {QStringLiteral("Hat Ayarları"),
         DescribeLine(line.baudrate, line.databits, line.parity, line.stopbit)},
        {QStringLiteral("Program"),
         QStringLiteral("KOLVA Ayar Sihirbazı %1").arg(QStringLiteral(KOLVA_VERSION_TEXT))},
        {QStringLiteral("Katalog Sürümü"), catalogueText},
    };
    // Over the network the connection's kind and server stand where the serial line's port
    // and framing stand.
    if (line.Network()) {
        // The line field (5) is removed first, so the port field is still at index 4 when it is
        // replaced by the connection text.
        report.fields.removeAt(5);
        report.fields[4] = {QStringLiteral("Bağlantı"), line.Connection()};
    }

    const QString masked = QString::fromUtf16(kMasked);
    bool anySecret = false;
    // Only the direct children of each category are visited; a child that is itself a category is
    // skipped along with its rows.
    for (const TGridRow* category : grid.Categories()) {
        TReportGroup group;
        group.caption = category->Caption;
        for (int i = 0; i < category->ChildCount(); ++i) {
            const TGridRow* row = category->Child(i);
            if (row->IsCategory()) continue;
            TReportRow r;
            // Drops the four characters of the "row_" prefix.
            r.key = row->Name.mid(4); // "row_" + key
            r.caption = row->Caption;
            r.value = row->ValueText();
            r.shown = Shown(*row, row->Value);
            r.readOnly = !row->Editable;
            r.notRead = !row->HasValue();
            // A default is reported only for editable rows that have one. A row without a value
            // never counts as differing.
            if (row->Default.isValid() && !r.readOnly) {
                r.defaultValue = row->DefaultText();
                r.defaultShown = Shown(*row, row->Default);
                r.differs = !r.notRead && DiffersFromDefault(*row);
            }
            const TValueOrigin& o = row->Origin;
            // Edited and not written since: in the grid (a setting at register 0 counts as
            // changed for the write whatever its look; the report goes by the look), or in
            // the file the value came from.
            r.changed = row->Edited() || o.kind == TOrigin::Edited ||
                        (o.kind == TOrigin::File && o.editedInFile);
            // A note is added only for unchanged rows with a value whose origin differs from what
            // the head says.
            if (!r.notRead && !r.changed && !AsTheHead(o, source)) r.origin = OriginNote(o);
            if (r.changed)
                r.status = o.kind == TOrigin::File && o.editedInFile
                               ? QStringLiteral("Yazılmadı (dosyada değiştirilmiş)")
                               : QStringLiteral("Yazılmadı");
            else
                r.status = r.origin;
            // A setting without a value is nobody's value: no "0", no empty text.
            if (r.notRead) {
                r.value.clear();
                r.shown.clear();
                r.changed = false;
                // A reason beginning with "dosya" marks the row as missing from the file; any
                // other row without a value gets the general not-read text.
                r.status = o.why.startsWith(u"dosya") ? QStringLiteral("Dosyada yok")
                                                      : QString::fromUtf16(kNotReadText);
            }
            // The setting's meta decides when there is one; without it, a caption containing
            // "Şifre" or "şifre" does.
            r.secret = row->Meta
                           ? row->Meta->Password()
                           : row->Caption.contains(u"Şifre") || row->Caption.contains(u"şifre");
            if (r.secret && !options.showPasswords) {
                anySecret = true;
                // A row without a value stays empty rather than masked. An empty default is not
                // masked either.
                if (!r.notRead) r.value = r.shown = masked;
                if (!r.defaultValue.isEmpty()) r.defaultValue = r.defaultShown = masked;
            }
            group.rows << r;
        }
        report.groups << group;
    }
    if (ops.state().HideAlarmGroups())
        report.notes << QStringLiteral(
            "Adında \"Alarm\" geçen gruplar gizli olduğu için rapora alınmadı.");
    if (anySecret) report.notes << QStringLiteral("Şifreler gizlendi (%1).").arg(masked);
    return report;
}

QStringList CsvColumns() {
    return {QStringLiteral("Grup"),
            QStringLiteral("Anahtar"),
            QStringLiteral("Ayar"),
            QStringLiteral("Değer"),
            QStringLiteral("Gösterilen"),
            QStringLiteral("Varsayılan"),
            QStringLiteral("Varsayılandan Farklı"),
            QStringLiteral("Durum")};
}

QByteArray CsvBytes(const TReport& report) {
    // Layout: title line, one label/value line per field, one "Not" line per note, an empty line,
    // the column header, then one line per row. "Evet" marks a differing row, and a byte order
    // mark goes first.
    QString text = csv::Line({Title()});
    for (const TReportField& f : report.fields)
        text += csv::Line({f.label, f.value});
    for (const QString& note : report.notes)
        text += csv::Line({QStringLiteral("Not"), note});
    text += QStringLiteral("\r\n") + csv::Line(CsvColumns());
    for (const TReportGroup& g : report.groups)
        for (const TReportRow& r : g.rows)
            text += csv::Line({g.caption, r.key, r.caption, r.value, r.shown, r.defaultValue,
                               r.differs ? QStringLiteral("Evet") : QString(), r.status});
    return csv::Bom() + text.toUtf8();
}

bool WriteCsv(const TReport& report, const QString& fileName, QString* error) {
    // The target is replaced only by a successful commit; after any failure the old file is kept
    // and error gets the native path and the file's error text. error must not be null.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && file.write(CsvBytes(report)) >= 0 && file.commit())
        return true;
    *error = QDir::toNativeSeparators(fileName) + QStringLiteral(": ") + file.errorString();
    return false;
}

bool WriteReport(const TReport& report, const QString& fileName, QString* error) {
    // The suffix is compared without case, e.g. "r.CSV" gives CSV; any other suffix, "r.txt"
    // included, gives PDF.
    if (QFileInfo(fileName).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0)
        return WriteCsv(report, fileName, error);
    return WritePdf(report, fileName, error);
}

void AddParty(TReport& report, const TReportParty& party) {
    QList<TReportField> fields;
    if (!party.customer.trimmed().isEmpty())
        fields << TReportField{QStringLiteral("Müşteri"), party.customer.trimmed()};
    if (!party.site.trimmed().isEmpty())
        fields << TReportField{QStringLiteral("Tesis"), party.site.trimmed()};
    if (!party.panel.trimmed().isEmpty())
        fields << TReportField{QStringLiteral("Pano"), party.panel.trimmed()};
    // Non-blank trimmed entries go in as customer, site, panel from index 2, right after model and
    // address. With all three, the date moves from 2 to 5. A list shorter than two fields takes
    // them at its end.
    const qsizetype at = qMin<qsizetype>(2, report.fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i)
        report.fields.insert(at + i, fields[i]);
}

TReport CollectBatchReport(TDeviceOperations& ops, const TBatchDevice& device,
                           const TReportOptions& options) {
    TReport report = CollectReport(ops, options);
    // Only the address follows the batch target, in report.address and in its field; the other
    // fields still come from ops.
    report.address = QString::number(device.target.address);
    for (TReportField& f : report.fields)
        if (f.label == u"Cihaz Adresi") f.value = report.address;
    // E.g. 10 written, 2 skipped, 1 failed and 10 verified on a verifying run gives "10 ayar
    // yazıldı, 2 atlandı, 1 başarısız, 10 geri okunup doğrulandı (message)".
    QString write = QStringLiteral("%1 ayar yazıldı, %2 atlandı, %3 başarısız")
                        .arg(device.written)
                        .arg(device.skipped)
                        .arg(device.failed);
    if (device.run.verified)
        write += QStringLiteral(", %1 geri okunup doğrulandı").arg(device.verified);
    write += QStringLiteral(" (%1)").arg(device.run.message);
    QList<TReportField> batch{{QStringLiteral("Toplu Yazma"), write}};
    if (!device.backupFile.isEmpty())
        batch << TReportField{QStringLiteral("Önceki Değerlerin Yedeği"),
                              QDir::toNativeSeparators(device.backupFile)};
    // After the last field labelled "Değerlerin Kaynağı", or at the end when there is none.
    qsizetype at = report.fields.size();
    for (qsizetype i = 0; i < report.fields.size(); ++i)
        if (report.fields[i].label == u"Değerlerin Kaynağı") at = i + 1;
    for (qsizetype i = 0; i < batch.size(); ++i)
        report.fields.insert(at + i, batch[i]);
    return report;
}

TReportParty StoredParty() {
    TReportParty party;
    // An Error while opening or reading drops every entry read so far and returns an empty party.
    try {
        const TIniFile ini(paths::ConfigFile());
        party.customer = ini.Read(keys::reportcustomer.Section(), keys::reportcustomer.Name());
        party.site = ini.Read(keys::reportsite.Section(), keys::reportsite.Name());
        party.panel = ini.Read(keys::reportpanel.Section(), keys::reportpanel.Name());
    } catch (const Error&) {
        return {};
    }
    return party;
}

void StoreParty(const TReportParty& party) {
    IniWrite(keys::reportcustomer.Section(), keys::reportcustomer.Name(), party.customer);
    IniWrite(keys::reportsite.Section(), keys::reportsite.Name(), party.site);
    IniWrite(keys::reportpanel.Section(), keys::reportpanel.Name(), party.panel);
}

QString mnReportClick(TDeviceOperations& ops, const std::function<QString()>& askFile,
                      const TReportParty* party, const TReportOptions* options) {
    // A busy operation or a grid without a model or rows ends here, before a file is asked for.
    if (ops.RefuseIfBusy()) return QString();
    if (ops.grid().ModelName().isEmpty() || ops.grid().EditorRowCount() == 0) {
        ops.host().ShowMessage(QString::fromUtf16(kNoGridText));
        return QString();
    }
    const QString file = askFile ? askFile() : QString();
    if (file.isEmpty()) return QString();
    // Set only after a successful write, so any earlier exit from the guarded work returns empty
    // text.
    bool written = false;
    ops.RunGuarded([&](TOperationScope& scope) {
        scope.Raise(false);
        ops.log().Bilgi(QStringLiteral("Rapor hazırlanıyor."));
        TReport report = CollectReport(ops, options ? *options : TReportOptions());
        if (party) AddParty(report, *party);
        QString error;
        if (!WriteReport(report, file, &error)) throw Error(u"Rapor kaydedilemedi: " + error);
        ops.log().Bilgi(u"Rapor kaydedildi: " + QDir::toNativeSeparators(file));
        written = true;
        scope.Release();
    });
    return written ? file : QString();
}

} // namespace report

} // namespace kolva
