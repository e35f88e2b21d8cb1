#pragma once
// kolva-ayar-cli: what the window does, from a script. Every sub-command drives the same
// core the window drives (catalogue, configuration, operations, codecs, snapshot files).

#include <QList>
#include <QString>
#include <QStringList>

namespace kolva::cli {

// Exit statuses.
enum : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// "1,4,10-12" -> 1, 4, 10, 11, 12 (each 1..255, in the order given, duplicates dropped).
// False with `error` set on anything else.
bool ParseAddressList(const QString& text, QList<int>* addresses, QString* error);

// Whether the command needs a GUI application (fonts for the PDF report).
bool NeedsGui(const QStringList& args);

// Runs the program with its arguments (args[0] = program name); returns the exit status.
int Run(const QStringList& args);

} // namespace kolva::cli
