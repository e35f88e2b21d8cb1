#pragma once
// The comparison window of "Karşılaştır": per setting its group, caption, the grid's value,
// the device's value, the catalogue default and where it stands (aynı, farklı, okunamadı,
// salt okunur, yazılamaz, cihaza özel), the counts per state at the top, a filter for the
// differences, sortable columns, and "Seçilenleri Yaz" for the ticked settings. Only plain
// differences are ticked when it opens; read-only settings and values that cannot be sent
// cannot be ticked at all, device-specific ones only by hand; each says why in its row.
//
// The window is modal over the main window: the grid, the model and the address it compared
// stay as they were while it is open.

#include "operations/Comparison.h"
#include "operations/Outcome.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <QSet>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace kolva {

class TDeviceOperations;

// The comparison's rows as a table; column 0 carries the tick.
class TCompareModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        colTick,
        colGroup,
        colCaption,
        colGrid,
        colDevice,
        colDefault,
        colState,
        colResult,
        colReason,
        kColumns
    };
    // The role the proxy sorts by (catalogue order for the group column).
    static constexpr int SortRole = Qt::UserRole + 1;
    // The row's TCompareState as an int.
    static constexpr int StateRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    void SetComparison(const TComparison& cmp);
    const TComparison& Comparison() const { return cmp_; }
    // The row keys ticked now.
    QSet<QString> Ticked() const { return ticked_; }
    // Ticks the plain differences only (the opening state), or nothing.
    void TickDefaults();
    void TickNone();
    // After a write: `cmp` as the device now stands, and what the write did with each
    // setting in the "Sonuç" column; a setting that now holds its value is unticked.
    void ShowOutcomes(const TComparison& cmp, const QList<TSettingOutcome>& outcomes);
    // The "Sonuç" text of an outcome ("yazıldı, doğrulandı", ...).
    static QString ResultText(const TSettingOutcome& o);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

Q_SIGNALS:
    void TickedChanged();

private:
    TComparison cmp_;
    QSet<QString> ticked_;
    QHash<QString, QString> results_; // row key -> "Sonuç"
};

class TfCompare : public QDialog {
    Q_OBJECT
public:
    TfCompare(TDeviceOperations& ops, QWidget* parent = nullptr);

    // Shows `cmp` (the plain differences ticked) and clears the last write's results.
    void SetComparison(const TComparison& cmp);
    TCompareModel& Model() { return model_; }

    // "Seçilenleri Yaz": the ticked settings through the operations' WriteSelected.
    void btnWriteClick();
    // Iptal while a write runs.
    void btnCancelClick();

    QLabel* lblTitle = nullptr;
    QLabel* lblCounts = nullptr;
    QCheckBox* chOnlyDifferences = nullptr; // "Sadece farklılar"
    QTableView* tvCompare = nullptr;
    QLabel* lblSelected = nullptr;
    QLabel* lblResult = nullptr; // the last write's closing message and backup
    QProgressBar* pbWrite = nullptr;
    QPushButton* btnTickDifferences = nullptr;
    QPushButton* btnTickNone = nullptr;
    QPushButton* btnWrite = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    // Esc or the close box while a write runs presses Iptal instead of closing.
    void reject() override;

private:
    void UpdateCounts();
    void UpdateButtons();

    TDeviceOperations& ops_;
    TCompareModel model_;
    QSortFilterProxyModel* proxy_ = nullptr;
};

} // namespace kolva
