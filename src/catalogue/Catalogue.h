#pragma once
// Whole-catalogue helpers for tools (the catalogue maker, the device simulator, the
// command-line companion): read a model's rows deciphered, build a catalogue file from its
// readable CSV source with the checks a maker needs, and dump it back.
//
// CSV source: UTF-8 (BOM allowed), comma-separated, RFC 4180 quoting (a field holding a comma,
// a quote or a line break is enclosed in double quotes; a quote inside is doubled). The first
// non-comment row names the columns, in any order:
//   id,device,command,group,group_caption,caption,register,type,min,max,decimal,readonly,
//   hint,default,combo,writecmd,nocopy,comm,identity[,secret]
// `caption` and `register` are plain text here; the build enciphers them. An empty cell is
// NULL. A row whose first cell begins with "#" is a comment; blank rows are skipped.

#include "catalogue/Module.h"
#include "config/DeviceRules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kolva {

// One row of the table `settings`, caption and register deciphered.
struct TCatalogueRow {
    qint64 id = 0;
    QString device;
    int command = 0;
    int group = 0;
    QString groupCaption;
    bool groupCaptionNull = false;
    QString caption;
    int registerNo = 0;
    QString type;
    int min = 0;
    int max = 0;
    int decimal = 0;
    std::optional<int> readonly; // NULL: shown editable, never written
    QString hint;
    QString defaultValue;
    QString combo;
    std::optional<int> writecmd; // NULL also when the column is missing
    int nocopy = 0;              // 1: belongs to one device; NULL or a missing column: 0
    // Roles (catalogue/Identity.h): how the device is reached ("address", "baud", ...) and
    // what it says about itself ("model", "serial", "firmware"). Empty: none, also when the
    // catalogue lacks the columns.
    QString comm;
    QString identity;
    int secret = 0; // 1: a secret value (reports mask it); NULL or a missing column: 0

    // Registers the setting spans (by its type and max).
    int RegisterCount() const;
};

// What a type means (its registers, codecs, editor) is in link/SettingType.h.

// Every row of `model` (settings and commands) in the order group, id; the model name is
// matched without regard to letter case. On failure (file missing, not a catalogue, a
// register that is not a whole number) returns an empty list and sets `error`. The file is
// opened read-only; no password is asked.
QList<TCatalogueRow> ReadModelRows(const QString& dbPath, const QString& model,
                                   QString* error = nullptr);
// Every row of the catalogue, ordered by device, group, id.
QList<TCatalogueRow> ReadAllRows(const QString& dbPath, QString* error = nullptr);
// The model list (distinct device, sorted without regard to letter case).
QStringList ReadModels(const QString& dbPath, QString* error = nullptr);
// Version and content hash of a catalogue file (empty for one built before they existed).
TCatalogueInfo ReadCatalogueInfo(const QString& dbPath, QString* error = nullptr);

// The catalogue back as CSV source: the columns the table has, in their usual order, caption
// and register deciphered, NULL as an empty cell, rows ordered by device, group, id. A first
// comment line names the version and the content hash. Building the text again gives the
// same catalogue.
bool DumpCatalogue(const QString& dbPath, QString* csv, QString* error = nullptr);

// One message of the build's checks: the source line and column it is about, and why.
struct TCatalogueFinding {
    int line = 0;   // line of the CSV source where the row begins (0: none)
    QString column; // the column (empty: the row or the file as a whole)
    QString text;
    bool warning = false; // a warning leaves the catalogue usable
};
// "satır 12, default: ..." (no column: "satır 12: ...").
QString FindingText(const TCatalogueFinding& finding);

struct TBuildOptions {
    QString password;
    bool withWritecmd = true; // false leaves the column to the start-up migration
    QString version;          // empty: the date of the build, YYYY-MM-DD
    // The checks of a row's content report warnings instead of errors, so that a test
    // catalogue can hold the faulty rows the program must cope with. Never for a catalogue
    // that ships: such rows stop models in the program.
    bool lenient = false;
    // A warning also stops the build (the catalogue that ships is built so).
    bool strict = false;
};

struct TBuildResult {
    bool ok = false;
    QList<TCatalogueFinding> findings; // errors and warnings, in source order
    TCatalogueInfo info;               // what the built catalogue records about itself
    int Errors() const;
    int Warnings() const;
    // Every error, one a line.
    QString ErrorText() const;
};

// Builds a catalogue file from CSV text, checking every cell for what the program will need
// (see data/README.md): one finding per bad cell. Any error leaves `outPath` as it was;
// otherwise the file is replaced.
TBuildResult BuildCatalogue(const QByteArray& csv, const QString& outPath,
                            const TBuildOptions& options);
// The same with the usual options; false with every error in `error`. Warnings are dropped.
bool BuildCatalogue(const QByteArray& csv, const QString& outPath, const QString& password,
                    bool withWritecmd, QString* error);

// CSV source of a model "BENCH-<n>" with n settings of every type, for benchmarks.
QByteArray GenerateBenchCsv(int n);

// The columns of the CSV source, in their usual order.
QStringList CsvColumns();

} // namespace kolva
