#pragma once
// A confirmation that also lists lines to tick: the write's question with the
// device-specific settings it would leave out, each with its value on the device written to
// and in the list. Evet sends what is ticked too; Hayır sends nothing.

#include "config/Host.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QTableWidget;

namespace kolva {

class TfChoiceConfirm : public QDialog {
    Q_OBJECT
public:
    TfChoiceConfirm(const QString& text, const QString& choicesTitle,
                    const QList<THostChoice>& choices, QWidget* parent = nullptr);

    // The lines with the user's ticks.
    QList<THostChoice> Choices() const;

    QLabel* lblQuestion = nullptr;
    QLabel* lblChoices = nullptr;
    QTableWidget* tblChoices = nullptr;
    QDialogButtonBox* bbAnswer = nullptr;

private:
    QList<THostChoice> choices_;
};

} // namespace kolva
