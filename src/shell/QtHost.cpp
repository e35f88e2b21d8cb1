/*
 * Implements the Host interface with Qt Widgets: modal boxes parented to the owner widget, a query
 * of the Ctrl key, event pumping, pauses and the status bar's progress bar. Owner and bar are held
 * as QPointer, so a destroyed widget reads as null. Boxes then open without a parent, and progress
 * calls only update the stored position.
 */
#include "shell/QtHost.h"

#include "shell/ChoiceConfirm.h"
#include "shell/Maker.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>

namespace kolva {

QtHost::QtHost(QWidget* owner, QProgressBar* progress) : owner_(owner), progress_(progress) {}

void QtHost::SetProgressBar(QProgressBar* progress) {
    progress_ = progress;
}

void QtHost::ShowMessage(const QString& text) {
    QMessageBox::information(owner_, ApplicationTitle(), text);
}

void QtHost::ShowError(const QString& text) {
    QMessageBox::critical(owner_, ApplicationTitle(), text);
}

// Yes is the default button, so Enter confirms; the result is true only for Yes.
bool QtHost::Confirm(const QString& text) {
    return QMessageBox::question(owner_, ApplicationTitle(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

// Both Enter (default) and Escape or closing the box give No, so only an explicit Yes returns
// true.
bool QtHost::ConfirmDefaultNo(const QString& text) {
    QMessageBox box(QMessageBox::Question, ApplicationTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, owner_);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtHost::WarningOkCancel(const QString& text) {
    return QMessageBox::warning(owner_, ApplicationTitle(), text,
                                QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Ok) == QMessageBox::Ok;
}

// Any result other than Yes or No, such as Escape or closing the box, falls to the default branch
// and is treated as Cancel.
TAnswer QtHost::YesNoCancel(const QString& text) {
    switch (QMessageBox::question(owner_, ApplicationTitle(), text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    default:
        return TAnswer::Cancel;
    }
}

// The caller's choices are replaced only when the dialog is accepted; on cancel they stay exactly
// as passed in and false is returned.
bool QtHost::ConfirmChoices(const QString& text, const QString& choicesTitle,
                            QList<THostChoice>& choices) {
    TfChoiceConfirm dialog(text, choicesTitle, choices, owner_);
    if (dialog.exec() != QDialog::Accepted) return false;
    choices = dialog.Choices();
    return true;
}

// Reads the keyboard's state at this moment, not the state stored with the last input event.
bool QtHost::CtrlDown() {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

void QtHost::ProcessEvents() {
    QCoreApplication::processEvents();
}

// Zero or a negative pause returns at once without blocking the thread.
void QtHost::Sleep(int ms) {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

void QtHost::SetProgressMax(int max) {
    max_ = max;
    // A range of 0..0 would turn the bar into a busy indicator; an empty run shows as empty.
    if (progress_) progress_->setRange(0, max > 0 ? max : 1);
}

void QtHost::SetProgressPos(int pos) {
    pos_ = pos;
    // The bar ignores values outside its range; show them clamped, keep the position itself.
    if (progress_) progress_->setValue(qBound(0, pos, progress_->maximum()));
}

// Returns the position as last set, not the bar's clamped value: with a maximum of 100,
// SetProgressPos(150) shows 100 but this returns 150.
int QtHost::ProgressPos() const {
    return pos_;
}

} // namespace kolva
