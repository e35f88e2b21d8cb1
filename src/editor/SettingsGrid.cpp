/*
 * Holds the settings as a tree of rows and serves it to Qt views as a two-column item model, with
 * the caption in column 0 and the value in column 1. An invisible root holds category rows and
 * loose editor rows, categories hold editor rows, and each row owns its children and knows its own
 * position in index_. Rows appended while the grid is disabled, or while a batch is pending, stay
 * out of the views' counts (announced_) until a queued AnnounceWhenDue or a Flush reports them.
 * User edits and resets become TGridChange steps on a QUndoStack that hold row pointers with
 * before and after states. Storing a program value, clearing, or removing a row empties that
 * history.
 */
#include "SettingsGrid.h"

#include "config/Convert.h"
#include "config/SearchText.h"
#include "config/Text.h"

#include <QColor>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace kolva {

namespace {

// The QMetaType ids counted as whole numbers by NumberOf, TextOf, DefaultText and DisplayTextOf.
bool IsWholeType(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsFloatType(int typeId) {
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// With a comma as the locale separator, "1.5" becomes "1,5".
QString WithDecimalSeparator(QString text) {
    const QChar sep = DecimalSeparator();
    if (sep != u'.') text.replace(u'.', sep);
    return text;
}

// General floating-point format: at most 15 significant digits, the exponent (when there is
// one) written as E<n> without padding, e.g. 1.5, 0.3, 1E20, 1E-5.
QString GeneralText(double v) {
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    // Qt writes exponents as "1e+20" or "1e-05". Reading the exponent back through toInt drops the
    // sign padding and zeros, giving "1E20" and "1E-5".
    if (e >= 0) s = s.left(e) + u'E' + QString::number(s.mid(e + 1).toInt());
    return WithDecimalSeparator(s);
}

// A value read as a number: whole and floating-point numbers, and texts in decimal or in the
// locale's notation.
bool NumberOf(const QVariant& value, double* out) {
    const int type = value.typeId();
    if (IsWholeType(type) || IsFloatType(type)) {
        *out = value.toDouble();
        // Infinite and NaN values are refused, so callers only ever compare finite numbers.
        return std::isfinite(*out);
    }
    if (type == QMetaType::QString) {
        const QString text = value.toString();
        int whole = 0;
        // Whole-number text is tried first, so "12" becomes exactly 12 before the locale-aware
        // float reading is tried.
        if (TryStrToInt(text, &whole)) {
            *out = whole;
            return true;
        }
        return TryStrToFloat(text, out) && std::isfinite(*out);
    }
    return false;
}

bool WholeNumberOf(const QVariant& value, int* out) {
    double d = 0;
    // Fractions and values outside int are refused: 2.5 fails the floor test, while 3.0 gives 3.
    if (!NumberOf(value, &d) || d != std::floor(d) || d < INT_MIN || d > INT_MAX) return false;
    *out = int(d);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Styles

QFont GridStyleFont(TGridStyle style) {
    // Every style uses 13-pixel Tahoma. Only the header of a changed row is italic.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setItalic(style == TGridStyle::styleRowHeaderChanged);
    return font;
}

QBrush GridStyleBackground(TGridStyle style) {
    switch (style) {
    case TGridStyle::styleRowHeaderChanged:
        // Styles not listed return an empty brush, so the view keeps its own background.
        return QBrush(QColor(192, 220, 192)); // money green
    case TGridStyle::styleRowContent:
        return QBrush(Qt::white);
    default:
        return QBrush(); // not set
    }
}

QFont GridCategoryFont() {
    QFont font = GridStyleFont(TGridStyle::styleRowHeader);
    font.setBold(true);
    return font;
}

// ---------------------------------------------------------------------------------------------
// TValueOrigin

bool TValueOrigin::OfDevice(int bus) const {
    // A bus address below 1 never matches. Only origins that came from or went to a device, or an
    // edit of such a value, count.
    if (bus < 1 || address != bus) return false;
    return kind == TOrigin::Device || kind == TOrigin::Written || kind == TOrigin::Edited;
}

QString TValueOrigin::Text() const {
    // The time is shown only when `at` is valid; withTime appends it after a comma.
    const QString when =
        at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
    const auto withTime = [&](const QString& text) {
        return when.isEmpty() ? text : text + u", " + when;
    };
    switch (kind) {
    case TOrigin::Default:
        return QStringLiteral("katalogdaki varsayılan değer (cihazdan okunmadı)");
    case TOrigin::Device:
        // The closing parenthesis is added after withTime, so the time sits inside the parentheses
        // next to the address.
        return withTime(QStringLiteral("cihazdan okundu (adres %1").arg(address)) + u')';
    case TOrigin::File: {
        QString text = QStringLiteral("dosyadan yüklendi");
        // Only the part after the last '/' is shown, which is the file name.
        if (!file.isEmpty()) text += u" (" + file.section(u'/', -1) + u')';
        if (editedInFile) text += QStringLiteral("; dosyada değiştirilmiş, cihaza yazılmamış");
        return text;
    }
    case TOrigin::Edited:
        return QStringLiteral("değiştirildi, henüz cihaza yazılmadı");
    case TOrigin::Written:
        return withTime(QStringLiteral("cihaza yazıldı (adres %1").arg(address)) + u')';
    case TOrigin::None:
        return why.isEmpty() ? QStringLiteral("değeri yok") : why;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// TGridRow

TGridRow* TGridRow::Parent() const {
    // the invisible root has no parent itself
    return parent_ && parent_->parent_ ? parent_ : nullptr;
}

TGridRow* TGridRow::Child(int i) const {
    // Out-of-range positions give null instead of reading past the vector.
    return i >= 0 && i < ChildCount() ? children_[size_t(i)].get() : nullptr;
}

namespace {

// A value as the text operations read (see TGridRow::ValueText).
QString TextOf(const QVariant& value) {
    const int type = value.typeId();
    if (!value.isValid()) return QString();
    if (type == QMetaType::QString) return value.toString();
    // Unsigned types go through toULongLong, so values above the signed range do not print as
    // negative.
    if (type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt)
        return QString::number(value.toULongLong());
    if (IsWholeType(type)) return QString::number(value.toLongLong());
    if (IsFloatType(type)) return GeneralText(value.toDouble());
    return value.toString();
}

} // namespace

QString TGridRow::ValueText() const {
    return TextOf(Value);
}

QString TGridRow::DefaultText() const {
    if (!Default.isValid()) return QString();
    const int type = Default.typeId();
    if (type == QMetaType::QString) return Default.toString();
    if (IsWholeType(type)) return QString::number(Default.toLongLong());
    if (IsFloatType(type)) return GeneralText(Default.toDouble());
    return Default.toString();
}

QString TGridRow::NoWriteReason() const {
    if (category_) return QString();
    // A read-only row is reported before a never-written one, so a row that is both gets only the
    // read-only text.
    if (!Editable) return QStringLiteral("Salt okunur: değiştirilemez, cihaza yazılmaz.");
    if (NeverWritten)
        return QStringLiteral("Cihaza yazılmaz: katalogda yazılabilir ayar olarak tanımlı değil.");
    return QString();
}

QString TGridRow::RefusedValue() const {
    // Values the device itself gave or was sent are not rechecked. Only values from a file, an
    // edit or a default are put through the setting's encoding.
    if (category_ || !Meta || !HasValue() || !Editable || NeverWritten) return {};
    if (Origin.kind == TOrigin::Device || Origin.kind == TOrigin::Written) return {};
    const QString value = ValueText();
    const TEncoded encoded = Meta->Encode(value);
    return encoded.Ok() ? QString() : u"değer '" + value + u"' " + encoded.reason;
}

QString TGridRow::RangeText() const {
    if (category_) return {};
    const auto number = [this](double v) {
        // Whole-number bounds are cut to integers with qint64, so 10.0 shows as "10".
        return Editor == TEditorKind::SpinFloat ? GeneralText(v) : QString::number(qint64(v));
    };
    switch (Editor) {
    case TEditorKind::SpinInt:
    case TEditorKind::SpinFloat:
        // With no bounds of its own and no type range, the row shows no range text at all.
        if (!Bounded() && TypeMax <= TypeMin) return {};
        return number(LowerBound()) + u" … " + number(UpperBound());
    case TEditorKind::Text: {
        // a whole number the catalogue shows in a text editor ("long")
        if (!Meta) return {};
        qint64 lo = 0, hi = 0;
        // The setting's own min..max wins. Otherwise the type's whole-number range is shown, if it
        // has one.
        if (Meta->Limited())
            return QString::number(Meta->min) + u" … " + QString::number(Meta->max);
        if (Meta->type.WholeRange(&lo, &hi))
            return QString::number(lo) + u" … " + QString::number(hi);
        return {};
    }
    case TEditorKind::Combo:
        break;
    }
    return {};
}

TTyped TGridRow::CheckTyped(const QString& typed) const {
    TTyped t;
    // Numbers are read from the trimmed text, but the plain text editor below measures and keeps
    // the untrimmed `typed`.
    const QString text = typed.trimmed();
    const QString range = RangeText();
    const auto refuse = [&](const QString& why) {
        t.reason = why;
        return t;
    };
    const auto notNumber = [&](const QString& what) {
        QString why = QStringLiteral("«%1» %2").arg(text, what);
        if (!range.isEmpty()) why += u"; " + range + u" arasında olmalı";
        return refuse(why);
    };
    // Tells "not a whole number" apart from "not a number" by trying a float reading that accepts
    // either separator.
    const auto wholeIn = [&](qint64 lo, qint64 hi) -> TTyped {
        int v = 0;
        if (!TryStrToInt(text, &v))
            return notNumber(TryStrToFloatAnySeparator(text, nullptr)
                                 ? QStringLiteral("bir tam sayı değil")
                                 : QStringLiteral("bir sayı değil"));
        if (v < lo || v > hi) return refuse(range + u" arasında olmalı");
        t.ok = true;
        t.value = v;
        return t;
    };
    switch (Editor) {
    case TEditorKind::SpinInt:
        return wholeIn(qint64(LowerBound()), qint64(UpperBound()));
    case TEditorKind::SpinFloat: {
        double v = 0;
        QString inLocale;
        if (!TryStrToFloatAnySeparator(text, &v, &inLocale))
            return notNumber(QStringLiteral("bir sayı değil"));
        // No more places than the setting shows: the device would not keep them.
        const qsizetype sep = inLocale.indexOf(DecimalSeparator());
        if (sep >= 0) {
            qsizetype places = 0;
            while (sep + 1 + places < inLocale.size() && inLocale[sep + 1 + places].isDigit())
                ++places;
            if (places > Decimals)
                return refuse(
                    Decimals > 0
                        ? QStringLiteral("En çok %1 ondalık basamak girilebilir").arg(Decimals)
                        : QStringLiteral("Ondalık basamak girilemez"));
        }
        if (v < LowerBound() || v > UpperBound()) return refuse(range + u" arasında olmalı");
        t.ok = true;
        t.value = v;
        return t;
    }
    case TEditorKind::Text: {
        qint64 lo = 0, hi = 0;
        // A whole-number type shown in a text editor is checked as a number but stored as the
        // typed text. The setting's limits replace the type range when it has them.
        if (Meta && !Meta->type.IsText() && Meta->type.WholeRange(&lo, &hi)) {
            // a whole number the catalogue gives a text editor ("long")
            if (Meta->Limited()) {
                lo = Meta->min;
                hi = Meta->max;
            }
            TTyped whole = wholeIn(lo, hi);
            if (whole.ok) whole.value = text;
            return whole;
        }
        // Max counts UTF-16 units of the untrimmed text. A Max of 0 or less sets no length limit.
        if (Max > 0 && typed.size() > Max)
            return refuse(QStringLiteral("En çok %1 karakter olabilir (%2 yazıldı)")
                              .arg(Max)
                              .arg(typed.size()));
        t.ok = true;
        t.value = typed;
        return t;
    }
    case TEditorKind::Combo:
        break;
    }
    // Combo values come only from the list, so typed text is always refused.
    return refuse(QStringLiteral("listeden seçin"));
}

QString TGridRow::ToolTip() const {
    QStringList lines;
    // CRLF is turned into LF so the tooltip does not show double line breaks.
    const QString hint = QString(Hint).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!hint.isEmpty()) lines << hint;
    if (category_) return lines.join(u'\n');
    if (Register > 0)
        lines << QStringLiteral("Register: %1 (hatta %2)").arg(Register).arg(Register - 1);
    if (const QString range = RangeText(); !range.isEmpty())
        lines << QStringLiteral("Aralık: ") + range;
    const QString unit = Meta ? Meta->Unit() : CaptionUnit(Caption);
    if (!unit.isEmpty()) lines << QStringLiteral("Birim: ") + unit;
    // The default is shown only on editable rows.
    if (Default.isValid() && Editable)
        lines << QStringLiteral("Varsayılan: ") + DisplayTextOf(Default);
    lines << (HasValue() ? QStringLiteral("Değer: ") : QStringLiteral("Değer yok: ")) +
                 Origin.Text();
    if (const QString reason = NoWriteReason(); !reason.isEmpty()) lines << reason;
    if (const QString refused = RefusedValue(); !refused.isEmpty())
        lines << u"Cihaza yazılmaz: " + refused + u". Geçerli bir değer girin.";
    return lines.join(u'\n');
}

const QString& TGridRow::SearchKey() const {
    if (!searchKeyValid_) {
        // Name, caption, hint, parent caption and register numbers are joined with newlines and
        // folded once. The key stays cached until RowChanged or AddName clears searchKeyValid_.
        QString key = Name + u'\n' + Caption + u'\n' + Hint;
        if (const TGridRow* category = Parent()) key += u'\n' + category->Caption;
        if (!category_) {
            key += u'\n' + QString::number(Register);
            if (Register > 0) key += u'\n' + QString::number(Register - 1); // on the wire
        }
        searchKey_ = SearchFold(key);
        searchKeyValid_ = true;
    }
    return searchKey_;
}

bool DiffersFromDefault(const TGridRow& row) {
    if (row.IsCategory() || !row.Default.isValid() || !row.HasValue()) return false;
    // by meaning, as the setting's type compares values (a read's "1,50" is the default 1.5)
    return !TSettingType(row.Type).SameValue(row.Decimals, row.DefaultText(), row.ValueText());
}

QString TGridRow::DisplayText() const {
    return DisplayTextOf(Value);
}

QString TGridRow::DisplayTextOf(const QVariant& value) const {
    if (category_ || !value.isValid()) return QString();
    switch (Editor) {
    case TEditorKind::Combo: {
        int v = 0;
        // A combo shows the description of the matching choice. A value with no matching choice
        // falls through to its plain text.
        if (WholeNumberOf(value, &v))
            for (const TChoice& c : Choices)
                if (c.value == v) return c.description;
        break;
    }
    case TEditorKind::SpinFloat:
        if (IsWholeType(value.typeId()) || IsFloatType(value.typeId()))
            return WithDecimalSeparator(
                QString::number(value.toDouble(), 'f', qBound(0, Decimals, 15)));
        break;
    default:
        break;
    }
    // A device pads a text register with zero bytes; the value keeps them, the cell does
    // not show them (they would be boxes).
    const QString text = TextOf(value);
    return value.typeId() == QMetaType::QString ? WithoutZeroPadding(text) : text;
}

double TGridRow::LowerBound() const {
    // Bounds come first from the row's own limits, then from the type's range, and last from the
    // extremes of float or int.
    if (Bounded()) return Min;
    if (TypeMax > TypeMin) return TypeMin;
    return Editor == TEditorKind::SpinFloat ? -double(FLT_MAX) : double(INT_MIN);
}

double TGridRow::UpperBound() const {
    if (Bounded()) return Max;
    if (TypeMax > TypeMin) return TypeMax;
    return Editor == TEditorKind::SpinFloat ? double(FLT_MAX) : double(INT_MAX);
}

// ---------------------------------------------------------------------------------------------
// TSettingsGrid

// One step of the history: rows with their state before and after.
class TGridChange : public QUndoCommand {
public:
    // A row pointer with the full state the row had before and after one step.
    struct TChange {
        TGridRow* row;
        TSettingsGrid::TRowState before, after;
    };
    TGridChange(TSettingsGrid& grid, const QString& text, QList<TChange> changes)
        : QUndoCommand(text), grid_(grid), changes_(std::move(changes)) {}
    void undo() override {
        // Undo applies `before` and expects the row to still hold `after`. Redo swaps the two.
        for (const TChange& c : changes_)
            grid_.ApplyState(c.row, c.before, c.after);
    }
    void redo() override {
        for (const TChange& c : changes_)
            grid_.ApplyState(c.row, c.after, c.before);
    }

private:
    TSettingsGrid& grid_;
    QList<TChange> changes_;
};

TSettingsGrid::TSettingsGrid(QObject* parent)
    : QAbstractItemModel(parent), root_(new TGridRow(nullptr, true)), history_(new QUndoStack) {
    history_->setUndoLimit(500);
}

TSettingsGrid::~TSettingsGrid() {
    // Destroying the history may emit signals. Blocking them keeps them from reaching listeners
    // during teardown.
    history_->blockSignals(true); // the history's last changes go to nobody
}

void TSettingsGrid::Clear() {
    // The history is emptied before the rows go, since its steps hold pointers to them.
    NewHistory();
    beginResetModel();
    root_->children_.clear();
    root_->announced_ = 0;
    root_->waiting_ = false;
    waiting_.clear();
    announcedRows_ = waitingRows_ = 0;
    names_.clear();
    editorRows_ = 0;
    endResetModel();
}

bool TSettingsGrid::Announced(const TGridRow* row) const {
    // A row is known to the views only if, at every level up to the root, its position is below
    // its parent's announced_ count. A chain that ends before the root gives false.
    for (; row && row != root_.get(); row = row->parent_)
        if (!row->parent_ || row->index_ >= row->parent_->announced_) return false;
    return row != nullptr;
}

TGridRow* TSettingsGrid::Append(TGridRow* parent, std::unique_ptr<TGridRow> row) {
    const int pos = parent->ChildCount();
    row->index_ = pos;
    TGridRow* added = row.get();
    if (!added->category_) ++editorRows_;
    // With nothing pending, the row is inserted and announced at once. Otherwise it joins the
    // batch, so earlier rows are not overtaken.
    if (enabled_ && waiting_.empty()) {
        beginInsertRows(IndexOf(parent), pos, pos);
        parent->children_.push_back(std::move(row));
        ++parent->announced_;
        ++announcedRows_;
        endInsertRows();
        return added;
    }
    // a build runs: the views learn of the row later (with its parent, if that waits too)
    parent->children_.push_back(std::move(row));
    ++waitingRows_;
    // Only an announced parent is queued. A parent that is itself waiting brings its children
    // along when Flush announces it.
    if (Announced(parent) && !parent->waiting_) {
        parent->waiting_ = true;
        waiting_.push_back(parent);
    }
    // Only one queued AnnounceWhenDue is pending at a time, however many rows are appended.
    if (!announceQueued_) {
        announceQueued_ = true;
        QMetaObject::invokeMethod(this, &TSettingsGrid::AnnounceWhenDue, Qt::QueuedConnection);
    }
    return added;
}

void TSettingsGrid::AnnounceWhenDue() {
    announceQueued_ = false;
    constexpr int kEagerRows = 250; // the first rows show at every round of events
    constexpr qint64 kIntervalMs = 100;
    // Flushes while fewer than 250 rows are shown, when the waiting rows would at least double the
    // shown ones, before the first flush, or after 100 ms. With 1000 shown, 300 waiting and 40 ms
    // elapsed, nothing is flushed yet.
    if (announcedRows_ < kEagerRows || waitingRows_ >= announcedRows_ || !lastAnnounce_.isValid() ||
        lastAnnounce_.elapsed() >= kIntervalMs)
        Flush();
    // otherwise the next row added asks again
}

void TSettingsGrid::Flush() {
    if (waiting_.empty()) return;
    // parents already known first: a parent announced in the same pass brings its children
    std::vector<TGridRow*> parents;
    // Swapping empties waiting_ before any signal fires, so rows appended from a slot start a new
    // batch.
    parents.swap(waiting_);
    for (TGridRow* parent : parents) {
        parent->waiting_ = false;
        // Announces only the tail of children the views have not seen. A parent with none left is
        // skipped.
        const int first = parent->announced_, last = parent->ChildCount() - 1;
        if (first > last) continue;
        beginInsertRows(IndexOf(parent), first, last);
        for (int i = first; i <= last; ++i) {
            TGridRow* child = parent->Child(i);
            // A child announced here brings all its own children in the same insert, so its
            // announced_ becomes its full count.
            child->announced_ = child->ChildCount();
            child->waiting_ = false;
            announcedRows_ += 1 + child->ChildCount();
        }
        parent->announced_ = last + 1;
        endInsertRows();
    }
    waitingRows_ = 0;
    // Restarts the interval that AnnounceWhenDue measures.
    lastAnnounce_.start();
}

TGridRow* TSettingsGrid::AddCategory(const QString& caption, bool collapsed) {
    // Categories are always top-level rows under the root.
    std::unique_ptr<TGridRow> row(new TGridRow(root_.get(), true));
    row->Caption = caption;
    row->Collapsed = collapsed;
    row->Editable = false;
    return Append(root_.get(), std::move(row));
}

TGridRow* TSettingsGrid::AddEditorRow(TGridRow* category) {
    // A null or non-category parent puts the editor row at the top level.
    TGridRow* parent = category && category->IsCategory() ? category : root_.get();
    return Append(parent, std::unique_ptr<TGridRow>(new TGridRow(parent, false)));
}

void TSettingsGrid::MoveRow(TGridRow* row, int newIndex) {
    if (!row || row == root_.get()) return;
    TGridRow* parent = row->parent_;
    const int from = row->index_;
    if (newIndex < 0 || newIndex >= parent->ChildCount() || newIndex == from) return;
    // rows the views do not know yet move silently
    const bool silent = !Announced(parent) || std::min(from, newIndex) >= parent->announced_;
    const QModelIndex p = IndexOf(parent);
    if (!silent) {
        Flush();
        // Qt counts the destination before the row is taken out, so moving from 2 down to 5 passes
        // 6. If beginMoveRows refuses, nothing moves.
        if (!beginMoveRows(p, from, from, p, newIndex > from ? newIndex + 1 : newIndex)) return;
    }
    auto& list = parent->children_;
    std::unique_ptr<TGridRow> moving = std::move(list[size_t(from)]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + newIndex, std::move(moving));
    // Only the positions between the old and new place change, so only those get new index_
    // values.
    for (int i = std::min(from, newIndex); i <= std::max(from, newIndex); ++i)
        list[size_t(i)]->index_ = i;
    if (!silent) endMoveRows();
}

void TSettingsGrid::Forget(TGridRow* row) {
    if (!row->Name.isEmpty()) {
        // Erases the name only if it still points to this row. The same walk visits every
        // descendant, keeping editorRows_ and names_ in step.
        auto it = names_.find(row->Name.toCaseFolded());
        if (it != names_.end() && it.value() == row) names_.erase(it);
    }
    if (!row->category_) --editorRows_;
    for (auto& child : row->children_)
        Forget(child.get());
}

void TSettingsGrid::RemoveRow(TGridRow* row) {
    if (!row || row == root_.get()) return;
    // The history is cleared so no undo step still points at the removed row. Flush makes the
    // parent's announced_ and the view positions agree before the removal is reported.
    NewHistory();
    Flush();
    TGridRow* parent = row->parent_;
    const int at = row->index_;
    beginRemoveRows(IndexOf(parent), at, at);
    Forget(row);
    // The removed row and its direct children leave the announced count.
    announcedRows_ -= 1 + row->ChildCount();
    --parent->announced_;
    auto& list = parent->children_;
    list.erase(list.begin() + at);
    for (int i = at; i < int(list.size()); ++i)
        list[size_t(i)]->index_ = i;
    endRemoveRows();
}

void TSettingsGrid::NotifyRow(const TGridRow* row, const QList<int>& roles) {
    // Rows the views have not been told of get no change signal. Both columns are reported.
    if (!row || !Announced(row)) return;
    Q_EMIT dataChanged(IndexOf(row, 0), IndexOf(row, 1), roles);
}

void TSettingsGrid::RowChanged(TGridRow* row) {
    if (!row) return;
    // the words a search looks at may have changed (a category's caption is its rows' too)
    row->searchKeyValid_ = false;
    for (auto& child : row->children_)
        child->searchKeyValid_ = false;
    NotifyRow(row);
}

TGridRow* TSettingsGrid::FindRow(const QString& name) const {
    // Names are looked up case-folded. An unknown name gives null.
    return names_.value(name.toCaseFolded(), nullptr);
}

bool TSettingsGrid::AddName(TGridRow* row, const QString& name) {
    if (!row || row == root_.get()) return false;
    const QString key = name.toCaseFolded();
    TGridRow* holder = names_.value(key, nullptr);
    // A name held by another row, compared case-folded, is refused. The row's old name is released
    // before the new one is stored, and an empty name just clears it.
    if (holder && holder != row) return false;
    if (!row->Name.isEmpty()) {
        auto it = names_.find(row->Name.toCaseFolded());
        if (it != names_.end() && it.value() == row) names_.erase(it);
    }
    row->Name = name;
    row->searchKeyValid_ = false;
    if (!name.isEmpty()) names_.insert(key, row);
    NotifyRow(row, {NameRole});
    return true;
}

void TSettingsGrid::SetValue(TGridRow* row, const QVariant& value) {
    if (!row || row == root_.get()) return;
    TValueOrigin origin = row->Origin;
    // Without a given origin, an invalid value turns the origin to None, and a valid value on a
    // row without one gets a default-constructed origin. Any other origin stays.
    if (!value.isValid() && origin.kind != TOrigin::None) origin = {.kind = TOrigin::None};
    if (value.isValid() && origin.kind == TOrigin::None) origin = {};
    SetValue(row, value, origin);
}

void TSettingsGrid::SetValue(TGridRow* row, const QVariant& value, const TValueOrigin& origin) {
    if (!row || row == root_.get()) return;
    // a value the program stores (a read, a load) is where the user's history begins again
    NewHistory();
    // A None origin always drops the value, whatever was passed.
    row->Value = origin.kind == TOrigin::None ? QVariant() : value;
    row->Origin = origin;
    NotifyRow(row);
}

void TSettingsGrid::SetOrigin(TGridRow* row, const TValueOrigin& origin) {
    // Only a row that has a value can take a new origin, and None is never set this way.
    if (!row || row == root_.get() || !row->HasValue() || origin.kind == TOrigin::None) return;
    row->Origin = origin;
    NotifyRow(row);
}

void TSettingsGrid::SetNoValue(TGridRow* row, const QString& why) {
    SetValue(row, QVariant(), {.kind = TOrigin::None, .why = why});
}

void TSettingsGrid::SetEdited(TGridRow* row, bool edited) {
    if (!row || row == root_.get() || row->edited_ == edited) return;
    row->edited_ = edited;
    NotifyRow(row);
}

void TSettingsGrid::EditValueChanged(TGridRow* row) {
    if (!row || row == root_.get() || row->category_) return;
    // the value is now the user's (a row without one stays without)
    if (row->HasValue() && row->Origin.kind != TOrigin::Edited)
        row->Origin = ChangedState(row, row->Value).origin;
    row->edited_ = true;
    NotifyRow(row);
}

QList<TGridRow*> TSettingsGrid::RowsWithoutValue() const {
    QList<TGridRow*> rows;
    for (TGridRow* row : EditorRows())
        if (!row->HasValue()) rows << row;
    return rows;
}

TSettingsGrid::TRowState TSettingsGrid::StateOf(const TGridRow* row) {
    return {row->Value, row->edited_, row->Origin};
}

TSettingsGrid::TRowState TSettingsGrid::ChangedState(const TGridRow* row, const QVariant& value) {
    // The user's value: it replaces a device's (which stays its home for device-specific
    // settings) or a file's.
    TValueOrigin origin{.kind = TOrigin::Edited, .at = QDateTime::currentDateTime()};
    switch (row->Origin.kind) {
    case TOrigin::Device:
    case TOrigin::Written:
    case TOrigin::Edited:
        origin.address = row->Origin.address;
        origin.file = row->Origin.file;
        break;
    case TOrigin::File:
        origin.file = row->Origin.file;
        break;
    case TOrigin::Default:
    case TOrigin::None:
        break;
    }
    return {value, true, origin};
}

void TSettingsGrid::ApplyState(TGridRow* row, const TRowState& to, const TRowState& from) {
    row->Value = to.value;
    // If nothing else touched the row since this step, its mark and origin return exactly.
    // Otherwise the row is marked as a fresh edit, because the restored value no longer matches
    // what was sent. The value itself is always set.
    if (row->edited_ == from.edited && row->Origin == from.origin) {
        row->edited_ = to.edited;
        row->Origin = to.origin;
    } else {
        // Something else changed the row meanwhile (a write sent it): its value now differs
        // from what the device was sent.
        row->edited_ = true;
        row->Origin = ChangedState(row, to.value).origin;
    }
    NotifyRow(row);
    // Emitted for every undo and redo of each row, including the first redo that push runs.
    Q_EMIT UserValueChanged(row);
}

QList<TGridRow*> TSettingsGrid::EditorRows() const {
    QList<TGridRow*> rows;
    rows.reserve(editorRows_);
    // Walks only two levels: editor rows at the top level, and every child of a top-level row.
    for (auto& top : root_->children_) {
        if (!top->category_) rows << top.get();
        for (auto& child : top->children_)
            rows << child.get();
    }
    return rows;
}

QList<TGridRow*> TSettingsGrid::RowsToReset(const QList<TGridRow*>& rows,
                                            bool deviceSettings) const {
    QList<TGridRow*> list;
    auto consider = [&](TGridRow* row) {
        // Device-specific settings are left alone unless the caller asks for them.
        if (!deviceSettings && row->Meta && row->Meta->DeviceSpecific()) return;
        const bool differs =
            DiffersFromDefault(*row) || (!row->HasValue() && row->Default.isValid());
        // The contains test avoids duplicates when a category and one of its own rows are both
        // passed.
        if (row->Editable && differs && !list.contains(row)) list << row;
    };
    for (TGridRow* row : rows) {
        if (!row || row == root_.get()) continue;
        // Passing a category resets its rows instead of the category itself.
        if (!row->category_) consider(row);
        for (auto& child : row->children_)
            consider(child.get());
    }
    return list;
}

int TSettingsGrid::ResetToDefault(const QList<TGridRow*>& rows, const QString& text,
                                  bool deviceSettings) {
    if (!enabled_) return 0;
    QList<TGridChange::TChange> changes;
    for (TGridRow* row : RowsToReset(rows, deviceSettings))
        changes << TGridChange::TChange{row, StateOf(row), ChangedState(row, row->Default)};
    if (changes.isEmpty()) return 0;
    const int count = int(changes.size());
    // One history step covers every row. The push applies it at once through redo.
    history_->push(new TGridChange(*this, text, std::move(changes)));
    return count;
}

bool TSettingsGrid::Undo() {
    if (!enabled_ || !history_->canUndo()) return false;
    history_->undo();
    return true;
}

bool TSettingsGrid::Redo() {
    if (!enabled_ || !history_->canRedo()) return false;
    history_->redo();
    return true;
}

void TSettingsGrid::NewHistory() {
    if (history_->count() > 0) history_->clear();
}

void TSettingsGrid::SetEnabled(bool enabled) {
    // Enabling always flushes pending rows, even when the grid is already enabled.
    if (enabled) Flush();
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Q_EMIT EnabledChanged(enabled);
}

QList<TGridRow*> TSettingsGrid::Categories() const {
    QList<TGridRow*> list;
    for (auto& row : root_->children_)
        if (row->category_) list << row.get();
    return list;
}

// A model index carries its row's address with the lowest bit set for a category row, so
// that views laying out thousands of rows learn a row's kind (flags) without reading the row.
namespace {
constexpr quintptr kCategoryBit = 1;
// Rows are aligned to at least two bytes, so the lowest address bit is always free to carry the
// category flag.
static_assert(alignof(TGridRow) > 1);
} // namespace

TGridRow* TSettingsGrid::RowFromIndex(const QModelIndex& index) const {
    // Indexes from another model give null instead of a pointer into foreign data.
    if (!index.isValid() || index.model() != this) return nullptr;
    // The category bit is cleared before the value is used as a pointer.
    return reinterpret_cast<TGridRow*>(index.internalId() & ~kCategoryBit);
}

QModelIndex TSettingsGrid::MakeIndex(int row, int column, const TGridRow* item,
                                     bool category) const {
    return createIndex(row, column, reinterpret_cast<quintptr>(item) | (category ? 1 : 0));
}

QModelIndex TSettingsGrid::IndexOf(const TGridRow* row, int column) const {
    // Only columns 0 and 1 exist, and the root has no index.
    if (!row || row == root_.get() || column < 0 || column > 1) return QModelIndex();
    return MakeIndex(row->index_, column, row, row->category_);
}

QModelIndex TSettingsGrid::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column > 1 || (parent.isValid() && parent.column() != 0)) return {};
    const TGridRow* p = parent.isValid() ? RowFromIndex(parent) : root_.get();
    // Only announced children get an index. Positions beyond announced_ give an invalid index even
    // when the row exists.
    const TGridRow* child = p && row < p->announced_ ? p->Child(row) : nullptr;
    if (!child) return QModelIndex();
    // only the top level holds categories: below it the row need not be read
    return MakeIndex(row, column, child, p == root_.get() && child->category_);
}

QModelIndex TSettingsGrid::parent(const QModelIndex& child) const {
    const TGridRow* row = RowFromIndex(child);
    // Top-level rows report the invalid index as their parent.
    if (!row || !row->parent_ || row->parent_ == root_.get()) return {};
    return MakeIndex(row->parent_->index_, 0, row->parent_, row->parent_->category_);
}

int TSettingsGrid::rowCount(const QModelIndex& parent) const {
    // Counts are announced counts, not children_ sizes, so the views never learn of a row before
    // it is announced.
    if (!parent.isValid()) return root_->announced_;
    // Only column 0 has children.
    if (parent.column() != 0) return 0;
    const TGridRow* row = RowFromIndex(parent);
    return row ? row->announced_ : 0;
}

int TSettingsGrid::columnCount(const QModelIndex&) const {
    return 2;
}

bool TSettingsGrid::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

Qt::ItemFlags TSettingsGrid::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return Qt::NoItemFlags;
    // The category test reads the bit, so the row is not dereferenced.
    if (index.internalId() & kCategoryBit) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only the value column of an editable row is editable.
    if (index.column() == 1 && RowFromIndex(index)->Editable) f |= Qt::ItemIsEditable;
    return f;
}

QVariant TSettingsGrid::data(const QModelIndex& index, int role) const {
    const TGridRow* row = RowFromIndex(index);
    if (!row) return {};
    const bool valueCell = index.column() == 1;
    switch (role) {
    case Qt::DisplayRole:
        if (!valueCell) return row->Caption;
        return row->category_ ? QVariant() : QVariant(row->DisplayText());
    case NoValueRole:
        return !row->category_ && !row->HasValue();
    case RefusedValueRole:
        return !row->RefusedValue().isEmpty();
    case Qt::EditRole:
        if (!valueCell) return row->Caption;
        return row->category_ ? QVariant() : row->Value;
    case Qt::ToolTipRole: {
        const QString tip = row->ToolTip();
        if (tip.isEmpty()) return {};
        return tip;
    }
    case Qt::FontRole:
        if (row->category_) {
            // Fonts and brushes are built on first use and then kept for all later calls.
            if (!categoryFont_) categoryFont_.reset(new QFont(GridCategoryFont()));
            return *categoryFont_;
        }
        if (valueCell) {
            if (!contentFont_)
                contentFont_.reset(new QFont(GridStyleFont(TGridStyle::styleRowContent)));
            return *contentFont_;
        }
        if (row->Edited()) {
            if (!changedFont_)
                changedFont_.reset(new QFont(GridStyleFont(TGridStyle::styleRowHeaderChanged)));
            return *changedFont_;
        }
        if (!headerFont_) headerFont_.reset(new QFont(GridStyleFont(TGridStyle::styleRowHeader)));
        return *headerFont_;
    case Qt::BackgroundRole:
        if (row->category_) return {};
        if (valueCell) {
            if (!contentBrush_)
                contentBrush_.reset(new QBrush(GridStyleBackground(TGridStyle::styleRowContent)));
            return *contentBrush_;
        }
        if (row->Edited()) {
            if (!changedBrush_)
                changedBrush_.reset(
                    new QBrush(GridStyleBackground(TGridStyle::styleRowHeaderChanged)));
            return *changedBrush_;
        }
        return {};
    case IsCategoryRole:
        return row->category_;
    case NameRole:
        return row->Name;
    case TagRole:
        return row->Tag();
    case ChangedRole:
        return !row->category_ && row->Edited();
    case ReadOnlyRole:
        return !row->category_ && !row->Editable;
    case NeverWrittenRole:
        // A read-only row counts as never written as well.
        return !row->category_ && (row->NeverWritten || !row->Editable);
    default:
        break;
    }
    // The editor roles below answer only for an editor row's value cell.
    if (row->category_ || !valueCell) return {};
    switch (role) {
    case EditorKindRole:
        return int(row->Editor);
    case LowerBoundRole:
        return row->LowerBound();
    case UpperBoundRole:
        return row->UpperBound();
    case DecimalsRole:
        return row->Decimals;
    case StepRole:
        return row->Step;
    case LargeStepRole:
        return row->LargeStep;
    case ChoicesRole: {
        QVariantList list;
        list.reserve(row->Choices.size());
        for (const TChoice& c : row->Choices)
            list << QVariant(QVariantList{c.value, c.description});
        return list;
    }
    case MaxLengthRole:
        // Only text editors report a length, with a negative Max treated as 0.
        return row->Editor == TEditorKind::Text ? std::max(row->Max, 0) : 0;
    default:
        return {};
    }
}

bool TSettingsGrid::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only EditRole on the value column is taken, and only while the grid is enabled.
    if (role != Qt::EditRole || index.column() != 1 || !enabled_) return false;
    TGridRow* row = RowFromIndex(index);
    if (!row || row->category_ || !row->Editable) return false;

    QVariant accepted;
    bool same = false;
    switch (row->Editor) {
    case TEditorKind::SpinInt:
    case TEditorKind::Combo: {
        int v = 0;
        // A spin or combo needs a whole number: 2.5 is refused, 3.0 is taken as 3.
        if (!WholeNumberOf(value, &v)) return false;
        if (row->Editor == TEditorKind::SpinInt) {
            if (v < row->LowerBound() || v > row->UpperBound()) return false;
        } else if (!row->Choices.isEmpty()) {
            const bool listed = std::any_of(row->Choices.cbegin(), row->Choices.cend(),
                                            [v](const TChoice& c) { return c.value == v; });
            if (!listed) return false;
        }
        int old = 0;
        same = WholeNumberOf(row->Value, &old) && old == v;
        accepted = v;
        break;
    }
    case TEditorKind::SpinFloat: {
        double v = 0;
        if (!NumberOf(value, &v)) return false;
        if (v < row->LowerBound() || v > row->UpperBound()) return false;
        double old = 0;
        same = NumberOf(row->Value, &old) && old == v;
        accepted = v;
        break;
    }
    case TEditorKind::Text: {
        if (!value.canConvert<QString>()) return false;
        const QString v = value.toString();
        if (row->Max > 0 && v.size() > row->Max) return false;
        same = row->HasValue() && row->ValueText() == v;
        accepted = v;
        break;
    }
    }
    // An unchanged value is accepted without a history step or a signal.
    if (same) return true;
    // The push runs redo, which applies the new state and emits UserValueChanged. UserEdited
    // follows.
    history_->push(
        new TGridChange(*this, row->Caption,
                        {TGridChange::TChange{row, StateOf(row), ChangedState(row, accepted)}}));
    Q_EMIT UserEdited(row);
    return true;
}

} // namespace kolva
