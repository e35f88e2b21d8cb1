#pragma once
// The main window over the test catalogue for widget tests: a scripted Host, a file chooser
// that "chooses" `answer`, and the model and address selected.

#include "FakeHost.h"

#include "catalogue/Module.h"
#include "shell/Main.h"

#include <QComboBox>
#include <QFileDialog>

#include <memory>

namespace kolva::test {

struct TWindowRig {
    FakeHost host;
    Tfm fm;
    std::unique_ptr<TfMain> main;
    QString answer; // the file the next file dialog "chooses"
    QList<QFileDialog*> asked;

    explicit TWindowRig(const QString& model) {
        host.realSleep = false;
        main = std::make_unique<TfMain>(fm, &host);
        main->SetFileChooser([this](QFileDialog* dialog) {
            asked << dialog;
            return answer;
        });
        main->mnDevice->setEditText(model);
        main->mnAddress->setEditText(QStringLiteral("1"));
    }
    TfMain& operator*() { return *main; }
    TfMain* operator->() { return main.get(); }
};

} // namespace kolva::test
