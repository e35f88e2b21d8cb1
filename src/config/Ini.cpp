/*
 * Parses an INI file's text into blocks and keeps an index over them, so that later reads, writes
 * and a save can work on that parsed form. Each block is a section header with the lines up to the
 * next header, and it keeps a hash from key to the body positions of that key's entries.
 * `sections_` maps each section name to the indices of every block that carries it. Read and Write
 * take the first block and the first entry, and ReadLast takes the last ones. While loading,
 * repeated sections and keys are collected into `repeats_`. Write marks the file modified and may
 * switch it to UTF-8; Save turns the blocks back into bytes through ToBytes and hands them to
 * WriteFileDurably.
 */
#include "Ini.h"

#include "config/DurableFile.h"
#include "config/Paths.h"
#include "config/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace kolva {

namespace {

QString Native(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

// Save uses this for a target it already knows it cannot write and for a durable write that
// failed, so both cases give the same message.
[[noreturn]] void CannotWrite(const QString& fileName) {
    throw IniError(QStringLiteral("Unable to write to %1").arg(Native(fileName)));
}

// The reason is passed on its own as well, so a caller can report it without the file name.
[[noreturn]] void NotText(const QString& fileName, const QString& why) {
    throw IniError(
        QStringLiteral("Unable to read %1: not a text file (%2)").arg(Native(fileName), why),
        IniError::ikNotText, why);
}

} // namespace

// Must fold case the way TName::operator== compares, or two names that compare equal would land in
// different buckets. A surrogate pair is joined into one code point before folding, so characters
// outside the BMP fold correctly; "Port" and "PORT" hash the same letters p, o, r, t.
size_t qHash(const TIniFile::TName& name, size_t seed) {
    // Case-folded code points, as the comparison folds them; ASCII without a table look-up.
    size_t h = seed;
    const QString& t = name.text;
    for (qsizetype i = 0; i < t.size(); ++i) {
        char32_t c = t[i].unicode();
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        } else {
            if (QChar::isHighSurrogate(c) && i + 1 < t.size() && t[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), t[++i].unicode());
            c = QChar::toCaseFolded(c);
        }
        h = (h ^ c) * 0x100000001b3ull;
    }
    return h;
}

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {
    const QFileInfo info(fileName);
    // A missing file leaves one headerless block, CR LF line ends and Windows-1254, which are the
    // rules for a new file.
    if (!info.exists()) return;
    if (info.isDir()) throw IniError(QStringLiteral("Unable to read %1").arg(Native(fileName)));
    if (info.size() > kMaxFileSize) NotText(fileName, QStringLiteral("too large"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw IniError(QStringLiteral("Unable to read %1").arg(Native(fileName)));
    // One byte over the limit is asked for, so a file that grew after the size check is still
    // caught below.
    const QByteArray bytes = file.read(qMin(info.size(), kMaxFileSize) + 1);
    if (bytes.size() > kMaxFileSize) NotText(fileName, QStringLiteral("too large"));

    // Byte-order marks are kept apart and written back as they were, whatever the code page
    // of the rest (an editor may add one to a Windows-1254 file, or two).
    qsizetype marks = 0;
    // Each leading EF BB BF is counted, so two marks give `marks` = 6 and all six bytes go into
    // `bom_`.
    while (QByteArrayView(bytes).sliced(marks).startsWith("\xEF\xBB\xBF"))
        marks += 3;
    bom_ = bytes.left(marks);
    // UTF-16 is told by its mark (DecodeFileText refuses it); any other NUL byte makes the
    // file no text.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (!utf16 && bytes.contains('\0')) NotText(fileName, QStringLiteral("contains NUL bytes"));
    QString text;
    const TFileDecoding decoding = DecodeFileText(QByteArrayView(bytes).sliced(marks), &text);
    if (!decoding.ok)
        throw IniError(QStringLiteral("Unable to read %1: %2").arg(Native(fileName), decoding.why),
                       IniError::ikEncoding, decoding.why);
    // A mark in front of pure ASCII says UTF-8.
    utf8_ = decoding.utf8 || (marks > 0 && !HasHighBytes(bytes, marks));
    // An empty file keeps the default CR LF line end.
    if (bytes.isEmpty()) return;

    // The line end comes from the first LF, e.g. "a\r\nb" has LF at 2 with CR at 1, so CR LF. Only
    // a file without any LF is split on a lone CR. A CR left at a line's end is chopped below, so
    // files that mix endings still split cleanly.
    QChar split = u'\n';
    const qsizetype lf = text.indexOf(u'\n');
    if (lf > 0 && text.at(lf - 1) == u'\r')
        eol_ = QStringLiteral("\r\n");
    else if (lf >= 0)
        eol_ = QStringLiteral("\n");
    else if (text.contains(u'\r')) {
        eol_ = QStringLiteral("\r");
        split = u'\r';
    }
    QStringList pieces = text.split(split);
    // A final line end would leave an empty last piece, and ToBytes would then write it as an
    // extra blank line.
    if (!pieces.isEmpty() && pieces.last().isEmpty()) pieces.removeLast();
    bool sectionRepeated = false;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString& piece = pieces[i];
        if (piece.endsWith(u'\r')) piece.chop(1);
        if (piece.size() > kMaxLineLength) NotText(fileName, QStringLiteral("line too long"));
        Line line;
        line.text = piece;
        line.number = int(i + 1);
        const QString trimmed = piece.trimmed();
        // The name runs from '[' to the first ']', or to the end of the line when there is none,
        // so "[ Ayar ] ; x" gives "Ayar".
        if (trimmed.startsWith(u'[')) {
            line.kind = Line::Section;
            qsizetype close = trimmed.indexOf(u']');
            if (close < 0) close = trimmed.size();
            line.name = trimmed.mid(1, close - 1).trimmed();
            // The map entry is created before the check, so a non-empty list means the name was
            // seen before; the repeat is recorded against the header line of its first block.
            QList<int>& places = sections_[TName{line.name}];
            if (!places.isEmpty()) {
                repeats_.append(
                    {line.name, QString(), blocks_[places.first()].header.number, line.number});
                sectionRepeated = true;
            }
            places.append(int(blocks_.size()));
            Block block;
            block.header = std::move(line);
            blocks_.append(std::move(block));
            continue;
        }
        // Comment lines never become entries, and neither does a line whose '=' comes first or
        // whose name trims to nothing; such lines stay Other.
        if (!trimmed.startsWith(u';') && !trimmed.startsWith(u'#')) {
            const qsizetype eq = piece.indexOf(u'=');
            if (eq > 0) {
                line.name = piece.left(eq).trimmed();
                if (!line.name.isEmpty()) line.kind = Line::Entry;
            }
        }
        Block& block = blocks_.last();
        // Lines before any section are not checked for repeats. The lookup runs before AddLine, so
        // it finds only earlier entries of this block.
        if (line.kind == Line::Entry && blocks_.size() > 1)
            if (const auto at = block.keys.constFind(TName{line.name}); at != block.keys.constEnd())
                repeats_.append(
                    {block.header.name, line.name, block.body[at->first].number, line.number});
        AddLine(block, std::move(line));
    }
    if (sectionRepeated) FindRepeatedKeys();
}

// A key repeated within one block was already recorded during loading, and this pass can record
// the same later line again against an earlier block. The stable sort by line keeps the loading
// record first, and the filter keeps one record per line. Section repeats, recorded at their
// header line, fall into file order with the rest.
void TIniFile::FindRepeatedKeys() {
    for (auto it = sections_.cbegin(); it != sections_.cend(); ++it) {
        const QList<int>& places = it.value();
        for (qsizetype later = 1; later < places.size(); ++later)
            for (const Line& line : std::as_const(blocks_[places[later]].body)) {
                if (line.kind != Line::Entry) continue;
                // Its first place in an earlier block, if any; repeats within one block are
                // named already.
                for (qsizetype earlier = 0; earlier < later; ++earlier) {
                    const Block& block = blocks_[places[earlier]];
                    const auto at = block.keys.constFind(TName{line.name});
                    if (at == block.keys.constEnd()) continue;
                    repeats_.append({blocks_[places[later]].header.name, line.name,
                                     block.body[at->first].number, line.number});
                    break;
                }
            }
    }
    // A key in a third block is named once, against its first place.
    QList<TIniRepeat> unique;
    std::stable_sort(repeats_.begin(), repeats_.end(),
                     [](const TIniRepeat& a, const TIniRepeat& b) { return a.line < b.line; });
    for (const TIniRepeat& r : std::as_const(repeats_))
        if (unique.isEmpty() || unique.last().line != r.line) unique << r;
    repeats_ = unique;
}

bool TIniFile::HasHighBytes(const QByteArray& bytes, qsizetype from) {
    for (qsizetype i = from; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return true;
    return false;
}

// `first` is set once and `last` on every entry, so a key written twice at body 2 and 5 gets {2,
// 5}. Non-blank lines move `filled`, which Write uses to place new keys.
void TIniFile::AddLine(Block& block, Line line) {
    const int at = int(block.body.size());
    if (line.kind == Line::Entry) {
        TPlace& place = block.keys[TName{line.name}];
        if (place.first < 0) place.first = at;
        place.last = at;
    }
    if (!line.text.trimmed().isEmpty()) block.filled = at;
    block.body.append(std::move(line));
}

// Only the first block of a repeated section is returned, which is why Read and Write ignore the
// later ones.
int TIniFile::FindBlock(const QString& section) const {
    const auto it = sections_.constFind(TName{section.trimmed()});
    return it == sections_.constEnd() ? -1 : it->first();
}

// This is called only for Entry lines, which always hold '='. A lone '"' is kept, because only a
// pair is removed.
QString TIniFile::ValueOf(const Line& line) {
    QString value = line.text.mid(line.text.indexOf(u'=') + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// When no character needs replacing, the same QString is returned, so no new text is built.
QString TIniFile::Clean(const QString& text) {
    // Most names and values have none of these: no copy then.
    const auto bad = [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; };
    if (std::none_of(text.begin(), text.end(), bad)) return text;
    QString out = text;
    for (QChar& c : out)
        if (bad(c)) c = u' ';
    return out;
}

// Quoting makes reading give back the same text: " a" is written as "\" a\"", and "\"q\"" as
// "\"\"q\"\"", which ValueOf unwraps to "\"q\"".
QString TIniFile::FormatValue(const QString& value) {
    const QString clean = Clean(value);
    if (clean.isEmpty()) return clean;
    const bool blanks = clean.front().isSpace() || clean.back().isSpace();
    const bool quoted = clean.size() >= 2 && clean.startsWith(u'"') && clean.endsWith(u'"');
    return blanks || quoted ? u'"' + clean + u'"' : clean;
}

QString TIniFile::Read(const QString& section, const QString& key, bool* found) const {
    const int b = FindBlock(section);
    int k = -1;
    if (b >= 0)
        if (const auto at = blocks_[b].keys.constFind(TName{key.trimmed()});
            at != blocks_[b].keys.constEnd())
            k = at->first;
    if (found) *found = k >= 0;
    return k < 0 ? QString() : ValueOf(blocks_[b].body[k]);
}

// Blocks are walked from last to first, taking each block's last entry, so a later block wins over
// an earlier one and a later line over an earlier line.
QString TIniFile::ReadLast(const QString& section, const QString& key, bool* found,
                           int* line) const {
    if (found) *found = false;
    if (line) *line = 0;
    const auto it = sections_.constFind(TName{section.trimmed()});
    if (it == sections_.constEnd()) return QString();
    const TName name{key.trimmed()};
    for (auto b = it->crbegin(); b != it->crend(); ++b) {
        const Block& block = blocks_[*b];
        const auto at = block.keys.constFind(name);
        if (at == block.keys.constEnd()) continue;
        if (found) *found = true;
        if (line) *line = block.body[at->last].number;
        return ValueOf(block.body[at->last]);
    }
    return QString();
}

// A key that is present but empty also gets `def`; Write then replaces it in place.
QString TIniFile::ReadOrInit(const QString& section, const QString& key, const QString& def) {
    const QString value = Read(section, key);
    if (!value.isEmpty()) return value;
    Write(section, key, def);
    return def;
}

void TIniFile::Write(const QString& section, const QString& key, const QString& value) {
    const QString sectionName = Clean(section).trimmed();
    const QString keyName = Clean(key).trimmed();
    const QString formatted = FormatValue(value);
    // Text that Windows-1254 cannot hold, or whose Windows-1254 bytes would read back as
    // UTF-8, is kept by switching the file to UTF-8.
    if (!utf8_) {
        bool ascii = true;
        for (const QString* added : {&sectionName, &keyName, &formatted})
            for (QChar c : *added)
                ascii = ascii && c.unicode() < 0x80;
        if (!ascii)
            for (const QString& added :
                 {QString(u'[' + sectionName + u']'), QString(keyName + u'=' + formatted)}) {
                const QByteArray bytes = ToCp1254(added);
                if (FromCp1254(bytes) != added || HasUtf8Sequence(bytes)) utf8_ = true;
            }
    }
    const int b = FindBlock(sectionName);
    // A new section is added after every existing line, together with its key. Line number 0 marks
    // lines that were written rather than loaded.
    if (b < 0) {
        sections_[TName{sectionName}].append(int(blocks_.size()));
        Block block;
        block.header = {Line::Section, u'[' + sectionName + u']', sectionName, 0};
        blocks_.append(std::move(block));
        AddLine(blocks_.last(), {Line::Entry, keyName + u'=' + formatted, keyName, 0});
        modified_ = true;
        return;
    }
    Block& block = blocks_[b];
    // The first entry keeps its key as spelt in the file, but its spacing around '=' is rewritten.
    // `modified_` is set only when the text differs, so writing the same value causes no save.
    if (const auto at = block.keys.constFind(TName{keyName}); at != block.keys.constEnd()) {
        Line& line = block.body[at->first];
        const QString text = line.name + u'=' + formatted;
        if (text != line.text) {
            line.text = text;
            modified_ = true;
        }
        return;
    }
    // After the section's last line that is not blank: only blank lines follow it, so no
    // entry's place in the index moves.
    const int at = block.filled + 1;
    block.keys.insert(TName{keyName}, TPlace{at, at});
    block.body.insert(at, {Line::Entry, keyName + u'=' + formatted, keyName, 0});
    block.filled = at;
    modified_ = true;
}

bool TIniFile::HasSection(const QString& section) const {
    return FindBlock(section) >= 0;
}

// Block 0 has no header. A repeated name is listed only at its first block.
QStringList TIniFile::Sections() const {
    QStringList out;
    for (qsizetype b = 1; b < blocks_.size(); ++b)
        if (sections_.value(TName{blocks_[b].header.name}).first() == b)
            out << blocks_[b].header.name;
    return out;
}

// The set compares without case, so "Port" and "PORT" give one name, spelt as its first entry
// spells it.
QStringList TIniFile::Keys(const QString& section) const {
    QStringList out;
    const auto it = sections_.constFind(TName{section.trimmed()});
    if (it == sections_.constEnd()) return out;
    QSet<TName> listed;
    for (int b : *it)
        for (const Line& line : blocks_[b].body)
            if (line.kind == Line::Entry && !listed.contains(TName{line.name})) {
                listed.insert(TName{line.name});
                out << line.name;
            }
    return out;
}

QByteArray TIniFile::ToBytes() const {
    qsizetype size = 0;
    for (const Block& block : blocks_) {
        size += block.header.text.size() + eol_.size();
        for (const Line& line : block.body)
            size += line.text.size() + eol_.size();
    }
    QString text;
    text.reserve(size);
    // Block 0 has no header line to write. Every line, the last one included, ends with `eol_`, so
    // a saved file always ends with a line end.
    for (qsizetype b = 0; b < blocks_.size(); ++b) {
        if (b > 0) {
            text += blocks_[b].header.text;
            text += eol_;
        }
        for (const Line& line : blocks_[b].body) {
            text += line.text;
            text += eol_;
        }
    }
    return bom_ + (utf8_ ? text.toUtf8() : ToCp1254(text));
}

// `modified_` is cleared only after a successful write, so a save that failed can be repeated.
void TIniFile::Save() {
    if (!modified_) return;
    const QFileInfo info(fileName_);
    if (info.isDir() || (info.exists() && !info.isWritable())) CannotWrite(fileName_);
    const QByteArray bytes = ToBytes();
    if (!WriteFileDurably(fileName_, bytes)) CannotWrite(fileName_);
    modified_ = false;
}

// The file is written only when ReadOrInit had to write `def`; otherwise Save returns without
// touching it.
QString IniRead(const QString& section, const QString& key, const QString& def,
                const QString& fileName) {
    TIniFile file(fileName.isEmpty() ? paths::ConfigFile() : fileName);
    const QString value = file.ReadOrInit(section, key, def);
    file.Save();
    return value;
}

void IniWrite(const QString& section, const QString& key, const QString& value,
              const QString& fileName) {
    TIniFile file(fileName.isEmpty() ? paths::ConfigFile() : fileName);
    file.Write(section, key, value);
    file.Save();
}

} // namespace kolva
