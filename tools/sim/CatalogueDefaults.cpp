/*
 * Turns a model's catalogue rows into starting register values for the simulator.
 * loadCatalogueDefaults reads the rows with ReadModelRows, optionally marks in `mapped` every
 * register each row spans, and hands each setting row with a non-blank default to encodeDefault.
 * encodeDefault has TSettingType encode the text with the two parsers below and copies the bytes,
 * high byte first, into the register array. writeSerial reads the rows again and runs
 * encodeDefault on the model's "serial" row. A catalogue read error fails a call, while a default
 * that cannot be encoded is only reported.
 */
#include "CatalogueDefaults.h"

#include "catalogue/Catalogue.h"
#include "link/SettingType.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

namespace kolva::sim {

namespace {

// Defaults as the catalogue source writes them: blanks around the text are ignored, whole
// numbers are decimal, a decimal number has "." or "," as its separator; a text longer than
// the setting is cut to its length.
bool catalogueWhole(const QString& text, qint64* out) {
    bool ok = false;
    // Base 10 throughout: "010" reads as 10, while "0x10" and a fraction such as "1.5" are refused
    // and leave *out unchanged.
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok) return false;
    *out = v;
    return true;
}

bool catalogueReal(const QString& text, double* out) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    *out = t.toDouble(&ok);
    return ok;
}

// What a default of `type` has to be, for the message.
std::string expected(const TSettingType& type) {
    qint64 lo = 0, hi = 0;
    // A span of exactly 0xFFFFFFFF, as in 0..4294967295 or -2147483648..2147483647, is named a
    // 32-bit number instead of being listed as a range.
    if (type.WholeRange(&lo, &hi))
        return hi - lo == 0xFFFFFFFFLL
                   ? std::string("a 32-bit whole number")
                   : "a whole number " + std::to_string(lo) + ".." + std::to_string(hi);
    if (type.IsText()) return "a text with a positive maximum length";
    return "a decimal number";
}

} // namespace

bool encodeDefault(const SettingDefault& s, std::vector<std::uint16_t>* regs, std::string* error) {
    const TSettingType type(s.type);
    // Every check below comes before the first write, so a refused default leaves regs as it was.
    const TEncoded encoded = type.Encode(s.value, s.max, {catalogueWhole, catalogueReal, true});
    // Checked before Ok() so an unknown type name is reported as such, not as a badly formed
    // value.
    if (encoded.refusal == TRefusal::UnknownType) {
        *error =
            "register " + std::to_string(s.reg) + ": unknown type '" + s.type.toStdString() + "'";
        return false;
    }
    if (!encoded.Ok()) {
        *error = "register " + std::to_string(s.reg) + ": default '" + s.value.toStdString() +
                 "' is not " + expected(type) + " (type " + s.type.toStdString() + ")";
        return false;
    }
    const QByteArray& RegisterData = encoded.data;
    // Two bytes per register, high byte first: data 01 02 03 04 at register 10 sets register 10 to
    // 0x0102 and register 11 to 0x0304.
    const int count = static_cast<int>(RegisterData.size() / 2);
    // The last register, reg + count - 1, must stay within kRegisterCount: a two-register value at
    // 65536 would reach 65537 and is refused.
    if (s.reg < 1 || s.reg + count - 1 > kRegisterCount) {
        *error = "register " + std::to_string(s.reg) + " with " + std::to_string(count) +
                 " registers lies outside 1..65536";
        return false;
    }
    for (int i = 0; i < count; ++i)
        (*regs)[s.reg - 1 + i] =
            static_cast<std::uint16_t>((static_cast<std::uint8_t>(RegisterData[2 * i]) << 8) |
                                       static_cast<std::uint8_t>(RegisterData[2 * i + 1]));
    return true;
}

bool loadCatalogueDefaults(const Options& options, std::vector<std::uint16_t>* regs,
                           std::string* error, std::vector<bool>* mapped) {
    return loadCatalogueDefaults(options.catalogue, options.model, regs, error, mapped);
}

bool writeSerial(const std::string& catalogue, const std::string& model, const std::string& serial,
                 bool required, std::vector<std::uint16_t>* regs, std::string* error) {
    QString readError;
    const QList<TCatalogueRow> rows =
        ReadModelRows(QString::fromStdString(catalogue), QString::fromStdString(model), &readError);
    if (!readError.isEmpty()) {
        *error = catalogue + ": " + readError.toStdString();
        return false;
    }
    // The first command-0 row whose identity is exactly "serial" is taken as the serial-number
    // setting.
    const auto row = std::find_if(rows.begin(), rows.end(), [](const TCatalogueRow& r) {
        return r.command == 0 && r.identity == QLatin1String("serial");
    });
    if (row == rows.end()) {
        // Without such a row and not required, success is returned and regs is left as it was.
        if (!required) return true;
        *error = catalogue + ": model '" + model +
                 "' has no serial-number row (identity \"serial\"); --serial cannot be served";
        return false;
    }
    const QString text = QString::fromStdString(serial);
    // Only text types are length-checked here, so the message names the limit: with max 8, a
    // nine-character serial is refused.
    if (TSettingType(row->type).IsText() && text.size() > row->max) {
        *error = "--serial '" + serial + "' is longer than the " + std::to_string(row->max) +
                 " characters of model '" + model + "''s serial number";
        return false;
    }
    std::string why;
    if (!encodeDefault({row->type, row->registerNo, row->max, text}, regs, &why)) {
        *error = "--serial '" + serial + "': " + why;
        return false;
    }
    return true;
}

bool loadCatalogueDefaults(const std::string& catalogue, const std::string& model,
                           std::vector<std::uint16_t>* regs, std::string* error,
                           std::vector<bool>* mapped) {
    QString readError;
    const QList<TCatalogueRow> rows =
        ReadModelRows(QString::fromStdString(catalogue), QString::fromStdString(model), &readError);
    if (!readError.isEmpty()) {
        *error = catalogue + ": " + readError.toStdString();
        return false;
    }
    // An empty row list is an error, unlike a bad default further down.
    if (rows.isEmpty()) {
        *error = catalogue + ": no rows for model '" + model + "'";
        return false;
    }
    // Command rows need nothing: every register accepts writes. A setting whose default
    // cannot be encoded keeps 0 in its registers and is reported, the others still load.
    for (const TCatalogueRow& row : rows) {
        if (mapped) {
            // At least one register per row, so a row whose type reports none still marks its own;
            // registers outside 1..kRegisterCount are skipped.
            const int span = std::max(1, TSettingType(row.type).Registers(row.max));
            for (int r = row.registerNo; r < row.registerNo + span; ++r)
                if (r >= 1 && r <= kRegisterCount) (*mapped)[r - 1] = true;
        }
        // Command rows and blank defaults leave their registers at whatever regs already held.
        if (row.command != 0 || row.defaultValue.trimmed().isEmpty()) continue;
        std::string why;
        // A default that fails is printed with the row id and the loop goes on; the call still
        // returns true.
        if (!encodeDefault({row.type, row.registerNo, row.max, row.defaultValue}, regs, &why))
            std::fprintf(stderr, "kolva-sim: %s: model %s, row %lld: %s\n", catalogue.c_str(),
                         model.c_str(), static_cast<long long>(row.id), why.c_str());
    }
    return true;
}

} // namespace kolva::sim
