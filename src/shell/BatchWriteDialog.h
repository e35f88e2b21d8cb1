#pragma once
// "Toplu Yaz": the list's values to several devices of the line, one after the other. The
// devices come from "Cihaz Bul" (ticked in its list) or from addresses typed; the write is
// the operation TBatchWrite (operations/BatchWrite.h), which checks each device's model,
// backs up its values, writes without the device-specific and communication settings,
// stores, reads back and (when asked) saves a report of it. A table shows per device what
// became of it as it is done; the first Iptal stops between devices (the device under way is
// finished), a second one stops that device too.

#include "operations/BatchWrite.h"
#include "operations/BusScan.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kolva {

class TDeviceOperations;
class TfDeviceFinder;
struct TPortSettings;

class TfBatchWrite : public QDialog {
    Q_OBJECT
public:
    TfBatchWrite(TDeviceOperations& ops, QWidget* parent = nullptr);

    // What the list holds (model, settings, where the values came from), shown at the top.
    void SetSource(const QString& text);
    // The line "Cihaz Bul" searches on.
    void SetLine(const TPortSettings& line, const QString& bauds);
    // Adds devices to the list, ticked (one already there keeps its row).
    void AddTargets(const QList<TBatchTarget>& targets, const QList<TScanHit>& found = {});
    // The ticked devices, in the list's order.
    QList<TBatchTarget> Targets() const;
    // The last run's devices.
    const QList<TBatchDevice>& Results() const { return results_; }
    bool Running() const { return running_; }
    // Tests replace the search dialog's run (true: devices were picked).
    void SetFinderRun(std::function<bool(TfDeviceFinder*)> run) { finderRun_ = std::move(run); }

public Q_SLOTS:
    void btnAddClick();    // "Ekle": the typed addresses
    void btnFindClick();   // "Cihaz Bul…"
    void btnFolderClick(); // the report folder
    void btnWriteClick();  // "Yaz"
    void btnCancelClick(); // "Iptal"

public:
    QLabel* lblSource = nullptr;
    QTreeWidget* lvDevices = nullptr;
    QLineEdit* edAddresses = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnFind = nullptr;
    QCheckBox* chReport = nullptr;
    QLineEdit* edReportDir = nullptr;
    QPushButton* btnFolder = nullptr;
    QTreeWidget* lvResults = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnWrite = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void reject() override; // while a write runs: Iptal, then close

private:
    void UpdateButtons();
    void ShowResult(const TBatchDevice& device);
    // Each results row as high as its "Sonuç" text wrapped at the column's width.
    void FitResultRows();

    TDeviceOperations& ops_;
    TfDeviceFinder* finder_ = nullptr;
    std::function<bool(TfDeviceFinder*)> finderRun_;
    QList<TBatchDevice> results_;
    bool running_ = false;
    bool closeAfterRun_ = false;
};

} // namespace kolva
