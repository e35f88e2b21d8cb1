#pragma once
// The settings file as it was held before its index: a list of lines, a section found by
// scanning from the top and a key by scanning its section, for every entry read or written.
// Kept beside the benchmark so that each run measures the old growth with the new one on
// the same machine; it writes and reads exactly the bytes TIniFile does for a snapshot.

#include "config/Text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kolva::bench {

class TLinearIni {
public:
    // Parses `bytes` as the old reader did (UTF-8 or Windows-1254, CR LF lines).
    explicit TLinearIni(const QByteArray& bytes = QByteArray()) {
        QString text;
        if (!DecodeFileText(bytes, &text).ok) return;
        QStringList pieces = text.split(u'\n');
        if (!pieces.isEmpty() && pieces.last().isEmpty()) pieces.removeLast();
        for (QString& piece : pieces) {
            if (piece.endsWith(u'\r')) piece.chop(1);
            Line line{Line::Other, piece, QString()};
            const QString trimmed = piece.trimmed();
            if (trimmed.startsWith(u'[')) {
                line.kind = Line::Section;
                qsizetype close = trimmed.indexOf(u']');
                if (close < 0) close = trimmed.size();
                line.name = trimmed.mid(1, close - 1).trimmed();
            } else if (const qsizetype eq = piece.indexOf(u'='); eq > 0) {
                line.name = piece.left(eq).trimmed();
                line.kind = Line::Entry;
            }
            lines_.append(line);
        }
    }

    QString Read(const QString& section, const QString& key) const {
        const int s = FindSection(section);
        const int k = s < 0 ? -1 : FindKey(s, key);
        if (k < 0) return QString();
        return lines_[k].text.mid(lines_[k].text.indexOf(u'=') + 1).trimmed();
    }

    void Write(const QString& section, const QString& key, const QString& value) {
        const int s = FindSection(section);
        if (s < 0) {
            lines_.append({Line::Section, u'[' + section + u']', section});
            lines_.append({Line::Entry, key + u'=' + value, key});
            return;
        }
        if (const int k = FindKey(s, key); k >= 0) {
            lines_[k].text = lines_[k].name + u'=' + value;
            return;
        }
        int last = s;
        for (int i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
            if (!lines_[i].text.trimmed().isEmpty()) last = i;
        lines_.insert(last + 1, {Line::Entry, key + u'=' + value, key});
    }

    QByteArray ToBytes() const {
        QString text;
        for (const Line& line : lines_)
            text += line.text + QStringLiteral("\r\n");
        return ToCp1254(text);
    }

private:
    struct Line {
        enum Kind { Other, Section, Entry } kind;
        QString text, name;
    };
    int FindSection(const QString& section) const {
        for (int i = 0; i < lines_.size(); ++i)
            if (lines_[i].kind == Line::Section &&
                lines_[i].name.compare(section, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    int FindKey(int sectionLine, const QString& key) const {
        for (int i = sectionLine + 1; i < lines_.size(); ++i) {
            if (lines_[i].kind == Line::Section) break;
            if (lines_[i].kind == Line::Entry &&
                lines_[i].name.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    QList<Line> lines_;
};

} // namespace kolva::bench
