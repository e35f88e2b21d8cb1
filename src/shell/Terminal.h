#pragma once
// The Terminal page's helpers: colours by level for the log lines, and the find bar.
//
// The lines keep their text and format; only how they are drawn changes. On the memo's black
// background NORMAL lines stay lime, SYSTEM lines (the traffic) a quieter green, WARNING lines
// amber and ERROR lines red, as are the status lines that report a failure ("Hata! ..."). The
// level is read from the line's level column, so a message that merely mentions a level is
// not coloured by it.

#include <QFont>
#include <QList>
#include <QSyntaxHighlighter>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace kolva {

// The memo's font, 12 pixels high: Courier New where it is installed, else the system's fixed
// font, else any family - always one the font database confirms as fixed-pitch (a family
// whose characters are equally wide but that the system does not mark so, as fontconfig
// leaves Noto Sans Mono, is passed over). Without any such family, the system's fixed font.
QFont TerminalFont();

class TLogHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum TLineKind { lkNormal, lkSystem, lkWarning, lkError };
    explicit TLogHighlighter(QTextDocument* document);
    // The kind of a log line: its level column, and a "Hata! " status message as an error.
    static TLineKind KindOf(const QString& line);
    static QColor Colour(TLineKind kind); // invalid for lkNormal: the memo's own colour

protected:
    void highlightBlock(const QString& text) override;
};

// "Bul": finds a text in the memo (compared as the grid's search compares), marks every hit,
// and steps through them: Enter or F3 the next, Shift+Enter or Shift+F3 the previous. Esc
// clears the text, a second Esc goes back to the memo.
class TTerminalFind : public QWidget {
    Q_OBJECT
public:
    TTerminalFind(QPlainTextEdit* memo, QWidget* parent = nullptr);

    QLineEdit* edFind = nullptr;
    QToolButton* btnFindPrev = nullptr;
    QToolButton* btnFindNext = nullptr;
    QLabel* lblFindCount = nullptr;

    void FocusFind();
    // Hits of the present text: positions in the document and the current one (-1: none).
    int HitCount() const { return int(hits_.size()); }
    int CurrentHit() const { return current_; }
    void FindNext();
    void FindPrevious();
    // Looks for the text again (new lines came, or the memo was cleared).
    void Update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Looks for the text; `keepPlace` stays at the hit the user was at, `reveal` scrolls to
    // the current hit (not when new lines merely arrived).
    void Search(bool keepPlace, bool reveal);
    void Step(int delta);
    void Show(bool reveal);

    QPlainTextEdit* memo_;
    QList<QPair<int, int>> hits_; // position, length
    int current_ = -1;
    QTimer later_;
};

} // namespace kolva
