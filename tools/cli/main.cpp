#include "Cli.h"
#include "ConsoleHost.h"

#include "config/Text.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kolva-ayar-cli"));
    if (!kolva::Cp1254Available()) {
        kolva::cli::ErrLine(u"kolva-ayar-cli: " + kolva::Cp1254MissingText());
        return kolva::cli::kExitUsage;
    }
    return kolva::cli::Run(QCoreApplication::arguments());
}
