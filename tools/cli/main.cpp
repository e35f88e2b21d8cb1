#include "Cli.h"
#include "ConsoleHost.h"
#include "StopSignals.h"

#include "config/Text.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A PDF report needs fonts, hence a GUI application; it shows no window, so it runs on
    // the offscreen platform, also where there is no display (a server, a script over ssh).
    std::unique_ptr<QCoreApplication> app;
    if (kolva::cli::NeedsGui(args)) {
#ifndef Q_OS_WIN
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kolva-ayar-cli"));
    kolva::cli::InstallStopSignals();
    if (!kolva::Cp1254Available()) {
        kolva::cli::ErrLine(u"kolva-ayar-cli: " + kolva::Cp1254MissingText());
        return kolva::cli::kExitUsage;
    }
    return kolva::cli::Run(QCoreApplication::arguments());
}
