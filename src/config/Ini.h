#pragma once
// INI files: the configuration file, the database password file and the settings snapshot
// files all go through IniRead / IniWrite (one access = load, change, save, release).
//
// Rules kept by every access:
//  - section and key names are matched without regard to case (surrounding blanks ignored);
//  - a value that reads back empty is treated as missing: IniRead writes its default back
//    (also an empty default, which leaves "key=" in the file) and returns it;
//  - an existing key is replaced in place, a new key goes after the last non-blank line of
//    its section, a new section goes at the end of the file, the first write creates the file;
//  - comments, blank lines and lines that are not entries are kept as they are;
//  - a file that is valid UTF-8 (with or without BOM) is read and written back as UTF-8,
//    any other as Windows-1254; new files are Windows-1254 with CR LF line endings; an
//    existing file keeps its line endings, and the byte-order marks it starts with (in
//    either code page);
//  - a value with leading or trailing blanks, or wrapped in double quotes, is written inside
//    double quotes, and one pair of surrounding double quotes is removed on reading, so any
//    text comes back unchanged (CR, LF and NUL, which would break the line structure, are
//    written as blanks);
//  - every save goes through WriteFileDurably (config/DurableFile.h): flushed to disk before
//    returning, owner and permissions kept; nothing is cached between accesses.

#include "config/Convert.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kolva {

// A file that cannot be read as an INI file, or cannot be written.
class IniError : public Error {
public:
    enum TKind {
        ikUnreadable, // missing rights, a folder, a write that failed
        ikNotText,    // NUL bytes, absurd size or line length
        ikEncoding,   // UTF-8 and Windows-1254 mixed, UTF-16 (TFileDecoding::why)
    };
    IniError(const QString& text, TKind kind = ikUnreadable, const QString& reason = {})
        : Error(text), kind_(kind), reason_(reason) {}
    TKind kind() const { return kind_; }
    // What is wrong with the file, without its name ("karışık kodlama: satır 7 ...").
    const QString& reason() const { return reason_; }

private:
    TKind kind_;
    QString reason_;
};

// A section or a key that a file holds more than once (key empty: the section header).
struct TIniRepeat {
    QString section, key; // as spelt at the later place
    int firstLine = 0;    // 1-based lines of the file
    int line = 0;
};

// Reads `key` of `section`; when the value is missing or empty, writes `def` back and
// returns it. `fileName` empty selects the configuration file (paths::ConfigFile()).
QString IniRead(const QString& section, const QString& key, const QString& def,
                const QString& fileName = QString());

// Writes `value` under `section` / `key`, creating file, section and key as needed.
// Raises IniError "Unable to write to <file>" when the file cannot be written.
void IniWrite(const QString& section, const QString& key, const QString& value,
              const QString& fileName = QString());

// An INI file held in memory: load once, Read / Write entries by the same rules as
// IniRead / IniWrite, Save once. Saving produces byte for byte what the same sequence of
// IniWrite calls would have produced on the file. Sections and keys are found through an
// index, so a load, a read of every entry or a save of a new file costs time in proportion
// to the number of entries.
//
// A section or key written more than once: Read and Write take the first (as IniRead has
// always done); ReadLast takes the last one the file holds, and Repeats() names them all.
class TIniFile {
public:
    // Loads `fileName` (a missing file is an empty one). Raises IniError for a file that is
    // not text (NUL bytes, absurdly long lines, absurd size), whose encoding cannot be told
    // (DecodeFileText), or that cannot be read.
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }

    // The stored value (surrounding blanks and one pair of quotes removed), or empty text.
    // `found` tells whether the key exists at all.
    QString Read(const QString& section, const QString& key, bool* found = nullptr) const;
    // The value of the key's last place in the file: a later section of the same name, or a
    // later line of the same key, wins. `line` gets its 1-based line (0 for an entry that
    // was written, not loaded).
    QString ReadLast(const QString& section, const QString& key, bool* found = nullptr,
                     int* line = nullptr) const;
    // IniRead's rule in memory: the value, or `def` written back and returned when empty.
    QString ReadOrInit(const QString& section, const QString& key, const QString& def);
    void Write(const QString& section, const QString& key, const QString& value);

    bool HasSection(const QString& section) const;
    // Section names in file order (as spelled in the file; duplicates reported once).
    QStringList Sections() const;
    // Key names of a section in file order, from every place the section is written
    // (each key once).
    QStringList Keys(const QString& section) const;
    // Sections and keys the loaded file holds more than once, in file order of the later
    // place (a key repeated within its section, or in a later section of the same name).
    const QList<TIniRepeat>& Repeats() const { return repeats_; }

    // True when a Write changed the text since loading or the last Save.
    bool Modified() const { return modified_; }
    // Whether the file was read as UTF-8 (else it is Windows-1254).
    bool Utf8() const { return utf8_; }
    // Writes the file when modified, flushed to disk. IniError "Unable to write to <file>".
    void Save();
    // The bytes Save would write.
    QByteArray ToBytes() const;

    // Limits for what is accepted as a text file.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    static constexpr int kMaxLineLength = 64 * 1024;

private:
    struct Line {
        enum Kind { Other, Section, Entry } kind = Other;
        QString text;   // the line as written in the file, without line end
        QString name;   // section name or key (trimmed)
        int number = 0; // 1-based line of the loaded file; 0 for a line written since
    };
    // A section or key name as the index holds it: hashed and compared without regard to
    // case, as QString::compare(Qt::CaseInsensitive) compares, without a folded copy.
    struct TName {
        QString text;
        bool operator==(const TName& other) const {
            return text.compare(other.text, Qt::CaseInsensitive) == 0;
        }
    };
    friend size_t qHash(const TName& name, size_t seed);
    // Where a key stands in its block: its first and its last entry.
    struct TPlace {
        int first = -1, last = -1;
    };
    // One section header and the lines up to the next one; the first block holds the lines
    // before any section and has no header.
    struct Block {
        Line header;
        QList<Line> body;
        QHash<TName, TPlace> keys; // key -> body indices of its entries
        int filled = -1;           // body index of the last line that is not blank
    };
    // Index of the first block of `section` (-1: none).
    int FindBlock(const QString& section) const;
    static void AddLine(Block& block, Line line);
    // Keys of a section written again in a later block of the same name.
    void FindRepeatedKeys();
    static bool HasHighBytes(const QByteArray& bytes, qsizetype from);
    static QString ValueOf(const Line& line);
    static QString FormatValue(const QString& value);
    static QString Clean(const QString& text);

    QString fileName_;
    QList<Block> blocks_{Block{}};
    QHash<TName, QList<int>> sections_; // section name -> its blocks, in file order
    QList<TIniRepeat> repeats_;
    bool utf8_ = false;
    QByteArray bom_; // the byte-order marks the file starts with, written back as they were
    QString eol_ = QStringLiteral("\r\n");
    bool modified_ = false;
};

} // namespace kolva
