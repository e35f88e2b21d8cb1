#pragma once
// The main window over the test catalogue for widget tests: a scripted Host, a file chooser
// that "chooses" `answer`, and the model and address selected.

#include "FakeHost.h"

#include "catalogue/Module.h"
#include "config/Paths.h"
#include "report/Report.h"
#include "shell/Main.h"
#include "shell/ReportParty.h"
#include "shell/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>

#include <memory>

namespace kolva::test {

struct TWindowRig {
    FakeHost host;
    Tfm fm;
    std::unique_ptr<TfMain> main;
    QString answer; // the file the next file dialog "chooses"
    QList<QFileDialog*> asked;
    TReportOptions report; // what the report dialog's "Şifreleri göster" box "chooses"

    explicit TWindowRig(const QString& model) {
        host.realSleep = false;
        main = std::make_unique<TfMain>(fm, &host);
        main->SetFileChooser([this](QFileDialog* dialog) {
            asked << dialog;
            return answer;
        });
        // The report's dialog "chooses" the party kept last time and `report`'s choices.
        main->SetPartyChooser([this](TfReportParty* dialog) {
            dialog->chShowPasswords->setChecked(report.showPasswords);
            return true;
        });
        main->mnDevice->setEditText(model);
        main->mnAddress->setEditText(QStringLiteral("1"));
    }
    TfMain& operator*() { return *main; }
    TfMain* operator->() { return main.get(); }
};

// The program's skin, and its files (configuration, catalogue, the user's data folder) in
// `scratch`: once per window suite, before the first window.
inline void PrepareWindowSuite(const QString& catalogue, const QDir& scratch) {
    ApplySkin(*qApp);
    paths::SetExecutableOverride(scratch.filePath(QStringLiteral("kolva-ayar")));
    paths::SetCatalogueOverride(catalogue);
    paths::SetUserDataDirOverride(scratch.filePath(QStringLiteral("data")));
}

} // namespace kolva::test
