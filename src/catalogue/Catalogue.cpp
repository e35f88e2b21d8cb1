/*
 * Turns a CSV source of device settings into a SQLite catalogue and reads catalogues back.
 * BuildCatalogue decodes the bytes, splits them into records with ParseCsv, maps the header onto
 * TColumn and passes each row through TSourceCheck::Row and then Finish, which collect findings as
 * errors or warnings. Only when nothing blocks does it hash the content and hand the rows to
 * WriteCatalogue, which encrypts caption and register with keys from the row id and renames a
 * scratch file into place. The readers open the file read-only through a scoped TConnection and
 * decrypt the same two fields. GenerateBenchCsv makes a synthetic source.
 */
#include "Catalogue.h"

#include "catalogue/Crypto.h"
#include "catalogue/Identity.h"
#include "catalogue/Query.h"
#include "catalogue/Schema.h"
#include "config/Convert.h"
#include "config/Text.h"
#include "link/Modbus.h"
#include "link/SettingType.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <map>

namespace kolva {

namespace {

// Numbers the private connections; being atomic, connections opened from different threads still
// get distinct names.
std::atomic<int> g_toolConnections{0};

// A private connection that is removed again when it goes out of scope.
class TConnection {
public:
    // Each instance registers its own named SQLite connection, so the tool readers never share a
    // connection; the read-only option makes SQLite refuse writes through it.
    TConnection(const QString& path, bool readOnly) {
        name_ = QStringLiteral("kolva_catalogue_tool_%1").arg(++g_toolConnections);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        if (readOnly) db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    }
    // The handle is closed and released before removeDatabase because Qt warns when a connection
    // is removed while a QSqlDatabase still refers to it; callers declare their queries after the
    // connection so those are destroyed first.
    ~TConnection() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase& db() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

void SetError(QString* error, const QString& text) {
    if (error) *error = text;
}

// The columns of the source, in their usual order; TColumn indexes them.
enum TColumn {
    cId,
    cDevice,
    cCommand,
    cGroup,
    cGroupCaption,
    cCaption,
    cRegister,
    cType,
    cMin,
    cMax,
    cDecimal,
    cReadonly,
    cHint,
    cDefault,
    cCombo,
    cWritecmd,
    cNocopy,
    cComm,
    cIdentity,
    cSecret,
    // Number of columns; it sizes the per-row arrays and bounds every loop over columns.
    cColumnCount
};

// Names in TColumn order, used to match header cells (in lower case), as SQL column names and as
// the column named in a finding.
const QStringList kColumns = {
    QStringLiteral("id"),       QStringLiteral("device"),        QStringLiteral("command"),
    QStringLiteral("group"),    QStringLiteral("group_caption"), QStringLiteral("caption"),
    QStringLiteral("register"), QStringLiteral("type"),          QStringLiteral("min"),
    QStringLiteral("max"),      QStringLiteral("decimal"),       QStringLiteral("readonly"),
    QStringLiteral("hint"),     QStringLiteral("default"),       QStringLiteral("combo"),
    QStringLiteral("writecmd"), QStringLiteral("nocopy"),        QStringLiteral("comm"),
    QStringLiteral("identity"), QStringLiteral("secret")};

// Cells of these columns are converted to whole numbers in TSourceCheck::Row; register and default
// stay text and are checked on their own.
bool IsIntegerColumn(int c) {
    return c == cId || c == cCommand || c == cGroup || c == cMin || c == cMax || c == cDecimal ||
           c == cReadonly || c == cWritecmd || c == cNocopy || c == cSecret;
}

// The names of the seven setting types, for the message about an unknown one.
QString KnownTypeNames() {
    QStringList names;
    for (int k = 0; k < kKnownSettingKinds; ++k)
        names << TSettingType::Of(TSettingKind(k)).Name();
    return names.join(QStringLiteral(", "));
}

// Whether `text` survives the Windows-1254 code page the device and the cipher use.
bool FitsCp1254(const QString& text) {
    // A character outside the code page does not come back unchanged from the round trip, so the
    // comparison fails for it.
    return FromCp1254(ToCp1254(text)) == text;
}

// Quotes a cell holding a comma, quote or line break and doubles its quotes: a"b becomes "a""b";
// any other text is written as it is.
QString CsvCell(const QString& text) {
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return text;
}

// Opens `dbPath` read-only for the tool readers; false with `error` set.
bool OpenExisting(TConnection& connection, const QString& dbPath, QString* error) {
    // The file is checked first so a missing catalogue gets a message naming its path instead of a
    // driver error.
    if (!QFileInfo(dbPath).isFile()) {
        SetError(error, QStringLiteral("Katalog veritabanı bulunamadı: %1")
                            .arg(QDir::toNativeSeparators(dbPath)));
        return false;
    }
    if (!connection.db().open()) {
        SetError(error, connection.db().lastError().text());
        return false;
    }
    return true;
}

// Keeps a NULL cell apart from 0 for readonly and writecmd, which the row holds as optionals.
std::optional<int> OptionalInt(const TQuery& q, const QString& name) {
    if (q.FieldIsNull(name)) return std::nullopt;
    return q.FieldInt(name);
}

// Runs `sqlText` on a read-only connection and fills one TCatalogueRow per result row, decrypting
// caption and register with keys derived from the row's id. Returns an empty list with `error` set
// when the file is missing, the query fails or an Error is thrown while rows are read; rows
// already read are then dropped, never returned in part.
QList<TCatalogueRow> ReadRows(const QString& dbPath, const QString& sqlText,
                              const QVariantList& params, QString* error) {
    QList<TCatalogueRow> rows;
    TConnection connection(dbPath, true);
    if (!OpenExisting(connection, dbPath, error)) return rows;
    TQuery q(QStringLiteral("rows"));
    if (!q.Open(connection.db(), sqlText, params)) {
        SetError(error, q.LastError());
        return rows;
    }
    try {
        for (q.First(); !q.Eof(); q.Next()) {
            TCatalogueRow r;
            r.id = q.FieldInt(QStringLiteral("id"));
            r.device = q.FieldText(QStringLiteral("device"));
            r.command = q.FieldInt(QStringLiteral("command"));
            r.group = q.FieldInt(QStringLiteral("group"));
            r.groupCaption = q.FieldText(QStringLiteral("group_caption"));
            // Stored apart so an empty caption and a NULL one stay distinguishable.
            r.groupCaptionNull = q.FieldIsNull(QStringLiteral("group_caption"));
            r.caption = DecryptField(q.FieldText(QStringLiteral("caption")), CaptionKey(r.id));
            const QString reg =
                DecryptField(q.FieldText(QStringLiteral("register")), RegisterKey(r.id));
            // The register is held encrypted as text, so it is converted here; a value that is not
            // a whole number throws and ends the whole read.
            if (!TryStrToInt(reg, &r.registerNo))
                throw EConvertError(QStringLiteral("id %1: register '%2' is not a whole number")
                                        .arg(r.id)
                                        .arg(reg));
            r.type = q.FieldText(QStringLiteral("type"));
            r.min = q.FieldInt(QStringLiteral("min"));
            r.max = q.FieldInt(QStringLiteral("max"));
            r.decimal = q.FieldInt(QStringLiteral("decimal"));
            r.readonly = OptionalInt(q, QStringLiteral("readonly"));
            r.hint = q.FieldText(QStringLiteral("hint"));
            r.defaultValue = q.FieldText(QStringLiteral("default"));
            r.combo = q.FieldText(QStringLiteral("combo"));
            r.writecmd = OptionalInt(q, QStringLiteral("writecmd"));
            r.nocopy = q.FieldInt(QStringLiteral("nocopy"));
            r.comm = q.FieldText(QStringLiteral("comm"));
            r.identity = q.FieldText(QStringLiteral("identity"));
            r.secret = q.FieldInt(QStringLiteral("secret"));
            rows << r;
        }
    } catch (const Error& e) {
        SetError(error, e.text());
        return {};
    }
    return rows;
}

// RFC 4180 records of a CSV text, with the line each begins on. On an unclosed quote returns
// nothing and sets `badLine`.
QList<QStringList> ParseCsv(const QString& text, QList<int>* lineNumbers, int* badLine) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, fieldStarted = false;
    int line = 1, recordLine = 1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else
                    quoted = false;
            } else {
                // Line breaks inside a quoted field are counted so later records keep their true
                // line numbers.
                if (c == u'\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            record << field;
            field.clear();
            fieldStarted = false;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF, a lone CR and a lone LF each end a record and each count as one line.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            record << field;
            records << record;
            lineNumbers->append(recordLine);
            record.clear();
            field.clear();
            fieldStarted = false;
            recordLine = ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // An unclosed quote discards everything parsed; `badLine` is the line where that record began.
    if (quoted) {
        *badLine = recordLine;
        return {};
    }
    // A last record without a line break is kept; a text ending in a line break adds no empty
    // record after it, while "a," at the very end still gives [a, ""].
    if (fieldStarted || !record.isEmpty()) {
        record << field;
        records << record;
        lineNumbers->append(recordLine);
    }
    return records;
}

// True when every cell is whitespace; such records are skipped as if absent.
bool IsBlank(const QStringList& record) {
    for (const QString& f : record)
        if (!f.trimmed().isEmpty()) return false;
    return true;
}

bool IsComment(const QStringList& record) {
    // Each record ParseCsv returns holds at least one cell, so first() has an element; only the
    // first cell decides, after trimming.
    return record.first().trimmed().startsWith(u'#');
}

// One source row on its way into the catalogue.
struct TSourceRow {
    // Source line the record began on, used in every finding about the row.
    int line = 0;
    QString text[cColumnCount];   // the cells as written (empty: NULL)
    QVariant value[cColumnCount]; // NULL, a whole number (integer columns) or the text
    // A cell is NULL when its text was empty or, in an integer column, failed to convert.
    bool Null(int c) const { return value[c].isNull(); }
    int Int(int c) const { return value[c].toInt(); } // NULL reads as 0, as in the program
};

// The checks of the build, one finding per bad cell. Errors about the row's identity (id,
// device, command, group, whole-number columns) always stop the build; errors about its
// content become warnings in a lenient build.
class TSourceCheck {
public:
    TSourceCheck(const TBuildOptions& options, TBuildResult& result)
        : options_(options), result_(result) {}

    // Converts and checks one row; false when it cannot go into the catalogue at all.
    bool Row(TSourceRow& r);
    // The checks that need every row: identities of one model and between models.
    void Finish();

private:
    // svIdentity always stops the build, svContent stops it unless the build is lenient, svWarning
    // never does by itself, though a strict build refuses any warning.
    enum TSeverity { svIdentity, svContent, svWarning };
    // Appends one finding; a column of -1 leaves the finding's column empty.
    void Report(const TSourceRow& r, int column, TSeverity severity, const QString& text) {
        const bool warning = severity == svWarning || (severity == svContent && options_.lenient);
        result_.findings << TCatalogueFinding{r.line, column >= 0 ? kColumns[column] : QString(),
                                              text, warning};
    }
    void Setting(const TSourceRow& r);
    void Default(const TSourceRow& r, const QList<TChoiceItem>& choices);
    void Registers(const TSourceRow& r, int reg);
    void Names(const TSourceRow& r);
    void Roles(const TSourceRow& r);

    // The registers first..last taken by the setting with this id, for the overlap check.
    struct Span {
        int first, last;
        qint64 id;
    };
    const TBuildOptions& options_;
    TBuildResult& result_;
    // Id to the line it was first seen on, so a duplicate names that line.
    QMap<qint64, int> ids_;                             // id -> line
    QHash<QString, QPair<QString, int>> spelling_;      // lower-case model -> spelling, line
    QHash<QString, QPair<QVariant, int>> groupCaption_; // model + group -> caption, line
    // Spans per model, keyed by the model exactly as written; Registers compares each new setting
    // with all earlier ones of that key.
    std::map<QString, QList<Span>> spans_;
    // Roles given so far: lower-case model + "\x1f" + column + role -> line.
    QHash<QString, int> roles_;
    // Model-code rows, for the checks between models.
    struct CodeRow {
        int line;
        QString model;
        int reg;
        QString type;
        int max;
        QString code;
    };
    QList<CodeRow> codes_;
    // Lower-case model -> line of its first serial or firmware row (checked at the end).
    QHash<QString, int> details_;
    QSet<QString> identified_; // lower-case models with a model-code row
};

// Converts the integer cells, then checks the identity columns; any identity problem returns false
// before content is checked, so an unusable row yields only its identity findings and stays out of
// the catalogue. Usable rows go through Names and Roles, then the command or the setting checks.
bool TSourceCheck::Row(TSourceRow& r) {
    bool usable = true;
    for (int c = 0; c < cColumnCount; ++c) {
        const QString& v = r.text[c];
        // An empty cell stays an invalid QVariant, which is how NULL is held.
        if (v.isEmpty()) continue;
        if (!IsIntegerColumn(c)) {
            r.value[c] = v;
            continue;
        }
        int n = 0;
        if (!TryStrToInt(v, &n)) {
            Report(r, c, svIdentity, QStringLiteral("'%1' bir tam sayı değil").arg(v));
            usable = false;
            continue;
        }
        r.value[c] = n;
    }
    if (r.text[cId].isEmpty()) {
        Report(r, cId, svIdentity, QStringLiteral("boş"));
        usable = false;
    } else if (!r.Null(cId)) {
        const qint64 id = r.Int(cId);
        if (ids_.contains(id)) {
            Report(r, cId, svIdentity,
                   QStringLiteral("id %1 satır %2'de de var").arg(id).arg(ids_[id]));
            usable = false;
        } else {
            ids_.insert(id, r.line);
        }
    }
    if (r.text[cDevice].trimmed().isEmpty()) {
        Report(r, cDevice, svIdentity, QStringLiteral("boş"));
        usable = false;
    }
    // Same pattern: an empty command is reported, a non-number was reported above, and a number
    // other than 0 or 1 is reported here.
    if (r.text[cCommand].isEmpty() ||
        (!r.Null(cCommand) && r.Int(cCommand) != 0 && r.Int(cCommand) != 1)) {
        Report(r, cCommand, svIdentity, QStringLiteral("0 (ayar) ya da 1 (komut) olmalı"));
        usable = false;
    }
    if (r.text[cGroup].isEmpty()) {
        Report(r, cGroup, svIdentity, QStringLiteral("boş"));
        usable = false;
    }
    if (!usable) return false;

    Names(r);
    if (r.text[cCaption].isEmpty())
        Report(r, cCaption, svContent, QStringLiteral("boş; programda adsız bir satır olur"));
    else if (!FitsCp1254(r.text[cCaption]))
        Report(r, cCaption, svContent,
               QStringLiteral("Windows-1254 ile yazılamayan bir karakter içeriyor"));
    int reg = 0;
    // The register text is parsed here and must be 1..65536; regOk also decides whether the
    // overlap check runs.
    const bool regOk = TryStrToInt(r.text[cRegister], &reg) && reg >= 1 && reg <= 65536;
    if (!regOk)
        Report(r, cRegister, svContent,
               QStringLiteral("'%1': 1..65536 arası bir tam sayı olmalı").arg(r.text[cRegister]));
    if (!r.Null(cNocopy) && r.Int(cNocopy) != 0 && r.Int(cNocopy) != 1)
        Report(r, cNocopy, svContent, QStringLiteral("0, 1 ya da boş olmalı"));
    if (!r.Null(cSecret) && r.Int(cSecret) != 0 && r.Int(cSecret) != 1)
        Report(r, cSecret, svContent, QStringLiteral("0, 1 ya da boş olmalı"));
    Roles(r);

    // With command 1 the type and range checks are skipped; only the default is checked, as a
    // value for one register.
    if (r.Int(cCommand) == 1) {
        // A command writes its default into one register.
        int v = 0;
        if (!TryStrToInt(r.text[cDefault], &v) || v < 0 || v > 65535)
            Report(r, cDefault, svContent,
                   QStringLiteral("'%1': komutun yazdığı değer 0..65535 arası bir tam sayı "
                                  "olmalı")
                       .arg(r.text[cDefault]));
        return true;
    }
    Setting(r);
    // Registers needs a known type to know how many registers the setting takes, and a valid start
    // register.
    if (regOk && TSettingType(r.text[cType]).Known()) Registers(r, reg);
    return true;
}

// Model names that differ only in letter case, and captions that differ within a group.
void TSourceCheck::Names(const TSourceRow& r) {
    const QString& device = r.text[cDevice];
    if (device != device.trimmed())
        Report(r, cDevice, svContent,
               QStringLiteral("'%1': başında ya da sonunda boşluk var").arg(device));
    // The first spelling of each model, compared case-insensitively, is kept; a later spelling
    // that differs only in case is reported against it.
    const QString folded = device.toLower();
    const auto seen = spelling_.constFind(folded);
    if (seen == spelling_.constEnd())
        spelling_.insert(folded, {device, r.line});
    else if (seen->first != device)
        Report(r, cDevice, svContent,
               QStringLiteral("'%1', satır %2'deki '%3' ile yalnızca harf büyüklüğünde "
                              "ayrılıyor; program ikisini aynı model sayar")
                   .arg(device)
                   .arg(seen->second)
                   .arg(seen->first));
    // Group captions are compared only across settings; commands skip this.
    if (r.Int(cCommand) != 0) return;
    // Keyed by the exact model and group text; captions are compared as QVariants, so a NULL
    // caption and a written one differ, and the later row gets the warning.
    const QString key = device + u'\x1f' + r.text[cGroup];
    const auto group = groupCaption_.constFind(key);
    if (group == groupCaption_.constEnd()) {
        groupCaption_.insert(key, {r.value[cGroupCaption], r.line});
    } else if (group->first != r.value[cGroupCaption]) {
        Report(r, cGroupCaption, svWarning,
               QStringLiteral("grup %1 satır %2'de '%3' başlığıyla başladı; program grubun ilk "
                              "satırındaki başlığı gösterir")
                   .arg(r.text[cGroup])
                   .arg(group->second)
                   .arg(group->first.toString()));
    }
}

// The communication and identity roles: known names, on settings only, one row per role and
// model, and what the program needs to read the value.
void TSourceCheck::Roles(const TSourceRow& r) {
    const QString& commText = r.text[cComm];
    const QString& identityText = r.text[cIdentity];
    // Rows without a role return at once; a command may not carry one, and a setting may carry
    // only one of the two.
    if (commText.isEmpty() && identityText.isEmpty()) return;
    if (r.Int(cCommand) == 1) {
        for (int c : {cComm, cIdentity})
            if (!r.text[c].isEmpty())
                Report(r, c, svContent, QStringLiteral("bir komutun rolü olmaz; boş bırakın"));
        return;
    }
    if (!commText.isEmpty() && !identityText.isEmpty()) {
        Report(r, cIdentity, svContent,
               QStringLiteral("bir ayar hem haberleşme ayarı hem kimlik olamaz"));
        return;
    }
    const QString model = r.text[cDevice].toLower();
    // Records a role per lower-case model, column and role text as written; a second row with the
    // same key is reported and ends that row's role checks.
    auto once = [&](int column, const QString& role) {
        const QString key = model + u'\x1f' + kColumns[column] + u'\x1f' + role;
        const auto seen = roles_.constFind(key);
        if (seen != roles_.constEnd()) {
            Report(r, column, svContent,
                   QStringLiteral("'%1' rolü modelde satır %2'de de var; bir modelde bir kez "
                                  "olabilir")
                       .arg(role)
                       .arg(*seen));
            return false;
        }
        roles_.insert(key, r.line);
        return true;
    };
    const TSettingType type(r.text[cType]);
    if (!commText.isEmpty()) {
        bool known = false;
        const TCommRole role = CommRoleOf(commText, &known);
        if (!known) {
            Report(r, cComm, svContent,
                   QStringLiteral("bilinmeyen rol '%1' (%2)")
                       .arg(commText, CommRoleNames().join(QStringLiteral(", "))));
            return;
        }
        if (!once(cComm, commText)) return;
        if (type.Known()) {
            // CommRoleProblem judges whether the type and choices fit the role; it runs only for
            // known types because Setting already reports unknown ones.
            const QString problem = CommRoleProblem(role, r.text[cType], r.text[cCombo]);
            if (!problem.isEmpty()) Report(r, cComm, svContent, problem);
        }
        // A NULL nocopy reads as 0 here, so it draws this warning too.
        if (r.Int(cNocopy) != 1)
            Report(r, cNocopy, svWarning,
                   QStringLiteral("haberleşme ayarı cihaza özeldir (nocopy 1): başka cihaza "
                                  "kopyalanırsa o cihazla bağlantı kopar"));
        return;
    }
    bool known = false;
    const TIdentityRole role = IdentityRoleOf(identityText, &known);
    if (!known) {
        Report(r, cIdentity, svContent,
               QStringLiteral("bilinmeyen rol '%1' (%2)")
                   .arg(identityText, IdentityRoleNames().join(QStringLiteral(", "))));
        return;
    }
    if (!once(cIdentity, identityText)) return;
    // (a NULL readonly has its own warning: one finding per cell)
    if (role != TIdentityRole::Model) {
        if (!r.Null(cReadonly) && r.Int(cReadonly) != 1)
            Report(r, cReadonly, svWarning,
                   QStringLiteral("cihazın kimliği salt okunur olmalı (1)"));
        if (!details_.contains(model)) details_.insert(model, r.line);
        return;
    }
    identified_.insert(model);
    if (!r.Null(cReadonly) && r.Int(cReadonly) != 1)
        Report(r, cReadonly, svContent,
               QStringLiteral("model kodu salt okunur olmalı (1): cihazın kendi bilgisidir"));
    if (type.Kind() == TSettingKind::Double || type.Kind() == TSettingKind::Unknown) {
        Report(r, cType, svContent,
               QStringLiteral("model kodu tam sayı ya da metin olmalı (double değil)"));
        return;
    }
    if (r.text[cDefault].trimmed().isEmpty()) {
        // (a number's empty default is refused by the default's own check)
        if (type.IsText())
            Report(r, cDefault, svContent,
                   QStringLiteral("boş: model kodunun satırında default, bu modelin her "
                                  "cihazının tuttuğu koddur"));
        return;
    }
    // Only rows whose register parses take part in the check between models.
    int reg = 0;
    if (TryStrToInt(r.text[cRegister], &reg))
        codes_ << CodeRow{r.line,        r.text[cDevice], reg,
                          r.text[cType], r.Int(cMax),     r.text[cDefault]};
}

// Runs after every row: a model with identity detail rows but no model-code row gets a warning at
// its first detail line, then each pair of model-code rows from different models, compared
// case-insensitively, is tested once.
void TSourceCheck::Finish() {
    for (auto it = details_.constBegin(); it != details_.constEnd(); ++it)
        if (!identified_.contains(it.key()))
            result_.findings << TCatalogueFinding{
                *it, kColumns[cIdentity],
                QStringLiteral("modelin model kodu satırı (identity model) yok: cihaz tanınamaz, "
                               "seri numarası ve sürüm yalnızca gösterilir"),
                true};
    // Two models whose devices hold the same code in the same registers cannot be told apart.
    for (int i = 0; i < codes_.size(); ++i)
        for (int j = 0; j < i; ++j) {
            const CodeRow& a = codes_[j];
            const CodeRow& b = codes_[i];
            const TSettingType type(b.type);
            // Only rows with the same register, type and max can clash; rows of one model never
            // do.
            if (a.reg != b.reg || a.type != b.type || a.max != b.max ||
                a.model.compare(b.model, Qt::CaseInsensitive) == 0)
                continue;
            // Codes are compared as the device would give them: text trimmed of control
            // characters, numbers of spaces, then by the type's own equality.
            const QString ca = type.IsText() ? TrimControl(a.code) : a.code.trimmed();
            const QString cb = type.IsText() ? TrimControl(b.code) : b.code.trimmed();
            if (!type.SameValue(0, ca, cb)) continue;
            // Report needs only the line, so a blank row carries the later row's line; the finding
            // goes to the later of the two.
            TSourceRow row;
            row.line = b.line;
            Report(
                row, cDefault, svContent,
                QStringLiteral("model kodu '%1', satır %2'deki %3 modelininkiyle aynı registerda "
                               "aynı; program iki modeli ayıramaz")
                    .arg(b.code)
                    .arg(a.line)
                    .arg(a.model));
        }
}

// Checks a setting's own columns; an unknown type is reported and ends the checks, since the later
// ones depend on the type.
void TSourceCheck::Setting(const TSourceRow& r) {
    const TSettingType type(r.text[cType]);
    // A NULL readonly draws a warning; a number other than 0 or 1 is an error.
    if (r.Null(cReadonly))
        Report(r, cReadonly, svWarning,
               QStringLiteral("boş (NULL): ayar düzenlenebilir görünür ama hiç yazılmaz; 0 ya da "
                              "1 yazın"));
    else if (r.Int(cReadonly) != 0 && r.Int(cReadonly) != 1)
        Report(
            r, cReadonly, svContent,
            QStringLiteral("%1: 0 (yazılır) ya da 1 (salt okunur) olmalı").arg(r.text[cReadonly]));
    if (r.Null(cGroupCaption))
        Report(r, cGroupCaption, svWarning,
               QStringLiteral("boş (NULL): grup adsız görünür ve alarm gruplarını gizleme "
                              "seçeneği onu da gizler"));
    if (!type.Known()) {
        Report(r, cType, svContent,
               QStringLiteral("bilinmeyen tip '%1' (%2)").arg(type.Name(), KnownTypeNames()));
        return;
    }
    if (type.IsText() && r.Int(cMax) <= 0)
        Report(r, cMax, svContent,
               QStringLiteral("metin ayarının uzunluğu (max) 0'dan büyük olmalı"));
    // Rows the program can never read or write as meant: warnings, which --strict refuses.
    const int longest = std::min(kMaxReadCount, kMaxWriteCount);
    if (type.IsText() && type.Registers(r.Int(cMax)) > longest)
        Report(r, cMax, svWarning,
               QStringLiteral("%1 karakterlik metin %2 register tutar; bir istek en çok %3 "
                              "register taşır: ayar hiç okunamaz ve yazılamaz (en çok %4 "
                              "karakter)")
                   .arg(r.Int(cMax))
                   .arg(type.Registers(r.Int(cMax)))
                   .arg(longest)
                   .arg(2 * longest));
    if (!r.Null(cMin) && !r.Null(cMax) && r.Int(cMin) > r.Int(cMax))
        Report(r, cMin, svWarning,
               QStringLiteral("min (%1) max'tan (%2) büyük: %3")
                   .arg(r.Int(cMin))
                   .arg(r.Int(cMax))
                   .arg(type.IsText() ? QStringLiteral("metnin uzunluğu anlamsız")
                                      : QStringLiteral("ayarın sınırları yok sayılır, düzenleyici "
                                                       "yalnız min değerini verir")));
    if (r.Int(cDecimal) < 0)
        Report(
            r, cDecimal, svWarning,
            QStringLiteral("%1: ondalık basamak sayısı 0'dan küçük olamaz").arg(r.Int(cDecimal)));
    qint64 lo = 0, hi = 0;
    // The type's own range is checked only when max > min, the same rule Default uses for a
    // bounded setting; combos are checked by their choices instead.
    if (type.Kind() != TSettingKind::Combo && type.WholeRange(&lo, &hi) &&
        r.Int(cMax) > r.Int(cMin)) {
        for (int c : {cMin, cMax})
            if (r.Int(c) < lo || r.Int(c) > hi)
                Report(r, c, svContent,
                       QStringLiteral("%1, %2 tipinin tutabildiği %3..%4 aralığının dışında")
                           .arg(r.Int(c))
                           .arg(type.Name())
                           .arg(lo)
                           .arg(hi));
    }
    QList<TChoiceItem> choices;
    // A choice that fails to parse clears the list, so Default does not test against part of it;
    // pieces without ':' are reported as warnings.
    if (type.Kind() == TSettingKind::Combo) {
        QString badValue;
        QStringList skipped;
        if (!ParseChoices(r.text[cCombo], &choices, &badValue, &skipped)) {
            Report(r, cCombo, svContent,
                   QStringLiteral("seçenek değeri '%1' bir tam sayı değil").arg(badValue));
            choices.clear();
        } else if (choices.isEmpty()) {
            Report(r, cCombo, svContent, QStringLiteral("seçenek yok (değer:metin;...)"));
        }
        for (const QString& piece : skipped)
            Report(r, cCombo, svWarning,
                   QStringLiteral("'%1' seçeneğinde ':' yok; program onu göstermez").arg(piece));
        // Each choice value must be 0..65535 and appear once; a value present three times is
        // reported twice.
        QSet<int> values;
        for (const TChoiceItem& choice : choices) {
            if (choice.value < 0 || choice.value > 65535)
                Report(r, cCombo, svContent,
                       QStringLiteral("seçenek değeri %1, 0..65535 aralığının dışında")
                           .arg(choice.value));
            if (values.contains(choice.value))
                Report(r, cCombo, svContent,
                       QStringLiteral("seçenek değeri %1 birden çok kez var").arg(choice.value));
            values.insert(choice.value);
        }
    }
    Default(r, choices);
}

// The default a fresh grid shows (and a "Yaz" sends before anything was read).
void TSourceCheck::Default(const TSourceRow& r, const QList<TChoiceItem>& choices) {
    const TSettingType type(r.text[cType]);
    const QString& text = r.text[cDefault];
    // With max not above min there is no range: min 0, max 0 lets any default pass the min..max
    // test, while min 0, max 100 and a default of 150 is reported as outside.
    const bool bounded = r.Int(cMax) > r.Int(cMin);
    auto bad = [&](const QString& why) {
        Report(r, cDefault, svContent, u'\'' + text + u"': " + why);
    };
    auto outside = [&](double v) {
        if (bounded && (v < r.Int(cMin) || v > r.Int(cMax)))
            bad(QStringLiteral("min..max (%1..%2) aralığının dışında")
                    .arg(r.Int(cMin))
                    .arg(r.Int(cMax)));
    };
    qint64 lo = 0, hi = 0;
    // Whole-number types: the text must parse and fit the type, then fit min..max or, for a combo,
    // be one of its choices when there are any.
    if (type.WholeRange(&lo, &hi)) {
        int v = 0;
        if (!TryStrToInt(text, &v)) return bad(QStringLiteral("bir tam sayı değil"));
        if (v < lo || v > hi)
            return bad(QStringLiteral("%1 tipinin tutabildiği %2..%3 aralığının dışında")
                           .arg(type.Name())
                           .arg(lo)
                           .arg(hi));
        if (type.Kind() != TSettingKind::Combo) return outside(v);
        if (!choices.isEmpty() && std::none_of(choices.begin(), choices.end(),
                                               [&](const TChoiceItem& c) { return c.value == v; }))
            bad(QStringLiteral("seçeneklerden birinin değeri değil"));
    } else if (type.Kind() == TSettingKind::Double) {
        double v = 0;
        // CatalogueNumber accepts "." or "," as separator; the value must also be finite and
        // within single-precision range.
        if (!CatalogueNumber(text, &v))
            return bad(QStringLiteral("bir sayı değil (ondalık ayırıcı \".\" ya da \",\")"));
        if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
            return bad(QStringLiteral("tek duyarlıklı sayıya sığmıyor"));
        outside(v);
    } else if (type.IsText()) {
        const int max = r.Int(cMax);
        if (max > 0 && text.size() > max)
            bad(QStringLiteral("%1 karakterden uzun").arg(max));
        else if (max > 0 && r.Int(cMin) == max && !text.isEmpty() && text.size() != max)
            bad(QStringLiteral("tam %1 karakter olmalı (min = max); program başka uzunluktaki "
                               "değeri yazmaz")
                    .arg(max));
        if (!FitsCp1254(text))
            bad(QStringLiteral("Windows-1254 ile yazılamayan bir karakter içeriyor"));
    }
}

// A setting's registers overlap neither another setting of the model nor the register of
// the model's store command.
void TSourceCheck::Registers(const TSourceRow& r, int reg) {
    const QString& device = r.text[cDevice];
    // last = first register + count − 1; a type taking two registers at 100 occupies 100..101.
    const int last = reg + TSettingType(r.text[cType]).Registers(r.Int(cMax)) - 1;
    auto registers = [](int first, int last) {
        return first == last ? QStringLiteral("register %1").arg(first)
                             : QStringLiteral("registerlar %1..%2").arg(first).arg(last);
    };
    if (last > 65536)
        Report(r, cRegister, svWarning,
               QStringLiteral("%1: son register 65536'yı (hattaki adres 65535) geçiyor; ayar hiç "
                              "okunamaz ve yazılamaz")
                   .arg(registers(reg, last)));
    const int store = SaveCommandFor(device).reg;
    // The register of the model's store command may not fall inside the span.
    if (store >= reg && store <= last)
        Report(r, cRegister, svContent,
               QStringLiteral("%1, modelin kaydetme komutunun registerı %2 ile çakışıyor")
                   .arg(registers(reg, last))
                   .arg(store));
    const qint64 id = r.Int(cId);
    // Two spans overlap when each starts no later than the other ends: 100..101 against 101..104
    // clashes, against 102..103 it does not. The new span is added even after a clash, so later
    // rows are checked against it too.
    for (const Span& s : spans_[device])
        if (reg <= s.last && s.first <= last)
            Report(r, cRegister, svContent,
                   QStringLiteral("%1, id %2 ayarının %3 ile çakışıyor")
                       .arg(registers(reg, last))
                       .arg(s.id)
                       .arg(registers(s.first, s.last)));
    spans_[device].append({reg, last, id});
}

// The stored columns: writecmd only when asked for, the role columns only when the source
// names them (a catalogue without them is one from before they existed); the optional
// `secret` likewise only when the source has it, so a catalogue without it is exactly what
// it was before the column existed (content hash included).
QList<int> StoredColumns(bool withWritecmd, bool withRoles, bool withSecret) {
    QList<int> columns;
    for (int c = 0; c < cColumnCount; ++c)
        if ((c != cWritecmd || withWritecmd) && ((c != cComm && c != cIdentity) || withRoles) &&
            (c != cSecret || withSecret))
            columns << c;
    return columns;
}

// SHA-256 of the catalogue's content: the stored columns of every row in id order, plain
// caption and register, NULL told apart from text. Comments, formatting and row order of
// the source do not change it, nor role columns that give no row a role (such a catalogue
// holds what one without them holds).
QString ContentHash(QList<TSourceRow> rows, QList<int> columns) {
    // Role columns are dropped from this copy of the list only, so the stored table can still
    // carry them.
    for (int role : {cComm, cIdentity})
        if (std::all_of(rows.begin(), rows.end(),
                        [role](const TSourceRow& r) { return r.Null(role); }))
            columns.removeAll(role);
    // The rows are a copy, sorted by id so source order does not change the hash.
    std::sort(rows.begin(), rows.end(), [](const TSourceRow& a, const TSourceRow& b) {
        return a.value[cId].toLongLong() < b.value[cId].toLongLong();
    });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Column names lead the hash, so the same values under other columns hash differently.
    for (int c : columns) {
        hash.addData(kColumns[c].toUtf8());
        hash.addData("\x1f");
    }
    for (const TSourceRow& r : rows) {
        hash.addData("\x1e");
        for (int c : columns) {
            const QVariant& v = r.value[c];
            // Each row starts with 0x1E and each value ends with 0x1F; "N" marks NULL and "V"
            // prefixes text, so a NULL and the text "N" hash differently.
            hash.addData(v.isNull() ? QByteArray("N") : QByteArray("V") + v.toString().toUtf8());
            hash.addData("\x1f");
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Date as yyyy-MM-dd: the UTC day of SOURCE_DATE_EPOCH when it parses as a number, else today's
// local date.
QString BuildDate() {
    // A reproducible build names the date it was asked for.
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    const QDate date =
        ok ? QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).date() : QDate::currentDate();
    return date.toString(Qt::ISODate);
}

// Writes the checked rows to `outPath` through a scratch file beside it.
bool WriteCatalogue(const QList<TSourceRow>& rows, const QList<int>& columns,
                    const QString& outPath, const TBuildOptions& options,
                    const TCatalogueInfo& info, QString* error) {
    // The whole database is built in `outPath` + ".building" and swapped in at the end, so a build
    // that fails while writing leaves the existing catalogue as it was.
    const QString tmpPath = outPath + QStringLiteral(".building");
    // Clears a scratch file left by an earlier build that returned from inside the block below.
    QFile::remove(tmpPath);
    {
        // Scoped so the connection is closed and removed before the file is renamed.
        TConnection connection(tmpPath, false);
        QSqlDatabase& db = connection.db();
        QSqlQuery q(db);
        auto sqlFail = [&](const QString& text) {
            SetError(error, text);
            return false;
        };
        if (!db.open()) return sqlFail(db.lastError().text());
        // A scratch file until it is renamed into place: no journal, no syncs.
        q.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        // Role columns go into the table when cComm is stored; StoredColumns keeps cComm and
        // cIdentity together.
        if (!q.exec(sql::CreateSettingsTable(options.withWritecmd, columns.contains(cComm),
                                             columns.contains(cSecret))) ||
            !q.exec(sql::CreateInfoTable()))
            return sqlFail(q.lastError().text());
        // One info row holds the password, version and content hash.
        q.prepare(QStringLiteral(
            "INSERT INTO catalogue_info (password, version, content_hash) VALUES (?, ?, ?)"));
        q.addBindValue(options.password);
        q.addBindValue(info.version);
        q.addBindValue(info.contentHash);
        if (!q.exec()) return sqlFail(q.lastError().text());
        // The row inserts share one transaction; a failing row rolls back and nothing of the rows
        // is committed.
        db.transaction();
        QStringList names, marks;
        for (int c : columns) {
            // Names are double-quoted because some, such as group and default, are SQL keywords.
            names << u'"' + kColumns[c] + u'"';
            marks << QStringLiteral("?");
        }
        if (!q.prepare(QStringLiteral("INSERT INTO settings (%1) VALUES (%2)")
                           .arg(names.join(u','), marks.join(u','))))
            return sqlFail(q.lastError().text());
        for (const TSourceRow& r : rows) {
            const qint64 id = r.value[cId].toLongLong();
            // Values are bound in the same order as the column names; caption and register are
            // encrypted with keys from the row's id, and a NULL stays NULL.
            for (int c : columns) {
                QVariant v = r.value[c];
                if (c == cCaption && !v.isNull())
                    v = EncryptField(v.toString(), CaptionKey(id));
                else if (c == cRegister && !v.isNull())
                    v = EncryptField(v.toString(), RegisterKey(id));
                q.addBindValue(v);
            }
            if (!q.exec()) {
                db.rollback();
                return sqlFail(q.lastError().text());
            }
        }
        if (!db.commit()) return sqlFail(db.lastError().text());
    }
    // QFile::rename does not replace an existing file, so the old catalogue is removed first; if
    // the rename still fails the scratch file is deleted and the build fails.
    QFile::remove(outPath);
    if (!QFile::rename(tmpPath, outPath)) {
        SetError(error, QStringLiteral("%1 yazılamadı").arg(QDir::toNativeSeparators(outPath)));
        QFile::remove(tmpPath);
        return false;
    }
    return true;
}

} // namespace

// Registers the row occupies, from its type and max.
int TCatalogueRow::RegisterCount() const {
    return TSettingType(type).Registers(max);
}

QStringList CsvColumns() {
    return kColumns;
}

// Matches the model case-insensitively, so rows of any spelling come back, ordered by group then
// id.
QList<TCatalogueRow> ReadModelRows(const QString& dbPath, const QString& model, QString* error) {
    return ReadRows(dbPath,
                    QStringLiteral("SELECT * FROM settings WHERE device=? COLLATE NOCASE "
                                   "ORDER BY \"group\", id"),
                    {model}, error);
}

QList<TCatalogueRow> ReadAllRows(const QString& dbPath, QString* error) {
    return ReadRows(dbPath, QStringLiteral("SELECT * FROM settings ORDER BY device, \"group\", id"),
                    {}, error);
}

// One model per row of the model-list query, from its first column; an empty list with `error` set
// on failure.
QStringList ReadModels(const QString& dbPath, QString* error) {
    QStringList models;
    TConnection connection(dbPath, true);
    if (!OpenExisting(connection, dbPath, error)) return models;
    TQuery q(QStringLiteral("models"));
    if (!q.Open(connection.db(), sql::ModelList().sql)) {
        SetError(error, q.LastError());
        return models;
    }
    for (q.First(); !q.Eof(); q.Next())
        models << q.FieldText(0);
    return models;
}

// Returns empty fields for a catalogue without the info table, without a row or without a column,
// and sets `error` only when opening or querying fails.
TCatalogueInfo ReadCatalogueInfo(const QString& dbPath, QString* error) {
    TCatalogueInfo info;
    TConnection connection(dbPath, true);
    if (!OpenExisting(connection, dbPath, error)) return info;
    if (!connection.db().tables().contains(QStringLiteral("catalogue_info"))) return info;
    TQuery q(QStringLiteral("info"));
    if (!q.Open(connection.db(), QStringLiteral("SELECT * FROM catalogue_info"))) {
        SetError(error, q.LastError());
        return info;
    }
    q.First();
    if (q.Eof()) return info;
    if (q.HasField(QStringLiteral("version")))
        info.version = q.FieldText(QStringLiteral("version"));
    if (q.HasField(QStringLiteral("content_hash")))
        info.contentHash = q.FieldText(QStringLiteral("content_hash"));
    return info;
}

// Writes the settings as CSV text: a '#' line with version and hash ("-" where empty), the header,
// then one line per row with caption and register decrypted. Only columns the table has are
// written, in kColumns order, so the dump has the shape of a source and BuildCatalogue skips its
// first line as a comment. `csv` is set only on success.
bool DumpCatalogue(const QString& dbPath, QString* csv, QString* error) {
    TConnection connection(dbPath, true);
    if (!OpenExisting(connection, dbPath, error)) return false;
    TQuery q(QStringLiteral("dump"));
    if (!q.Open(connection.db(),
                QStringLiteral("SELECT * FROM settings ORDER BY device, \"group\", id"))) {
        SetError(error, q.LastError());
        return false;
    }
    QStringList columns;
    for (const QString& c : kColumns)
        if (q.HasField(c)) columns << c;
    // Read through its own connection; a failure there only leaves "-" in the first line.
    const TCatalogueInfo info = ReadCatalogueInfo(dbPath);
    QString out = QStringLiteral("# sürüm: %1; içerik özeti: %2\n")
                      .arg(info.version.isEmpty() ? QStringLiteral("-") : info.version,
                           info.contentHash.isEmpty() ? QStringLiteral("-") : info.contentHash);
    out += columns.join(u',') + u'\n';
    try {
        for (q.First(); !q.Eof(); q.Next()) {
            const qint64 id = q.FieldInt(QStringLiteral("id"));
            QStringList cells;
            for (const QString& c : columns) {
                QString text = q.FieldText(c);
                if (c == u"caption")
                    text = DecryptField(text, CaptionKey(id));
                else if (c == u"register")
                    text = DecryptField(text, RegisterKey(id));
                cells << CsvCell(text);
            }
            out += cells.join(u',') + u'\n';
        }
    } catch (const Error& e) {
        SetError(error, e.text());
        return false;
    }
    *csv = out;
    return true;
}

QString FindingText(const TCatalogueFinding& f) {
    QString where = f.line > 0 ? QStringLiteral("satır %1").arg(f.line) : QString();
    if (!f.column.isEmpty())
        where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + f.column;
    return where.isEmpty() ? f.text : where + QStringLiteral(": ") + f.text;
}

// Every finding not marked as a warning is an error; Warnings counts the rest.
int TBuildResult::Errors() const {
    return int(std::count_if(findings.begin(), findings.end(),
                             [](const TCatalogueFinding& f) { return !f.warning; }));
}

int TBuildResult::Warnings() const {
    return int(findings.size()) - Errors();
}

// The errors only, one per line, in findings order.
QString TBuildResult::ErrorText() const {
    QStringList lines;
    for (const TCatalogueFinding& f : findings)
        if (!f.warning) lines << FindingText(f);
    return lines.join(u'\n');
}

// A fatal problem returns at once with a single error finding and ok false; otherwise every row is
// checked so all findings are collected before deciding.
TBuildResult BuildCatalogue(const QByteArray& csv, const QString& outPath,
                            const TBuildOptions& options) {
    TBuildResult result;
    auto fatal = [&](int line, const QString& column, const QString& text) {
        result.findings << TCatalogueFinding{line, column, text, false};
        return result;
    };
    // Stateless, so invalid bytes show through hasError; a leading UTF-8 byte order mark is
    // dropped first.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArrayView bytes(csv);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) return fatal(0, QString(), QStringLiteral("kaynak UTF-8 değil"));
    QList<int> lineNo;
    int badLine = 0;
    const QList<QStringList> records = ParseCsv(text, &lineNo, &badLine);
    if (badLine > 0) return fatal(badLine, QString(), QStringLiteral("kapanmayan tırnak"));

    // Header: the first row that is neither blank nor a comment.
    qsizetype r = 0;
    while (r < records.size() && (IsBlank(records[r]) || IsComment(records[r])))
        ++r;
    if (r == records.size()) return fatal(0, QString(), QStringLiteral("başlık satırı yok"));
    int columnOf[cColumnCount];
    std::fill(std::begin(columnOf), std::end(columnOf), -1);
    // Header cells match kColumns after trimming and lower-casing, so "ID" counts as id; an
    // unknown or repeated name is fatal at the header's line.
    for (int c = 0; c < records[r].size(); ++c) {
        const QString name = records[r][c].trimmed().toLower();
        const int at = int(kColumns.indexOf(name));
        if (at < 0) return fatal(lineNo[r], name, QStringLiteral("bilinmeyen sütun"));
        if (columnOf[at] >= 0) return fatal(lineNo[r], name, QStringLiteral("iki kez var"));
        columnOf[at] = c;
    }
    for (int required : {cId, cDevice, cCommand, cGroup, cCaption, cRegister, cType})
        if (columnOf[required] < 0)
            return fatal(lineNo[r], kColumns[required], QStringLiteral("sütun eksik"));
    // Without withWritecmd the writecmd cells are never read, even when the source has the column.
    if (!options.withWritecmd) columnOf[cWritecmd] = -1;

    TSourceCheck check(options, result);
    QList<TSourceRow> rows;
    for (++r; r < records.size(); ++r) {
        const QStringList& record = records[r];
        if (IsBlank(record) || IsComment(record)) continue;
        TSourceRow row;
        row.line = lineNo[r];
        // A record shorter than the header leaves its missing cells empty, that is NULL; extra
        // cells are ignored.
        for (int c = 0; c < cColumnCount; ++c)
            if (columnOf[c] >= 0 && columnOf[c] < record.size()) row.text[c] = record[columnOf[c]];
        if (check.Row(row)) {
            // The register is stored as the number it reads as.
            int reg = 0;
            if (TryStrToInt(row.text[cRegister], &reg)) row.value[cRegister] = QString::number(reg);
            rows << row;
        }
    }
    check.Finish();
    // stable_sort by line keeps the order in which one line's findings were made; Finish's
    // findings fall in at their lines.
    std::stable_sort(
        result.findings.begin(), result.findings.end(),
        [](const TCatalogueFinding& x, const TCatalogueFinding& y) { return x.line < y.line; });
    // A strict build also refuses any warning; nothing is written then.
    if (result.Errors() > 0 || (options.strict && result.Warnings() > 0)) return result;

    // Role columns are stored when the header names either of them; secret only when the header
    // has it.
    const QList<int> columns =
        StoredColumns(options.withWritecmd, columnOf[cComm] >= 0 || columnOf[cIdentity] >= 0,
                      columnOf[cSecret] >= 0);
    // An empty version becomes the build date.
    result.info = {options.version.isEmpty() ? BuildDate() : options.version,
                   ContentHash(rows, columns)};
    QString error;
    if (!WriteCatalogue(rows, columns, outPath, options, result.info, &error))
        return fatal(0, QString(), error);
    result.ok = true;
    return result;
}

// A bool form over the options: password and writecmd are set, the other options keep their
// defaults, and only errors are joined into `error`.
bool BuildCatalogue(const QByteArray& csv, const QString& outPath, const QString& password,
                    bool withWritecmd, QString* error) {
    TBuildOptions options;
    options.password = password;
    options.withWritecmd = withWritecmd;
    const TBuildResult result = BuildCatalogue(csv, outPath, options);
    if (!result.ok) SetError(error, result.ErrorText());
    return result.ok;
}

// Synthetic source of n settings for one model: types in turn, 25 settings to a group with every
// seventh group captioned as an alarm group, ids from 1000000 and registers laid end to end from
// 100. Each row fills exactly the header's 19 columns, leaving writecmd, nocopy, comm and identity
// empty.
QByteArray GenerateBenchCsv(int n) {
    // cSecret is the count of columns before secret, so the header stops just before it.
    QString out = kColumns.mid(0, cSecret).join(u',') + QStringLiteral("\r\n");
    const QString model = QStringLiteral("BENCH-%1").arg(n);
    int reg = 100;
    const qint64 firstId = 1000000;
    for (int i = 0; i < n; ++i) {
        const TSettingType type = TSettingType::Of(TSettingKind(i % kKnownSettingKinds));
        const int group = i / 25 + 1;
        const QString groupCaption = group % 7 == 0 ? QStringLiteral("Alarm Grubu %1").arg(group)
                                                    : QStringLiteral("Grup %1").arg(group);
        int min = 0, max = 65535, decimal = 0;
        QString def = QStringLiteral("0"), combo;
        switch (type.Kind()) {
        case TSettingKind::SignedInt:
            min = -32768, max = 32767;
            break;
        case TSettingKind::Long:
            max = 1000000;
            break;
        case TSettingKind::Double:
            max = 10000, decimal = 2, def = QStringLiteral("1");
            break;
        case TSettingKind::String:
        case TSettingKind::StringSwap:
            min = 0, max = 8, def = QStringLiteral("ABC");
            break;
        case TSettingKind::Combo:
            min = 0, max = 2, combo = QStringLiteral("0:Kapalı;1:Açık;2:Otomatik");
            break;
        default:
            break;
        }
        // A span covering register 65001 is moved to start at 65002: a two-register setting at
        // 65000 would take 65000..65001 and takes 65002..65003 instead.
        const int span = type.Registers(max);
        if (reg <= 65001 && reg + span - 1 >= 65001) reg = 65002;
        // Each arg call replaces every occurrence of the lowest-numbered marker left, so %5 fills
        // both caption and hint.
        out +=
            QStringLiteral("%1,%2,0,%3,%4,Ayar %5,%6,%7,%8,%9,%10,0,Ölçüm ayarı %5,%11,%12,,,,\r\n")
                .arg(firstId + i)
                .arg(model)
                .arg(group)
                .arg(groupCaption)
                .arg(i + 1)
                .arg(reg)
                .arg(type.Name())
                .arg(min)
                .arg(max)
                .arg(decimal)
                .arg(def)
                .arg(combo);
        reg += span;
    }
    return out.toUtf8();
}

} // namespace kolva
