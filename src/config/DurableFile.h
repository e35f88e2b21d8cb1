#pragma once
// Replacing a file's content safely: the configuration file, settings files and Log.TXT all
// go through WriteFileDurably.
//
//  - The new content goes to a temporary file in the target's folder
//    ("<name>.XXXXXX.kolva-tmp"), is flushed to disk and renamed over the target, so a crash
//    leaves the old file or the new one, never half of either.
//  - An existing target keeps its owner, group and permissions (a run under sudo does not
//    hand the user's file to root). When the temporary file cannot be given the target's
//    owner, or the folder allows no new file while the target itself may be written, the
//    target is written in place instead (then flushed); the old content is then lost if the
//    machine fails during that one write.
//  - A symbolic link is followed: the file it points to is replaced, the link stays.
//  - Temporary files of an earlier save of the same target that was interrupted (killed,
//    power lost) are removed by the next save of that target. Only names of that exact form
//    are: a user's "<name>.backup" stays. (On Windows the temporary file is QSaveFile's
//    "<name>.XXXXXX", which cannot be told from such a file, so it is not removed.)

#include <QByteArray>
#include <QString>

namespace kolva {

// Writes `bytes` as the whole content of `fileName`. False (and `error`, in the system's
// words) when it could not be written; the old file is then unchanged.
bool WriteFileDurably(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);

// The temporary files an interrupted save of `fileName` may have left beside it.
QStringList LeftoverTemporaryFiles(const QString& fileName);

} // namespace kolva
