#pragma once
// Qt's own texts in Turkish: the buttons of message boxes ("Evet", "Hayır", "Tamam",
// "İptal"), file dialogs, the context menus of editors. The program's own texts are Turkish
// whatever the system's language, so the toolkit's are too: a Turkish question answered with
// "Yes" / "No" reads as two programs in one window. Number formats still follow the user's
// locale; only the toolkit's texts change.

#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace kolva {

// Where Qt's translation files are looked for, in this order: the "translations" folder
// beside the executable (a Windows installation ships them there), then Qt's own folder
// (Debian: /usr/share/qt6/translations, package qt6-translations-l10n).
QStringList ToolkitTranslationDirs();

// Installs Qt's Turkish translation (qtbase_tr.qm) into `app` from the first of `dirs` that
// holds it. Returns the installed translator (owned by `app`; deleting it takes the texts
// back to English), or null when none was found: the toolkit then keeps its English texts.
QTranslator* LoadToolkitTranslations(QCoreApplication& app,
                                     const QStringList& dirs = ToolkitTranslationDirs());

// The log line written when the translations are missing.
QString ToolkitTranslationsMissingText();

} // namespace kolva
