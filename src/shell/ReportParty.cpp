/*
 * Collects the report's heading (customer, site and panel) and the password choice in a modal
 * dialog. SetParty fills the three fields and puts the cursor in the customer field. Party returns
 * the fields trimmed. The password box is neither set by SetParty nor returned by Party, so the
 * caller reads chShowPasswords directly. It starts unchecked each time the window is built.
 */
#include "shell/ReportParty.h"

#include "shell/Skin.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kolva {

TfReportParty::TfReportParty(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fReportParty"));
    // Runs before the OK button's icon is taken from the ":/icons/report.svg" resource below.
    InitShellResources();
    setWindowTitle(QStringLiteral("Rapor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(420);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    auto* lead = new QLabel(QStringLiteral("Raporun başında yer alacak bilgiler. Boş bırakılan "
                                           "alan rapora yazılmaz; yazdıklarınız bir sonraki "
                                           "raporda yeniden önerilir."),
                            this);
    lead->setObjectName(QStringLiteral("lblLead"));
    lead->setWordWrap(true);
    root->addWidget(lead);

    auto* form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    // Each field gets an object name, a placeholder hint and a clear button, and is added as one
    // form row in the order called, so the rows read customer, site, panel.
    auto field = [&](const char* name, const QString& label, const QString& hint) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(hint);
        edit->setClearButtonEnabled(true);
        form->addRow(label, edit);
        return edit;
    };
    edCustomer =
        field("edCustomer", QStringLiteral("Müşteri"), QStringLiteral("Firma ya da kişi adı"));
    edSite = field("edSite", QStringLiteral("Tesis"), QStringLiteral("Tesisin adı ve yeri"));
    edPanel = field("edPanel", QStringLiteral("Pano"), QStringLiteral("Pano adı ya da numarası"));
    root->addLayout(form);
    // A new QCheckBox starts unchecked and nothing here checks it, so passwords are hidden unless
    // the technician ticks the box.
    chShowPasswords = new QCheckBox(QStringLiteral("Şifreleri göster"), this);
    chShowPasswords->setObjectName(QStringLiteral("chShowPasswords"));
    chShowPasswords->setToolTip(QStringLiteral("İşaretlenmezse şifre ayarlarının değerleri "
                                               "raporda \"••••\" olarak görünür: rapor "
                                               "müşteriye verilir."));
    root->addWidget(chShowPasswords);
    root->addStretch(1);

    bbButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bbButtons->setObjectName(QStringLiteral("bbButtons"));
    bbButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Devam"));
    bbButtons->button(QDialogButtonBox::Ok)->setIcon(QIcon(QStringLiteral(":/icons/report.svg")));
    bbButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Vazgeç"));
    root->addWidget(bbButtons);
    connect(bbButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bbButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Selecting the customer text lets a repeated name be overwritten by typing straight away.
void TfReportParty::SetParty(const TReportParty& party) {
    edCustomer->setText(party.customer);
    edSite->setText(party.site);
    edPanel->setText(party.panel);
    edCustomer->setFocus();
    edCustomer->selectAll();
}

// Surrounding spaces are dropped, so a field typed as "  " comes back empty.
TReportParty TfReportParty::Party() const {
    return {edCustomer->text().trimmed(), edSite->text().trimmed(), edPanel->text().trimmed()};
}

} // namespace kolva
