/*
 * Implements a dialog that scans a range of bus addresses, at one or more speeds, by reading one
 * register at each address, and lists every device that answers. SetLine, SetRegister and
 * SetPickMany configure it before a run. btnStartClick builds TScanOptions and calls ScanBus,
 * which reports hits and progress through callbacks. The code treats ScanBus's return as the end
 * of the scan, and `running_` guards starting again and closing while it runs. Each list row
 * stores its index into `found_`. In single mode "Kullan" hands the selected hit to ChooseDevice
 * and emits Chosen; in pick-many mode it gathers the checked hits into `picked_` and accepts.
 */
#include "shell/DeviceFinder.h"

#include "config/Convert.h"
#include "operations/BusScan.h"
#include "operations/OperationState.h"
#include "operations/Operations.h"

#include "shell/Skin.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kolva {

TfDeviceFinder::TfDeviceFinder(TDeviceOperations& ops, QWidget* parent)
    : QDialog(parent), ops_(ops) {
    setObjectName(QStringLiteral("fDeviceFinder"));
    InitShellResources();
    setWindowTitle(QStringLiteral("Cihaz Bul"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(560, 480);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(8);

    auto* grpSearch = new QGroupBox(QStringLiteral("Arama"), this);
    auto* form = new QFormLayout(grpSearch);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    spFrom = new QSpinBox(grpSearch);
    spFrom->setObjectName(QStringLiteral("spFrom"));
    // Both ends of the address range may be entered in either order; btnStartClick swaps them if
    // needed.
    spFrom->setRange(1, 255);
    spFrom->setValue(1);
    spTo = new QSpinBox(grpSearch);
    spTo->setObjectName(QStringLiteral("spTo"));
    spTo->setRange(1, 255);
    spTo->setValue(247);
    auto* range = new QHBoxLayout;
    range->addWidget(spFrom, 1);
    range->addWidget(new QLabel(QStringLiteral("ile"), grpSearch));
    range->addWidget(spTo, 1);
    range->addWidget(new QLabel(QStringLiteral("arası"), grpSearch));
    form->addRow(QStringLiteral("Adresler"), range);

    edBauds = new QLineEdit(grpSearch);
    edBauds->setObjectName(QStringLiteral("edBauds"));
    edBauds->setToolTip(QStringLiteral("Denenecek hızlar, virgülle ayrılmış: ör. 9600, 19200"));
    form->addRow(QStringLiteral("Hızlar"), edBauds);

    spTimeout = new QSpinBox(grpSearch);
    spTimeout->setObjectName(QStringLiteral("spTimeout"));
    spTimeout->setRange(20, 2000);
    spTimeout->setSingleStep(10);
    // Timeout from 20 to 2000 ms in steps of 10, starting at 100 ms.
    spTimeout->setValue(100);
    spTimeout->setSuffix(QStringLiteral(" ms"));
    spTimeout->setToolTip(QStringLiteral("Her adrese tanınan yanıt süresi; istek tekrarlanmaz."));
    form->addRow(QStringLiteral("Zaman Aşımı"), spTimeout);

    spRegister = new QSpinBox(grpSearch);
    spRegister->setObjectName(QStringLiteral("spRegister"));
    spRegister->setRange(1, 65536);
    spRegister->setToolTip(QStringLiteral(
        "Her adreste okunan register: seçili modelin ilk ayarınınki. Veri ya da hata yanıtı "
        "veren her adreste bir cihaz var demektir."));
    form->addRow(QStringLiteral("Register"), spRegister);
    root->addWidget(grpSearch);

    auto* actions = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("&Ara"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setIcon(QIcon(QStringLiteral(":/icons/find.svg")));
    btnStart->setDefault(true);
    btnStop = new QPushButton(QStringLiteral("&Durdur"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setIcon(QIcon(QStringLiteral(":/icons/cancel.svg")));
    actions->addWidget(btnStart);
    actions->addWidget(btnStop);
    actions->addStretch(1);
    root->addLayout(actions);

    lvFound = new QTreeWidget(this);
    lvFound->setObjectName(QStringLiteral("lvFound"));
    lvFound->setHeaderLabels({QStringLiteral("Adres"), QStringLiteral("Hız"),
                              QStringLiteral("Model"), QStringLiteral("Seri No"),
                              QStringLiteral("Yanıt")});
    lvFound->setRootIsDecorated(false);
    lvFound->setUniformRowHeights(true);
    lvFound->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFound->header()->setStretchLastSection(true);
    lvFound->setColumnWidth(0, 70);
    lvFound->setColumnWidth(1, 60);
    lvFound->setColumnWidth(2, 110);
    lvFound->setColumnWidth(3, 110);
    root->addWidget(lvFound, 1);

    pbScan = new QProgressBar(this);
    pbScan->setObjectName(QStringLiteral("pbScan"));
    // A 0 to 1 range keeps the bar empty instead of a 0 to 0 busy indicator until a run sets the
    // real maximum.
    pbScan->setRange(0, 1);
    pbScan->setValue(0);
    pbScan->setTextVisible(true);
    root->addWidget(pbScan);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    root->addWidget(lblStatus);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnUse = new QPushButton(QStringLiteral("&Kullan"), this);
    btnUse->setObjectName(QStringLiteral("btnUse"));
    btnUse->setIcon(QIcon(QStringLiteral(":/icons/ok.svg")));
    btnUse->setToolTip(QStringLiteral("Seçilen cihazın adresini ve modelini ana pencereye, hızını "
                                      "ayarlardaki hıza yazar."));
    btnClose = new QPushButton(QStringLiteral("Kapat"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(btnUse);
    bottom->addWidget(btnClose);
    root->addLayout(bottom);

    connect(btnStart, &QPushButton::clicked, this, &TfDeviceFinder::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TfDeviceFinder::btnStopClick);
    connect(btnUse, &QPushButton::clicked, this, &TfDeviceFinder::btnUseClick);
    connect(btnClose, &QPushButton::clicked, this, &TfDeviceFinder::reject);
    connect(lvFound, &QTreeWidget::itemSelectionChanged, this, &TfDeviceFinder::UpdateButtons);
    // In pick-many mode, ticking or unticking a row arrives as itemChanged, and that decides
    // whether "Kullan" is enabled.
    connect(lvFound, &QTreeWidget::itemChanged, this, &TfDeviceFinder::UpdateButtons);
    // A double-click acts like "Kullan", but not during a scan.
    connect(lvFound, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!running_) btnUseClick();
    });
    // textEdited fires only on user typing, not on setText, so `baudsTyped_` records only edits by
    // hand.
    connect(edBauds, &QLineEdit::textEdited, this, [this] { baudsTyped_ = true; });
    UpdateButtons();
}

void TfDeviceFinder::SetLine(const TPortSettings& line, const QString& bauds) {
    line_ = line;
    // A list the user typed is kept across line changes unless it is empty. For example, after a
    // network line cleared the field, the next serial line fills it again.
    if (!baudsTyped_ || edBauds->text().trimmed().isEmpty()) {
        edBauds->setText(bauds);
        baudsTyped_ = false;
    }
    // Over the network the gateway sets the bus's speed: each address is asked once.
    edBauds->setPlaceholderText(line_.Network() ? QStringLiteral("ağ geçidi belirler") : QString());
    // Over a network the list is emptied, and btnStartClick skips parsing it.
    if (line_.Network()) edBauds->clear();
    edBauds->setToolTip(
        line_.Network() ? u"Hattın hızını " + line_.Describe() +
                              u" belirler; her adres bir "
                              u"kez sorulur."
                        : QStringLiteral("Denenecek hızlar, virgülle ayrılmış: ör. 9600, 19200"));
    UpdateButtons();
}

void TfDeviceFinder::SetRegister(int reg) {
    spRegister->setValue(reg);
}

void TfDeviceFinder::SetPickMany(bool many) {
    pickMany_ = many;
    // The button's text and tooltip switch with the mode; UpdateButtons then checks the condition
    // that mode needs.
    btnUse->setText(many ? QStringLiteral("&Seçilenleri Al") : QStringLiteral("&Kullan"));
    btnUse->setToolTip(many ? QStringLiteral("İşaretlenen cihazları Toplu Yaz listesine alır.")
                            : QStringLiteral("Seçilen cihazın adresini ve modelini ana pencereye, "
                                             "hızını ayarlardaki hıza yazar."));
    UpdateButtons();
}

void TfDeviceFinder::UpdateButtons() {
    btnStart->setEnabled(!running_);
    btnStop->setEnabled(running_);
    // Single mode needs a selected row. Pick-many ignores selection and needs at least one checked
    // row.
    bool any = !lvFound->selectedItems().isEmpty();
    if (pickMany_) {
        any = false;
        for (int i = 0; i < lvFound->topLevelItemCount(); ++i)
            any = any || lvFound->topLevelItem(i)->checkState(0) == Qt::Checked;
    }
    btnUse->setEnabled(!running_ && any);
    for (QWidget* w : std::initializer_list<QWidget*>{spFrom, spTo, edBauds, spTimeout, spRegister})
        w->setEnabled(!running_);
    // For a network line the speed field stays disabled even when no scan runs.
    if (line_.Network()) edBauds->setEnabled(false);
}

// An empty field is refused with its own message before ParseBaudList is tried. Either failure
// leaves the reason in the status label and returns false.
bool TfDeviceFinder::ParseBauds(QList<qint32>* bauds) {
    if (edBauds->text().trimmed().isEmpty()) {
        bauds->clear();
        lblStatus->setText(QStringLiteral("En az bir hız yazın."));
        return false;
    }
    QString error;
    if (ParseBaudList(edBauds->text(), bauds, &error)) return true;
    lblStatus->setText(u"Geçersiz hız: " + error + u'.');
    return false;
}

void TfDeviceFinder::btnStartClick() {
    // Guards against a second click arriving while ScanBus is still running.
    if (running_) return;
    TScanOptions options;
    // For a network line `options.bauds` stays empty.
    if (!line_.Network() && !ParseBauds(&options.bauds)) return;
    // Swapping makes the range order-free: from 20 to 5 scans addresses 5 through 20.
    const int from = std::min(spFrom->value(), spTo->value());
    const int to = std::max(spFrom->value(), spTo->value());
    for (int a = from; a <= to; ++a)
        options.addresses << a;
    options.line = line_;
    options.reg = spRegister->value();
    options.timeoutMs = spTimeout->value();
    options.likely = ops_.DeviceText();

    lvFound->clear();
    found_.clear();
    // One progress step per address and speed. For example, addresses 1 to 247 at two speeds give
    // 494 steps; a network line counts each address once.
    pbScan->setRange(0,
                     int(options.addresses.size() * (line_.Network() ? 1 : options.bauds.size())));
    pbScan->setValue(0);
    lblStatus->setText(QStringLiteral("Cihazlar aranıyor…"));
    running_ = true;
    UpdateButtons();
    TScanEvents events;
    events.found = [this](const TScanHit& hit) {
        const QString model = hit.Model().isEmpty() ? QStringLiteral("—") : hit.Model();
        auto* item =
            new QTreeWidgetItem({QString::number(hit.address),
                                 hit.baud > 0 ? QString::number(hit.baud) : QStringLiteral("—"),
                                 model, hit.Serial(), hit.Answer()});
        item->setData(0, Qt::UserRole, int(found_.size()));
        item->setToolTip(2, hit.identity.firmware.isEmpty()
                                ? model
                                : model + u", yazılım " + hit.identity.firmware);
        // Another model's device is not ticked for a write of this model's settings.
        if (pickMany_)
            item->setCheckState(
                0, hit.identity.verdict == TIdentityVerdict::NoIdentity ||
                           hit.identity.model.compare(ops_.DeviceText(), Qt::CaseInsensitive) == 0
                       ? Qt::Checked
                       : Qt::Unchecked);
        found_ << hit;
        lvFound->addTopLevelItem(item);
        // The first hit becomes the current row, so single mode can use it at once.
        if (lvFound->topLevelItemCount() == 1) lvFound->setCurrentItem(item);
    };
    // Only the done count is used; the maximum was set before the run.
    events.progress = [this](int done, int) { pbScan->setValue(done); };
    ScanBus(ops_, options, events);
    // Cleared only after ScanBus returns, which re-enables the inputs and buttons.
    running_ = false;
    lblStatus->setText(ops_.LastResult().message);
    UpdateButtons();
    // A close asked for during the scan is carried out here, once the scan has ended.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        QDialog::reject();
    }
}

void TfDeviceFinder::btnStopClick() {
    // Does nothing when no scan runs.
    if (running_) ops_.state().mnCancelClick();
}

void TfDeviceFinder::btnUseClick() {
    if (running_) return;
    if (pickMany_) {
        picked_.clear();
        for (int i = 0; i < lvFound->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = lvFound->topLevelItem(i);
            // Each checked row maps back to its hit through the index stored in column 0.
            if (item->checkState(0) == Qt::Checked)
                picked_ << found_.value(item->data(0, Qt::UserRole).toInt());
        }
        // With nothing checked the dialog stays open.
        if (picked_.isEmpty()) return;
        accept();
        return;
    }
    const QList<QTreeWidgetItem*> selected = lvFound->selectedItems();
    if (selected.isEmpty()) return;
    // QList::value gives a default-constructed hit if the stored index is out of range.
    const TScanHit hit = found_.value(selected.first()->data(0, Qt::UserRole).toInt());
    // A model name is passed on only when the identity verdict is Identified; otherwise an empty
    // name goes to ChooseDevice and Chosen.
    const QString model =
        hit.identity.verdict == TIdentityVerdict::Identified ? hit.identity.model : QString();
    // Another device: the toolbar's question about unwritten edits first. İptal keeps
    // everything as it was, the list open.
    if (!ops_.ChooseDevice(model, QString::number(hit.address))) {
        lblStatus->setText(QStringLiteral("Seçim değiştirilmedi: listede cihaza yazılmamış "
                                          "değişiklikler var."));
        return;
    }
    // The baud is passed as the hit gave it; the list shows it as a dash when it is not positive.
    Q_EMIT Chosen(hit.address, hit.baud, model);
    accept();
}

void TfDeviceFinder::reject() {
    if (running_) {
        // Closing is deferred: the scan is cancelled, and btnStartClick closes the dialog once
        // ScanBus returns.
        closeAfterRun_ = true;
        ops_.state().mnCancelClick();
        return;
    }
    QDialog::reject();
}

} // namespace kolva
