#pragma once
// "Cihaz Bul": the dialog that looks for devices on the line, opened from "Ayarlar" beside the
// port. It sweeps a range of bus addresses at the line settings the settings dialog shows
// (optionally over several speeds; over the network once, the gateway setting the speed),
// lists every device as it answers, and puts the chosen one's address into the main window's
// address selector and its speed (on a serial line) into the settings dialog's baud field.
// Each device is listed with what it says it is (model, serial number) when the catalogue
// gives the models identity registers. The sweep itself is the operation ScanBus
// (operations/BusScan.h).

#include "link/Link.h"
#include "operations/BusScan.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace kolva {

class TDeviceOperations;

class TfDeviceFinder : public QDialog {
    Q_OBJECT
public:
    TfDeviceFinder(TDeviceOperations& ops, QWidget* parent = nullptr);

    // The line to search on (the speed is taken from the speed list) and the speed list's
    // text when the user has not typed one of their own.
    void SetLine(const TPortSettings& line, const QString& bauds);
    // The register read at each address.
    void SetRegister(int reg);
    bool Running() const { return running_; }
    // Several devices to be picked ("Toplu Yaz"): each one found gets a tick (ticked when it
    // is the selected model or says no model), "Kullan" becomes "Seçilenleri Al" and hands
    // over the ticked ones (Picked()).
    void SetPickMany(bool many);
    QList<TScanHit> Picked() const { return picked_; }
    // The devices found by the last search, in the order they answered.
    const QList<TScanHit>& Found() const { return found_; }

public Q_SLOTS:
    void btnStartClick(); // "Ara"
    void btnStopClick();  // "Durdur"
    void btnUseClick();   // "Kullan": the selected device

Q_SIGNALS:
    // A device was chosen and is now the selected one (its model, when it said one, and its
    // address are in the main window's selectors): its bus address, the speed it answered at
    // (0 over the network) and the catalogue model it said it is (empty when it did not say
    // one).
    void Chosen(int address, qint32 baud, const QString& model);

public:
    QSpinBox* spFrom = nullptr;
    QSpinBox* spTo = nullptr;
    QLineEdit* edBauds = nullptr;
    QSpinBox* spTimeout = nullptr;
    QSpinBox* spRegister = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QTreeWidget* lvFound = nullptr;
    QProgressBar* pbScan = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnUse = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void reject() override; // while a search runs: stop it, then close

private:
    void UpdateButtons();
    // The speeds of the list, or false with the status line saying why.
    bool ParseBauds(QList<qint32>* bauds);

    TDeviceOperations& ops_;
    TPortSettings line_;
    bool baudsTyped_ = false;
    bool running_ = false;
    bool closeAfterRun_ = false;
    bool pickMany_ = false;
    QList<TScanHit> found_;
    QList<TScanHit> picked_;
};

} // namespace kolva
