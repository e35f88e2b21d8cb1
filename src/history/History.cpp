/*
 * Keeps the change history as a semicolon CSV file that is only ever appended to, and reads it
 * back as records. Append turns each THistoryRecord into fields through Fields and csv::Line, puts
 * a byte-order mark and the column names before the first write of an empty file, and hands the
 * whole block to AppendBytes as one append-mode write. Read parses every line back through
 * FromFields and, for the settled view, passes the result to Settle. Settle pairs each
 * "gönderiliyor" line with its outcome's line by token. The text tables for results and the time
 * format are shared by both directions, so a written line parses back the same way.
 */
#include "history/History.h"

#include "config/Csv.h"
#include "config/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kolva {

namespace {

// Used both by TimeText and FromFields, so a written stamp parses back; it keeps whole seconds
// only, so anything finer is lost in the round trip.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

struct TResultName {
    THistoryResult result;
    const char16_t* text;
};
// One table serves both ResultText and ResultFromText, so the file's words and the parser's words
// cannot drift apart.
constexpr TResultName kResults[] = {
    {THistoryResult::Written, u"Yazıldı"},
    {THistoryResult::Failed, u"Başarısız"},
    {THistoryResult::Refused, u"Reddedildi"},
    {THistoryResult::Skipped, u"Atlandı"},
    {THistoryResult::Verified, u"Doğrulandı"},
    {THistoryResult::Mismatch, u"Farklı"},
    {THistoryResult::Sending, u"gönderiliyor"},
    {THistoryResult::Unknown, u"gönderildi, sonucu bilinmiyor"},
};

// Appends `data` to `fileName` in one write in append mode and, when `durable`, flushes it
// to the disk (empty `data`: only the flush).
bool AppendBytes(const QString& fileName, const QByteArray& data, QString* error, bool durable) {
#ifdef Q_OS_WIN
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file, as
    // the system places it, whoever else appends meanwhile.
    const std::wstring path = QDir::toNativeSeparators(fileName).toStdWString();
    // OPEN_ALWAYS creates a missing file; the share flags let other programs read, append or
    // delete it while this handle is open.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = qt_error_string(int(GetLastError()));
        return false;
    }
    DWORD written = 0;
    // A write that reports fewer bytes than asked counts as a failure, not a partial success.
    bool ok = WriteFile(file, data.constData(), DWORD(data.size()), &written, nullptr) &&
              written == DWORD(data.size());
    ok = ok && (!durable || FlushFileBuffers(file));
    if (!ok) *error = qt_error_string(int(GetLastError()));
    CloseHandle(file);
    return ok;
#else
    // O_APPEND makes each write land at the current end of the file; the 0666 mode is reduced by
    // the process umask.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    qsizetype done = 0;
    bool ok = true;
    // Retries after EINTR and continues after a partial write; a return of zero ends the loop as a
    // failure.
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    // With empty data the loop does nothing, so this flushes earlier non-durable appends alone;
    // Sync relies on that.
    ok = ok && (!durable || ::fdatasync(fd) == 0);
    if (!ok) *error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return ok;
#endif
}

} // namespace

THistory::THistory() : fileName_(DefaultFileName()) {}

QString THistory::DefaultFileName() {
    return QDir(paths::UserDataDir()).filePath(QStringLiteral("degisiklik-gecmisi.csv"));
}

QStringList THistory::Columns() {
    return {
        QStringLiteral("Tarih"),   QStringLiteral("Model"),    QStringLiteral("Adres"),
        QStringLiteral("Anahtar"), QStringLiteral("Ayar"),     QStringLiteral("Gönderilen Değer"),
        QStringLiteral("Sonuç"),   QStringLiteral("Açıklama"), QStringLiteral("İşlem"),
        QStringLiteral("Kayıt"),   QStringLiteral("Bağlantı")};
}

// The run part is 48 random bits in hex, fixed for the process, and the count rises by one per
// call: two tokens of one run differ only in the part after the dash, as in "...-1" and "...-2".
QString THistory::NewToken() {
    // A run's own random part and a count: no other program's line has it.
    static const QString run =
        QString::number(QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull, 16);
    static int count = 0;
    return run + u'-' + QString::number(++count);
}

QString THistory::ResultText(THistoryResult result) {
    for (const TResultName& r : kResults)
        if (r.result == result) return QString::fromUtf16(r.text);
    return QString();
}

bool THistory::ResultFromText(const QString& text, THistoryResult* result) {
    // Unknown is skipped, so a line whose result text reads like the settled view's word is not
    // taken as a record.
    for (const TResultName& r : kResults)
        if (r.result != THistoryResult::Unknown && text == QString::fromUtf16(r.text)) {
            *result = r.result;
            return true;
        }
    return false;
}

QString THistory::TimeText(const QDateTime& time) {
    return time.toLocalTime().toString(kTimeFormat);
}

QStringList THistory::Fields(const THistoryRecord& r) {
    return {TimeText(r.time),
            r.model,
            QString::number(r.address),
            r.key,
            r.caption,
            r.value,
            ResultText(r.result),
            r.note,
            r.operation,
            r.token,
            r.connection};
}

bool THistory::FromFields(const QStringList& fields, THistoryRecord* r) {
    // The first seven columns make a record; later columns may be missing (or more may
    // follow, from a newer program).
    if (fields.size() < 7) return false;
    THistoryRecord out;
    out.time = QDateTime::fromString(fields[0], kTimeFormat);
    bool ok = false;
    out.address = fields[2].toInt(&ok);
    // A line with an unparsable stamp, a non-numeric address or an unknown result word is rejected
    // as a whole.
    if (!out.time.isValid() || !ok || !ResultFromText(fields[6], &out.result)) return false;
    out.model = fields[1];
    out.key = fields[3];
    out.caption = fields[4];
    out.value = fields[5];
    // QStringList::value gives an empty string for a missing column, so older nine-column lines
    // read with empty token and connection.
    out.note = fields.value(7);
    out.operation = fields.value(8);
    out.token = fields.value(9);
    out.connection = fields.value(10);
    // The view's word for a line alone is never a line of the file.
    if (out.result == THistoryResult::Sending && out.token.isEmpty()) return false;
    *r = out;
    return true;
}

bool THistory::Sync(QString* error) const {
    QString why;
    // A missing file counts as synced and is not created.
    if (!QFileInfo::exists(fileName_)) return true;
    if (AppendBytes(fileName_, QByteArray(), &why, true)) return true;
    if (error) *error = QDir::toNativeSeparators(fileName_) + QStringLiteral(": ") + why;
    return false;
}

bool THistory::Append(const QList<THistoryRecord>& records, QString* error, bool durable) const {
    QString why;
    // Points `error` at a local so the later writes through it need no null check.
    if (!error) error = &why;
    if (records.isEmpty()) return true;
    const QFileInfo info(fileName_);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("klasör oluşturulamadı: ") +
                 QDir::toNativeSeparators(info.absolutePath());
        return false;
    }
    QByteArray block;
    // A missing file and an empty one both get the byte-order mark and the header.
    const qint64 size = info.exists() ? info.size() : 0;
    if (size == 0) {
        block = csv::Bom() + csv::Line(Columns()).toUtf8();
    } else {
        // A line cut short (a crash during another write) keeps to itself.
        QFile file(fileName_);
        // If the file's last byte is not a newline, the new block starts with CRLF; when the file
        // cannot be opened or read here, no separator is added.
        if (file.open(QIODevice::ReadOnly) && file.seek(size - 1) && file.read(1) != "\n")
            block = "\r\n";
    }
    for (const THistoryRecord& r : records) {
        QStringList fields = Fields(r);
        // A line without a token and a connection is as it always was: nine fields.
        while (fields.size() > 9 && fields.last().isEmpty())
            fields.removeLast();
        block += csv::Line(fields).toUtf8();
    }
    if (AppendBytes(fileName_, block, error, durable)) return true;
    *error = QDir::toNativeSeparators(fileName_) + QStringLiteral(": ") + *error;
    return false;
}

QList<THistoryRecord> THistory::Settle(const QList<THistoryRecord>& lines) {
    QList<THistoryRecord> out;
    out.reserve(lines.size());
    // A later "gönderiliyor" line with the same token replaces the index, so the earlier one stays
    // unsettled. An outcome without a waiting line is kept as it is.
    QHash<QString, qsizetype> pending; // token -> its "gönderiliyor" line in `out`
    QList<bool> settled;
    for (const THistoryRecord& r : lines) {
        if (r.result == THistoryResult::Sending) {
            pending.insert(r.token, out.size());
            out.append(r);
            settled.append(false);
            continue;
        }
        if (!r.token.isEmpty())
            if (const auto at = pending.constFind(r.token); at != pending.constEnd()) {
                settled[*at] = true;
                pending.erase(at);
            }
        out.append(r);
        settled.append(false);
    }
    QList<THistoryRecord> view;
    view.reserve(out.size());
    // The settled lines are dropped, and any line still waiting becomes Unknown with the reason
    // added to its note. For example, [Sending t1, Written t1, Sending t2] gives [Written t1,
    // Unknown t2].
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (settled[i]) continue;
        THistoryRecord r = out[i];
        if (r.result == THistoryResult::Sending) {
            r.result = THistoryResult::Unknown;
            const QString why = QStringLiteral("sonucu geçmişe yazılmadı: program yarıda kaldı "
                                               "ya da işlem hâlâ sürüyor");
            r.note = r.note.isEmpty() ? why : r.note + u"; " + why;
        }
        view.append(r);
    }
    return view;
}

bool THistory::Read(QList<THistoryRecord>* records, int* badLines, QString* error,
                    TView view) const {
    records->clear();
    if (badLines) *badLines = 0;
    QFile file(fileName_);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QDir::toNativeSeparators(fileName_) + u": " + file.errorString();
        return false;
    }
    const QStringList header = Columns();
    QStringList fields;
    THistoryRecord record;
    for (const QString& line : csv::Lines(QString::fromUtf8(file.readAll()))) {
        if (line.trimmed().isEmpty()) continue;
        const bool parsed = csv::ParseLine(line, &fields);
        // The column names (again after a BOM where two programs started the file at once).
        if (parsed && fields.mid(0, 7) == header.mid(0, 7)) continue;
        if (parsed && FromFields(fields, &record))
            records->append(record);
        else if (badLines)
            ++*badLines;
    }
    // Settling runs after the whole file is collected, because an outcome line can come many lines
    // after its "gönderiliyor" line.
    if (view == vwSettled) *records = Settle(*records);
    return true;
}

} // namespace kolva
