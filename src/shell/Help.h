#pragma once
// TfHelp: the user guide inside the program, without a network. The guide is the Markdown
// file that ships beside the program (paths::UserGuideFile()), shown with a contents list
// built from its headings and a search over its text; the online help page stays a link at
// the bottom. A guide that cannot be read is said so in the window, with the link.

#include <QDialog>
#include <QList>
#include <QTextCursor>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace kolva {

class TfHelp : public QDialog {
    Q_OBJECT
public:
    explicit TfHelp(QWidget* parent = nullptr);

    // Reads the guide from `file` (again); false when it could not be read (the window then
    // shows why, and the online link).
    bool Load(const QString& file);
    bool Loaded() const { return loaded_; }
    const QString& LoadError() const { return loadError_; }

    // Marks every place the words of `text` occur (each word, letter case and Turkish
    // letters folded as the grid's search does) and shows the first; returns how many.
    int Find(const QString& text);
    // Shows the next (or previous) place found, round the end.
    void FindNext(bool backwards = false);
    // The places found by the last Find, in document order.
    const QList<QTextCursor>& Matches() const { return matches_; }
    int CurrentMatch() const { return current_; }

    // Shows the heading of contents entry `item` at the top of the text.
    void ShowSection(QTreeWidgetItem* item);
    // Opens the online help page in the browser; says so when no browser could be started.
    void OpenOnline();
    // How an address is handed to the browser (QDesktopServices::openUrl; tests replace it).
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener_ = std::move(opener); }

    QTreeWidget* twContents = nullptr;
    QLineEdit* edSearch = nullptr;
    QLabel* lblFound = nullptr;
    QTextBrowser* tbText = nullptr;
    QLabel* lblOnline = nullptr;
    QPushButton* btnClose = nullptr;

Q_SIGNALS:
    // The browser could not be started for `url` (tests and the window's log).
    void OnlineFailed(const QString& url);

private:
    void BuildContents();
    void ShowMatch(int index);
    void ShowMissing(const QString& why);

    std::function<bool(const QUrl&)> urlOpener_;
    QList<QTextCursor> matches_;
    int current_ = -1;
    bool loaded_ = false;
    QString loadError_;
};

} // namespace kolva
