/*
 * Builds a fixed-size About dialog that shows a logo, a larger bold title, the maker's web address
 * and one line about the catalogue in use, and closes through its OK button, which accepts it. The
 * catalogue line comes from the static CatalogueText, which reads fm() only after HasFm() and
 * Connected() both pass. ShowCatalogue puts that text on its label and the full hash in the
 * label's tooltip. It runs once in the constructor and again on every showEvent, so a box that is
 * made once and shown later still shows the catalogue opened since.
 */
#include "shell/About.h"

#include "shell/Maker.h"

#include "catalogue/Module.h"
#include "shell/Skin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace kolva {

TfAbout::TfAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fAbout"));
    InitShellResources();
    setWindowTitle(QStringLiteral("KOLVA"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(417, 182);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 12);
    root->setSpacing(6);

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(QPixmap(QStringLiteral(":/icons/logo.png")));
    imgLogo->setAttribute(Qt::WA_TranslucentBackground);
    root->addWidget(imgLogo, 0, Qt::AlignLeft);

    lblTitle = new QLabel(QStringLiteral("KOLVA Ayar Programı"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    // The title is a quarter larger than the label's default font: an 8 pt default becomes 10 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    root->addWidget(lblTitle);

    lblWeb = new QLabel(MakerWebAddress(), this);
    lblWeb->setObjectName(QStringLiteral("lblWeb"));
    root->addWidget(lblWeb);
    lblCatalogue = new QLabel(this);
    lblCatalogue->setObjectName(QStringLiteral("lblCatalogue"));
    // Mouse selection lets the version and hash be selected and copied from the box.
    lblCatalogue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(lblCatalogue);
    ShowCatalogue();
    root->addStretch(1);

    cxButton1 = AddOkButton(root, this);

    connect(cxButton1, &QPushButton::clicked, this, &TfAbout::cxButton1Click);
}

QString TfAbout::CatalogueText() {
    // HasFm() is tested before fm() is called at all; a catalogue that exists but is not connected
    // gives the same fixed text.
    if (!HasFm() || !fm().Connected()) return QStringLiteral("Katalog açılmadı");
    const TCatalogueInfo& info = fm().Info();
    QString text = QStringLiteral("Katalog sürümü: ") +
                   (info.version.isEmpty() ? QStringLiteral("bilinmiyor") : info.version);
    // The hash part is added only when there is a hash, and left(12) keeps at most its first 12
    // characters, so a 64-character hash shows 12 and a shorter one shows whole.
    if (!info.contentHash.isEmpty())
        text += QStringLiteral(" (özet %1)").arg(info.contentHash.left(12));
    return text;
}

void TfAbout::ShowCatalogue() {
    lblCatalogue->setText(CatalogueText());
    // The tooltip holds the whole hash that the label shortens; it checks only HasFm(), and it is
    // empty when there is no fm().
    lblCatalogue->setToolTip(HasFm() ? fm().Info().contentHash : QString());
}

void TfAbout::showEvent(QShowEvent* event) {
    ShowCatalogue(); // the catalogue may have been opened after the box was made
    QDialog::showEvent(event);
}

} // namespace kolva
