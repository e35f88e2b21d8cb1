/*
 * Shows a Markdown guide in a text browser, with a contents tree built from its headings and a
 * word search over its text. Load resets the search state, then either shows an error page through
 * ShowMissing or renders the Markdown, rebuilds the contents, enables the tree and search field
 * and re-runs any search already typed. Find collects the hits as cursors in document order, and
 * ShowMatch paints them all as extra selections, marking the one at current_; FindNext steps
 * current_ round the list. Links inside the guide scroll to their anchor, the online help page
 * goes through OpenOnline, and other addresses go to urlOpener_, which tests can replace.
 */
#include "shell/Help.h"

#include "config/SearchText.h"
#include "shell/Maker.h"
#include "shell/Skin.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kolva {

namespace {

// The lead is HTML-escaped because the labels that show this text render rich text; the help page
// address is both the link target and its visible text.
QString OnlineLink(const QString& lead) {
    const QString url = HelpPageUrl();
    return QStringLiteral("%1 <a href=\"%2\">%2</a>").arg(lead.toHtmlEscaped(), url);
}

} // namespace

// urlOpener_ starts as QDesktopServices::openUrl and stays so until SetUrlOpener replaces it;
// every browser start in this dialog goes through it.
TfHelp::TfHelp(QWidget* parent)
    : QDialog(parent), urlOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("fHelp"));
    InitShellResources();
    setWindowTitle(QStringLiteral("Yardım — Kullanım Kılavuzu"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    resize(920, 620);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(QStringLiteral("Kılavuzda ara (Ctrl+F)"));
    edSearch->setClearButtonEnabled(true);
    edSearch->addAction(QIcon(QStringLiteral(":/icons/find.svg")), QLineEdit::LeadingPosition);
    lblFound = new QLabel(this);
    lblFound->setObjectName(QStringLiteral("lblFound"));
    // The counter label is sized for the wider of the not-found text and a three-digit "999 / 999"
    // count, plus 8 pixels, so the search row keeps its layout while the count changes.
    lblFound->setMinimumWidth(
        std::max(lblFound->fontMetrics().horizontalAdvance(QStringLiteral("Bulunamadı")),
                 lblFound->fontMetrics().horizontalAdvance(QStringLiteral("999 / 999"))) +
        8);
    auto* btnPrevious = new QToolButton(this);
    btnPrevious->setObjectName(QStringLiteral("btnPrevious"));
    btnPrevious->setArrowType(Qt::UpArrow);
    btnPrevious->setToolTip(QStringLiteral("Önceki (Shift+Enter)"));
    btnPrevious->setAutoRaise(true);
    auto* btnNext = new QToolButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setArrowType(Qt::DownArrow);
    btnNext->setToolTip(QStringLiteral("Sonraki (Enter)"));
    btnNext->setAutoRaise(true);
    searchRow->addWidget(edSearch, 1);
    searchRow->addWidget(btnPrevious);
    searchRow->addWidget(btnNext);
    searchRow->addWidget(lblFound);
    root->addLayout(searchRow);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("spHelp"));
    twContents = new QTreeWidget(splitter);
    twContents->setObjectName(QStringLiteral("twContents"));
    twContents->setHeaderLabel(QStringLiteral("İçindekiler"));
    twContents->setRootIsDecorated(true);
    twContents->setUniformRowHeights(true);
    twContents->header()->setStretchLastSection(true);
    tbText = new QTextBrowser(splitter);
    tbText->setObjectName(QStringLiteral("tbText"));
    // The browser does not follow links itself, so every click reaches the anchorClicked handler
    // below, which decides between scrolling, OpenOnline and urlOpener_.
    tbText->setOpenLinks(false);
    tbText->document()->setDocumentMargin(12);
    splitter->addWidget(twContents);
    splitter->addWidget(tbText);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 680});
    root->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    lblOnline = new QLabel(this);
    lblOnline->setObjectName(QStringLiteral("lblOnline"));
    lblOnline->setTextFormat(Qt::RichText);
    lblOnline->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // External links are not opened by the label, so linkActivated goes to OpenOnline, which can
    // report a failed browser start.
    lblOnline->setOpenExternalLinks(false);
    lblOnline->setText(OnlineLink(QStringLiteral("Güncel kılavuz ve sık sorulan sorular:")));
    btnClose = new QPushButton(QStringLiteral("Kapat"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(lblOnline, 1);
    bottom->addWidget(btnClose);
    root->addLayout(bottom);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(lblOnline, &QLabel::linkActivated, this, [this] { OpenOnline(); });
    connect(edSearch, &QLineEdit::textChanged, this, [this](const QString& text) { Find(text); });
    // Enter steps forward; the Shift+Enter action added at the end of the constructor steps back.
    connect(edSearch, &QLineEdit::returnPressed, this, [this] { FindNext(false); });
    connect(btnNext, &QToolButton::clicked, this, [this] { FindNext(false); });
    connect(btnPrevious, &QToolButton::clicked, this, [this] { FindNext(true); });
    // Both activation (keyboard or double click) and a single click jump to the section.
    connect(twContents, &QTreeWidget::itemActivated, this, &TfHelp::ShowSection);
    connect(twContents, &QTreeWidget::itemClicked, this, &TfHelp::ShowSection);
    connect(tbText, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // A link with no scheme or with the file scheme points inside the guide, whose document
        // address Load sets to a local file, so only its fragment is used to scroll.
        if (url.scheme().isEmpty() || url.scheme() == u"file") {
            tbText->scrollToAnchor(url.fragment());
            return;
        }
        // The online page goes through OpenOnline so a failure is reported; for any other address
        // the opener's result is ignored.
        if (url.toString() == HelpPageUrl()) return OpenOnline();
        urlOpener_(url);
    });
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, [this] {
        edSearch->setFocus();
        edSearch->selectAll();
    });
    addAction(find);
    auto* previous = new QAction(this);
    previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return));
    connect(previous, &QAction::triggered, this, [this] { FindNext(true); });
    // Shift+Enter belongs to the search field with a widget-only context, so it fires only while
    // that field has focus.
    edSearch->addAction(previous);
    previous->setShortcutContext(Qt::WidgetShortcut);
}

// Search state and loaded_ are cleared first, so a failed reload leaves no hits from the previous
// text and Find refuses to search. An open failure and a whitespace-only file both return false,
// with the reason kept in loadError_ and shown in the window.
bool TfHelp::Load(const QString& file) {
    matches_.clear();
    current_ = -1;
    loaded_ = false;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        loadError_ = QStringLiteral("Kullanım kılavuzu bulunamadı: %1 (%2)")
                         .arg(QDir::toNativeSeparators(file), in.errorString());
        ShowMissing(loadError_);
        return false;
    }
    const QString text = QString::fromUtf8(in.readAll());
    if (text.trimmed().isEmpty()) {
        loadError_ =
            QStringLiteral("Kullanım kılavuzu boş: %1").arg(QDir::toNativeSeparators(file));
        ShowMissing(loadError_);
        return false;
    }
    loadError_.clear();
    tbText->document()->setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    // Gives the document the guide file's local address as its own, which the anchor handler
    // relies on when a link arrives with the file scheme.
    tbText->document()->setMetaInformation(QTextDocument::DocumentUrl,
                                           QUrl::fromLocalFile(file).toString());
    // The new text leaves the cursor at its end; the guide opens at its beginning.
    tbText->moveCursor(QTextCursor::Start);
    // Moving the cursor alone may leave the view scrolled, so the scroll bar is reset as well.
    tbText->verticalScrollBar()->setValue(0);
    BuildContents();
    twContents->setEnabled(true);
    edSearch->setEnabled(true);
    loaded_ = true;
    // Load cleared the hits, so a search already typed is run again over the new text.
    if (!edSearch->text().isEmpty()) Find(edSearch->text());
    return true;
}

// Disables the tree and search field and clears the hit marks and counter, then replaces the text
// with a page naming the escaped reason and the online link; loaded_ stays false as Load left it.
void TfHelp::ShowMissing(const QString& why) {
    twContents->clear();
    twContents->setEnabled(false);
    edSearch->setEnabled(false);
    lblFound->clear();
    tbText->setExtraSelections({});
    tbText->setHtml(
        QStringLiteral("<h2>Kullanım kılavuzu açılamadı</h2><p>%1</p><p>Kılavuz programla "
                       "birlikte kurulur; kurulumu onarmak onu geri getirir. O zamana kadar "
                       "çevrimiçi yardımı kullanabilirsiniz:</p><p><a href=\"%2\">%2</a></p>")
            .arg(why.toHtmlEscaped(), HelpPageUrl()));
}

// Gathers the heading blocks in document order, then builds the tree from them.
void TfHelp::BuildContents() {
    twContents->clear();
    // The title (the one first-level heading) is the window's; the sections are the rest.
    QList<QPair<int, QTextBlock>> headings;
    int firstLevels = 0;
    for (QTextBlock block = tbText->document()->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level <= 0) continue;
        headings << qMakePair(level, block);
        if (level == 1) ++firstLevels;
    }
    // A single level-1 heading among others is the title and is left out, so the tree starts at
    // level 2. Example: "# Guide", "## Start", "### Port", "## Help" gives top 2, with Start and
    // Help at the root and Port under Start; with two level-1 headings top stays 1.
    const int top = firstLevels == 1 && headings.size() > 1 ? 2 : 1;
    QList<QTreeWidgetItem*> parents; // the last item of each level from `top` on
    for (const auto& [level, block] : headings) {
        if (level < top) continue;
        const int depth = level - top;
        // parents holds the last item seen at each depth; trimming it to the new depth makes the
        // item a child of the nearest shallower heading, or a root item when none is left.
        while (parents.size() > depth)
            parents.removeLast();
        auto* item = parents.isEmpty() ? new QTreeWidgetItem(twContents)
                                       : new QTreeWidgetItem(parents.last());
        item->setText(0, block.text().trimmed());
        item->setToolTip(0, block.text().trimmed());
        // The block's position is what ShowSection later uses to find the heading again.
        item->setData(0, Qt::UserRole, block.position());
        // Example with top 2: "## A" then "#### B" gives B depth 2 while parents is [A], so B goes
        // under A and parents becomes [A, B, B]; a later "### C" trims back to [A] and also goes
        // under A.
        while (parents.size() < depth)
            parents << item; // a heading that skips a level hangs below the one before
        parents << item;
    }
    twContents->expandAll();
}

void TfHelp::ShowSection(QTreeWidgetItem* item) {
    if (!item) return;
    // The stored position is looked up again in the current document; if no valid block is found
    // there, nothing happens.
    const QTextBlock block = tbText->document()->findBlock(item->data(0, Qt::UserRole).toInt());
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    tbText->setTextCursor(cursor);
    const QRectF rect = tbText->document()->documentLayout()->blockBoundingRect(block);
    // Scrolling to the block's top coordinate puts the heading at the top of the view, not just
    // somewhere on screen.
    tbText->verticalScrollBar()->setValue(int(rect.top()));
}

// SearchTerms turns the text into the terms, and each block's text is folded with SearchFold
// before matching. When nothing is loaded or there are no terms, the marks and counter are cleared
// and 0 is returned.
int TfHelp::Find(const QString& text) {
    matches_.clear();
    current_ = -1;
    const QStringList terms = SearchTerms(text);
    QList<QTextEdit::ExtraSelection> marks;
    if (!loaded_ || terms.isEmpty()) {
        tbText->setExtraSelections(marks);
        lblFound->clear();
        return 0;
    }
    QTextDocument* doc = tbText->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString folded = SearchFold(block.text());
        // Each search resumes past the end of the previous hit, so hits of one term never overlap;
        // hits of different terms may.
        for (const QString& term : terms)
            for (qsizetype at = folded.indexOf(term); at >= 0;
                 at = folded.indexOf(term, at + term.size())) {
                QTextCursor cursor(doc);
                cursor.setPosition(block.position() + int(at));
                cursor.setPosition(block.position() + int(at + term.size()),
                                   QTextCursor::KeepAnchor);
                matches_ << cursor;
            }
    }
    // Hits are gathered term by term within each block, so they are sorted by start to give the
    // document order that FindNext and the counter use.
    std::sort(matches_.begin(), matches_.end(), [](const QTextCursor& a, const QTextCursor& b) {
        return a.selectionStart() < b.selectionStart();
    });
    if (matches_.isEmpty()) {
        tbText->setExtraSelections(marks);
        lblFound->setText(QStringLiteral("Bulunamadı"));
        return 0;
    }
    ShowMatch(0);
    return int(matches_.size());
}

// The double modulo wraps both ways: with 5 hits, going back from 0 gives (-1 % 5 + 5) % 5 = 4,
// and going forward from 4 gives 0.
void TfHelp::FindNext(bool backwards) {
    if (matches_.isEmpty()) return;
    const int n = int(matches_.size());
    ShowMatch(((current_ + (backwards ? -1 : 1)) % n + n) % n);
}

// All marks are rebuilt on each call, the current hit with a different background. The cursor is
// collapsed to the start of the hit so ensureCursorVisible scrolls to it without selecting text;
// the counter is one-based.
void TfHelp::ShowMatch(int index) {
    current_ = index;
    QList<QTextEdit::ExtraSelection> marks;
    for (int i = 0; i < matches_.size(); ++i) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = matches_[i];
        mark.format.setBackground(i == index ? QColor(0xff, 0x9f, 0x1c) : QColor(0xff, 0xe8, 0x7a));
        marks << mark;
    }
    tbText->setExtraSelections(marks);
    QTextCursor at = matches_[index];
    at.setPosition(at.selectionStart());
    tbText->setTextCursor(at);
    tbText->ensureCursorVisible();
    lblFound->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(matches_.size()));
}

void TfHelp::OpenOnline() {
    const QString url = HelpPageUrl();
    if (urlOpener_(QUrl(url))) return;
    // On failure the link line is rewritten with a lead saying the browser could not be opened,
    // and it still carries the address; OnlineFailed then tells listeners which address failed.
    lblOnline->setTextInteractionFlags(Qt::TextBrowserInteraction);
    lblOnline->setText(
        OnlineLink(QStringLiteral("Tarayıcı açılamadı. Adresi kopyalayıp bir tarayıcıda açın:")));
    Q_EMIT OnlineFailed(url);
}

} // namespace kolva
