/*
 * Keeps the program's single catalogue connection and the helpers that run SQL through its four
 * shared TQuery members (L, t and t4 for results, Q for statements without rows). A statement runs
 * through OpenQuery or ExecSQL. A failure is reported through the Host when ShowSqlErrors is set,
 * and the helper then returns false instead of throwing. DBBaglan must succeed before any helper
 * is used, and every open or close takes a new generation so that Stamp tells catalogues and
 * reopenings apart. The remaining functions parse catalogue texts: numbers, combo choices and
 * delimited lists.
 */
#include "Module.h"

#include "config/Convert.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace kolva {

namespace {

// The first Tfm constructed; fm() throws while this is null.
Tfm* g_fm = nullptr;
// Qt names each database connection, and a name may be registered only once, so every Tfm takes
// the next number here for a name of its own.
std::atomic<int> g_connections{0};
// One counter shared by every Tfm, so no two opens or closes in the process ever get the same
// generation.
std::atomic<quint64> g_generations{0};

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

Tfm::Tfm(Host* host_) : host(host_) {
    connection_ = QStringLiteral("kolva_catalogue_%1").arg(++g_connections);
    if (!g_fm) g_fm = this;
    generation_ = ++g_generations;
}

Tfm::~Tfm() {
    Close();
    // The member handle is dropped before removeDatabase, because Qt removes a connection cleanly
    // only when no QSqlDatabase copy still refers to it.
    db_ = QSqlDatabase();
    if (QSqlDatabase::contains(connection_)) QSqlDatabase::removeDatabase(connection_);
    if (g_fm == this) g_fm = nullptr;
}

void Tfm::Close() {
    L.Close();
    t.Close();
    t4.Close();
    Q.Close();
    if (db_.isValid()) db_.close();
    path_.clear();
    readOnly_ = false;
    info_ = {};
    // A fresh generation makes any stamp taken before the close compare unequal to every later
    // one.
    generation_ = ++g_generations;
}

TCatalogueStamp Tfm::Stamp() {
    TCatalogueStamp stamp;
    stamp.generation = generation_;
    if (!Connected()) return stamp;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // SQLite's total_changes() counts rows changed through this connection, data_version moves
    // when another connection commits, and schema_version moves when tables change; together with
    // the generation they catch any content change.
    if (q.exec(QStringLiteral("SELECT total_changes(), (SELECT data_version FROM "
                              "pragma_data_version), (SELECT schema_version FROM "
                              "pragma_schema_version)")) &&
        q.next()) {
        stamp.changes = q.value(0).toLongLong();
        stamp.dataVersion = q.value(1).toLongLong();
        stamp.schemaVersion = q.value(2).toLongLong();
    } else {
        // Not known: a stamp no other equals.
        stamp.generation = generation_ = ++g_generations;
    }
    return stamp;
}

bool Tfm::Connected() const {
    return db_.isValid() && db_.isOpen();
}

bool Tfm::HasWritecmd() const {
    return Connected() &&
           db_.record(QStringLiteral("settings")).contains(QStringLiteral("writecmd"));
}

void Tfm::DBBaglan(const QString& path, bool readOnly, const std::optional<QString>& given) {
    // Closing first clears the path, the read-only flag and the info, so a failed open below
    // leaves nothing of the previous catalogue behind.
    Close();
    const QString password = given ? *given
                                   : IniRead(QStringLiteral("DB"), QStringLiteral("sifre"),
                                             QString(), paths::PasswordFile());
    const QFileInfo info(path);
    if (!info.isFile())
        throw Error(QStringLiteral("Katalog veritabanı bulunamadı: %1").arg(Native(path)));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw Error(QStringLiteral("SQLite veritabanı sürücüsü bulunamadı"));
    // The driver connection is added only once per Tfm and reused on later opens under the same
    // name.
    if (!db_.isValid()) db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);

    // A file the user cannot write is opened read-only even when writing was asked for, so later
    // statements fail in SQLite rather than at open.
    const bool ro = readOnly || !info.isWritable();
    db_.setDatabaseName(info.absoluteFilePath());
    db_.setConnectOptions(ro ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString());
    if (!db_.open())
        throw Error(QStringLiteral("Katalog veritabanı açılamadı: %1\r%2")
                        .arg(Native(path), db_.lastError().text()));

    // Closes the connection before raising, so after any failed check Connected() is false and
    // path_ stays empty.
    auto fail = [&](const QString& text) {
        db_.close();
        throw Error(text);
    };
    {
        // A file without a readable `settings` table is refused as not being a catalogue, even
        // though SQLite opened it.
        QSqlQuery check(db_);
        if (!check.exec(QStringLiteral("SELECT COUNT(*) FROM settings")))
            fail(QStringLiteral("Geçerli bir katalog veritabanı değil: %1\r%2")
                     .arg(Native(path), check.lastError().databaseText()));
    }
    QString stored;
    TCatalogueInfo about;
    // Without a catalogue_info table, or with no row in it, the stored password and the info stay
    // empty, so such a file opens only when the password read is empty too.
    if (db_.tables().contains(QStringLiteral("catalogue_info"))) {
        QSqlQuery q(db_);
        if (!q.exec(QStringLiteral("SELECT * FROM catalogue_info")))
            fail(QStringLiteral("Geçerli bir katalog veritabanı değil: %1\r%2")
                     .arg(Native(path), q.lastError().databaseText()));
        if (q.next()) {
            const QSqlRecord record = q.record();
            // A column that is absent from catalogue_info reads as empty instead of failing.
            auto column = [&](const char* name) {
                const int c = record.indexOf(QLatin1String(name));
                return c >= 0 ? VariantText(q.value(c)) : QString();
            };
            stored = column("password");
            about = {column("version"), column("content_hash")};
        }
    }
    if (stored != password)
        fail(QStringLiteral("Geçersiz veritabanı şifresi: %1").arg(Native(path)));
    path_ = info.absoluteFilePath();
    readOnly_ = ro;
    info_ = about;
}

Tfm& fm() {
    if (!g_fm) throw Error(QStringLiteral("Veri modülü oluşturulmadı"));
    return *g_fm;
}

bool HasFm() {
    return g_fm != nullptr;
}

QString SqlErrorText(const TQuery& query) {
    return query.SqlLines() + u'\r' + query.LastError();
}

namespace {

void Report(Tfm& m, const TQuery& query) {
    if (m.ShowSqlErrors && m.host) m.host->ShowMessage(SqlErrorText(query));
}

} // namespace

bool OpenQuery(TQuery& query, const QString& sql, const QVariantList& params) {
    Tfm& m = fm();
    // Only an engine error is reported. A query that runs but returns no rows also gives false,
    // without a message, so callers cannot tell the two apart by the result alone.
    if (!query.Open(m.DB(), sql, params)) {
        Report(m, query);
        return false;
    }
    return query.RecordCount() > 0;
}

bool OpenL(const QString& sql, const QVariantList& params) {
    return OpenQuery(fm().L, sql, params);
}
bool OpenT(const QString& sql, const QVariantList& params) {
    return OpenQuery(fm().t, sql, params);
}
bool OpenT4(const QString& sql, const QVariantList& params) {
    return OpenQuery(fm().t4, sql, params);
}
bool OpenL(const TSqlText& sql) {
    return OpenL(sql.sql, sql.params);
}
bool OpenT(const TSqlText& sql) {
    return OpenT(sql.sql, sql.params);
}
bool OpenT4(const TSqlText& sql) {
    return OpenT4(sql.sql, sql.params);
}

int SelectInt(const QString& sql, const QVariantList& params) {
    // Returns 0 both for no row and for an error, which a stored 0 cannot be told apart from.
    if (!OpenL(sql, params)) return 0;
    return fm().L.FieldInt(0);
}

QString SelectText(const QString& sql, const QVariantList& params) {
    if (!OpenL(sql, params)) return QString();
    return fm().L.FieldText(0);
}

int SelectInt(const TSqlText& sql) {
    return SelectInt(sql.sql, sql.params);
}
QString SelectText(const TSqlText& sql) {
    return SelectText(sql.sql, sql.params);
}

bool ExecSQL(const QString& sql, const QVariantList& params) {
    Tfm& m = fm();
    // Statements without rows always run on Q, so they never disturb a walk on L, t or t4.
    if (!m.Q.Exec(m.DB(), sql, params)) {
        Report(m, m.Q);
        return false;
    }
    return true;
}

bool ExecSQL(const TSqlText& sql) {
    return ExecSQL(sql.sql, sql.params);
}

bool MigrateCatalogue() {
    Tfm& m = fm();
    // The statement fails when the column already exists; messages are off so that start-up shows
    // nothing in that case, and the result then is false.
    m.ShowSqlErrors = false;
    const bool added = ExecSQL(sql::AddWritecmd());
    m.ShowSqlErrors = true;
    return added;
}

QStringList ModelList() {
    QStringList models;
    if (!OpenT(sql::ModelList())) return models;
    TQuery& t = fm().t;
    // Walks t from its first row, so a caller that was using t loses its position.
    for (t.First(); !t.Eof(); t.Next())
        models << t.FieldText(QStringLiteral("device"));
    return models;
}

bool IsFloat(const QString& text) {
    if (text.isEmpty()) return false;
    return TryStrToFloat(text, nullptr);
}

bool CatalogueNumber(const QString& text, double* value) {
    const QString t = text.trimmed();
    qsizetype i = 0, digits = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    bool separator = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if ((c == u'.' || c == u',') && !separator)
            separator = true;
        else
            return false;
    }
    if (digits == 0) return false;
    bool ok = false;
    const double v = QString(t).replace(u',', u'.').toDouble(&ok);
    if (!ok) return false;
    if (value) *value = v;
    return true;
}

bool ParseChoices(const QString& combo, QList<TChoiceItem>* choices, QString* badValue,
                  QStringList* skipped) {
    QStringList pieces;
    SplitList(u';', combo.trimmed(), pieces);
    for (const QString& piece : pieces) {
        // For example, "0:Yok; 1:Tek;x" gives values 0 and 1, and "x" goes to `skipped`. With
        // "2:a:b" the value is 2 and the text is "a:b", because only the first colon splits.
        if (piece.trimmed().isEmpty()) continue;
        if (!piece.contains(u':')) {
            if (skipped) *skipped << piece;
            continue;
        }
        const QString valueText = ExtractBetween(piece, QString(), QStringLiteral(":"));
        int value = 0;
        // The platform's whole-number rules, but a trailing blank ("1 ") makes it no number.
        if ((!valueText.isEmpty() && valueText.back().isSpace()) ||
            !TryStrToInt(valueText, &value)) {
            if (badValue) *badValue = valueText;
            return false;
        }
        choices->append({value, ExtractBetween(piece, QStringLiteral(":"), QString())});
    }
    return true;
}

bool Confirm(const QString& message) {
    // Without a data module or a Host nothing can ask the user, so the answer counts as No.
    if (!HasFm() || !fm().host) return false;
    return fm().host->Confirm(message);
}

QString ExtractBetween(const QString& text, const QString& startMarker, const QString& endMarker) {
    qsizetype begin = 0;
    if (!startMarker.isEmpty()) {
        const qsizetype at = text.indexOf(startMarker);
        if (at < 0) return QString();
        begin = at + startMarker.size();
    }
    const QString rest = text.mid(begin);
    // For example, ("a[b]c", "[", "]") gives "b", and ("a:b", "", ":") gives "a".
    if (endMarker.isEmpty()) return rest;
    const qsizetype end = rest.indexOf(endMarker);
    if (end < 0) return QString();
    return rest.left(end);
}

void SplitList(QChar delimiter, const QString& text, QStringList& list) {
    QString s = text;
    s.remove(u'<');
    s.remove(u'>');
    qsizetype a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 32)
        ++a;
    while (b > a && s[b - 1].unicode() <= 32)
        --b;
    s = s.mid(a, b - a);
    list.clear();
    if (s.isEmpty()) return;
    qsizetype i = 0;
    for (;;) {
        QString piece;
        // A quoted piece is read up to its closing quote, with a doubled quote turned into one.
        // The plain loop below then adds whatever follows the quote up to the delimiter.
        if (i < s.size() && s[i] == u'"') {
            ++i;
            while (i < s.size()) {
                if (s[i] == u'"') {
                    if (i + 1 < s.size() && s[i + 1] == u'"') {
                        piece += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece += s[i++];
            }
        }
        // Traced for `a;"b;c";` this gives "a", then "b;c", then an empty last piece. For "a;;b"
        // it gives "a", "", "b", and an empty text gives an empty list.
        while (i < s.size() && s[i] != delimiter)
            piece += s[i++];
        list << piece;
        if (i >= s.size()) break;
        ++i; // past the delimiter; a delimiter at the very end adds an empty last piece
        if (i == s.size()) {
            list << QString();
            break;
        }
    }
}

} // namespace kolva
