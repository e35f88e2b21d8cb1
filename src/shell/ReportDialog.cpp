/*
 * A modal dialog that asks whether the report prints password values before the file is chosen.
 * SetOptions presets the check box and Options reads it back into a TReportOptions. OK and Cancel
 * end exec() with accept or reject. The caller is expected to read Options only after an accepted
 * run.
 */
#include "shell/ReportDialog.h"

#include "shell/Maker.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kolva {

TfReport::TfReport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fReport"));
    setWindowTitle(QStringLiteral("Rapor - ") + ApplicationTitle());
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Listedeki ayarlardan devreye alma raporu hazırlanır "
                                           "(PDF veya CSV). Dosya adı sonra sorulur."),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    chShowPasswords = new QCheckBox(QStringLiteral("Şifreleri göster"), this);
    chShowPasswords->setObjectName(QStringLiteral("chShowPasswords"));
    const QString hint = QStringLiteral("İşaretlenmezse şifre ayarlarının değerleri raporda "
                                        "\"••••\" olarak görünür: rapor müşteriye verilir.");
    chShowPasswords->setToolTip(hint);
    chShowPasswords->setStatusTip(hint);
    layout->addWidget(chShowPasswords);
    bbAnswer = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(bbAnswer, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bbAnswer, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(bbAnswer);
}

// Only the password choice is carried; the checkbox is created unchecked, so without SetOptions
// passwords stay hidden.
TReportOptions TfReport::Options() const {
    return {.showPasswords = chShowPasswords->isChecked()};
}

void TfReport::SetOptions(const TReportOptions& options) {
    chShowPasswords->setChecked(options.showPasswords);
}

} // namespace kolva
