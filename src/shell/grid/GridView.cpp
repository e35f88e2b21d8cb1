/*
 * Shows a TSettingsGrid model as a two-column tree of categories and settings, with value editing,
 * marks and filtering. TGridDelegate makes one editor per value cell, chosen by EditorKindRole: a
 * TGridNumberEdit, a combo box or a line edit. It checks typed text against the row's CheckTyped
 * whenever the editor is left and keeps the editor open with a note while the text is refused. It
 * also paints the no-value hatch and the lock, crossed-circle and warning marks. TGridView hides
 * rows that filter_ rejects and opens categories that have hits, remembering which were closed in
 * openBefore_, and reports counts through CountChanged. It also changes keyboard and mouse
 * behaviour so that Tab walks settings only and a single click edits a value.
 */
#include "GridView.h"

#include "config/Convert.h"
#include "editor/SettingsGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include <climits>
#include <cmath>

namespace kolva {

namespace {

// Editor property holding the value the editor got from setEditorData (and after each successful
// store); Refusal and setModelData compare against it to tell whether anything was typed.
const char* const kInitialValue = "gridInitialValue";
const char* const kLargeStep = "largeStep";

const QColor kGridLine(216, 216, 216);
const QColor kCategoryBackground(221, 231, 245);
const QColor kReadOnlyText(122, 122, 122);
const QColor kNeverWrittenMark(204, 102, 0);
// A value cell without a value: a pale amber ground, hatched.
const QColor kNoValueGround(255, 243, 224);
const QColor kNoValueHatch(222, 178, 120);
// A value cell whose value the write refuses (outside the setting's limits, ...): a pale red
// ground, the value in dark red, a warning sign.
const QColor kRefusedGround(253, 226, 226);
const QColor kRefusedText(176, 32, 32);
constexpr int kMarkWidth = 18; // room at the value cell's right for the lock or the circle

// A padlock in `box`: shackle and body, in `colour`.
void DrawLock(QPainter* painter, const QRectF& box, const QColor& colour) {
    // Square of the smaller box side less 4, centred: an 18 x 20 box gives size 14, a body 70%
    // wide starting 15% in over the lower 55%, a shackle over the upper 70%, and a pen of max(1.2,
    // 14/9 ≈ 1.56).
    const qreal size = std::min(box.width(), box.height()) - 4;
    const QRectF area(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    const QRectF body(area.left() + size * 0.15, area.top() + size * 0.45, size * 0.7, size * 0.55);
    const QRectF shackle(area.left() + size * 0.3, area.top(), size * 0.4, size * 0.7);
    painter->setPen(QPen(colour, std::max<qreal>(1.2, size / 9)));
    painter->setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 is the upper half of the
    // shackle's ellipse; the two lines below run its legs down to the body.
    painter->drawArc(shackle, 0, 180 * 16);
    painter->drawLine(QPointF(shackle.left(), shackle.center().y()),
                      QPointF(shackle.left(), body.top()));
    painter->drawLine(QPointF(shackle.right(), shackle.center().y()),
                      QPointF(shackle.right(), body.top()));
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRoundedRect(body, 1.5, 1.5);
}

// A crossed circle (not sent) in `box`.
void DrawNotSent(QPainter* painter, const QRectF& box, const QColor& colour) {
    // A circle of the smaller side less 5, centred in the box, with the pen growing with the size
    // but never under 1.4.
    const qreal size = std::min(box.width(), box.height()) - 5;
    const QRectF circle(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    painter->setPen(QPen(colour, std::max<qreal>(1.4, size / 7)));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(circle);
    // 0.7071 is cos 45°, so the stroke runs on the circle from lower left to upper right; a size
    // of 13 gives a radius of 6.5 and d ≈ 4.6.
    const qreal d = size / 2 * 0.7071;
    painter->drawLine(QPointF(circle.center().x() - d, circle.center().y() + d),
                      QPointF(circle.center().x() + d, circle.center().y() - d));
}

// A warning sign (a value the write refuses) in `box`: a triangle with an exclamation mark.
void DrawRefused(QPainter* painter, const QRectF& box, const QColor& colour) {
    // Triangle with its apex at the top centre and its base along the bottom, filled in `colour`;
    // the white bar runs from 15% of size above the centre to 20% below, and the dot sits at 37%
    // below.
    const qreal size = std::min(box.width(), box.height()) - 4;
    const QPointF c = box.center();
    const QPolygonF triangle({QPointF(c.x(), c.y() - size / 2),
                              QPointF(c.x() + size / 2, c.y() + size / 2),
                              QPointF(c.x() - size / 2, c.y() + size / 2)});
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(triangle);
    painter->setPen(QPen(Qt::white, std::max<qreal>(1.4, size / 8), Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(QPointF(c.x(), c.y() - size * 0.15), QPointF(c.x(), c.y() + size * 0.2));
    painter->drawPoint(QPointF(c.x(), c.y() + size * 0.37));
}

// A number from a row value: whole or floating-point numbers, or texts (decimal or in the
// locale's notation) as reads and loads store them.
bool NumberOf(const QVariant& value, double* out) {
    // Texts are tried as a whole number first, then as a floating-point text; a non-finite result
    // counts as no number.
    if (value.typeId() == QMetaType::QString) {
        int whole = 0;
        if (TryStrToInt(value.toString(), &whole)) {
            *out = whole;
            return true;
        }
        return TryStrToFloat(value.toString(), out) && std::isfinite(*out);
    }
    bool ok = false;
    *out = value.toDouble(&ok);
    return ok && std::isfinite(*out);
}

int ClampToInt(double v) {
    // Clamped in double before converting, since converting an out-of-range double to int is
    // undefined: 3e10 gives INT_MAX.
    return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// Per-channel linear mix: t = 0 gives a, t = 1 gives b, 0.3 keeps 70% of a. Alpha is not mixed;
// the result is opaque.
QColor Blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t),
                            float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}

// styleRowSelected: regular text in the window-text colour on a light tint of the highlight,
// over the cell's own background.
QColor SelectedBackground(const QStyleOptionViewItem& option) {
    // The cell's own background if it has one, else the palette's Base colour, so a coloured cell
    // stays recognisable while selected.
    const QColor base = option.backgroundBrush.style() != Qt::NoBrush
                            ? option.backgroundBrush.color()
                            : option.palette.color(QPalette::Base);
    return Blend(base, option.palette.color(QPalette::Highlight), 0.3);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TGridDelegate

// ---------------------------------------------------------------------------------------------
// TGridNumberEdit

TGridNumberEdit::TGridNumberEdit(bool whole, QWidget* parent)
    : QAbstractSpinBox(parent), whole_(whole) {
    // The text is kept in the spin box's line edit and the range and steps in this class's fields;
    // QAbstractSpinBox itself holds no value.
    setObjectName(QStringLiteral("edNumber"));
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
}

// Only stores the bounds; validate, stepBy and stepEnabled read them, and std::clamp in stepBy
// needs lower not above upper.
void TGridNumberEdit::SetRange(double lower, double upper) {
    lower_ = lower;
    upper_ = upper;
}

void TGridNumberEdit::SetSteps(double step, double largeStep) {
    step_ = step;
    largeStep_ = largeStep;
}

QString TGridNumberEdit::Text() const {
    return lineEdit()->text();
}

void TGridNumberEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

// True only for a parsed finite number; the arrows and stepEnabled fall back when it is false.
bool TGridNumberEdit::Number(double* value) const {
    return TryStrToFloatAnySeparator(Text(), value) && std::isfinite(*value);
}

QValidator::State TGridNumberEdit::validate(QString& input, int&) const {
    // Every keystroke stays: a text that is no value of the setting is refused, with the
    // reason, when the editor is left - never cut or corrected while typing.
    double v = 0;
    // Never returns Invalid, so no keystroke is blocked: with a range 0..100, "150" and "abc" are
    // both Intermediate, "42" is Acceptable.
    if (TryStrToFloatAnySeparator(input, &v) && v >= lower_ && v <= upper_)
        return QValidator::Acceptable;
    return QValidator::Intermediate;
}

void TGridNumberEdit::fixup(QString&) const {
    // nothing: what was typed is never changed
}

void TGridNumberEdit::stepBy(int steps) {
    double v = 0;
    // Unparsable text steps from 0 moved into the range: with 5..10 it starts from 5.
    if (!Number(&v)) v = std::clamp(0.0, lower_, upper_);
    // Ten or more steps use the large step per whole ten when one is set: with step 1 and large
    // step 5, PageUp (10) adds 5, 25 steps add 10, 3 steps add 3; without a large step, 10 steps
    // add 10.
    const double step =
        std::abs(steps) >= 10 && largeStep_ > 0 ? largeStep_ * (steps / 10) : step_ * steps;
    v = std::clamp(v + step, lower_, upper_);
    QString text;
    // Whole numbers are rounded to the nearest integer through qint64 so values beyond int's range
    // still print; decimals get the configured places (0..15) with '.' swapped for the locale's
    // separator.
    if (whole_) {
        text = QString::number(qint64(std::llround(v)));
    } else {
        text = QString::number(v, 'f', std::clamp(decimals_, 0, 15));
        const QChar sep = DecimalSeparator();
        if (sep != u'.') text.replace(u'.', sep);
    }
    SetText(text);
    // Selected so the next keystroke replaces the stepped value.
    selectAll();
}

QAbstractSpinBox::StepEnabled TGridNumberEdit::stepEnabled() const {
    double v = 0;
    // With unparsable text both arrows stay enabled, since stepBy can still start from 0.
    if (!Number(&v)) return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (v < upper_) e |= StepUpEnabled;
    if (v > lower_) e |= StepDownEnabled;
    return e;
}

void TGridNumberEdit::keyPressEvent(QKeyEvent* event) {
    // PageUp and PageDown step by the large step (ten steps' worth in stepBy).
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        stepBy(event->key() == Qt::Key_PageUp ? 10 : -10);
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TGridDelegate

namespace {

// Editor property holding a persistent index of the edited cell, so the row is found even after
// rows above it moved.
const char* const kRowIndex = "gridRowIndex";
// Editor property holding the refusal note label, created once per editor in ShowRefusal.
const char* const kRefusal = "gridRefusal";

// Null when the model is not a TSettingsGrid or the stored index is no longer valid.
const TGridRow* RowOfEditor(QWidget* editor) {
    const auto index = editor->property(kRowIndex).value<QPersistentModelIndex>();
    const auto* grid = qobject_cast<const TSettingsGrid*>(index.model());
    return grid ? grid->RowFromIndex(index) : nullptr;
}

} // namespace

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // Only column 1 of editable setting rows gets an editor; returning null leaves the cell
    // uneditable.
    if (index.column() != 1 || index.data(IsCategoryRole).toBool() ||
        !(index.flags() & Qt::ItemIsEditable))
        return nullptr;
    QWidget* editor = nullptr;
    const double lower = index.data(LowerBoundRole).toDouble();
    const double upper = index.data(UpperBoundRole).toDouble();
    switch (TEditorKind(index.data(EditorKindRole).toInt())) {
    case TEditorKind::SpinInt:
    case TEditorKind::SpinFloat: {
        // SpinInt and SpinFloat share this branch and differ only in whole-number rounding,
        // decimals and step.
        const bool whole = TEditorKind(index.data(EditorKindRole).toInt()) == TEditorKind::SpinInt;
        auto* spin = new TGridNumberEdit(whole, parent);
        spin->SetRange(lower, upper);
        // Whole numbers show no decimals and step by at least 1: a step of 0.4 rounds to 0 and
        // becomes 1, 2.6 becomes 3.
        spin->SetDecimals(whole ? 0 : std::clamp(index.data(DecimalsRole).toInt(), 0, 15));
        spin->SetSteps(whole ? std::max(1.0, std::round(index.data(StepRole).toDouble()))
                             : index.data(StepRole).toDouble(),
                       index.data(LargeStepRole).toDouble());
        spin->setFrame(false);
        // Any typing in the spin box's inner line edit takes the refusal note away until the
        // editor is left again.
        connect(spin->findChild<QLineEdit*>(), &QLineEdit::textEdited, spin,
                [spin] { HideRefusal(spin); });
        editor = spin;
        break;
    }
    case TEditorKind::Combo: {
        auto* combo = new QComboBox(parent);
        // Each choice is a two-element list [value, caption]; entries of another size are skipped.
        // The value is stored as item data, which EditorValue returns.
        const QVariantList choices = index.data(ChoicesRole).toList();
        for (const QVariant& choice : choices) {
            const QVariantList pair = choice.toList();
            if (pair.size() == 2) combo->addItem(pair.at(1).toString(), pair.at(0).toInt());
        }
        combo->setFrame(false);
        // a chosen entry is taken at once, like a property grid does
        connect(combo, &QComboBox::activated, this,
                [this, combo] { Q_EMIT const_cast<TGridDelegate*>(this)->commitData(combo); });
        editor = combo;
        break;
    }
    case TEditorKind::Text: {
        // Any length may be typed: a text longer than the setting is refused with the
        // reason, never cut.
        auto* line = new QLineEdit(parent);
        line->setFrame(false);
        connect(line, &QLineEdit::textEdited, line, [line] { HideRefusal(line); });
        editor = line;
        break;
    }
    }
    // Background filled so the cell painted below does not show through the editor.
    editor->setFont(GridStyleFont(TGridStyle::styleRowContent));
    editor->setAutoFillBackground(true);
    // Stored for RowOfEditor, which Refusal and setModelData use to reach the row's CheckTyped.
    editor->setProperty(kRowIndex, QVariant::fromValue(QPersistentModelIndex(index)));
    Q_UNUSED(option);
    return editor;
}

QVariant TGridDelegate::EditorValue(QWidget* editor) {
    // A combo box with no entry chosen yields an invalid QVariant, which setModelData ignores.
    if (auto* spin = qobject_cast<TGridNumberEdit*>(editor)) return spin->Text();
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentIndex() < 0 ? QVariant() : combo->currentData();
    if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
    return QVariant();
}

// Empty means the typed value may be stored; otherwise it is the row's reason for refusing it.
QString TGridDelegate::Refusal(QWidget* editor) {
    if (qobject_cast<QComboBox*>(editor)) return {}; // only its choices can be picked
    const QVariant value = EditorValue(editor);
    if (value == editor->property(kInitialValue)) return {}; // nothing typed
    const TGridRow* row = RowOfEditor(editor);
    if (!row) return {};
    // The row checks the text itself, so the same rules apply here and in setModelData.
    const TTyped typed = row->CheckTyped(value.toString());
    return typed.ok ? QString() : typed.reason;
}

void TGridDelegate::ShowRefusal(QWidget* editor, const QString& why) {
    // The note is created lazily in the editor's parent, usually the viewport, kept in the
    // kRefusal property and deleted later once the editor is destroyed.
    auto* note = editor->property(kRefusal).value<QLabel*>();
    QWidget* host = editor->parentWidget();
    if (!note && host) {
        note = new QLabel(host);
        note->setObjectName(QStringLiteral("lblRefusal"));
        note->setStyleSheet(QStringLiteral(
            "QLabel { background: #fff4d6; color: #7a1d12; border: 1px solid #c0392b; "
            "padding: 2px 6px; }"));
        editor->setProperty(kRefusal, QVariant::fromValue(note));
        QObject::connect(editor, &QObject::destroyed, note, &QObject::deleteLater);
    }
    // a red frame round the text (a spin editor's arrows keep their look)
    QWidget* frame = qobject_cast<QLineEdit*>(editor) ? editor : editor->findChild<QLineEdit*>();
    if (frame) frame->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #c0392b; }"));
    editor->setToolTip(why);
    // Without a parent there is no note; only the red frame and the tooltip carry the reason.
    if (!note) return;
    note->setText(why);
    note->adjustSize();
    // under the editor, or above it at the foot of the view
    QPoint at = editor->geometry().bottomLeft() + QPoint(0, 2);
    if (at.y() + note->height() > host->height())
        at = editor->geometry().topLeft() - QPoint(0, note->height() + 2);
    note->move(at);
    note->show();
    note->raise();
}

// Undoes everything ShowRefusal did, including the red frame, by resetting the line edit's style
// sheet to empty; the note is only hidden and reused later.
void TGridDelegate::HideRefusal(QWidget* editor) {
    if (auto* note = editor->property(kRefusal).value<QLabel*>()) note->hide();
    QWidget* frame = qobject_cast<QLineEdit*>(editor) ? editor : editor->findChild<QLineEdit*>();
    if (frame) frame->setStyleSheet(QString());
    editor->setToolTip(QString());
}

bool TGridDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    // Combo boxes can only hold one of their choices, so they skip the check and commit through
    // activated.
    if (!editor || qobject_cast<QComboBox*>(editor))
        return QStyledItemDelegate::eventFilter(object, event);
    bool leaving = false;
    // Return, Enter, Tab and Backtab leave the editor, as does losing focus.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        leaving = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                  key == Qt::Key_Backtab;
    } else if (event->type() == QEvent::FocusOut) {
        leaving = true;
    }
    if (leaving) {
        const QString why = Refusal(editor);
        if (!why.isEmpty()) {
            // Nothing is stored, the editor stays open and says why.
            ShowRefusal(editor, why);
            // Consuming the event stops the base filter from committing and closing the editor.
            if (event->type() == QEvent::FocusOut) {
                // Back into the editor, unless a box or another window took the focus.
                QWidget* to = QApplication::focusWidget();
                // The focus is taken back only once the focus change has finished (a zero-delay
                // timer), and only when no modal dialog is up and the focus went to a widget of
                // the same window; the editor as timer context drops the call if the editor is
                // gone.
                if (!QApplication::activeModalWidget() && to && to->window() == editor->window())
                    QTimer::singleShot(0, editor,
                                       [editor] { editor->setFocus(Qt::OtherFocusReason); });
            }
            return true;
        }
        // An accepted value clears any earlier note before the base filter commits and closes the
        // editor.
        HideRefusal(editor);
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void TGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The number parse is used only for the combo, which looks up its entry by the value's
    // integer.
    const QVariant value = index.data(Qt::EditRole);
    double number = 0;
    const bool numeric = NumberOf(value, &number);
    if (auto* spin = qobject_cast<TGridNumberEdit*>(editor)) {
        // the value as the cell shows it (a decimal with its places; no value: empty)
        spin->SetText(index.data(Qt::DisplayRole).toString());
        spin->selectAll(); // typing replaces it, as in every spin editor of a view
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // No matching choice, or no numeric value, leaves the combo with no entry chosen.
        combo->setCurrentIndex(numeric ? combo->findData(ClampToInt(number)) : -1);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(index.data(Qt::DisplayRole).toString()); // the value as text
    }
    // Recorded after filling the editor, so an untouched editor compares equal and is neither
    // checked nor stored.
    editor->setProperty(kInitialValue, EditorValue(editor));
}

void TGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
    const QVariant value = EditorValue(editor);
    // Nothing is written when the editor holds what it was opened with, so leaving an untouched
    // cell never writes.
    if (!value.isValid() || value == editor->property(kInitialValue)) return;
    QVariant taken = value;
    if (!qobject_cast<QComboBox*>(editor)) {
        // exactly what was typed, or nothing (the refusal was shown when the editor was left)
        const TGridRow* row = RowOfEditor(editor);
        if (!row) return;
        // Checked again here because commits can come without the event filter's check; a refused
        // text stores nothing.
        const TTyped typed = row->CheckTyped(value.toString());
        if (!typed.ok) return;
        taken = typed.value;
    }
    // The stored value becomes the new baseline, so a second commit of the same editor (after
    // activated, then on close) does not write again.
    if (model->setData(index, taken, Qt::EditRole)) editor->setProperty(kInitialValue, value);
}

void TGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex&) const {
    // One pixel shorter than the cell, so the bottom grid line drawn in paint stays visible under
    // the editor.
    editor->setGeometry(option.rect.adjusted(0, 0, 0, -1)); // keep the grid line visible
}

void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The style's highlight is replaced by a 30% tint of it and the selected flag cleared, so the
    // style paints the tint and regular text colours.
    if (opt.state & QStyle::State_Selected) {
        opt.backgroundBrush = SelectedBackground(opt);
        opt.state &= ~QStyle::State_Selected;
        if (index.column() == 1) opt.font = GridStyleFont(TGridStyle::styleRowSelected);
    }
    // Text uses WindowText in every cell, selected or not.
    opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::WindowText));
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // A read-only value is greyed and locked; a value the write never sends is crossed; a
    // setting without a value shows an empty, hatched cell (never a "0").
    const bool valueCell = index.column() == 1;
    if (valueCell && index.data(NoValueRole).toBool()) {
        // A coloured background other than white is kept under the hatch; otherwise the amber
        // no-value ground is used. The brush is then cleared so the style does not paint over the
        // hatch.
        const QBrush ground = opt.backgroundBrush.style() != Qt::NoBrush &&
                                      opt.backgroundBrush.color() != QColor(Qt::white)
                                  ? opt.backgroundBrush
                                  : QBrush(kNoValueGround);
        painter->fillRect(opt.rect, ground);
        painter->fillRect(opt.rect, QBrush(kNoValueHatch, Qt::BDiagPattern));
        opt.backgroundBrush = Qt::NoBrush;
    }
    const bool readOnly = valueCell && index.data(ReadOnlyRole).toBool();
    // The crossed circle is only for writable cells; a read-only cell shows the lock instead.
    const bool notSent = valueCell && !readOnly && index.data(NeverWrittenRole).toBool();
    const bool refused = valueCell && index.data(RefusedValueRole).toBool();
    // Tested on the original option, because opt's selected flag is already cleared; a selected
    // refused cell keeps the selection tint.
    if (refused && !(option.state & QStyle::State_Selected)) opt.backgroundBrush = kRefusedGround;
    if (readOnly || notSent || refused) {
        // The whole cell is filled first because the style below only paints the narrowed
        // rectangle; the mark draws on this ground.
        if (opt.backgroundBrush.style() != Qt::NoBrush)
            painter->fillRect(opt.rect, opt.backgroundBrush);
        // The mark takes the rightmost kMarkWidth pixels: a cell spanning x 100..299 gets a mark
        // from 282 and text up to 281.
        const QRect mark(opt.rect.right() - kMarkWidth + 1, opt.rect.top(), kMarkWidth,
                         opt.rect.height());
        opt.rect.setRight(mark.left() - 1);
        if (readOnly) opt.palette.setColor(QPalette::Text, kReadOnlyText);
        if (refused) opt.palette.setColor(QPalette::Text, kRefusedText);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // One mark per cell: the lock wins over the warning sign, which wins over the crossed
        // circle.
        if (readOnly)
            DrawLock(painter, mark, kReadOnlyText);
        else if (refused)
            DrawRefused(painter, mark, kRefusedText);
        else
            DrawNotSent(painter, mark, kNeverWrittenMark);
        painter->restore();
        // Widened again so the grid line below spans the mark too.
        opt.rect.setRight(mark.right());
    } else {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    painter->save();
    painter->setPen(kGridLine);
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    // Every cell gets a bottom line; the caption column also a right line, separating it from the
    // value.
    if (index.column() == 0) painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    painter->restore();
}

QSize TGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Four pixels above the style's height, and never under 20.
    size.setHeight(std::max(size.height() + 4, 20));
    return size;
}

// ---------------------------------------------------------------------------------------------
// TGridView

TGridView::TGridView(QWidget* parent) : QTreeView(parent) {
    setItemDelegate(new TGridDelegate(this));
    setHeaderHidden(true);
    setUniformRowHeights(true); // one row height: cheap layouts of long lists
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a current value cell start editing; single clicks are handled
    // in mouseReleaseEvent.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setAllColumnsShowFocus(true);
    setIndentation(16);
    setAnimated(false);
    header()->setStretchLastSection(true);
    header()->setMinimumSectionSize(20);
    // Debounces refiltering after data changes: single-shot, so one pass runs 100 ms after it is
    // started.
    refilterSoon_.setSingleShot(true);
    refilterSoon_.setInterval(100);
    connect(&refilterSoon_, &QTimer::timeout, this, &TGridView::Refilter);
}

void TGridView::SetGrid(TSettingsGrid* grid) {
    // Every connection from the previous grid to this view is dropped before switching.
    if (grid_) disconnect(grid_, nullptr, this, nullptr);
    grid_ = grid;
    setModel(grid);
    if (!grid) return;
    connect(grid, &TSettingsGrid::EnabledChanged, this, &QWidget::setEnabled);
    // a build starts by clearing the grid and sets the header column's width
    connect(grid, &QAbstractItemModel::modelReset, this,
            [this] { SetHeaderWidth(BuildHeaderWidth); });
    // openBefore_ is keyed by row pointers; entries for top-level rows about to be removed are
    // dropped so the map never holds a removed row.
    connect(grid, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (parent.isValid()) return;
                for (int i = first; i <= last; ++i)
                    openBefore_.remove(grid_->TopLevelRow(i));
            });
    connect(grid, &QAbstractItemModel::rowsRemoved, this, [this] { Refilter(); });
    // Order matters: header width and category states are applied before Refilter, which may open
    // categories and record them in openBefore_.
    setEnabled(grid->Enabled());
    SetHeaderWidth(headerWidth_);
    ApplyCollapsed(0, grid->rowCount() - 1);
    anyHidden_ = false;
    openBefore_.clear();
    Refilter();
}

void TGridView::SetHeaderWidth(int width) {
    headerWidth_ = width;
    // Without a model or columns only the width is remembered, to be applied by the next SetGrid
    // or reset.
    if (model() && model()->columnCount() > 0) setColumnWidth(0, width);
}

bool TGridView::IsCategory(const QModelIndex& index) const {
    return index.isValid() && index.data(IsCategoryRole).toBool();
}

void TGridView::ApplyCollapsed(int first, int last) {
    if (!grid_) return;
    for (int i = first; i <= last; ++i) {
        const TGridRow* row = grid_->TopLevelRow(i);
        // Categories open or close as their row's Collapsed flag says; setting rows are skipped.
        if (row && row->IsCategory()) setExpanded(grid_->IndexOf(row), !row->Collapsed);
    }
}

void TGridView::reset() {
    // The base reset loses hidden and expanded rows, so anyHidden_ and openBefore_ are cleared to
    // match and the state is rebuilt from the grid.
    QTreeView::reset(); // forgets hidden and open rows
    anyHidden_ = false;
    openBefore_.clear();
    if (grid_) {
        SetHeaderWidth(headerWidth_);
        ApplyCollapsed(0, grid_->rowCount() - 1);
        Refilter();
    }
}

void TGridView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QTreeView::rowsInserted(parent, start, end);
    // Only top-level rows can be categories, so only those get their stored open or closed state.
    if (!parent.isValid()) ApplyCollapsed(start, end);
    // new rows are shown as the filter says before they are painted
    if (filter_.Active())
        Refilter();
    else if (grid_)
        SetCount(grid_->EditorRowCount(), grid_->EditorRowCount());
}

void TGridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QList<int>& roles) {
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    // values and marks arrive row by row (a read sets thousands): one pass a moment later
    if (filter_.Active() && !refilterSoon_.isActive()) refilterSoon_.start();
}

// --- Search and filters -----------------------------------------------------------------------

void TGridView::SetSearchText(const QString& text) {
    // The previous state lets FilterChanged tell when the filter switches off.
    const bool was = filter_.Active();
    filter_.SetText(text);
    FilterChanged(was);
}

void TGridView::SetChangedOnly(bool on) {
    const bool was = filter_.Active();
    filter_.SetChangedOnly(on);
    FilterChanged(was);
}

void TGridView::SetNotDefault(bool on) {
    const bool was = filter_.Active();
    filter_.SetNotDefault(on);
    FilterChanged(was);
}

void TGridView::SetNoValueOnly(bool on) {
    const bool was = filter_.Active();
    filter_.SetNoValueOnly(on);
    FilterChanged(was);
}

void TGridView::FilterChanged(bool wasActive) {
    Refilter();
    // Refilter opens closed categories that have hits and records them as closed; when the filter
    // switches off they are closed again.
    if (wasActive && !filter_.Active() && grid_) {
        // back to the categories the user had open
        for (auto it = openBefore_.cbegin(); it != openBefore_.cend(); ++it)
            setExpanded(grid_->IndexOf(it.key()), it.value());
        openBefore_.clear();
    }
    // keep the current setting in sight, else start at the top
    if (IsShown(currentIndex()))
        scrollTo(currentIndex());
    else
        scrollToTop();
}

void TGridView::SetCount(int shown, int total) {
    // The signal fires only on a real change.
    if (shown == shown_ && total == total_) return;
    shown_ = shown;
    total_ = total;
    Q_EMIT CountChanged(shown, total);
}

void TGridView::Refilter() {
    // Stopping the timer cancels a pending pass, since this one already covers those changes.
    refilterSoon_.stop();
    if (!grid_) {
        SetCount(0, 0);
        return;
    }
    const bool active = filter_.Active();
    const auto setHidden = [this](int row, const QModelIndex& parent, bool hide) {
        // Rows whose hidden state already matches are left alone, avoiding a layout per row on
        // long lists.
        if (isRowHidden(row, parent) != hide) setRowHidden(row, parent, hide);
    };
    if (!active) {
        // anyHidden_ lets an unfiltered refresh skip the walk over every row when nothing was
        // hidden.
        if (anyHidden_) {
            for (int i = 0, n = grid_->rowCount(); i < n; ++i) {
                const QModelIndex top = grid_->index(i, 0);
                setHidden(i, QModelIndex(), false);
                for (int j = 0, m = grid_->rowCount(top); j < m; ++j)
                    setHidden(j, top, false);
            }
            anyHidden_ = false;
        }
        SetCount(grid_->EditorRowCount(), grid_->EditorRowCount());
        return;
    }

    // Only settings are counted, never categories: one accepted top-level setting plus a category
    // with 2 hits among 5 gives shown 3, total 6.
    int shown = 0, total = 0;
    std::vector<char> accepted;
    for (int i = 0, n = grid_->rowCount(); i < n; ++i) {
        const QModelIndex top = grid_->index(i, 0);
        const TGridRow* row = grid_->RowFromIndex(top);
        if (!row->IsCategory()) {
            const bool ok = filter_.Accepts(*row);
            ++total;
            shown += ok;
            setHidden(i, QModelIndex(), !ok);
            continue;
        }
        const int children = grid_->rowCount(top);
        accepted.assign(size_t(children), 0);
        int hits = 0;
        for (int j = 0; j < children; ++j) {
            accepted[size_t(j)] = filter_.Accepts(*row->Child(j));
            hits += accepted[size_t(j)];
        }
        total += children;
        shown += hits;
        setHidden(i, QModelIndex(), hits == 0);
        // A hidden category's children keep their old states; they are set anew on a pass where
        // the category has hits.
        if (hits == 0) continue; // its rows are set when it shows again
        for (int j = 0; j < children; ++j)
            setHidden(j, top, !accepted[size_t(j)]);
        if (!isExpanded(top)) {
            // Only the state before the filter first opened it is recorded, and only for
            // categories that were closed.
            if (!openBefore_.contains(row)) openBefore_.insert(row, false);
            expand(top);
        }
    }
    // Set after every filtered pass, even when nothing was hidden, so the unfiltered pass always
    // unhides.
    anyHidden_ = true;
    SetCount(shown, total);
}

bool TGridView::IsShown(const QModelIndex& index) const {
    // A row counts as shown only if neither it nor any ancestor is hidden; collapsed parents do
    // not count, and an invalid index is never shown.
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        if (isRowHidden(i.row(), i.parent())) return false;
    return index.isValid();
}

void TGridView::GoToShownSetting() {
    const QModelIndex current = currentIndex();
    // A visible current setting is kept; otherwise the first visible setting becomes current, or
    // nothing changes when there is none.
    if (IsShown(current) && !IsCategory(current)) {
        scrollTo(current);
        return;
    }
    const QModelIndex first = NextEditorRow(QModelIndex(), true);
    if (first.isValid()) setCurrentIndex(first);
}

TGridRow* TGridView::RowAt(const QPoint& pos) const {
    return grid_ ? grid_->RowFromIndex(indexAt(pos)) : nullptr;
}

void TGridView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    if (!IsCategory(index)) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // a category row spans both columns: branch indicator, then the caption
    const int x = columnViewportPosition(0);
    // The band starts at column 0 and reaches the end of the columns or the viewport, whichever is
    // further right.
    const int width = std::max(header()->length() - header()->offset(), viewport()->width()) - x;
    const QRect row(x, option.rect.y(), width, option.rect.height());
    const int indent = rootIsDecorated() ? indentation() : 0;
    QColor background = kCategoryBackground;
    // A selected category gets the same 30% highlight tint as selected cells.
    if (selectionModel() && selectionModel()->isSelected(index))
        background = Blend(background, palette().color(QPalette::Highlight), 0.3);
    painter->fillRect(row, background);
    drawBranches(painter, QRect(x, row.y(), indent, row.height()), index);
    painter->save();
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    painter->setFont(font);
    painter->setPen(palette().color(QPalette::WindowText));
    const QRect text = row.adjusted(indent + 4, 0, -4, 0);
    painter->drawText(
        text, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    painter->setPen(kGridLine);
    painter->drawLine(row.bottomLeft(), row.bottomRight());
    // The dotted focus frame marks the category as current whichever of its columns is current.
    if (hasFocus() && currentIndex().isValid() && currentIndex().row() == index.row() &&
        currentIndex().parent() == index.parent()) {
        painter->setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter->drawRect(row.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void TGridView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    if (IsCategory(index)) {
        QTreeView::drawBranches(painter, rect, index);
        return;
    }
    // the indent beside a category's settings continues the category's colour
    painter->fillRect(rect, kCategoryBackground);
}

void TGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // editor rows keep the value cell current (so typing edits it), categories the caption
    if (!current.isValid() || !selectionModel()) return;
    // Editor rows keep the value column current so typing edits the value; categories keep the
    // caption. Setting the current index again with NoUpdate re-enters here, but the column then
    // matches and it stops.
    const int column = IsCategory(current) ? 0 : 1;
    if (current.column() != column)
        selectionModel()->setCurrentIndex(current.siblingAtColumn(column),
                                          QItemSelectionModel::NoUpdate);
}

QModelIndex TGridView::NextEditorRow(const QModelIndex& from, bool forward) const {
    // Works on column 0, since indexBelow and indexAbove walk visible rows; results are returned
    // in column 1.
    QModelIndex i = from.siblingAtColumn(0);
    if (!IsShown(i)) {
        // nothing current, or a setting the filter hides: start at the first (or last)
        // visible row
        i = QModelIndex();
        if (model())
            for (int r = 0, n = model()->rowCount(); r < n && !i.isValid(); ++r)
                if (!isRowHidden(r, QModelIndex())) i = model()->index(r, 0);
        // Going back starts from the last visible row, reached by walking down from the first.
        if (!forward)
            for (QModelIndex below = i; below.isValid(); below = indexBelow(below))
                i = below;
        // A setting at the starting position is returned itself, not skipped.
        if (i.isValid() && !IsCategory(i)) return i.siblingAtColumn(1);
    }
    while (i.isValid()) {
        // indexBelow and indexAbove pass over hidden rows and the children of closed categories,
        // so only reachable settings are found.
        i = forward ? indexBelow(i) : indexAbove(i);
        if (i.isValid() && !IsCategory(i)) return i.siblingAtColumn(1);
    }
    // Invalid when no setting lies further in that direction.
    return QModelIndex();
}

QModelIndex TGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Tab-driven moves go through NextEditorRow, so categories are skipped.
    if (action == MoveNext || action == MovePrevious)
        return NextEditorRow(currentIndex(), action == MoveNext);
    return QTreeView::moveCursor(action, modifiers);
}

void TGridView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && tabKeyNavigation() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const QModelIndex next = NextEditorRow(currentIndex(), key == Qt::Key_Tab);
        if (!next.isValid()) {
            event->ignore(); // past the last setting: focus leaves the grid
            return;
        }
        setCurrentIndex(next);
        event->accept();
        return;
    }
    // Enter starts editing the current value when not already editing; a refused edit attempt
    // falls through to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && state() != EditingState &&
        currentIndex().isValid() && (currentIndex().flags() & Qt::ItemIsEditable)) {
        if (edit(currentIndex(), EditKeyPressed, event)) {
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

bool TGridView::viewportEvent(QEvent* event) {
    // the menu key opens the pop-up menu for the current setting, where it is shown
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard &&
        contextMenuPolicy() == Qt::CustomContextMenu && IsShown(currentIndex())) {
        scrollTo(currentIndex());
        // The centre of the current cell in viewport coordinates, like the position of a
        // mouse-opened menu.
        Q_EMIT customContextMenuRequested(visualRect(currentIndex()).center());
        event->accept();
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void TGridView::mousePressEvent(QMouseEvent* event) {
    // The pressed cell is remembered so that a release on the same cell counts as a click.
    pressed_ = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
}

void TGridView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex released = indexAt(event->position().toPoint());
    // The base handles the release first, so the cell is already current and selected before
    // editing starts.
    QTreeView::mouseReleaseEvent(event);
    // one click on a value cell starts editing it
    if (event->button() == Qt::LeftButton && released.isValid() && released == pressed_ &&
        released.column() == 1 && (released.flags() & Qt::ItemIsEditable) &&
        state() != EditingState && edit(released, AllEditTriggers, event)) {
        // a choice list shows its choices on that same click
        if (auto* combo = qobject_cast<QComboBox*>(indexWidget(released))) combo->showPopup();
    }
    // Cleared so a later release without its own press inside the view never matches.
    pressed_ = QPersistentModelIndex();
}

} // namespace kolva
