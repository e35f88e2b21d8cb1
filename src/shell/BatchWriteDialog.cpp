/*
 * Runs the list's values onto several devices of one line, one device after another, and shows per
 * device what became of it. Devices enter lvDevices through typed address ranges (btnAddClick) or
 * a lazily made multi-pick TfDeviceFinder (btnFindClick); both end in AddTargets, and Targets()
 * reads the ticked rows back from the addresses and bauds stored in the items' UserRole data.
 * btnWriteClick checks the report folder, asks for confirmation, then runs TBatchWrite
 * synchronously while a per-device callback adds rows and pumps events. The running_ flag gates
 * every button through UpdateButtons, and it turns a reject during a run into a cancel followed by
 * a close.
 */
#include "shell/BatchWriteDialog.h"

#include "config/Host.h"
#include "operations/OperationState.h"
#include "operations/Operations.h"
#include "report/Report.h"

#include "shell/DeviceFinder.h"
#include "shell/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kolva {

namespace {

// Column indices of lvResults in the order of its header labels; rcResult must stay last because
// the resize loop below stops just before it.
enum TResultColumn {
    rcAddress,
    rcModel,
    rcWritten,
    rcSkipped,
    rcFailed,
    rcVerified,
    rcBackup,
    rcResult,
};

// Idle tooltip of Iptal; the StopAfterPartRequested handler replaces it during a run and
// btnWriteClick puts it back afterwards.
constexpr char16_t kCancelTip[] = u"Sıradaki cihazdan önce durdurur (yazılmakta olan cihaz "
                                  u"tamamlanır); ikinci basış onu da hemen durdurur.";

} // namespace

TfBatchWrite::TfBatchWrite(TDeviceOperations& ops, QWidget* parent) : QDialog(parent), ops_(ops) {
    setObjectName(QStringLiteral("fBatchWrite"));
    InitShellResources();
    setWindowTitle(QStringLiteral("Toplu Yaz"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(880, 580);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(8);

    lblSource = new QLabel(this);
    lblSource->setObjectName(QStringLiteral("lblSource"));
    lblSource->setWordWrap(true);
    root->addWidget(lblSource);
    auto* note = new QLabel(
        QStringLiteral("Her cihazın önce modeli denetlenir ve o anki değerleri yedeklenir; "
                       "sonra listedeki değerler yazılır, kaydetme komutu gönderilir ve yazılanlar "
                       "geri okunur. Cihaza özel ayarlar (adres, hız, seri numarası, sayaçlar) "
                       "yazılmaz."),
        this);
    note->setWordWrap(true);
    root->addWidget(note);

    auto* grpDevices = new QGroupBox(QStringLiteral("Cihazlar"), this);
    auto* devices = new QVBoxLayout(grpDevices);
    lvDevices = new QTreeWidget(grpDevices);
    lvDevices->setObjectName(QStringLiteral("lvDevices"));
    lvDevices->setHeaderLabels({QStringLiteral("Adres"), QStringLiteral("Hız"),
                                QStringLiteral("Model"), QStringLiteral("Seri No")});
    lvDevices->setRootIsDecorated(false);
    lvDevices->setUniformRowHeights(true);
    lvDevices->header()->setStretchLastSection(true);
    lvDevices->setColumnWidth(0, 80);
    lvDevices->setColumnWidth(1, 70);
    lvDevices->setColumnWidth(2, 180);
    devices->addWidget(lvDevices, 1);
    auto* add = new QHBoxLayout;
    add->addWidget(new QLabel(QStringLiteral("Adresler"), grpDevices));
    edAddresses = new QLineEdit(grpDevices);
    edAddresses->setObjectName(QStringLiteral("edAddresses"));
    edAddresses->setPlaceholderText(QStringLiteral("ör. 1,4,10-12"));
    add->addWidget(edAddresses, 1);
    btnAdd = new QPushButton(QStringLiteral("&Ekle"), grpDevices);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    add->addWidget(btnAdd);
    btnFind = new QPushButton(QIcon(QStringLiteral(":/icons/find.svg")),
                              QStringLiteral("Cihaz &Bul…"), grpDevices);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    btnFind->setToolTip(
        QStringLiteral("Hattaki cihazları arar; işaretlediklerinizi listeye alır."));
    add->addWidget(btnFind);
    devices->addLayout(add);
    // Stretch factors 2 and 3: of the spare height, the devices group gets two parts and the
    // results group three.
    root->addWidget(grpDevices, 2);

    auto* report = new QHBoxLayout;
    chReport = new QCheckBox(QStringLiteral("Her cihaz için rapor kaydet (PDF)"), this);
    chReport->setObjectName(QStringLiteral("chReport"));
    report->addWidget(chReport);
    edReportDir = new QLineEdit(this);
    edReportDir->setObjectName(QStringLiteral("edReportDir"));
    edReportDir->setPlaceholderText(QStringLiteral("Raporların klasörü"));
    report->addWidget(edReportDir, 1);
    btnFolder = new QPushButton(QStringLiteral("Klasör…"), this);
    btnFolder->setObjectName(QStringLiteral("btnFolder"));
    report->addWidget(btnFolder);
    root->addLayout(report);

    auto* grpResults = new QGroupBox(QStringLiteral("Sonuçlar"), this);
    auto* results = new QVBoxLayout(grpResults);
    lvResults = new QTreeWidget(grpResults);
    lvResults->setObjectName(QStringLiteral("lvResults"));
    lvResults->setHeaderLabels({QStringLiteral("Adres"), QStringLiteral("Model"),
                                QStringLiteral("Yazılan"), QStringLiteral("Atlanan"),
                                QStringLiteral("Başarısız"), QStringLiteral("Doğrulanan"),
                                QStringLiteral("Yedek"), QStringLiteral("Sonuç")});
    lvResults->setRootIsDecorated(false);
    // Every column as wide as what it holds (the backup file's name whole; its folder in the
    // tooltip); "Sonuç" takes the rest and wraps its text onto more lines instead of cutting
    // it off (the whole text is its tooltip too).
    lvResults->setUniformRowHeights(false);
    lvResults->setWordWrap(true);
    lvResults->setTextElideMode(Qt::ElideNone);
    QHeaderView* header = lvResults->header();
    header->setMinimumSectionSize(40);
    header->setStretchLastSection(true);
    // Every column from rcAddress up to rcBackup sizes to its contents; only rcResult stretches.
    for (int c = rcAddress; c < rcResult; ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(rcResult, QHeaderView::Stretch);
    // The rows grow with the lines "Sonuç" needs at its width, whenever that changes.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        // Only a width change of "Sonuç" changes the wrapped heights, so other columns' resizes
        // are ignored.
        if (column == rcResult) FitResultRows();
    });
    results->addWidget(lvResults, 1);
    root->addWidget(grpResults, 3);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    root->addWidget(lblStatus);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnWrite =
        new QPushButton(QIcon(QStringLiteral(":/icons/write.svg")), QStringLiteral("&Yaz"), this);
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnWrite->setDefault(true);
    btnCancel = new QPushButton(QIcon(QStringLiteral(":/icons/cancel.svg")),
                                QStringLiteral("&Iptal"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setToolTip(QString::fromUtf16(kCancelTip));
    btnClose = new QPushButton(QStringLiteral("Kapat"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(btnWrite);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnClose);
    root->addLayout(bottom);

    connect(btnAdd, &QPushButton::clicked, this, &TfBatchWrite::btnAddClick);
    connect(edAddresses, &QLineEdit::returnPressed, this, &TfBatchWrite::btnAddClick);
    connect(btnFind, &QPushButton::clicked, this, &TfBatchWrite::btnFindClick);
    connect(btnFolder, &QPushButton::clicked, this, &TfBatchWrite::btnFolderClick);
    connect(btnWrite, &QPushButton::clicked, this, &TfBatchWrite::btnWriteClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfBatchWrite::btnCancelClick);
    // Kapat goes through the overridden reject, so closing during a run cancels first instead of
    // closing at once.
    connect(btnClose, &QPushButton::clicked, this, &TfBatchWrite::reject);
    // The first Iptal lets the device under way finish: said at once, and what a second one
    // does.
    connect(&ops_.state(), &TOperationState::StopAfterPartRequested, this, [this] {
        // The signal comes from the operation state held by ops_, so it is ignored when this
        // dialog has no run under way.
        if (!running_) return;
        lblStatus->setText(QStringLiteral("Bu cihaz bitince durdurulacak; hemen durdurmak için "
                                          "Iptal'e yeniden basın."));
        btnCancel->setToolTip(QStringLiteral("Yazılmakta olan cihazı da hemen durdurur."));
    });
    // itemChanged fires on ticking and unticking as well as on setText, so Yaz follows whether any
    // device is ticked.
    connect(lvDevices, &QTreeWidget::itemChanged, this, &TfBatchWrite::UpdateButtons);
    connect(chReport, &QCheckBox::toggled, this, &TfBatchWrite::UpdateButtons);
    UpdateButtons();
}

void TfBatchWrite::SetSource(const QString& text) {
    lblSource->setText(text);
}

void TfBatchWrite::SetLine(const TPortSettings& line, const QString& bauds) {
    // The finder is made on first use with this dialog as its parent, the same way btnFindClick
    // makes it, so either call may come first.
    if (!finder_) {
        finder_ = new TfDeviceFinder(ops_, this);
        finder_->SetPickMany(true);
    }
    finder_->SetLine(line, bauds);
}

void TfBatchWrite::AddTargets(const QList<TBatchTarget>& targets, const QList<TScanHit>& found) {
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const TBatchTarget& t = targets[i];
        QTreeWidgetItem* item = nullptr;
        // Linear search by the address kept in column 0's UserRole; a target whose address is
        // already listed reuses that row, which is ticked again and gets the new baud.
        for (int r = 0; r < lvDevices->topLevelItemCount() && !item; ++r)
            if (lvDevices->topLevelItem(r)->data(0, Qt::UserRole).toInt() == t.address)
                item = lvDevices->topLevelItem(r);
        if (!item) {
            item = new QTreeWidgetItem(lvDevices);
            item->setText(0, QString::number(t.address));
            item->setData(0, Qt::UserRole, t.address);
        }
        item->setCheckState(0, Qt::Checked);
        // A baud of 0 or less shows a dash; typed addresses always come with 0.
        item->setText(1, t.baud > 0 ? QString::number(t.baud) : QStringLiteral("—"));
        item->setData(1, Qt::UserRole, t.baud);
        // found is paired with targets by index; rows past its end, e.g. every typed address, keep
        // whatever model and serial they already showed.
        if (i < found.size()) {
            item->setText(2, found[i].Model().isEmpty() ? QStringLiteral("—") : found[i].Model());
            item->setText(3, found[i].Serial());
        }
    }
    UpdateButtons();
}

QList<TBatchTarget> TfBatchWrite::Targets() const {
    QList<TBatchTarget> targets;
    for (int r = 0; r < lvDevices->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = lvDevices->topLevelItem(r);
        // Only fully checked rows count. Address and baud come from the UserRole data, not the
        // shown text, so a dashed baud reads back as the stored number.
        if (item->checkState(0) == Qt::Checked)
            targets.append(
                {item->data(0, Qt::UserRole).toInt(), item->data(1, Qt::UserRole).toInt()});
    }
    return targets;
}

void TfBatchWrite::UpdateButtons() {
    // Targets() is rebuilt on each call, so Yaz is enabled only while nothing runs and at least
    // one row is ticked.
    btnWrite->setEnabled(!running_ && !Targets().isEmpty());
    btnCancel->setEnabled(running_);
    for (QWidget* w : std::initializer_list<QWidget*>{btnAdd, btnFind, edAddresses, lvDevices,
                                                      chReport, btnFolder})
        w->setEnabled(!running_);
    edReportDir->setEnabled(!running_ && chReport->isChecked());
    // The loop above has enabled btnFolder whenever idle; these two lines narrow the folder field
    // and button to "report" being ticked too.
    btnFolder->setEnabled(!running_ && chReport->isChecked());
}

void TfBatchWrite::btnAddClick() {
    QList<int> addresses;
    QString error;
    // On a parse error the message goes to the status line and the typed text stays, so it can be
    // corrected.
    if (!ParseAddressList(edAddresses->text(), &addresses, &error)) {
        lblStatus->setText(error);
        return;
    }
    QList<TBatchTarget> targets;
    for (int a : addresses)
        targets.append({a, 0});
    AddTargets(targets);
    // The field and status are cleared only after the addresses have been added.
    edAddresses->clear();
    lblStatus->clear();
}

void TfBatchWrite::btnFindClick() {
    if (running_) return;
    if (!finder_) {
        finder_ = new TfDeviceFinder(ops_, this);
        finder_->SetPickMany(true);
    }
    // The scan register is chosen again before each search from the current device text, so it
    // follows a change of device between searches.
    finder_->SetRegister(ScanRegisterFor(ops_, ops_.DeviceText()));
    // With a test runner set, it decides whether devices were picked instead of the modal exec().
    const bool picked = finderRun_ ? finderRun_(finder_) : finder_->exec() == QDialog::Accepted;
    if (!picked) return;
    QList<TBatchTarget> targets;
    for (const TScanHit& hit : finder_->Picked())
        targets.append({hit.address, hit.baud});
    // Picked() is given as found, in the same order as the targets, so AddTargets pairs each hit
    // with its own row.
    AddTargets(targets, finder_->Picked());
}

void TfBatchWrite::btnFolderClick() {
    const QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Raporların klasörü"), edReportDir->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled folder dialog returns an empty string and leaves the field as it was.
    if (!dir.isEmpty()) edReportDir->setText(QDir::toNativeSeparators(dir));
}

void TfBatchWrite::ShowResult(const TBatchDevice& d) {
    auto* item = new QTreeWidgetItem(lvResults);
    item->setText(rcAddress, QString::number(d.target.address));
    // Counts are filled only for states in which writing was reached; the four listed states leave
    // those columns blank.
    const bool written =
        d.state != TBatchDevice::TState::Refused && d.state != TBatchDevice::TState::NotReached &&
        d.state != TBatchDevice::TState::NoConnection && d.state != TBatchDevice::TState::Declined;
    // The model cell shows a tick and the model text when the model matched, a cross and the
    // device's model (or "tanınmadı") when it was refused, and stays empty otherwise; its tooltip
    // is modelText in every case.
    if (d.modelOk)
        item->setText(rcModel, u"✓ " + d.modelText);
    else if (d.state == TBatchDevice::TState::Refused)
        item->setText(rcModel, u"✗ " + (d.deviceModel.isEmpty() ? QStringLiteral("tanınmadı")
                                                                : d.deviceModel));
    item->setToolTip(rcModel, d.modelText);
    if (written) {
        item->setText(rcWritten, QString::number(d.written));
        item->setText(rcSkipped, QString::number(d.skipped));
        item->setText(rcFailed, QString::number(d.failed));
        item->setText(rcVerified, QString::number(d.verified));
    }
    // Only the backup file's name goes in the cell, its full path in the tooltip; without a backup
    // both stay empty.
    item->setText(rcBackup, QFileInfo(d.backupFile).fileName());
    item->setToolTip(rcBackup, QDir::toNativeSeparators(d.backupFile));
    // A state text "S" with message "M" gives "S: M"; without a message only "S".
    item->setText(rcResult, d.StateText() + (d.message.isEmpty() ? QString() : u": " + d.message));
    item->setToolTip(rcResult, item->text(rcResult));
    // Done rows get one fixed colour, NotReached rows the palette's text colour, and all other
    // states a second fixed colour, applied to every column.
    const QColor colour = d.state == TBatchDevice::TState::Done ? QColor(0x1d, 0x7a, 0x2e)
                          : d.state == TBatchDevice::TState::NotReached
                              ? palette().color(QPalette::Text)
                              : QColor(0xb3, 0x1b, 0x1b);
    for (int c = 0; c < lvResults->columnCount(); ++c)
        item->setForeground(c, colour);
    // Each new row changes the list's heights, so all rows are fitted again before the new one is
    // scrolled into view.
    FitResultRows();
    lvResults->scrollToItem(item);
}

void TfBatchWrite::FitResultRows() {
    // A tree view does not wrap a cell's text by the column's width when it sizes its rows:
    // each "Sonuç" cell says how high it is at the column's width now.
    const QFontMetrics fm(lvResults->font());
    // Padding on each side is the style's horizontal focus-frame margin plus one pixel.
    const int margin = lvResults->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    // The wrap width has a floor of 20 pixels: a 300-pixel column with a 3-pixel margin wraps at
    // 294, a very narrow one still wraps at 20.
    const int width = std::max(lvResults->header()->sectionSize(rcResult) - 2 * margin, 20);
    for (int r = 0; r < lvResults->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = lvResults->topLevelItem(r);
        const int height =
            fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, item->text(rcResult))
                .height() +
            2 * margin;
        // The size hint is set only when the height differs, so unchanged rows are left alone.
        if (item->sizeHint(rcResult).height() != height)
            item->setSizeHint(rcResult, QSize(width, height));
    }
    // The view is laid out again so the new size hints take effect at once.
    lvResults->doItemsLayout();
}

void TfBatchWrite::btnWriteClick() {
    // processEvents inside the run can deliver clicks, so a second Yaz while one runs does
    // nothing.
    if (running_) return;
    const QList<TBatchTarget> targets = Targets();
    if (targets.isEmpty()) return;
    QStringList addresses;
    for (const TBatchTarget& t : targets)
        addresses << QString::number(t.address);
    const QString reportDir = edReportDir->text().trimmed();
    // With reports on, the folder must exist; this is checked before the confirmation is shown.
    if (chReport->isChecked() && (reportDir.isEmpty() || !QFileInfo(reportDir).isDir())) {
        lblStatus->setText(QStringLiteral("Raporlar için var olan bir klasör seçin."));
        return;
    }
    // A declined confirmation returns with the list, the results and running_ as they were.
    if (!ops_.host().Confirm(
            QStringLiteral("Listedeki ayarlar %1 cihaza yazılsın mı? (adres %2)\n\n"
                           "Cihaza özel ayarlar ve haberleşme ayarları yazılmaz; "
                           "her cihazın değerleri önce yedeklenir.")
                .arg(targets.size())
                .arg(addresses.join(QStringLiteral(", ")))))
        return;

    TBatchOptions options;
    if (chReport->isChecked()) {
        const TReportParty party = report::StoredParty();
        // The party is read once before the run and captured by value with the folder; each
        // device's report goes to a free file name, and the callback returns its path, or an empty
        // string when WriteReport fails and fills error.
        options.report = [this, reportDir, party](const TBatchDevice& device, QString* error) {
            TReport report = report::CollectBatchReport(ops_, device);
            report::AddParty(report, party);
            // Never over another report (two batches in one minute, one of the same device).
            const QString path = report::FreeFileName(reportDir, report.model, report.address,
                                                      report.created, QStringLiteral("pdf"));
            return report::WriteReport(report, path, error) ? path : QString();
        };
    }
    // Rows and results of the previous run are dropped only now, after every check has passed.
    lvResults->clear();
    results_.clear();
    running_ = true;
    UpdateButtons();
    lblStatus->setText(QStringLiteral("Yazılıyor…"));
    // Run returns only when the batch ends; the callback adds each device's row and calls
    // processEvents, so the window repaints and Iptal or a close can be handled during the run.
    results_ = TBatchWrite(ops_, options).Run(targets, [this](const TBatchDevice& device) {
        ShowResult(device);
        lblStatus->setText(
            QStringLiteral("Adres %1: %2").arg(device.target.address).arg(device.StateText()));
        QApplication::processEvents();
    });
    // Devices the run did not get to.
    for (const TBatchDevice& d : std::as_const(results_))
        if (d.state == TBatchDevice::TState::NotReached) ShowResult(d);
    running_ = false;
    // The StopAfterPartRequested handler may have changed the Iptal tooltip during the run; it is
    // reset for the next run.
    btnCancel->setToolTip(QString::fromUtf16(kCancelTip));
    lblStatus->setText(ops_.LastResult().message);
    UpdateButtons();
    // A close asked for during the run is carried out now; the flag is cleared first, and the base
    // reject is called so the override's running check is skipped.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        QDialog::reject();
    }
}

void TfBatchWrite::btnCancelClick() {
    // The cancel goes to the operation state held by ops_; outside a run the button does nothing.
    if (running_) ops_.state().mnCancelClick();
}

void TfBatchWrite::reject() {
    // During a run Escape and Kapat only request a cancel and mark the dialog to close when
    // btnWriteClick finishes.
    if (running_) {
        closeAfterRun_ = true;
        ops_.state().mnCancelClick();
        return;
    }
    QDialog::reject();
}

} // namespace kolva
