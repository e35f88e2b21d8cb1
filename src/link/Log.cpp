/*
 * Implements the communication log. Log stamps each line with the clock's time, pads the level
 * label and tag, keeps the line and emits LineAdded. Bilgi also sets the status text. LocalTimeAt
 * caches the UTC offset per thread for each second, and SaveToFile writes the kept lines to disk.
 */
#include "Log.h"

#include "config/DurableFile.h"
#include "config/Text.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace kolva {

TLog::TLog(QObject* parent) : QObject(parent), clock_(&TLog::LocalTimeNow) {}

QTime TLog::LocalTimeNow() {
    return LocalTimeAt(QDateTime::currentMSecsSinceEpoch());
}

QTime TLog::LocalTimeAt(qint64 utcMs) {
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    // Per thread: the second the offset was looked up for, and the offset.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    // Floor division, so negative instants fall in the right second: -1 ms gives (-1 - 999) / 1000
    // = -1, not 0.
    const qint64 at = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    if (at != second) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        second = at;
    }
    // The double modulo keeps the result in 0..kDayMs-1 even when utcMs + offsetMs is negative:
    // -3600000 gives 82800000, which is 23:00.
    const qint64 ms = ((utcMs + offsetMs) % kDayMs + kDayMs) % kDayMs;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QString TLog::LevelLabel(quint8 level) {
    switch (level) {
    case lvWARNING:
        return QStringLiteral("WARNING");
    case lvERROR:
        return QStringLiteral("ERROR");
    case lvSYSTEM:
        return QStringLiteral("SYSTEM");
    default:
        return QStringLiteral("NORMAL");
    }
}

QString TLog::FormatLine(const QTime& time, const QString& tag, const QString& message,
                         quint8 level) {
    // "hh:mm:ss LEVEL       TAG               message": the level padded to 12, the tag to
    // 18 characters (a longer tag runs into the message). Formed by hand: a line is logged
    // for every setting a read takes.
    const QString label = LevelLabel(level);
    QString line;
    line.reserve(9 + 12 + std::max<qsizetype>(18, tag.size()) + message.size());
    if (time.isValid()) {
        // Two digits are formed by hand, zero-padded: 7 gives "07", 23 gives "23".
        const auto two = [&](int v) {
            line += QChar(u'0' + v / 10);
            line += QChar(u'0' + v % 10);
        };
        two(time.hour());
        line += u':';
        two(time.minute());
        line += u':';
        two(time.second());
    } else {
        line += time.toString(QStringLiteral("hh:mm:ss"));
    }
    line += u' ';
    line += label;
    for (qsizetype i = label.size(); i < 12; ++i)
        line += u' ';
    line += tag;
    for (qsizetype i = tag.size(); i < 18; ++i)
        line += u' ';
    line += message;
    return line;
}

void TLog::Log(const QString& tag, const QString& message, quint8 level) {
    if (!chLog) return;
    // The size check runs before the level filter, so the list can be emptied by a line that is
    // then dropped; it holds at most MaxLines + 1 lines.
    if (lines_.size() > MaxLines) {
        lines_.clear();
        Q_EMIT Cleared();
    }
    if (level == lvSYSTEM && !chLogAll) return;
    QString line = FormatLine(clock_(), tag, message, level);
    lines_.append(line);
    Q_EMIT LineAdded(line);
}

void TLog::Bilgi(const QString& message) {
    // The status is set and signalled even when chLog turns logging off and Log keeps nothing.
    status_ = message;
    Q_EMIT StatusChanged(message);
    Log(QStringLiteral("BILGI"), message, lvNORMAL);
}

void TLog::Clear() {
    lines_.clear();
    Q_EMIT Cleared();
}

bool TLog::SaveToFile(const QString& path, QString* error) const {
    QByteArray bytes;
    for (const QString& line : lines_) {
        bytes += ToCp1254(line);
        bytes += "\r\n";
    }
    return WriteFileDurably(path, bytes, error);
}

} // namespace kolva
