/*
 * Chooses the log memo's font, colours log lines by level, and runs the memo's find bar.
 * TLogHighlighter reads each block's fixed columns and recolours the whole block, leaving the text
 * untouched. TTerminalFind keeps a list of document positions and lengths of hits. Search rebuilds
 * that list when the text is typed, and again through a 200 ms single-shot timer after the
 * document changes. Show turns the list into extra selections, optionally moves the memo's cursor
 * to the current hit, and updates the buttons and count label.
 */
#include "shell/Terminal.h"

#include "config/SearchText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>

namespace kolva {

// The candidates are tried in order: Courier New, the system fixed family, then every installed
// family. The first family the database reports as fixed-pitch wins.
QFont TerminalFont() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QStringList candidates{QStringLiteral("Courier New"), system.family()};
    candidates += QFontDatabase::families();
    for (const QString& family : candidates) {
        if (family.isEmpty() || !QFontDatabase::isFixedPitch(family)) continue;
        QFont font(family);
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(12);
        return font;
    }
    QFont font = system;
    font.setPixelSize(12);
    return font;
}

namespace {

// Where a line's columns start: the time ends at the first blank, the level column (12
// characters) follows, then the tag (18).
constexpr int kLevelWidth = 12;
constexpr int kTagWidth = 18;
constexpr int kMaxMarkedHits = 2000; // hits marked at once; counting goes on past it

} // namespace

// ---------------------------------------------------------------------------------------------
// TLogHighlighter

TLogHighlighter::TLogHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

// The level is the 12 characters after the first blank, trimmed. For example, "10:15:02 WARNING
// ..." gives "WARNING", so lkWarning. For other levels the next 18 characters are the tag, and a
// tag "BILGI" followed by text beginning "Hata! " counts as an error. Short lines give empty views
// and end as lkNormal.
TLogHighlighter::TLineKind TLogHighlighter::KindOf(const QString& line) {
    const qsizetype blank = line.indexOf(u' ');
    if (blank < 0) return lkNormal;
    const QStringView level = QStringView(line).mid(blank + 1, kLevelWidth).trimmed();
    if (level == u"ERROR") return lkError;
    if (level == u"WARNING") return lkWarning;
    if (level == u"SYSTEM") return lkSystem;
    const QStringView tag = QStringView(line).mid(blank + 1 + kLevelWidth, kTagWidth).trimmed();
    if (tag == u"BILGI" &&
        QStringView(line).mid(blank + 1 + kLevelWidth + kTagWidth).startsWith(u"Hata! "))
        return lkError;
    return lkNormal;
}

// The invalid colour for lkNormal is never applied, because highlightBlock returns early for that
// kind.
QColor TLogHighlighter::Colour(TLineKind kind) {
    switch (kind) {
    case lkError:
        return QColor(255, 92, 92);
    case lkWarning:
        return QColor(255, 204, 64);
    case lkSystem:
        return QColor(0, 176, 0);
    case lkNormal:
        break;
    }
    return QColor();
}

void TLogHighlighter::highlightBlock(const QString& text) {
    const TLineKind kind = KindOf(text);
    // Normal lines get no format, so they keep the memo's lime colour from the style sheet.
    if (kind == lkNormal) return;
    QTextCharFormat format;
    format.setForeground(Colour(kind));
    if (kind == lkError) format.setFontWeight(QFont::Bold);
    setFormat(0, int(text.size()), format);
}

// ---------------------------------------------------------------------------------------------
// TTerminalFind

TTerminalFind::TTerminalFind(QPlainTextEdit* memo, QWidget* parent) : QWidget(parent), memo_(memo) {
    setObjectName(QStringLiteral("pnlFind"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(4);

    auto* caption = new QLabel(QStringLiteral("Bul:"), this);
    row->addWidget(caption);
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setClearButtonEnabled(true);
    edFind->setPlaceholderText(QStringLiteral("Kayıtlarda ara (Ctrl+F)"));
    const QString hint = QStringLiteral(
        "Kayıtlarda arar; Enter veya F3 sonraki, Shift+Enter veya Shift+F3 önceki bulunan. "
        "(Ctrl+F)");
    edFind->setToolTip(hint);
    edFind->setStatusTip(hint);
    edFind->setMaximumWidth(360);
    edFind->installEventFilter(this);
    caption->setBuddy(edFind);
    row->addWidget(edFind, 1);

    btnFindPrev = new QToolButton(this);
    btnFindPrev->setObjectName(QStringLiteral("btnFindPrev"));
    btnFindPrev->setArrowType(Qt::UpArrow);
    btnFindPrev->setToolTip(QStringLiteral("Önceki (Shift+F3)"));
    btnFindPrev->setAutoRaise(true);
    row->addWidget(btnFindPrev);
    btnFindNext = new QToolButton(this);
    btnFindNext->setObjectName(QStringLiteral("btnFindNext"));
    btnFindNext->setArrowType(Qt::DownArrow);
    btnFindNext->setToolTip(QStringLiteral("Sonraki (F3)"));
    btnFindNext->setAutoRaise(true);
    row->addWidget(btnFindNext);

    lblFindCount = new QLabel(this);
    lblFindCount->setObjectName(QStringLiteral("lblFindCount"));
    lblFindCount->setMinimumWidth(90);
    row->addWidget(lblFindCount);
    row->addStretch(1);

    // The timer batches searches while lines pour in. A timer search keeps the user's place and
    // does not scroll. A typing search starts from the cursor and scrolls to the hit.
    later_.setSingleShot(true);
    later_.setInterval(200);
    connect(&later_, &QTimer::timeout, this, [this] { Search(true, false); });
    connect(edFind, &QLineEdit::textChanged, this, [this] { Search(false, true); });
    connect(btnFindNext, &QToolButton::clicked, this, &TTerminalFind::FindNext);
    connect(btnFindPrev, &QToolButton::clicked, this, &TTerminalFind::FindPrevious);
    // new lines or a cleared memo: the hits are looked for again a moment later
    connect(memo_->document(), &QTextDocument::contentsChanged, this, &TTerminalFind::Update);
    // Starting with no hits leaves both step buttons disabled and the count label empty.
    Show(false);
}

void TTerminalFind::FocusFind() {
    edFind->setFocus(Qt::ShortcutFocusReason);
    edFind->selectAll();
}

// It schedules only when there is text to find or stale marks to drop, and never restarts a
// pending timer, so a steady flow of lines cannot postpone the search forever.
void TTerminalFind::Update() {
    // at most one search per moment while lines pour in
    if ((!edFind->text().isEmpty() || !hits_.isEmpty()) && !later_.isActive()) later_.start();
}

// before remembers the current hit's document position, so it survives the rebuild. The search
// resumes after each hit, so hits never overlap: "aa" in "aaaa" gives two hits, at 0 and 2.
void TTerminalFind::Search(bool keepPlace, bool reveal) {
    later_.stop();
    const int before = current_ >= 0 && current_ < hits_.size() ? hits_[current_].first : -1;
    hits_.clear();
    current_ = -1;
    const QString needle = SearchFold(edFind->text());
    if (!needle.isEmpty()) {
        for (QTextBlock block = memo_->document()->begin(); block.isValid(); block = block.next()) {
            const QString text = SearchFold(block.text());
            for (qsizetype at = text.indexOf(needle); at >= 0;
                 at = text.indexOf(needle, at + needle.size()))
                hits_ << qMakePair(block.position() + int(at), int(needle.size()));
        }
    }
    if (!hits_.isEmpty()) {
        // the hit at or after the place the user was at (or the newest when typing)
        const int from = keepPlace && before >= 0 ? before : memo_->textCursor().selectionStart();
        current_ = 0;
        for (int i = 0; i < hits_.size(); ++i)
            if (hits_[i].first >= from) {
                current_ = i;
                break;
            }
    }
    Show(reveal);
}

// A pending timer or an empty list with text present means the hits may be stale, so they are
// rebuilt before stepping. The modulo wraps around: with 3 hits, current 0 and delta -1 give (0 -
// 1 + 3) % 3 = 2.
void TTerminalFind::Step(int delta) {
    if (later_.isActive() || (hits_.isEmpty() && !edFind->text().isEmpty())) Search(true, false);
    if (hits_.isEmpty()) return;
    current_ = int((current_ + delta + hits_.size()) % hits_.size());
    Show(true);
}

void TTerminalFind::FindNext() {
    Step(1);
}

void TTerminalFind::FindPrevious() {
    Step(-1);
}

void TTerminalFind::Show(bool reveal) {
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat hit;
    hit.setBackground(QColor(120, 110, 0));
    hit.setForeground(Qt::white);
    QTextCharFormat current;
    current.setBackground(QColor(255, 170, 0));
    current.setForeground(Qt::black);
    // At most 2000 hits around the current one are marked. Current 5000 marks 4000 to 5999, and
    // current -1 marks from 0.
    const int first = std::max(0, current_ - kMaxMarkedHits / 2);
    const int last = std::min(int(hits_.size()), first + kMaxMarkedHits);
    for (int i = first; i < last; ++i) {
        QTextCursor cursor(memo_->document());
        cursor.setPosition(hits_[i].first);
        cursor.setPosition(hits_[i].first + hits_[i].second, QTextCursor::KeepAnchor);
        marks << QTextEdit::ExtraSelection{cursor, i == current_ ? current : hit};
    }
    memo_->setExtraSelections(marks);
    // The revealed hit becomes the memo's selection, so a later typing search starts from it
    // through selectionStart.
    if (current_ >= 0 && reveal) {
        QTextCursor cursor(memo_->document());
        cursor.setPosition(hits_[current_].first);
        cursor.setPosition(hits_[current_].first + hits_[current_].second, QTextCursor::KeepAnchor);
        memo_->setTextCursor(cursor);
        memo_->ensureCursorVisible();
    }
    const bool any = !hits_.isEmpty();
    btnFindNext->setEnabled(any);
    btnFindPrev->setEnabled(any);
    if (edFind->text().isEmpty())
        lblFindCount->clear();
    else if (!any)
        lblFindCount->setText(QStringLiteral("Bulunamadı"));
    else
        lblFindCount->setText(QStringLiteral("%1 / %2").arg(current_ + 1).arg(hits_.size()));
}

// Enter, Return and F3 are consumed so the line edit never sees them. Esc with any modifier passes
// through unchanged.
bool TTerminalFind::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edFind && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            shift ? FindPrevious() : FindNext();
            return true;
        case Qt::Key_Escape:
            if (key->modifiers() != Qt::NoModifier) break;
            if (!edFind->text().isEmpty())
                edFind->clear();
            else
                memo_->setFocus(Qt::OtherFocusReason);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kolva
