/*
 * Shows the change records read from a THistory in a table, newest first, filtered by model,
 * address and search words. Reload reads the records, hands them to THistoryModel (which reverses
 * them and prepares one folded search key per row), refills the two selectors while keeping their
 * choice, shows the file name or read error and reapplies the filter. THistoryFilter sits between
 * the model and the table; ApplyFilter passes it the selector choices, where the first entry
 * "Tümü" means no restriction, and the search text, then updates the count. Shown maps the visible
 * rows back to records.
 */
#include "shell/HistoryDialog.h"

#include "config/SearchText.h"
#include "shell/Skin.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kolva {

// The records, newest first.
class THistoryModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The list is reversed from the order it is given. Each record's fields are joined with
    // newlines and folded once here, so filtering needs no per-keystroke folding; a search word
    // never contains a newline, so it cannot match across two fields. keys_ stays index-aligned
    // with records_.
    void SetRecords(QList<THistoryRecord> records) {
        beginResetModel();
        std::reverse(records.begin(), records.end());
        records_ = std::move(records);
        keys_.clear();
        keys_.reserve(records_.size());
        for (const THistoryRecord& r : records_)
            keys_ << SearchFold(r.key + u'\n' + r.caption + u'\n' + r.value + u'\n' + r.note +
                                u'\n' + r.operation + u'\n' + r.connection + u'\n' +
                                THistory::ResultText(r.result));
        endResetModel();
    }
    const QList<THistoryRecord>& Records() const { return records_; }
    const QString& SearchKey(int row) const { return keys_[row]; }

    // A flat table: only the invisible root has rows or columns.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(records_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : kShownColumns;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Labels come from THistory::Columns by position; value() gives an empty label for a
        // section it lacks.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return THistory::Columns().value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= records_.size()) return {};
        const THistoryRecord& r = records_[index.row()];
        // The tooltip repeats the cell text, so a cut-off value can still be read in full.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return THistory::Fields(r).value(index.column());
        if (role == Qt::ForegroundRole && index.column() == kResultColumn)
            return ResultColour(r.result);
        if (role == Qt::TextAlignmentRole && index.column() == kAddressColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    // The columns up to "İşlem": the token that links a line to its outcome is not shown.
    static constexpr int kShownColumns = 9;
    // Indices into the field list from THistory::Fields: the address column is right-aligned and
    // the result column is coloured.
    static constexpr int kAddressColumn = 2;
    static constexpr int kResultColumn = 6;

private:
    // Results share a colour in pairs; the return after the switch covers a value outside the
    // listed cases.
    static QColor ResultColour(THistoryResult result) {
        switch (result) {
        case THistoryResult::Written:
        case THistoryResult::Verified:
            return QColor(0x1e, 0x7b, 0x34);
        case THistoryResult::Failed:
        case THistoryResult::Mismatch:
            return QColor(0xb3, 0x26, 0x1e);
        case THistoryResult::Refused:
            return QColor(0xb0, 0x5a, 0x00);
        case THistoryResult::Skipped:
            return QColor(0x5c, 0x67, 0x73);
        case THistoryResult::Sending:
        case THistoryResult::Unknown:
            return QColor(0x8a, 0x4b, 0x00);
        }
        return {};
    }

    QList<THistoryRecord> records_;
    QStringList keys_;
};

// Model, address and search word.
class THistoryFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // The words are folded like the model's search keys and split on spaces with empty parts
    // dropped; invalidateFilter makes the proxy test every row again.
    void Set(const QString& model, const QString& address, const QString& words) {
        model_ = model;
        address_ = address;
        words_ = SearchFold(words).split(u' ', Qt::SkipEmptyParts);
        invalidateFilter();
    }

protected:
    // row is a source row, so it indexes the model's records and keys directly. The model must
    // match case-insensitively and the address as decimal text; every word must occur in the key,
    // and an empty word list accepts the row.
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        const auto* source = static_cast<const THistoryModel*>(sourceModel());
        const THistoryRecord& r = source->Records()[row];
        if (!model_.isEmpty() && r.model.compare(model_, Qt::CaseInsensitive) != 0) return false;
        if (!address_.isEmpty() && QString::number(r.address) != address_) return false;
        const QString& key = source->SearchKey(row);
        return std::all_of(words_.begin(), words_.end(),
                           [&](const QString& w) { return key.contains(w); });
    }

private:
    QString model_, address_;
    QStringList words_;
};

namespace {
// The first entry of both selectors; ApplyFilter tests the index, not this text, to mean no
// restriction.
const QString kAll = QStringLiteral("Tümü");
}

TfHistory::TfHistory(const THistory& history, QWidget* parent)
    : QDialog(parent), history_(history) {
    setObjectName(QStringLiteral("fHistory"));
    InitShellResources();
    setWindowTitle(QStringLiteral("Değişiklik Geçmişi"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/history.svg")));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(980, 520);

    auto* root = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Cihaz:"), this));
    cbModel = new QComboBox(this);
    cbModel->setObjectName(QStringLiteral("cbModel"));
    cbModel->setMinimumWidth(140);
    filters->addWidget(cbModel);
    filters->addSpacing(8);
    filters->addWidget(new QLabel(QStringLiteral("Adres:"), this));
    cbAddress = new QComboBox(this);
    cbAddress->setObjectName(QStringLiteral("cbAddress"));
    cbAddress->setMinimumWidth(70);
    filters->addWidget(cbAddress);
    filters->addSpacing(8);
    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(QStringLiteral("Ara: ayar, değer, sonuç…"));
    edSearch->setClearButtonEnabled(true);
    edSearch->addAction(QIcon(QStringLiteral(":/icons/find.svg")), QLineEdit::LeadingPosition);
    filters->addWidget(edSearch, 1);
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    filters->addWidget(lblCount);
    root->addLayout(filters);

    model_ = new THistoryModel(this);
    filter_ = new THistoryFilter(this);
    filter_->setSourceModel(model_);
    tvHistory = new QTableView(this);
    tvHistory->setObjectName(QStringLiteral("tvHistory"));
    tvHistory->setModel(filter_);
    tvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvHistory->setAlternatingRowColors(true);
    tvHistory->setWordWrap(false);
    tvHistory->verticalHeader()->hide();
    tvHistory->verticalHeader()->setDefaultSectionSize(tvHistory->fontMetrics().height() + 6);
    tvHistory->horizontalHeader()->setStretchLastSection(true);
    tvHistory->horizontalHeader()->setHighlightSections(false);
    // Widths for the first eight columns; the last shown column stretches to the table's edge.
    const int widths[] = {145, 70, 48, 70, 190, 110, 85, 150};
    for (int c = 0; c < int(std::size(widths)); ++c)
        tvHistory->setColumnWidth(c, widths[c]);
    // The longest result, that of a value whose outcome is unknown, shown whole.
    tvHistory->setColumnWidth(THistoryModel::kResultColumn,
                              std::max(widths[THistoryModel::kResultColumn],
                                       tvHistory->fontMetrics().horizontalAdvance(
                                           THistory::ResultText(THistoryResult::Unknown)) +
                                           12));
    root->addWidget(tvHistory, 1);

    auto* bottom = new QHBoxLayout;
    lblFile = new QLabel(this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bottom->addWidget(lblFile, 1);
    btnFolder = new QPushButton(QIcon(QStringLiteral(":/icons/open.svg")),
                                QStringLiteral("Klasörü Aç"), this);
    btnFolder->setObjectName(QStringLiteral("btnFolder"));
    btnFolder->setToolTip(QStringLiteral("Geçmiş dosyasının bulunduğu klasörü açar"));
    bottom->addWidget(btnFolder);
    btnReload =
        new QPushButton(QIcon(QStringLiteral(":/icons/new.svg")), QStringLiteral("Yenile"), this);
    btnReload->setObjectName(QStringLiteral("btnReload"));
    bottom->addWidget(btnReload);
    cxButton1 =
        new QPushButton(QIcon(QStringLiteral(":/icons/ok.svg")), QStringLiteral("&Kapat"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton1->setDefault(true);
    bottom->addWidget(cxButton1);
    root->addLayout(bottom);

    connect(cbModel, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(cbAddress, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(edSearch, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(btnFolder, &QPushButton::clicked, this, [this] { btnFolderClick(); });
    connect(btnReload, &QPushButton::clicked, this, [this] { Reload(); });
    connect(cxButton1, &QPushButton::clicked, this, &QDialog::accept);
    // Called here so the dialog opens already filled.
    Reload();
}

TfHistory::~TfHistory() = default;

// readError_ is cleared before Read so an old error does not linger. The bottom label shows the
// error instead of the file name when reading failed, otherwise the file name plus the count of
// unreadable lines if any.
void TfHistory::Reload() {
    QList<THistoryRecord> records;
    readError_.clear();
    history_.Read(&records, &badLines_, &readError_);
    model_->SetRecords(records);
    FillChoices();
    QString file = QDir::toNativeSeparators(history_.FileName());
    if (!readError_.isEmpty())
        file = readError_;
    else if (badLines_ > 0)
        file += QStringLiteral("  (%1 satır okunamadı)").arg(badLines_);
    lblFile->setText(file);
    ApplyFilter();
}

// The current texts are noted before clearing. Models are collected case-insensitively, so the
// first spelling met is the one listed; addresses are sorted as numbers. Signals are blocked so
// the refill does not run ApplyFilter; a choice no longer present falls back to index 0, since
// findText's -1 is raised to 0 by qMax.
void TfHistory::FillChoices() {
    const QString model = cbModel->currentText(), address = cbAddress->currentText();
    QStringList models;
    QList<int> addresses;
    for (const THistoryRecord& r : model_->Records()) {
        if (!models.contains(r.model, Qt::CaseInsensitive)) models << r.model;
        if (!addresses.contains(r.address)) addresses << r.address;
    }
    models.sort(Qt::CaseInsensitive);
    std::sort(addresses.begin(), addresses.end());
    const QSignalBlocker b1(cbModel), b2(cbAddress);
    cbModel->clear();
    cbModel->addItem(kAll);
    cbModel->addItems(models);
    cbAddress->clear();
    cbAddress->addItem(kAll);
    for (int a : addresses)
        cbAddress->addItem(QString::number(a));
    cbModel->setCurrentIndex(qMax(0, cbModel->findText(model)));
    cbAddress->setCurrentIndex(qMax(0, cbAddress->findText(address)));
}

// The model is found with fixed-string matching, which ignores case, and the address exactly;
// anything not found selects "Tümü". Signals are blocked so the filter is applied once,
// explicitly.
void TfHistory::SetFilter(const QString& model, const QString& address) {
    const QSignalBlocker b1(cbModel), b2(cbAddress);
    cbModel->setCurrentIndex(qMax(0, cbModel->findText(model, Qt::MatchFixedString)));
    cbAddress->setCurrentIndex(qMax(0, cbAddress->findText(address)));
    ApplyFilter();
}

void TfHistory::ApplyFilter() {
    const QString model = cbModel->currentIndex() > 0 ? cbModel->currentText() : QString();
    const QString address = cbAddress->currentIndex() > 0 ? cbAddress->currentText() : QString();
    filter_->Set(model, address, edSearch->text());
    // The count reads "N kayıt" when nothing is hidden, otherwise "shown / all kayıt".
    const int shown = filter_->rowCount(), all = model_->rowCount();
    lblCount->setText(shown == all ? QStringLiteral("%1 kayıt").arg(all)
                                   : QStringLiteral("%1 / %2 kayıt").arg(shown).arg(all));
}

// Each visible row is mapped back through the proxy, so the records come in the table's order with
// only the filtered rows.
QList<THistoryRecord> TfHistory::Shown() const {
    QList<THistoryRecord> shown;
    for (int row = 0; row < filter_->rowCount(); ++row)
        shown << model_->Records()[filter_->mapToSource(filter_->index(row, 0)).row()];
    return shown;
}

void TfHistory::btnFolderClick() {
    const QString folder = QFileInfo(history_.FileName()).absolutePath();
    // The folder is created if it does not exist, so there is always a folder to open; the result
    // of openUrl is ignored.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace kolva
