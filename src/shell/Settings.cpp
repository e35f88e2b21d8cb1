/*
 * Edits the connection and program options stored in the configuration file. The constructor
 * builds three groups and calls FormCreate, and exec() reloads before each showing, so every
 * opening starts from the file. Tamam first checks speed and data bits, then writes the serial
 * keys through Put and the program's keys through StoreProgramKeys, and closes only if every write
 * succeeded. Stored link, stop-bit and parity texts that match no list item are kept in the *Raw_
 * fields and written back unchanged unless the user picks an item. Scanning fills the port list.
 * "Cihaz Bul" needs SetOperations and opens a device finder on the unsaved field values.
 */
#include "shell/Settings.h"

#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "link/Modbus.h"
#include "operations/BusScan.h"
#include "operations/Operations.h"
#include "operations/ReadPlan.h"

#include "shell/DeviceFinder.h"
#include "shell/Skin.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace kolva {

namespace {

// The reply time-out box's range (ms): what the connection accepts, so a typed value is stored
// as typed (a digit beyond it is refused as it is typed); a stored value outside it widens it.
constexpr int kTimeoutBoxMin = 1;
constexpr int kTimeoutBoxMax = kMaxTimeoutMs;

// The scanned ports for the port field: the list shows each port's label, the field (an
// editable box, which takes the edit role of the picked item) its value.
class TPortListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // A model reset makes the popup drop every old row at once before the new scan's ports are
    // shown.
    void SetEntries(const QList<TPortEntry>& entries) {
        beginResetModel();
        entries_ = entries;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A flat list: only the invisible root has rows.
        return parent.isValid() ? 0 : int(entries_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Rows beyond the current entries answer with an empty value instead of indexing past the
        // list.
        if (!index.isValid() || index.row() >= entries_.size()) return QVariant();
        const TPortEntry& entry = entries_[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return entry.label;
        // The editable combo box copies the EditRole of a picked row into its line edit, so the
        // list shows the label while the field receives the port's value.
        case Qt::EditRole:
            return entry.value;
        case Qt::ToolTipRole:
            return entry.details;
        default:
            return QVariant();
        }
    }

private:
    QList<TPortEntry> entries_;
};

// The port field's text: a name too long for the field (a by-id name) shows its start and
// end with "…" between them while the field is not being edited; the whole name is in the
// field's tip, and is what the field holds.
class TElidingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // The text as shown when the field is not being edited.
    QString Shown() const {
        // While focused the whole text is shown, so editing and the cursor work on the full name.
        if (hasFocus()) return text();
        // elidedText returns the text unchanged when it fits the width, which is how paintEvent
        // decides whether any shortening is needed.
        return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRect().width());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QString shown = Shown();
        // A name that fits is drawn by QLineEdit itself, with its usual cursor and selection
        // handling.
        if (shown == text()) return QLineEdit::paintEvent(event);
        QPainter painter(this);
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        // Only the frame and background are drawn by the style; the shortened text is drawn on top
        // without a cursor, which is fine because the field is not focused here.
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    // The same rectangle gives the width for eliding and the place for drawing, so the shortened
    // text always fits where it is drawn.
    QRect TextRect() const {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
        r = r.marginsRemoved(textMargins());
        return r.adjusted(2, 0, -2, 0); // the horizontal margin QLineEdit keeps
    }
};

void Put(const keys::Key& key, const QString& value) {
    IniWrite(key.Section(), key.Name(), value);
}
// A key missing from the file reads as the key's own default.
QString Get(const keys::Key& key) {
    return IniRead(key.Section(), key.Name(), key.Default());
}
} // namespace

// portLister_ starts as SystemPorts; the constructor ends with FormCreate so the fields already
// hold the stored values before exec() is called.
TfSettings::TfSettings(Host* host, QWidget* parent)
    : QDialog(parent), host_(host), portLister_(&SystemPorts) {
    setObjectName(QStringLiteral("fSettings"));
    InitShellResources();
    setWindowTitle(QStringLiteral("Ayarlar"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The described 319 x 383, and room for the block-read fields and "Yazdıktan sonra
    // doğrula"; wider, so that a port's stable name (/dev/serial/by-id/…) shows its start and
    // its end beside "Cihaz Bul".
    // The connection's group above them.
    setFixedSize(440, 383 + 36 + 26 + 124);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(10);

    grpLink = new QGroupBox(QStringLiteral("Bağlantı"), this);
    auto* linkForm = new QFormLayout(grpLink);
    linkForm->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    linkForm->setHorizontalSpacing(12);
    linkForm->setVerticalSpacing(8);
    linkForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    cxlink = new QComboBox(grpLink);
    cxlink->setObjectName(QStringLiteral("cxlink"));
    // Each item's data is LinkKindText(kind): Load matches stored text against it and FieldKind
    // parses it back to a kind.
    for (TLinkKind kind : {lkSERIAL, lkRTUTCP, lkMODBUSTCP})
        cxlink->addItem(LinkKindCaption(kind), LinkKindText(kind));
    cxlink->setToolTip(QStringLiteral(
        "Seri port: bilgisayarın seri portu (USB çevirici). TCP üzerinden RTU: RS-485 hattının "
        "ucundaki seri cihaz sunucusu (ham/TCP sunucu kipi). Modbus TCP: Modbus TCP ağ geçidi; "
        "cihazın adresi birim numarası olarak gider."));
    linkForm->addRow(QStringLiteral("Bağlantı"), cxlink);
    edhost = new QLineEdit(grpLink);
    edhost->setObjectName(QStringLiteral("edhost"));
    edhost->setPlaceholderText(QStringLiteral("ör. 192.168.1.50 ya da ag-gecidi.local"));
    edhost->setToolTip(
        QStringLiteral("Ağ geçidinin ya da seri cihaz sunucusunun adı veya IPv4/IPv6 "
                       "adresi"));
    linkForm->addRow(QStringLiteral("Sunucu"), edhost);
    cxtcpport = new QSpinBox(grpLink);
    cxtcpport->setObjectName(QStringLiteral("cxtcpport"));
    cxtcpport->setRange(1, 65535);
    // Starts at the Modbus TCP default; LinkKindChanged moves it when the kind changes and the
    // value is still that default.
    cxtcpport->setValue(DefaultTcpPort(lkMODBUSTCP));
    cxtcpport->setToolTip(QStringLiteral(
        "Modbus TCP için genellikle 502, seri cihaz sunucuları için çoğunlukla 4001"));
    cxconnecttimeout = new QSpinBox(grpLink);
    cxconnecttimeout->setObjectName(QStringLiteral("cxconnecttimeout"));
    cxconnecttimeout->setRange(100, 60000);
    cxconnecttimeout->setSingleStep(500);
    cxconnecttimeout->setValue(3000);
    cxconnecttimeout->setSuffix(QStringLiteral(" ms"));
    cxconnecttimeout->setToolTip(
        QStringLiteral("Sunucuya bağlanmak için en çok beklenecek süre (bağlantı zaman aşımı)"));
    auto* tcpRow = new QHBoxLayout;
    tcpRow->setSpacing(6);
    tcpRow->addWidget(cxtcpport, 1);
    tcpRow->addWidget(new QLabel(QStringLiteral("Bağlanma"), grpLink));
    tcpRow->addWidget(cxconnecttimeout, 1);
    linkForm->addRow(QStringLiteral("TCP Port"), tcpRow);
    root->addWidget(grpLink);

    grpSerial = new QGroupBox(QStringLiteral("Seriport Ayarları"), this);
    auto* form = new QFormLayout(grpSerial);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    cxcomport = new QComboBox(grpSerial);
    cxcomport->setObjectName(QStringLiteral("cxcomport"));
    // NoInsert keeps typed names out of the list; btnscanClick casts the model to TPortListModel,
    // so this model must stay the one set here.
    cxcomport->setEditable(true);
    cxcomport->setLineEdit(new TElidingLineEdit(cxcomport));
    cxcomport->setInsertPolicy(QComboBox::NoInsert);
    cxcomport->setModel(new TPortListModel(cxcomport));
    cxcomport->setEditText(QStringLiteral("COM1"));
    btnscan = new QToolButton(grpSerial);
    btnscan->setObjectName(QStringLiteral("btnscan"));
    btnscan->setIcon(QIcon(QStringLiteral(":/icons/scan.svg")));
    btnscan->setToolTip(QStringLiteral("Seri portları tara"));
    btnscan->setAutoRaise(true);
    btnfind = new QToolButton(grpSerial);
    btnfind->setObjectName(QStringLiteral("btnfind"));
    btnfind->setText(QStringLiteral("Cihaz Bul"));
    btnfind->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnfind->setToolTip(QStringLiteral(
        "Hattaki cihazları arar: bu penceredeki hat ayarlarıyla her adrese bir okuma isteği"));
    // Stays disabled until SetOperations supplies operations for the finder.
    btnfind->setEnabled(false);
    // The row holds the field and its buttons side by side.
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(4);
    portRow->addWidget(cxcomport, 1);
    portRow->addWidget(btnscan);
    portRow->addWidget(btnfind);
    form->addRow(QStringLiteral("Com Port"), portRow);

    cxbaudrate = new QComboBox(grpSerial);
    cxbaudrate->setObjectName(QStringLiteral("cxbaudrate"));
    cxbaudrate->setEditable(true);
    cxbaudrate->setInsertPolicy(QComboBox::NoInsert);
    // The box is editable, so any speed can be typed; BaudProblem checks it on Tamam.
    cxbaudrate->addItems({QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                          QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("28800"),
                          QStringLiteral("38400"), QStringLiteral("56000"), QStringLiteral("57600"),
                          QStringLiteral("115200")});
    cxbaudrate->setEditText(QStringLiteral("38400"));
    form->addRow(QStringLiteral("Baudrate"), cxbaudrate);

    cxdatabits = new QSpinBox(grpSerial);
    cxdatabits->setObjectName(QStringLiteral("cxdatabits"));
    // The box accepts 4..16, more than a serial line takes; DataBitsProblem refuses anything
    // outside 5..8 on Tamam, so 9 keeps the dialog open.
    cxdatabits->setRange(4, 16);
    cxdatabits->setValue(8);
    form->addRow(QStringLiteral("Data Bit"), cxdatabits);

    cxparity = new QComboBox(grpSerial);
    cxparity->setObjectName(QStringLiteral("cxparity"));
    for (const TLineChoice& choice : ParityChoices())
        cxparity->addItem(choice.caption, choice.text);
    cxparity->setCurrentIndex(cxparity->findData(ParityText(ptNONE)));
    form->addRow(QStringLiteral("Parity"), cxparity);

    cxstopbit = new QComboBox(grpSerial);
    cxstopbit->setObjectName(QStringLiteral("cxstopbit"));
    for (const TLineChoice& choice : StopBitChoices())
        cxstopbit->addItem(choice.caption, choice.text);
    cxstopbit->setCurrentIndex(cxstopbit->findData(StopBitText(sbONE)));
    form->addRow(QStringLiteral("Stop Bit"), cxstopbit);

    cxtimeout = new QSpinBox(grpSerial);
    cxtimeout->setObjectName(QStringLiteral("cxtimeout"));
    cxtimeout->setRange(kTimeoutBoxMin, kTimeoutBoxMax);
    cxtimeout->setSingleStep(50);
    cxtimeout->setValue(1000);
    auto* timeoutRow = new QHBoxLayout;
    timeoutRow->setSpacing(6);
    timeoutRow->addWidget(cxtimeout, 1);
    timeoutRow->addWidget(new QLabel(QStringLiteral("ms"), grpSerial));
    form->addRow(QStringLiteral("Zaman Aşımı"), timeoutRow);
    root->addWidget(grpSerial);

    grpOther = new QGroupBox(QStringLiteral("Diğer Ayarlar"), this);
    auto* otherRows = new QVBoxLayout(grpOther);
    otherRows->setSpacing(6);
    auto* otherLayout = new QHBoxLayout;
    otherLayout->setSpacing(6);
    otherRows->addLayout(otherLayout);
    // The caption wraps in the narrow dialog; a click on it toggles the box like its own.
    const QString collapseText =
        QStringLiteral("Ayar listesindeki gruplar kapalı olarak yüklensin");
    chcollapse = new QCheckBox(grpOther);
    chcollapse->setObjectName(QStringLiteral("chcollapse"));
    chcollapse->setAccessibleName(collapseText);
    lblcollapse = new QLabel(collapseText, grpOther);
    lblcollapse->setObjectName(QStringLiteral("lblcollapse"));
    lblcollapse->setWordWrap(true);
    lblcollapse->setBuddy(chcollapse);
    // eventFilter turns a left-button release on the caption into a toggle of the box.
    lblcollapse->installEventFilter(this);
    otherLayout->addWidget(chcollapse, 0, Qt::AlignTop);
    otherLayout->addWidget(lblcollapse, 1);

    // Block reads: neighbouring settings read with one request.
    chfastread =
        new QCheckBox(QStringLiteral("Hızlı okuma (yan yana ayarlar tek istekte)"), grpOther);
    chfastread->setObjectName(QStringLiteral("chfastread"));
    chfastread->setToolTip(QStringLiteral(
        "Katalog sırasında ardışık, registerleri bitişik ayarlar tek okuma isteğiyle okunur. "
        "Cihazın reddettiği blok ayar ayar yeniden okunur."));
    otherRows->addWidget(chfastread);
    cxfastgap = new QSpinBox(grpOther);
    cxfastgap->setObjectName(QStringLiteral("cxfastgap"));
    // A gap of at most one less than the largest read, and a read size of 1..kMaxReadCount
    // registers.
    cxfastgap->setRange(0, kMaxReadCount - 1);
    cxfastgap->setToolTip(
        QStringLiteral("İki ayar arasında bir blokta okunabilecek kullanılmayan register sayısı"));
    cxfastmax = new QSpinBox(grpOther);
    cxfastmax->setObjectName(QStringLiteral("cxfastmax"));
    cxfastmax->setRange(1, kMaxReadCount);
    cxfastmax->setValue(kMaxReadCount);
    cxfastmax->setToolTip(QStringLiteral(
        "Bir istekte okunacak en çok register (küçük tamponlu cihazlar için düşürün)"));
    auto* fastRow = new QHBoxLayout;
    fastRow->setSpacing(6);
    fastRow->addSpacing(20);
    fastRow->addWidget(new QLabel(QStringLiteral("Boşluk"), grpOther));
    fastRow->addWidget(cxfastgap);
    fastRow->addWidget(new QLabel(QStringLiteral("En çok"), grpOther));
    fastRow->addWidget(cxfastmax);
    fastRow->addWidget(new QLabel(QStringLiteral("register"), grpOther));
    fastRow->addStretch(1);
    otherRows->addLayout(fastRow);
    const auto fastFields = [this](bool on) {
        cxfastgap->setEnabled(on);
        cxfastmax->setEnabled(on);
    };
    connect(chfastread, &QCheckBox::toggled, this, fastFields);
    // Sets the starting state explicitly: Load's setChecked(false) on an already unchecked box
    // emits no toggled signal, so without this call both fields would stay enabled.
    fastFields(false);
    // Off by default: Yaz and Degisiklikleri Yaz then send exactly what they always sent.
    chverify = new QCheckBox(QStringLiteral("Yazdıktan sonra doğrula"), grpOther);
    chverify->setObjectName(QStringLiteral("chverify"));
    chverify->setToolTip(QStringLiteral(
        "Yaz ve Degisiklikleri Yaz, kaydetme komutundan sonra yazdıkları her ayarı cihazdan "
        "geri okur; farklı olan ayar hata sayılır ve yeniden değişmiş olarak işaretlenir."));
    otherRows->addWidget(chverify);
    // On by default: a device of another model is refused before anything is read or written.
    chidentity = new QCheckBox(QStringLiteral("Cihazın modelini denetle (model kodu)"), grpOther);
    chidentity->setObjectName(QStringLiteral("chidentity"));
    chidentity->setToolTip(QStringLiteral(
        "Oku, Yaz, Karşılaştır ve Komut Gönder önce cihazın model kodunu okur; cihaz seçili "
        "model değilse ya da model kodu okunamazsa hiçbir şey okunmaz ve yazılmaz. Yalnız model "
        "kodu olmayan eski bir cihaz için kapatın."));
    otherRows->addWidget(chidentity);
    root->addWidget(grpOther);
    root->addStretch(1);

    cxButton1 = AddOkButton(root, this);

    connect(cxButton1, &QPushButton::clicked, this, &TfSettings::cxButton1Click);
    connect(btnscan, &QToolButton::clicked, this, &TfSettings::btnscanClick);
    connect(btnfind, &QToolButton::clicked, this, &TfSettings::btnfindClick);
    // A long stable name shows from its start ("/dev/serial/by-id/usb-<maker>…").
    connect(cxcomport, &QComboBox::activated, this, [this] { cxcomport->lineEdit()->home(false); });
    // The field's tip names the whole port (the field may show it shortened) and tells what
    // the system knows of a scanned one.
    connect(cxcomport, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        QString tip = text;
        for (const TPortEntry& entry : ports_)
            if (entry.value == text && !entry.details.isEmpty()) tip += u'\n' + entry.details;
        cxcomport->setToolTip(tip);
    });
    // Only a user's pick (activated, not a programmatic index change) drops the unmatched stored
    // link text, so Load's SelectValue keeps it.
    connect(cxlink, &QComboBox::activated, this, [this] {
        linkRaw_.clear();
        LinkKindChanged();
    });
    connect(cxstopbit, &QComboBox::activated, this, [this] { stopBitRaw_.clear(); });
    connect(cxparity, &QComboBox::activated, this, [this] { parityRaw_.clear(); });

    FormCreate();
}

// The release is consumed after toggling, so the label itself does nothing more with it.
bool TfSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblcollapse && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        chcollapse->toggle();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A value not in the list gives index -1, leaving the box blank and keeping the text in
// *unmatched; for example a stored parity absent from ParityChoices is written back as stored by
// ParityValue. A match clears *unmatched.
void TfSettings::SelectValue(QComboBox* box, const QString& value, QString* unmatched) {
    const int index = box->findData(value);
    box->setCurrentIndex(index);
    *unmatched = index < 0 ? value : QString();
}

void TfSettings::Load() {
    // A number the file does not hold as one stops the loading, named with its key and file.
    const auto whole = [](const keys::Key& key, const QString& text) {
        int value = 0;
        if (!TryStrToInt(text, &value)) throw EConvertError(NotWholeNumberText(key, text));
        return value;
    };
    cxcomport->setEditText(Get(keys::comport));
    cxbaudrate->setEditText(Get(keys::baudrate));
    cxdatabits->setValue(whole(keys::databits, Get(keys::databits)));
    SelectValue(cxstopbit, Get(keys::stopbit), &stopBitRaw_);
    SelectValue(cxparity, Get(keys::parity), &parityRaw_);
    // A time-out set by hand in the file beyond the box's usual steps is shown and kept as
    // stored (the connection judges it); the box does not quietly change it on Tamam.
    const int timeout = whole(keys::timeout, Get(keys::timeout));
    // Widens the range only to include the stored value: a stored 0 gives 0..kTimeoutBoxMax, while
    // a stored 1000 leaves 1..kTimeoutBoxMax as it is.
    cxtimeout->setRange(qMin(kTimeoutBoxMin, timeout), qMax(kTimeoutBoxMax, timeout));
    cxtimeout->setValue(timeout);
    chcollapse->setChecked(Get(keys::chcollapse) == QLatin1String("1"));
    // The program's own keys appear in the file only once they are set (the connection's are
    // written back with their defaults at the next connect).
    const TIniFile ini(paths::ConfigFile());
    // Unlike Get, an empty value counts as absent here and falls back to the given default.
    const auto own = [&](const keys::Key& key, const QString& def) {
        bool found = false;
        const QString value = ini.Read(key.Section(), key.Name(), &found);
        return found && !value.isEmpty() ? value : def;
    };
    SelectValue(cxlink, own(keys::link, keys::link.Default()), &linkRaw_);
    // Recorded before the TCP port is read, so the port's default follows the stored kind and
    // LinkKindChanged at the end of Load sees no change of kind and leaves the port alone.
    shownKind_ = FieldKind();
    edhost->setText(own(keys::host, QString()).trimmed());
    cxtcpport->setValue(
        whole(keys::tcpport, own(keys::tcpport, QString::number(DefaultTcpPort(shownKind_)))));
    cxconnecttimeout->setValue(
        whole(keys::connecttimeout, own(keys::connecttimeout, keys::connecttimeout.Default())));
    LinkKindChanged();
    // Only a stored "1" turns verification on, so a missing key leaves it off.
    chverify->setChecked(TIniFile(paths::ConfigFile())
                             .Read(keys::verifywrite.Section(), keys::verifywrite.Name())
                             .trimmed() == QLatin1String("1"));
    // Anything but "0", including a missing key, leaves the model check on.
    chidentity->setChecked(TIniFile(paths::ConfigFile())
                               .Read(keys::identitycheck.Section(), keys::identitycheck.Name())
                               .trimmed() != QLatin1String("0"));
    const TReadPlanConfig fast = TReadPlanConfig::FromConfiguration();
    chfastread->setChecked(fast.blocks);
    cxfastgap->setValue(fast.gap);
    cxfastmax->setValue(fast.maxRegisters);
}

// A key is written if the file already has it or if its value differs from the key's default. A
// default value is therefore not added to a file that lacks the key, but a key already present is
// rewritten, so changing back to the default is stored.
void TfSettings::StoreProgramKeys() {
    const TIniFile ini(paths::ConfigFile());
    const auto put = [&](const keys::Key& key, const QString& value) {
        bool found = false;
        ini.Read(key.Section(), key.Name(), &found);
        if (found || value != key.Default()) Put(key, value);
    };
    put(keys::fastread, chfastread->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    put(keys::fastgap, QString::number(cxfastgap->value()));
    put(keys::fastmax, QString::number(cxfastmax->value()));
    put(keys::verifywrite, chverify->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    put(keys::identitycheck, chidentity->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    put(keys::link, LinkValue());
    put(keys::host, edhost->text().trimmed());
    // For RTU over TCP the port's default counts as 4001, so that port is not added to a file
    // without the key; other kinds use the key's own default.
    const keys::Key tcpport{keys::kKolva, keys::tcpport.key,
                            FieldKind() == lkRTUTCP ? "4001" : keys::tcpport.def};
    put(tcpport, QString::number(cxtcpport->value()));
    put(keys::connecttimeout, QString::number(cxconnecttimeout->value()));
}

// lkSERIAL is the result unless LinkKindFromText sets another kind, as when the box is blank for
// an unmatched stored link.
TLinkKind TfSettings::FieldKind() const {
    TLinkKind kind = lkSERIAL;
    LinkKindFromText(cxlink->currentData().toString(), &kind);
    return kind;
}

// A blank box, left by an unmatched stored link, writes that stored text back unchanged.
QString TfSettings::LinkValue() const {
    return cxlink->currentIndex() < 0 ? linkRaw_ : cxlink->currentData().toString();
}

// Moving from Modbus TCP with the port still at its default to RTU over TCP moves the port to the
// RTU default, while a typed port stays. Coming from serial, the constructor's Modbus TCP default
// is likewise moved to the new kind's default. Then the network fields are enabled and the serial
// ones disabled, or the reverse.
void TfSettings::LinkKindChanged() {
    const TLinkKind kind = FieldKind();
    const bool network = kind != lkSERIAL;
    // A port that is the other kind's usual one follows the kind.
    if (network && kind != shownKind_ && shownKind_ != lkSERIAL &&
        cxtcpport->value() == DefaultTcpPort(shownKind_))
        cxtcpport->setValue(DefaultTcpPort(kind));
    if (network && shownKind_ == lkSERIAL && cxtcpport->value() == DefaultTcpPort(lkMODBUSTCP))
        cxtcpport->setValue(DefaultTcpPort(kind));
    shownKind_ = kind;
    for (QWidget* w : std::initializer_list<QWidget*>{edhost, cxtcpport, cxconnecttimeout})
        w->setEnabled(network);
    for (QWidget* w : std::initializer_list<QWidget*>{cxcomport, btnscan, cxbaudrate, cxdatabits,
                                                      cxparity, cxstopbit})
        w->setEnabled(!network);
}

// Reloading on every showing discards edits left from a cancelled earlier run.
int TfSettings::exec() {
    FormCreate();
    return QDialog::exec();
}

// Errors are shown through host_ rather than thrown, so host_ must be set; a failed load still
// lets the dialog open.
void TfSettings::FormCreate() {
    try {
        Load();
    } catch (const Error& e) {
        host_->ShowError(e.text());
    }
}

// The text as the user sees it, shortened or not; without the eliding line edit it falls back to
// the full text.
QString TfSettings::PortFieldShown() const {
    const auto* edit = dynamic_cast<const TElidingLineEdit*>(cxcomport->lineEdit());
    return edit ? edit->Shown() : cxcomport->currentText();
}

QString TfSettings::StopBitValue() const {
    return cxstopbit->currentIndex() < 0 ? stopBitRaw_ : cxstopbit->currentData().toString();
}

QString TfSettings::ParityValue() const {
    return cxparity->currentIndex() < 0 ? parityRaw_ : cxparity->currentData().toString();
}

// Checked only for a serial link. The trimmed text must parse and be in range: " 9600 " passes if
// BaudInRange accepts 9600, while an empty field fails to parse and returns the message.
QString TfSettings::BaudProblem() const {
    if (FieldKind() != lkSERIAL) return {};
    const QString text = cxbaudrate->currentText().trimmed();
    int baud = 0;
    if (TryStrToInt(text, &baud) && BaudInRange(baud)) return {};
    return QStringLiteral("Geçersiz hız: '%1'. Hız %2; listeden seçin ya da bu aralıkta bir "
                          "hız yazın.")
        .arg(text, BaudRangeText());
}

QString TfSettings::DataBitsProblem() const {
    if (FieldKind() != lkSERIAL) return {};
    const int bits = cxdatabits->value();
    if (bits >= 5 && bits <= 8) return {};
    return QStringLiteral("Geçersiz veri biti: %1. Seri hat 5 ile 8 arasında veri biti "
                          "kullanabilir; 5, 6, 7 ya da 8 seçin.")
        .arg(bits);
}

// Both checks run before anything is written, speed first, so a refused value leaves the file
// untouched.
void TfSettings::cxButton1Click() {
    // A speed or data bits the line cannot have are not stored: the dialog stays open with
    // the field.
    if (const QString problem = BaudProblem(); !problem.isEmpty()) {
        host_->ShowMessage(problem);
        cxbaudrate->setFocus();
        return;
    }
    if (const QString problem = DataBitsProblem(); !problem.isEmpty()) {
        host_->ShowMessage(problem);
        cxdatabits->setFocus();
        return;
    }
    try {
        // The field holds the port's value, not its list label, because a picked row fills it with
        // its EditRole.
        Put(keys::comport, cxcomport->currentText());
        // Stored as checked: without the spaces around it.
        Put(keys::baudrate, cxbaudrate->currentText().trimmed());
        Put(keys::databits, QString::number(cxdatabits->value()));
        Put(keys::stopbit, StopBitValue());
        Put(keys::parity, ParityValue());
        Put(keys::timeout, QString::number(cxtimeout->value()));
        Put(keys::chcollapse, chcollapse->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        // A write that fails part-way leaves the earlier keys already written; the error is shown
        // and the dialog stays open.
        StoreProgramKeys();
    } catch (const Error& e) {
        host_->ShowError(e.text());
        return;
    }
    // Reached only after every key has been written.
    accept();
}

// The text is saved before the model reset, which can change the edit text. It is restored when
// the scan finds nothing; otherwise the first port is selected and shown from its start.
void TfSettings::btnscanClick() {
    // Without a port lister the scan yields an empty list.
    ports_ = PortList(portLister_ ? portLister_() : QList<TPortInfo>());
    const QString text = cxcomport->currentText();
    static_cast<TPortListModel*>(cxcomport->model())->SetEntries(ports_);
    // The list is as wide as its longest label, however narrow the dialog.
    cxcomport->view()->setMinimumWidth(cxcomport->view()->sizeHintForColumn(0) +
                                       2 * cxcomport->view()->frameWidth());
    if (ports_.isEmpty()) {
        cxcomport->setEditText(text);
    } else {
        cxcomport->setCurrentIndex(0);
        cxcomport->lineEdit()->home(false);
    }
}

// Passing null disables "Cihaz Bul" again.
void TfSettings::SetOperations(TDeviceOperations* ops) {
    ops_ = ops;
    btnfind->setEnabled(ops_ != nullptr);
}

// Built from the unsaved fields, so the finder probes the line as it is shown, not as stored; data
// bits are cut to their low 8 bits.
TPortSettings TfSettings::FieldLine() const {
    TPortSettings line;
    line.kind = FieldKind();
    line.host = edhost->text().trimmed();
    line.tcpPort = cxtcpport->value();
    line.connectTimeoutMs = cxconnecttimeout->value();
    line.port = cxcomport->currentText();
    line.dataBits = quint8(cxdatabits->value() & 0xFF);
    line.stopBits = StopBitFromText(StopBitValue());
    line.parity = ParityFromText(ParityValue());
    line.timeoutMs = cxtimeout->value();
    return line;
}

// The finder is created once, parented to this dialog, and reused on later clicks; a chosen speed
// above 0 is put into the speed field.
void TfSettings::btnfindClick() {
    if (!ops_) return;
    if (!finder_) {
        finder_ = new TfDeviceFinder(*ops_, this);
        connect(finder_, &TfDeviceFinder::Chosen, this, [this](int, qint32 baud, const QString&) {
            // (The finder put the device's model and address into the selectors.)
            if (baud > 0) cxbaudrate->setEditText(QString::number(baud));
        });
    }
    // The line and speed are passed again on every click, so edits made since the last search are
    // used.
    finder_->SetLine(FieldLine(), cxbaudrate->currentText());
    finder_->SetRegister(ScanRegisterFor(*ops_, ops_->DeviceText()));
    finder_->exec();
}

} // namespace kolva
