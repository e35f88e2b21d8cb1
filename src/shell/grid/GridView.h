#pragma once
// The settings grid on screen: a two-column property list over TSettingsGrid.
//
// Column 0 is the header cell (the caption), column 1 the value cell. Category rows span both
// columns, can be collapsed and are skipped by Tab. The value cell of an editable row opens
// its editor on a single click, F2, Enter or typing (a choice list opens its list at once on
// the click); Enter commits, Esc cancels, leaving the editor commits. Each row's hint is its
// tooltip. A read-only setting shows its value greyed with a lock, a setting the write never
// sends a crossed circle, a setting without a value an empty, hatched value cell.
//
// The view shows what its filter (TGridFilter) accepts: rows it does not accept are hidden,
// categories without an accepted row too, and while a filter is on the categories with hits
// are open; when it goes off, every category opens or closes as it was before.

#include "editor/GridFilter.h"

#include <QAbstractSpinBox>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

namespace kolva {

class TGridRow;
class TSettingsGrid;

// The spin editor of a number setting: it keeps exactly what was typed (no keystroke is
// dropped, nothing is rounded, clamped or read with a thousands separator); the arrows, Up
// and Down step by the step, PageUp and PageDown by the large step, within the bounds.
// Whether the text is a value of the setting is the delegate's question
// (TGridRow::CheckTyped) when the editor is left.
class TGridNumberEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    TGridNumberEdit(bool whole, QWidget* parent = nullptr);

    void SetRange(double lower, double upper);
    double Minimum() const { return lower_; }
    double Maximum() const { return upper_; }
    void SetDecimals(int decimals) { decimals_ = decimals; }
    int Decimals() const { return decimals_; }
    void SetSteps(double step, double largeStep);
    double Step() const { return step_; }
    QString Text() const;
    void SetText(const QString& text);
    // The number the text holds ("," or "." before the fraction); false when none.
    bool Number(double* value) const;

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool whole_;
    double lower_ = 0, upper_ = 0;
    int decimals_ = 0;
    double step_ = 1, largeStep_ = 10;
};

// Editors by the row's editor kind: TGridNumberEdit (whole numbers, or decimal numbers with
// the row's places), QComboBox of the choices ("value. text"), QLineEdit. Spin editors take
// the row's effective bounds (LowerBoundRole/UpperBoundRole), step and large step. A text the
// row does not take (TGridRow::CheckTyped) is refused where it was typed: Enter, Tab or a
// click elsewhere leave the editor open, a note under it says why, and nothing is stored.
class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Hands the editor's value to the model only when the user changed it.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text an editor holds now (a choice list: its value).
    static QVariant EditorValue(QWidget* editor);
    // Why the editor's text is refused ("" when it is taken, or unchanged).
    static QString Refusal(QWidget* editor);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Shows `why` under the editor (the note goes when the text changes or the editor
    // closes), and keeps the editor open.
    static void ShowRefusal(QWidget* editor, const QString& why);
    static void HideRefusal(QWidget* editor);
};

class TGridView : public QTreeView {
    Q_OBJECT
public:
    explicit TGridView(QWidget* parent = nullptr);

    void SetGrid(TSettingsGrid* grid);
    TSettingsGrid* Grid() const { return grid_; }
    // Width of the header column in pixels: 359 until the first build; every build (which
    // starts by clearing the grid, a model reset) sets BuildHeaderWidth (450).
    static constexpr int BuildHeaderWidth = 450;
    void SetHeaderWidth(int width);
    int HeaderWidth() const { return headerWidth_; }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void reset() override;

    // --- Search and filters -------------------------------------------------------------
    const TGridFilter& Filter() const { return filter_; }
    void SetSearchText(const QString& text);
    void SetChangedOnly(bool on);
    void SetNotDefault(bool on);
    void SetNoValueOnly(bool on);
    // Settings shown and settings in the grid.
    int ShownCount() const { return shown_; }
    int TotalCount() const { return total_; }
    // Applies the filter to every row now (the view does it itself when the filter, the rows
    // or, for the two filters, the values and marks change).
    void Refilter();
    // Makes the first setting shown current, unless the current one is shown.
    void GoToShownSetting();
    // Whether an index's row and its category are shown.
    bool IsShown(const QModelIndex& index) const;
    // The row under a point of the viewport (nullptr when none).
    TGridRow* RowAt(const QPoint& pos) const;

Q_SIGNALS:
    void CountChanged(int shown, int total);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool IsCategory(const QModelIndex& index) const;
    void ApplyCollapsed(int first, int last);
    QModelIndex NextEditorRow(const QModelIndex& from, bool forward) const;
    void FilterChanged(bool wasActive);
    void SetCount(int shown, int total);

    TSettingsGrid* grid_ = nullptr;
    int headerWidth_ = 359;
    QPersistentModelIndex pressed_;

    TGridFilter filter_;
    int shown_ = 0, total_ = 0;
    bool anyHidden_ = false; // some row or category is hidden
    bool filtering_ = false; // the rows are shown as the filter said last
    // Whether each category was open before the filter went on (restored when it goes off).
    QHash<const TGridRow*, bool> openBefore_;
    QTimer refilterSoon_; // values or marks changed under a filter on them
};

} // namespace kolva
