/*
 * Builds the search strip above a TGridView and wires it to the view. The search box's text and
 * each checkbox's state go straight to the view's filter setters, and the view's CountChanged
 * signal comes back as the "shown / total" label. Key presses in the search box pass through this
 * widget's event filter first. On Esc it clears the text or hands focus to the view; on Enter or
 * Down it hands focus to the view, where GoToShownSetting picks the setting to land on.
 */
#include "GridSearchBar.h"

#include "GridView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace kolva {

// view_ is used at once (connected to and read for its counts), so it must be non-null; it is the
// receiver of the connections below, which end when the view is destroyed.
TGridSearchBar::TGridSearchBar(TGridView* view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("pnlSearch"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(4, 3, 4, 3);
    row_->setSpacing(8);

    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setClearButtonEnabled(true);
    edSearch->setPlaceholderText(QStringLiteral("Ara: ayar, açıklama, grup, register (Ctrl+F)"));
    const QString hint = QStringLiteral(
        "Ayarın adında, açıklamasında, grubunun adında, register numarasında (katalogdaki "
        "numara veya hattaki adres; 0x ile onaltılık) ve satır anahtarında arar. Esc aramayı "
        "temizler. (Ctrl+F)");
    // The hint is set as both tooltip and status tip, so it shows on hover and in a status bar.
    edSearch->setToolTip(hint);
    edSearch->setStatusTip(hint);
    edSearch->setMinimumWidth(260);
    // The filter lets eventFilter below see the box's keys before the line edit handles them.
    edSearch->installEventFilter(this);
    // Stretch 1: the box takes all spare width of the row, the label and checkboxes keep their
    // size hints.
    row_->addWidget(edSearch, 1);

    lblSearchCount = new QLabel(this);
    lblSearchCount->setObjectName(QStringLiteral("lblSearchCount"));
    lblSearchCount->setToolTip(QStringLiteral("Gösterilen ayarlar / listedeki ayarlar"));
    // room for large lists, so that the row does not shift while typing
    lblSearchCount->setMinimumWidth(
        lblSearchCount->fontMetrics().horizontalAdvance(CountText(88888, 88888)));
    lblSearchCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row_->addWidget(lblSearchCount);

    chChangedOnly = new QCheckBox(QStringLiteral("Sadece değişenler"), this);
    chChangedOnly->setObjectName(QStringLiteral("chChangedOnly"));
    const QString changedHint = QStringLiteral(
        "Sadece değiştirilmiş ayarları gösterir: \"Degisiklikleri Yaz\" bunları gönderir");
    chChangedOnly->setToolTip(changedHint);
    chChangedOnly->setStatusTip(changedHint);
    row_->addWidget(chChangedOnly);

    chNotDefault = new QCheckBox(QStringLiteral("Varsayılandan farklı"), this);
    chNotDefault->setObjectName(QStringLiteral("chNotDefault"));
    const QString defaultHint = QStringLiteral(
        "Sadece değeri katalogdaki varsayılan değerden farklı olan ayarları gösterir");
    chNotDefault->setToolTip(defaultHint);
    chNotDefault->setStatusTip(defaultHint);
    row_->addWidget(chNotDefault);

    chNoValue = new QCheckBox(QStringLiteral("Değeri olmayanlar"), this);
    chNoValue->setObjectName(QStringLiteral("chNoValue"));
    const QString noValueHint = QStringLiteral(
        "Sadece değeri olmayan ayarları gösterir: okunamayanlar, dosyada olmayanlar. Bunlar "
        "bir değer girilene kadar cihaza yazılmaz");
    chNoValue->setToolTip(noValueHint);
    chNoValue->setStatusTip(noValueHint);
    // Starts hidden; its toggles still reach the view through the connection below.
    chNoValue->setVisible(false);
    row_->addWidget(chNoValue);

    // Every keystroke goes to the view at once, which refilters in SetSearchText.
    connect(edSearch, &QLineEdit::textChanged, view_, &TGridView::SetSearchText);
    connect(chChangedOnly, &QCheckBox::toggled, view_, &TGridView::SetChangedOnly);
    connect(chNotDefault, &QCheckBox::toggled, view_, &TGridView::SetNotDefault);
    connect(chNoValue, &QCheckBox::toggled, view_, &TGridView::SetNoValueOnly);
    // The view emits CountChanged only when shown or total actually change, so the label is filled
    // once here from the view's current counts.
    const auto showCount = [this](int shown, int total) {
        lblSearchCount->setText(CountText(shown, total));
    };
    connect(view_, &TGridView::CountChanged, this, showCount);
    showCount(view_->ShownCount(), view_->TotalCount());
}

// For example CountText(12, 340) gives "12 / 340 ayar".
QString TGridSearchBar::CountText(int shown, int total) {
    return QStringLiteral("%1 / %2 ayar").arg(shown).arg(total);
}

void TGridSearchBar::FocusSearch() {
    // selectAll so that typing replaces the previous search instead of extending it.
    edSearch->setFocus(Qt::ShortcutFocusReason);
    edSearch->selectAll();
}

void TGridSearchBar::GoToGrid() {
    // Focus first, so the setting GoToShownSetting makes current is current in a focused view.
    view_->setFocus(Qt::OtherFocusReason);
    view_->GoToShownSetting();
}

bool TGridSearchBar::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the search box are handled; every other event goes to QWidget's default.
    if (watched == edSearch && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Exactly no modifier, so Shift+Esc and the like reach the line edit unchanged. With text,
        // clearing it emits textChanged and so clears the view's search too; with an empty box Esc
        // moves to the grid.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (!edSearch->text().isEmpty())
                edSearch->clear();
            else
                GoToGrid();
            // Returning true consumes the key, so the line edit never sees it.
            return true;
        }
        // Return, keypad Enter and Down all leave for the grid, each only without modifiers.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
             key->key() == Qt::Key_Down) &&
            key->modifiers() == Qt::NoModifier) {
            GoToGrid();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kolva
