#pragma once
// The commissioning report: what the settings grid holds for one device, as a document a
// technician hands over (PDF, A4) and as a table a spreadsheet opens (CSV, UTF-8 with a
// byte-order mark, ";").
//
// TReport is the report's content, taken from the grid once (CollectReport); the two
// writers only lay it out, so the PDF and the CSV always say the same.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kolva {

class TDeviceOperations;
struct TBatchDevice;

// One setting as the report shows it.
struct TReportRow {
    QString key;     // row key (group "_" register)
    QString caption; // the setting's caption
    QString value;   // the value as a settings file holds it (a choice as its number)
    QString shown;   // as the report shows it: a choice as its text, decimals with their places
    QString defaultValue, defaultShown; // the catalogue default, alike ("" when none)
    bool differs = false;               // the value differs from the default by meaning
    // Edited and not written to a device: in the grid (its changed mark, or its value typed or
    // chosen), or in the settings file it came from.
    bool changed = false;
    bool readOnly = false; // cannot be changed (device information, counters)
    // The grid holds no value of the device's (or the file's) for it: the read failed, or
    // the file had none. `value` and `shown` are then empty and nothing is compared.
    bool notRead = false;
    // A password (the catalogue marks it secret, or its caption says "Şifre"): its value and
    // default are shown as "••••" unless the report shows passwords.
    bool secret = false;
    // Where the value came from, when not from where the head says the values came from
    // ("Cihazdan okundu (adres 3, 12.12.2026 20:57)", "Dosyadan", "Katalog varsayılanı").
    QString origin;
    QString status; // the remark column: "Yazılmadı", "Okunamadı", the origin, ...
};

struct TReportGroup {
    QString caption;
    QList<TReportRow> rows;
};

// A line of the report's head: label and value ("Cihaz Modeli", "RX-B2").
struct TReportField {
    QString label, value;
};

// Whom the report is for, as the technician types it: the customer, the site and the panel
// the device sits in. Empty fields are left out of the report.
struct TReportParty {
    QString customer, site, panel;
    bool Empty() const { return customer.isEmpty() && site.isEmpty() && panel.isEmpty(); }
};

struct TReport {
    QString model;
    QString address;
    QDateTime created;
    QList<TReportField> fields; // the head, in order (model and address first)
    QList<TReportGroup> groups;
    QStringList notes; // said under the tables

    int SettingCount() const;
    int DifferingCount() const;
    int ChangedCount() const;
    int NotReadCount() const;
};

// What the user chose for a report.
struct TReportOptions {
    bool showPasswords = false; // "Şifreleri göster"
};

namespace report {

QString Title(); // "Devreye Alma Raporu"
// What a masked password shows.
inline constexpr char16_t kMasked[] = u"••••";
// The date-time text of the report: "01.06.2024 14:03".
QString DateText(const QDateTime& time);
// A file name for a report of `model` at `address` made at `time`, with `suffix`:
// "RX-B2_adres1_20240601-1403.pdf".
QString SuggestedFileName(const QString& model, const QString& address, const QDateTime& time,
                          const QString& suffix);
// A report file in `dir` that does not exist yet, for reports written without a question
// ("Toplu Yaz", `write --report-dir`): the name with the seconds
// ("RX-B2_adres1_20240601-140312.pdf"), and "-2", "-3", ... before the suffix while a file of
// that name exists, so that no report overwrites another. `suffix` with or without its dot.
QString FreeFileName(const QString& dir, const QString& model, const QString& address,
                     const QDateTime& time, const QString& suffix);

// Puts the party's fields ("Müşteri", "Tesis", "Pano"; the empty ones left out) into the
// head, right after the model and the address.
void AddParty(TReport& report, const TReportParty& party);
// The party as the configuration keeps it (KOLVA/reportcustomer, reportsite, reportpanel),
// and keeps it there. Loading never writes; a configuration that cannot be read gives an
// empty party.
TReportParty StoredParty();
void StoreParty(const TReportParty& party);

// The report of what the grid of `ops` holds: its model, where its values came from (the
// address, time and line of the read, or the settings file; without one, the selected
// address and the configuration's line), the program and the catalogue, every group and
// setting in the grid's order. A setting without a value is reported as not read; a value
// that came from elsewhere than the head says (a file, another read, an edit not written)
// says so on its row; passwords are masked unless `options` shows them.
TReport CollectReport(TDeviceOperations& ops, const TReportOptions& options = {});

// The report of one device of a batch write ("Toplu Yaz"), made right after its write: the
// grid's values as written to it, the head naming its address and what became of the write
// (written, left out, failed, read back) and its backup file.
TReport CollectBatchReport(TDeviceOperations& ops, const TBatchDevice& device,
                           const TReportOptions& options = {});

// Writes the report; the format follows the file's extension (.csv, else PDF). False with
// `error` set when the file could not be written; an existing file is then left as it was.
bool WriteReport(const TReport& report, const QString& fileName, QString* error);
bool WritePdf(const TReport& report, const QString& fileName, QString* error);
bool WriteCsv(const TReport& report, const QString& fileName, QString* error);
// The CSV text (the bytes WriteCsv writes).
QByteArray CsvBytes(const TReport& report);

// The settings table's column names in the CSV.
QStringList CsvColumns();

// "Rapor": the report of what the grid holds, into the file `askFile` names (asked after the
// guard's entry test; empty text: the user cancelled). Refused while another operation runs
// and while the grid is empty. Returns the file written, or empty text (an error was shown).
// `party` and `options`, when given, are read once `askFile` has returned (the window asks for
// them there): the party goes into the head, the options say whether passwords are shown.
QString mnReportClick(TDeviceOperations& ops, const std::function<QString()>& askFile,
                      const TReportParty* party = nullptr, const TReportOptions* options = nullptr);

inline constexpr char16_t kNotReadText[] = u"Okunamadı";
inline constexpr char16_t kNoGridText[] =
    u"Rapor için önce ayar listesini oluşturun: Yeni, Oku veya Aç.";

} // namespace report

} // namespace kolva
