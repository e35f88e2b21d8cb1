/*
 * Builds a yes/no confirmation dialog with a question, a title line and a read-only three-column
 * table that has one row per THostChoice: its caption with a check box seeded from `checked`, then
 * its `current` and its `value`. A click on any other cell of a row toggles that row's check box.
 * Once the dialog is closed, Choices() returns a copy of the list it was given, with each
 * `checked` flag read back from the check box of the same row. Table rows and `choices_` must
 * therefore stay in the same order. Yes is the default button and accepts the dialog; No rejects
 * it.
 */
#include "shell/ChoiceConfirm.h"

#include "shell/Maker.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kolva {

TfChoiceConfirm::TfChoiceConfirm(const QString& text, const QString& choicesTitle,
                                 const QList<THostChoice>& choices, QWidget* parent)
    : QDialog(parent), choices_(choices) {
    setObjectName(QStringLiteral("fChoiceConfirm"));
    setWindowTitle(ApplicationTitle());
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    lblQuestion = new QLabel(text, this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setWordWrap(true);
    lblQuestion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(lblQuestion, 1);
    layout->addLayout(top);

    lblChoices = new QLabel(choicesTitle, this);
    lblChoices->setObjectName(QStringLiteral("lblChoices"));
    lblChoices->setWordWrap(true);
    layout->addWidget(lblChoices);

    // One row per choice and three fixed columns. Row i is filled from choices[i], and Choices()
    // later relies on that pairing.
    tblChoices = new QTableWidget(int(choices.size()), 3, this);
    tblChoices->setObjectName(QStringLiteral("tblChoices"));
    tblChoices->setHorizontalHeaderLabels({QStringLiteral("Ayar"),
                                           QStringLiteral("Yazılacak cihazdaki değer"),
                                           QStringLiteral("Listedeki (gönderilecek) değer")});
    tblChoices->verticalHeader()->hide();
    tblChoices->setSelectionMode(QAbstractItemView::NoSelection);
    tblChoices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < choices.size(); ++i) {
        const THostChoice& c = choices[i];
        auto* caption = new QTableWidgetItem(c.caption);
        // The caption cell is enabled and user-checkable but neither selectable nor editable, so
        // the check box is the only thing the user can change.
        caption->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        caption->setCheckState(c.checked ? Qt::Checked : Qt::Unchecked);
        tblChoices->setItem(i, 0, caption);
        for (int col : {1, 2}) {
            // Column 1 takes the choice's `current` text and column 2 its `value`, matching the
            // header labels above.
            auto* item = new QTableWidgetItem(col == 1 ? c.current : c.value);
            item->setFlags(Qt::ItemIsEnabled);
            tblChoices->setItem(i, col, item);
        }
    }
    tblChoices->resizeColumnsToContents();
    tblChoices->horizontalHeader()->setStretchLastSection(true);
    // A click anywhere on a line ticks it.
    connect(tblChoices, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 0) return; // the check box takes its own click
        QTableWidgetItem* item = tblChoices->item(row, 0);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // The minimum height fits the header plus at most 8 rows and 4 pixels of slack. For example, 3
    // choices reserve room for 3 rows, while 20 choices reserve 8 rows and the rest scroll.
    const int rows = std::min<int>(int(choices.size()), 8);
    tblChoices->setMinimumHeight(tblChoices->horizontalHeader()->sizeHint().height() +
                                 rows * tblChoices->verticalHeader()->defaultSectionSize() + 4);
    layout->addWidget(tblChoices, 1);

    bbAnswer = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    bbAnswer->setObjectName(QStringLiteral("bbAnswer"));
    bbAnswer->button(QDialogButtonBox::Yes)->setDefault(true);
    connect(bbAnswer, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bbAnswer, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(bbAnswer);
    // The width is at least 640 pixels even when the size hint is narrower; the height follows the
    // hint.
    resize(std::max(sizeHint().width(), 640), sizeHint().height());
}

QList<THostChoice> TfChoiceConfirm::Choices() const {
    // Starts from a copy of the stored list so every other field comes back unchanged. Only
    // `checked` is overwritten, from the check box in row i, column 0.
    QList<THostChoice> out = choices_;
    for (int i = 0; i < out.size(); ++i)
        out[i].checked = tblChoices->item(i, 0)->checkState() == Qt::Checked;
    return out;
}

} // namespace kolva
