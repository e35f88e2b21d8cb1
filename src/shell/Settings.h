#pragma once
// "Ayarlar": how the device is reached ("Bağlantı": the serial port, or a server on the
// network with its TCP port), the serial-link parameters, the grid's collapse option and block
// reads ("Hızlı okuma"), loaded from the configuration file at start-up and again each time
// the dialog opens (what was changed and left without "Tamam" is not kept), and stored on
// "Tamam". Beside the port, "Cihaz Bul" looks for devices on the line (TfDeviceFinder).

#include "link/Link.h"
#include "link/PortList.h"

#include <QDialog>
#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kolva {

class Host;
class TDeviceOperations;
class TfDeviceFinder;

class TfSettings : public QDialog {
    Q_OBJECT
public:
    // `host` reports a load or store error (never null while the dialog lives).
    explicit TfSettings(Host* host, QWidget* parent = nullptr);

    // Describes the serial ports present, in the system's order (replaceable in tests).
    using PortLister = std::function<QList<TPortInfo>()>;
    void SetPortLister(PortLister lister) { portLister_ = std::move(lister); }
    // The operations "Cihaz Bul" runs its search through and whose address selector takes
    // the device chosen; without them the button is disabled.
    void SetOperations(TDeviceOperations* ops);
    // The search dialog (made at the first "Cihaz Bul"; null before).
    TfDeviceFinder* Finder() const { return finder_; }

    // Loads every field from the configuration (completing the file). Runs from the
    // constructor and at every opening; a conversion error is reported and leaves the later
    // fields as they were.
    void FormCreate();
    // Opens the dialog modally with the stored values.
    int exec() override;

    // What the port field shows while it is not being edited: the port's name, its middle
    // left out ("…") when the field is too narrow for it (the whole name is the field's tip).
    QString PortFieldShown() const;

    // The values the fields stand for, as they are stored.
    QString StopBitValue() const;
    QString ParityValue() const;
    QString LinkValue() const;
    // Why the speed field cannot be stored (not a whole number, outside kMinBaud..kMaxBaud),
    // or empty; always empty while the connection is a network one.
    QString BaudProblem() const;
    // Why the data bits cannot be stored (a serial line has 5..8), or empty; always empty
    // while the connection is a network one.
    QString DataBitsProblem() const;

public Q_SLOTS:
    // "Tamam": stores the fields and closes; a speed or data bits the line cannot have
    // (BaudProblem, DataBitsProblem) are named in a box and nothing is stored.
    void cxButton1Click();
    // Port scan: the list shows USB adapters first, each with what the system knows of it;
    // picking one puts its port name (Linux: its stable by-id name) into the field, and the
    // first becomes the field's value.
    void btnscanClick();
    // "Cihaz Bul": the search dialog on the line the fields show.
    void btnfindClick();

public:
    QGroupBox* grpLink = nullptr;
    QComboBox* cxlink = nullptr;          // "Bağlantı" (KOLVA/link)
    QLineEdit* edhost = nullptr;          // "Sunucu" (KOLVA/host)
    QSpinBox* cxtcpport = nullptr;        // "TCP Port" (KOLVA/tcpport)
    QSpinBox* cxconnecttimeout = nullptr; // the connect time-out (KOLVA/connecttimeout)
    QGroupBox* grpSerial = nullptr;
    QGroupBox* grpOther = nullptr;
    QComboBox* cxcomport = nullptr;
    QToolButton* btnscan = nullptr;
    QToolButton* btnfind = nullptr;
    QComboBox* cxbaudrate = nullptr;
    QSpinBox* cxdatabits = nullptr;
    QComboBox* cxparity = nullptr;
    QComboBox* cxstopbit = nullptr;
    QSpinBox* cxtimeout = nullptr;
    QCheckBox* chcollapse = nullptr;
    QLabel* lblcollapse = nullptr; // the check box's caption
    QCheckBox* chfastread = nullptr;
    QSpinBox* cxfastgap = nullptr;
    QSpinBox* cxfastmax = nullptr;
    QCheckBox* chverify = nullptr; // "Yazdıktan sonra doğrula" (KOLVA/verifywrite)
    // "Cihazın modelini denetle" (KOLVA/identitycheck, on by default)
    QCheckBox* chidentity = nullptr;
    QPushButton* cxButton1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load();
    // Stores the program's own fields (block reads, "Yazdıktan sonra doğrula"): a key is
    // written once it is in the file or its value differs from the default, so an untouched
    // configuration gains nothing.
    void StoreProgramKeys();
    // The line the fields describe (for "Cihaz Bul").
    TPortSettings FieldLine() const;
    // The kind the "Bağlantı" field shows (a text it does not know: the serial port).
    TLinkKind FieldKind() const;
    // The fields of the kind chosen are enabled, the others not; the TCP port follows the
    // kind while it holds the other kind's usual port.
    void LinkKindChanged();
    static void SelectValue(QComboBox* box, const QString& value, QString* unmatched);

    Host* host_;
    TDeviceOperations* ops_ = nullptr;
    TfDeviceFinder* finder_ = nullptr;
    PortLister portLister_;
    QList<TPortEntry> ports_; // the last scan, in the order the list shows them
    // A loaded stop-bit / parity value that is none of the items: kept and stored back as
    // it was until the user picks an item.
    QString stopBitRaw_;
    QString parityRaw_;
    QString linkRaw_;
    TLinkKind shownKind_ = lkSERIAL;
};

} // namespace kolva
