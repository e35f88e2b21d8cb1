#pragma once
// The strip above the settings grid: the search box with its count "N / M ayar", and the two
// filters "Sadece değişenler" and "Varsayılandan farklı". Typing filters the grid at once; Esc
// clears the search (a second Esc, or Down, goes to the grid); Enter goes to the first hit.

#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace kolva {

class TGridView;

class TGridSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit TGridSearchBar(TGridView* view, QWidget* parent = nullptr);

    QLineEdit* edSearch = nullptr;
    QLabel* lblSearchCount = nullptr;
    QCheckBox* chChangedOnly = nullptr;
    QCheckBox* chNotDefault = nullptr;
    QCheckBox* chNoValue = nullptr; // shown while some setting has no value

    // The bar's row, for widgets the window adds at its end.
    QHBoxLayout* Row() const { return row_; }
    // Puts the cursor into the search box with its text selected (Ctrl+F).
    void FocusSearch();
    // "N / M ayar".
    static QString CountText(int shown, int total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GoToGrid();

    TGridView* view_;
    QHBoxLayout* row_ = nullptr;
};

} // namespace kolva
