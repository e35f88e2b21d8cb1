/*
 * Loads Qt's own Turkish catalogue, so the toolkit's standard buttons and dialogs show Turkish.
 * The program's translations folder is searched before Qt's installed path, and a message names
 * both folders when neither holds the catalogue.
 */
#include "shell/Translations.h"

#include "config/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kolva {

namespace {
constexpr const char* kCatalogue = "qtbase";
} // namespace

QStringList ToolkitTranslationDirs() {
    return {QDir(paths::ProgramDir()).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

// Each folder is tried in order, and the first one that both loads and installs wins. The
// translator is parented to app. Null means nothing was installed, and the temporary translator
// has been deleted.
QTranslator* LoadToolkitTranslations(QCoreApplication& app, const QStringList& dirs) {
    auto* translator = new QTranslator(&app);
    for (const QString& dir : dirs) {
        if (dir.isEmpty() ||
            !translator->load(QLocale(QLocale::Turkish, QLocale::Turkey),
                              QString::fromLatin1(kCatalogue), QStringLiteral("_"), dir))
            continue;
        // If installing fails, the same translator goes on to the next folder, and a later load
        // replaces its contents.
        if (QCoreApplication::installTranslator(translator)) return translator;
    }
    delete translator;
    return nullptr;
}

QString ToolkitTranslationsMissingText() {
    return QStringLiteral(
               "Qt'nin Türkçe çevirileri (%1_tr.qm) bulunamadı; pencerelerin "
               "düğmeleri ve dosya pencereleri İngilizce görünecek. Aranan klasörler: %2")
        .arg(QString::fromLatin1(kCatalogue),
             QDir::toNativeSeparators(ToolkitTranslationDirs().join(QStringLiteral(", "))));
}

} // namespace kolva
