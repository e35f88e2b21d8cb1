#pragma once
// "Geçmiş": the change history, newest first, with a filter by model, by address and by a
// search word, and a button that opens the folder the file is in.

#include "history/History.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace kolva {

class THistoryModel;
class THistoryFilter;

class TfHistory : public QDialog {
    Q_OBJECT
public:
    TfHistory(const THistory& history, QWidget* parent = nullptr);
    ~TfHistory() override;

    // Reads the file again; the filters keep their choice where it still exists.
    void Reload();
    // Shows only the records of `model` and `address` (empty text: every one).
    void SetFilter(const QString& model, const QString& address);
    // The records shown, in the order shown.
    QList<THistoryRecord> Shown() const;
    // Opens the history's folder (made when missing) in the desktop's file manager.
    void btnFolderClick();

    QComboBox* cbModel = nullptr;
    QComboBox* cbAddress = nullptr;
    QLineEdit* edSearch = nullptr;
    QLabel* lblCount = nullptr;
    QTableView* tvHistory = nullptr;
    QLabel* lblFile = nullptr;
    QPushButton* btnFolder = nullptr;
    QPushButton* btnReload = nullptr;
    QPushButton* cxButton1 = nullptr;

private:
    void FillChoices();
    void ApplyFilter();

    const THistory& history_;
    THistoryModel* model_ = nullptr;
    THistoryFilter* filter_ = nullptr;
    int badLines_ = 0;
    QString readError_;
};

} // namespace kolva
