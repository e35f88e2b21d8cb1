#pragma once
// Where widget tests put their screenshots: the build's screenshots/ folder (beside bin/).

#include <QDir>
#include <QString>

namespace kolva::test {

inline QString ScreenshotDir() {
    const QString dir = QDir(qEnvironmentVariable("KOLVA_BIN_DIR"))
                            .absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

} // namespace kolva::test
