/*
 * Implements the comparison table model and the modal window around it. TCompareModel holds a
 * TComparison, a set of ticked row keys and a hash from row key to "Sonuç" text. The window shows
 * the model through a TDifferencesFilter proxy, which sorts by SortRole and can hide rows in the
 * Same state. SetComparison resets the model and ticks the rows that report TickedByDefault; the
 * user changes ticks through setData. btnWriteClick passes the ticked keys to WriteSelected, then
 * gives the operation's last comparison and outcomes to ShowOutcomes. Every tick change emits
 * TickedChanged, which, together with the operation state's busy and cancel signals, drives
 * UpdateButtons.
 */
#include "shell/CompareWindow.h"

#include "config/Convert.h"
#include "operations/OperationState.h"
#include "operations/Operations.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace kolva {

namespace {

// The background of a state (none for "aynı").
QColor StateColour(TCompareState state) {
    // An invalid QColor means "no background". Both data() and UpdateCounts check isValid before
    // using the result.
    switch (state) {
    case TCompareState::Same:
        return {};
    case TCompareState::Different:
        return QColor(0xff, 0xe0, 0xb2);
    case TCompareState::NotRead:
        return QColor(0xff, 0xcd, 0xd2);
    case TCompareState::ReadOnly:
        return QColor(0xe6, 0xe6, 0xe6);
    case TCompareState::NotWritable:
        return QColor(0xf3, 0xd0, 0xf0);
    case TCompareState::DeviceSpecific:
        return QColor(0xc8, 0xe0, 0xfa);
    }
    // Reached only for a value outside the listed enumerators; it yields no colour.
    return {};
}

// Hides the rows in the state "aynı" while on.
class TDifferencesFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // invalidateFilter makes the proxy run filterAcceptsRow again for every source row, so
    // toggling the check box takes effect at once.
    void SetOnlyDifferences(bool on) {
        only_ = on;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!only_) return true;
        // Reads StateRole from column 0. data() answers StateRole for any column, so the choice of
        // column does not matter.
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        return index.data(TCompareModel::StateRole).toInt() != int(TCompareState::Same);
    }

private:
    bool only_ = false;
};

// A value for sorting: numbers by value, texts without regard to case.
QVariant SortValue(const QString& text) {
    // A text that TryStrToFloat accepts sorts as a double, so "9" comes before "10". Any other
    // text sorts as its case-folded form.
    double v = 0;
    if (TryStrToFloat(text, &v)) return v;
    return text.toCaseFolded();
}

} // namespace

// --- Model ----------------------------------------------------------------------------------

void TCompareModel::SetComparison(const TComparison& cmp) {
    // A new comparison drops the last write's "Sonuç" texts and puts the ticks back to the default
    // set, all inside one model reset.
    beginResetModel();
    cmp_ = cmp;
    results_.clear();
    ticked_.clear();
    for (const TCompareRow& r : cmp_.rows)
        if (r.TickedByDefault()) ticked_.insert(r.key);
    endResetModel();
    // Emitted after the reset so that listeners count the new ticks.
    Q_EMIT TickedChanged();
}

void TCompareModel::TickDefaults() {
    ticked_.clear();
    for (const TCompareRow& r : cmp_.rows)
        if (r.TickedByDefault()) ticked_.insert(r.key);
    // Only the tick column changes, so only that column is reported. The guard is needed because
    // on an empty table rowCount() - 1 would be -1.
    if (!cmp_.rows.isEmpty()) Q_EMIT dataChanged(index(0, colTick), index(rowCount() - 1, colTick));
    Q_EMIT TickedChanged();
}

void TCompareModel::TickNone() {
    ticked_.clear();
    if (!cmp_.rows.isEmpty()) Q_EMIT dataChanged(index(0, colTick), index(rowCount() - 1, colTick));
    Q_EMIT TickedChanged();
}

// For Written, the verification kind picks the text; Mismatch appends the value read back from the
// device. The four skipped kinds share one text built from the outcome's reason.
QString TCompareModel::ResultText(const TSettingOutcome& o) {
    switch (o.kind) {
    case TOutcomeKind::Written:
        switch (o.verify) {
        case TVerifyKind::Verified:
            return QStringLiteral("yazıldı, doğrulandı");
        case TVerifyKind::Mismatch:
            return u"yazıldı, cihazda farklı: " + o.deviceValue;
        case TVerifyKind::NotRead:
            return QStringLiteral("yazıldı, doğrulanamadı (geri okunamadı)");
        case TVerifyKind::NotVerified:
            return QStringLiteral("yazıldı, doğrulanmadı (geri okuma durduruldu)");
        case TVerifyKind::NotChecked:
            return QStringLiteral("yazıldı");
        }
        // Reached only when `verify` holds a value outside the listed cases; the function then
        // returns an empty text.
        break;
    case TOutcomeKind::Failed:
        return QStringLiteral("yazılamadı: cihaz cevap vermedi");
    case TOutcomeKind::Refused:
        return u"reddedildi: " + o.reason;
    case TOutcomeKind::SkippedRule:
        return u"yazılmadı: " + o.reason;
    case TOutcomeKind::SkippedReadOnly:
    case TOutcomeKind::SkippedDeviceSetting:
    case TOutcomeKind::SkippedFailedInSource:
    case TOutcomeKind::SkippedNoValue:
        return u"yazılmadı: " + o.reason;
    case TOutcomeKind::NotReached:
        return QStringLiteral("yazılmadı: hat kesildi");
    }
    return {};
}

// Unlike SetComparison, this keeps the existing results and ticks and adds to them. A setting
// whose write was not verified stays ticked, so it can be sent again.
void TCompareModel::ShowOutcomes(const TComparison& cmp, const QList<TSettingOutcome>& outcomes) {
    beginResetModel();
    cmp_ = cmp;
    for (const TSettingOutcome& o : outcomes) {
        results_.insert(o.key, ResultText(o));
        // Only a Verified outcome removes the tick. Mismatch, NotRead, NotVerified and NotChecked
        // keep it.
        if (o.verify == TVerifyKind::Verified) ticked_.remove(o.key);
    }
    // Only what can still be sent stays ticked.
    for (const TCompareRow& r : cmp_.rows)
        if (!r.writable) ticked_.remove(r.key);
    endResetModel();
    Q_EMIT TickedChanged();
}

int TCompareModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(cmp_.rows.size());
}

int TCompareModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TCompareModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display text is given; the window hides the vertical header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case colTick:
        return QStringLiteral("Yaz");
    case colGroup:
        return QStringLiteral("Grup");
    case colCaption:
        return QStringLiteral("Ayar");
    case colGrid:
        return QStringLiteral("Listedeki değer");
    case colDevice:
        return QStringLiteral("Cihazdaki değer");
    case colDefault:
        return QStringLiteral("Varsayılan");
    case colState:
        return QStringLiteral("Durum");
    case colResult:
        return QStringLiteral("Sonuç");
    case colReason:
        return QStringLiteral("Açıklama");
    default:
        return {};
    }
}

QVariant TCompareModel::data(const QModelIndex& index, int role) const {
    // Guards against a row index past the current comparison, for example while a view still holds
    // an index from before a reset.
    if (!index.isValid() || index.row() >= cmp_.rows.size()) return {};
    const TCompareRow& r = cmp_.rows.at(index.row());
    // Answered before any column check, so the filter can read the state from any column.
    if (role == StateRole) return int(r.state);
    const int column = index.column();
    // An unwritable row returns no check state at all, so no check box is drawn in its cell.
    if (role == Qt::CheckStateRole && column == colTick)
        return r.writable ? QVariant(ticked_.contains(r.key) ? Qt::Checked : Qt::Unchecked)
                          : QVariant();
    // Both fallbacks are worked out for every role, and the display, sort and tooltip branches
    // below share them. A row that was not read shows "okunamadı" rather than an empty value.
    const QString device = r.deviceRead ? r.Shown(r.deviceValue) : QStringLiteral("okunamadı");
    const QString grid = r.gridKnown ? r.Shown(r.gridValue) : QStringLiteral("(değeri yok)");
    if (role == Qt::DisplayRole) {
        switch (column) {
        case colGroup:
            return r.groupCaption;
        case colCaption:
            return r.caption;
        case colGrid:
            return grid;
        case colDevice:
            return device;
        case colDefault:
            return r.Shown(r.defaultValue);
        case colState:
            return CompareStateText(r.state);
        case colResult:
            return results_.value(r.key);
        case colReason:
            return r.reason;
        default:
            return {};
        }
    }
    if (role == SortRole) {
        switch (column) {
        case colTick:
            // Ascending order puts ticked rows first (0), then writable unticked rows (1), then
            // rows that cannot be ticked (2).
            return ticked_.contains(r.key) ? 0 : r.writable ? 1 : 2;
        case colGroup:
            // Sorting by the group column yields the row's own index, so ascending order brings
            // back the comparison's original row order.
            return index.row(); // catalogue order
        case colGrid:
            // The value columns sort on the raw value through SortValue, not on the Shown text, so
            // numbers compare as numbers.
            return SortValue(r.gridValue);
        case colDevice:
            return SortValue(r.deviceValue);
        case colDefault:
            return SortValue(r.defaultValue);
        case colState:
            return int(r.state);
        default:
            // Caption, result and reason sort on their case-folded display text.
            return data(index, Qt::DisplayRole).toString().toCaseFolded();
        }
    }
    if (role == Qt::BackgroundRole) {
        const QColor colour = StateColour(r.state);
        // Every column of a row gets the same background, chosen by its state; Same rows keep the
        // view's default background.
        if (colour.isValid()) return QBrush(colour);
        return {};
    }
    // Only the device column's text is recoloured, and only when the device value could not be
    // read.
    if (role == Qt::ForegroundRole && column == colDevice && !r.deviceRead)
        return QBrush(QColor(0xb0, 0x00, 0x20));
    if (role == Qt::ToolTipRole) {
        QString tip = r.caption + u"  (" + r.key + u")";
        if (!r.reason.isEmpty()) tip += u"\n" + r.reason;
        if (!r.writable) tip += QStringLiteral("\nSeçilemez: cihaza yazılmaz.");
        return tip;
    }
    return {};
}

// The check box can be toggled only where the row is writable. Without ItemIsUserCheckable the
// view would not pass clicks to setData.
Qt::ItemFlags TCompareModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == colTick && index.row() < cmp_.rows.size() &&
        cmp_.rows.at(index.row()).writable)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TCompareModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != colTick ||
        index.row() >= cmp_.rows.size())
        return false;
    const TCompareRow& r = cmp_.rows.at(index.row());
    // Checked again here, so a direct call cannot tick a row that flags() would not offer.
    if (!r.writable) return false;
    // Anything other than Qt::Checked, including a partial state, counts as unticked.
    if (value.toInt() == Qt::Checked)
        ticked_.insert(r.key);
    else
        ticked_.remove(r.key);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT TickedChanged();
    return true;
}

// --- Window ---------------------------------------------------------------------------------

TfCompare::TfCompare(TDeviceOperations& ops, QWidget* parent) : QDialog(parent), ops_(ops) {
    setObjectName(QStringLiteral("fCompare"));
    setWindowTitle(QStringLiteral("Karşılaştır"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // Window-modal: it blocks its parent window only, not the whole application.
    setWindowModality(Qt::WindowModal);
    resize(980, 520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    root->addWidget(lblTitle);

    auto* top = new QHBoxLayout;
    lblCounts = new QLabel(this);
    lblCounts->setObjectName(QStringLiteral("lblCounts"));
    // Rich text is needed because UpdateCounts builds coloured spans and bold counts.
    lblCounts->setTextFormat(Qt::RichText);
    top->addWidget(lblCounts, 1);
    chOnlyDifferences = new QCheckBox(QStringLiteral("Sadece farklılar"), this);
    chOnlyDifferences->setObjectName(QStringLiteral("chOnlyDifferences"));
    chOnlyDifferences->setToolTip(QStringLiteral("Cihazdakiyle aynı olan ayarları gizler"));
    top->addWidget(chOnlyDifferences);
    root->addLayout(top);

    // Kept as the concrete filter type so the check-box lambda can call SetOnlyDifferences;
    // `proxy_` holds it as the base type.
    auto* filter = new TDifferencesFilter(this);
    proxy_ = filter;
    proxy_->setSourceModel(&model_);
    // Sorting asks the model for SortRole, not for the display text.
    proxy_->setSortRole(TCompareModel::SortRole);
    tvCompare = new QTableView(this);
    tvCompare->setObjectName(QStringLiteral("tvCompare"));
    tvCompare->setModel(proxy_);
    tvCompare->setSortingEnabled(true);
    // The opening sort uses the group column, whose sort value is the row index, so the table
    // opens in the comparison's order.
    tvCompare->sortByColumn(TCompareModel::colGroup, Qt::AscendingOrder);
    tvCompare->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvCompare->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvCompare->setWordWrap(false);
    tvCompare->verticalHeader()->setVisible(false);
    // The row height is the font height plus 6 pixels, so rows stay compact while wrapping is off.
    tvCompare->verticalHeader()->setDefaultSectionSize(tvCompare->fontMetrics().height() + 6);
    QHeaderView* header = tvCompare->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Widths for the first eight columns, tick through result. The ninth, the reason column, is
    // the last section and stretches to fill the rest.
    const int widths[] = {36, 110, 180, 105, 105, 80, 80, 120};
    for (int c = 0; c < int(std::size(widths)); ++c)
        tvCompare->setColumnWidth(c, widths[c]);
    root->addWidget(tvCompare, 1);

    lblResult = new QLabel(this);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    lblResult->setWordWrap(true);
    lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until a write has produced a message.
    lblResult->setVisible(false);
    root->addWidget(lblResult);

    auto* bottom = new QHBoxLayout;
    btnTickDifferences = new QPushButton(QStringLiteral("Farklıları seç"), this);
    btnTickDifferences->setObjectName(QStringLiteral("btnTickDifferences"));
    btnTickDifferences->setToolTip(QStringLiteral(
        "Yalnız düz farkları seçer; cihaza özel ayarlar elle seçilmedikçe yazılmaz"));
    btnTickNone = new QPushButton(QStringLiteral("Seçimi kaldır"), this);
    btnTickNone->setObjectName(QStringLiteral("btnTickNone"));
    lblSelected = new QLabel(this);
    lblSelected->setObjectName(QStringLiteral("lblSelected"));
    pbWrite = new QProgressBar(this);
    pbWrite->setObjectName(QStringLiteral("pbWrite"));
    pbWrite->setFixedWidth(120);
    pbWrite->setTextVisible(false);
    pbWrite->setValue(0);
    btnWrite = new QPushButton(QIcon(QStringLiteral(":/icons/write.svg")),
                               QStringLiteral("Seçilenleri Yaz"), this);
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnWrite->setToolTip(QStringLiteral(
        "Seçilen ayarları cihaza yazar: önce cihazdaki değerler yedeklenir, yazdıktan sonra "
        "kaydetme komutu gönderilir ve yazılanlar geri okunup doğrulanır"));
    btnCancel =
        new QPushButton(QIcon(QStringLiteral(":/icons/cancel.svg")), QStringLiteral("Iptal"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnClose = new QPushButton(QStringLiteral("Kapat"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // None of the buttons is auto-default, so pressing Enter in the table does not start a write
    // or close the window.
    btnWrite->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    btnClose->setAutoDefault(false);
    btnTickDifferences->setAutoDefault(false);
    btnTickNone->setAutoDefault(false);
    bottom->addWidget(btnTickDifferences);
    bottom->addWidget(btnTickNone);
    bottom->addWidget(lblSelected);
    bottom->addStretch(1);
    bottom->addWidget(pbWrite);
    bottom->addWidget(btnWrite);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnClose);
    root->addLayout(bottom);

    connect(chOnlyDifferences, &QCheckBox::toggled, this,
            [filter](bool on) { filter->SetOnlyDifferences(on); });
    connect(btnTickDifferences, &QPushButton::clicked, &model_, &TCompareModel::TickDefaults);
    connect(btnTickNone, &QPushButton::clicked, &model_, &TCompareModel::TickNone);
    connect(btnWrite, &QPushButton::clicked, this, &TfCompare::btnWriteClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfCompare::btnCancelClick);
    // Goes through the overridden reject, so closing while busy cancels instead.
    connect(btnClose, &QPushButton::clicked, this, &TfCompare::reject);
    // These three signals are every path that changes the tick count, the busy state or whether
    // cancelling is allowed.
    connect(&model_, &TCompareModel::TickedChanged, this, &TfCompare::UpdateButtons);
    connect(&ops_.state(), &TOperationState::BusyChanged, this, &TfCompare::UpdateButtons);
    connect(&ops_.state(), &TOperationState::CancelEnabledChanged, this, &TfCompare::UpdateButtons);
    // Sets the buttons for the empty model before any comparison arrives.
    UpdateButtons();
}

void TfCompare::SetComparison(const TComparison& cmp) {
    // The model is reset first, so UpdateCounts and UpdateButtons below read the new comparison
    // and its default ticks.
    model_.SetComparison(cmp);
    lblTitle->setText(QStringLiteral("%1, adres %2 — cihaz %3 tarihinde okundu")
                          .arg(cmp.model)
                          .arg(cmp.address)
                          .arg(cmp.readAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
    lblResult->clear();
    lblResult->setVisible(false);
    pbWrite->setValue(0);
    UpdateCounts();
    UpdateButtons();
}

void TfCompare::UpdateCounts() {
    const TComparison& cmp = model_.Comparison();
    QStringList parts;
    // Walks the states as integers 0 to kCompareStates - 1, so it relies on TCompareState's
    // enumerators running contiguously from 0.
    for (int i = 0; i < kCompareStates; ++i) {
        const auto state = TCompareState(i);
        const QColor colour = StateColour(state);
        const QString text =
            QStringLiteral("%1: <b>%2</b>").arg(CompareStateText(state)).arg(cmp.Count(state));
        // States that have a colour get a span with that background; Same stays plain text.
        parts << (colour.isValid()
                      ? QStringLiteral("<span style=\"background:%1\">&nbsp;%2&nbsp;</span>")
                            .arg(colour.name(), text)
                      : text);
    }
    lblCounts->setText(parts.join(QStringLiteral("&nbsp;&nbsp; ")));
}

void TfCompare::UpdateButtons() {
    // While busy, everything except Cancel is disabled. Write also needs at least one ticked row,
    // and Cancel is enabled only when the operation state allows it.
    const bool busy = ops_.state().Busy();
    const int ticked = int(model_.Ticked().size());
    lblSelected->setText(QStringLiteral("Seçili: %1").arg(ticked));
    btnWrite->setEnabled(!busy && ticked > 0);
    btnTickDifferences->setEnabled(!busy);
    btnTickNone->setEnabled(!busy);
    tvCompare->setEnabled(!busy);
    btnCancel->setEnabled(busy && ops_.state().CancelEnabled());
    btnClose->setEnabled(!busy);
    pbWrite->setVisible(busy);
}

void TfCompare::btnWriteClick() {
    // A copy of the key set is taken before the write, so later tick changes cannot alter it.
    const QSet<QString> keys = model_.Ticked();
    ops_.WriteSelected(keys);
    // The result is read as soon as WriteSelected returns.
    const TRunResult& result = ops_.LastResult();
    if (!result.started) return; // refused, or not confirmed
    // The operation's latest comparison replaces the shown one, so states and counts reflect the
    // device after the write.
    model_.ShowOutcomes(ops_.LastComparison(), result.outcomes);
    QString text = result.message;
    // A line is added only when the store command was sent and not confirmed; nothing is added
    // when it was never sent.
    if (result.store.sent && !result.store.ok)
        text += QStringLiteral("\nKaydetme komutu cihaz tarafından onaylanmadı.");
    if (!result.backupFile.isEmpty())
        text += u"\nYedek: " + QDir::toNativeSeparators(result.backupFile);
    lblResult->setText(text);
    // The message shows in the error colour when any setting failed or the message begins with
    // "Hata"; otherwise it shows in the other colour.
    lblResult->setStyleSheet(result.errors > 0 || result.message.startsWith(u"Hata")
                                 ? QStringLiteral("color: #b00020;")
                                 : QStringLiteral("color: #1b5e20;"));
    lblResult->setVisible(true);
    // Counts are rebuilt from the new comparison that ShowOutcomes installed.
    UpdateCounts();
    UpdateButtons();
}

void TfCompare::btnCancelClick() {
    ops_.mnCancelClick();
}

void TfCompare::reject() {
    // Once the write has ended, the same key or close box closes the window normally.
    if (ops_.state().Busy()) {
        ops_.mnCancelClick();
        return;
    }
    QDialog::reject();
}

} // namespace kolva
