/*
 * Drives TSettingsGrid through a TGridView in a shown window, with key clicks, mouse clicks and
 * screen grabs, to check which editor each kind of row opens, how values are stepped, committed
 * and marked, how Tab moves between value cells, how categories expand, and how search and filters
 * hide rows. Each test builds a Fixture: a grid with three categories (Genel with eight settings,
 * a collapsed Alarm with one, Son with one), a view attached before the rows are added, and a
 * second line edit that can take focus. Rows are found by name and edited through their value cell
 * in column 1. What the tests take as a row's mark is a negative Tag together with the changed
 * header style.
 */
#include "config/Convert.h"
#include "editor/SettingsGrid.h"
#include "shell/grid/GridView.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <climits>
#include <memory>

using namespace kolva;

namespace {

// A small grid the way a build makes it, shown in a window beside another input field.
struct Fixture {
    // Declared before the window, so it is destroyed after the window and the view inside it,
    // which still point at it.
    TSettingsGrid grid;
    QWidget window;
    // Both widgets are owned by window through their parent; the fixture keeps raw pointers only.
    TGridView* view = nullptr;
    QLineEdit* elsewhere = nullptr;

    // The view gets the grid before Build, so the rows arrive while the view is watching;
    // collapsedCategories also covers the opposite order.
    Fixture() {
        auto* layout = new QVBoxLayout(&window);
        view = new TGridView(&window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(view);
        layout->addWidget(elsewhere);
        view->SetGrid(&grid);
        Build();
        window.resize(800, 600);
    }

    // Adds one editor row under cat and registers its name for FindRow. A min and max of 0 are
    // what the tests treat as no bounds: "unsigned" then takes 0..65535 from its type range and
    // "freetext" allows any length.
    TGridRow* Add(TGridRow* cat, const QString& name, TEditorKind kind, const QVariant& value,
                  int min = 0, int max = 0) {
        TGridRow* row = grid.AddEditorRow(cat);
        row->Caption = name;
        row->Register = cat->Index() * 100 + cat->ChildCount();
        row->Editor = kind;
        row->Value = value;
        row->Min = min;
        row->Max = max;
        grid.AddName(row, name);
        // Called only after every field is set, so the row is reported with its final caption,
        // value and bounds.
        grid.RowChanged(row);
        return row;
    }

    // Clears and refills the grid with ten editor rows, the count searchHidesRowsAndCategories
    // expects; only the Alarm category's collapsed flag varies, for the Tab tests.
    void Build(bool alarmCollapsed = true) {
        grid.Clear();
        TGridRow* general = grid.AddCategory(QStringLiteral("Genel"), false);
        Add(general, QStringLiteral("int"), TEditorKind::SpinInt, 5, 0, 100);
        // No bounds are passed here, so editorsByKind expects the editor to take TypeMin and
        // TypeMax instead.
        TGridRow* unbounded = Add(general, QStringLiteral("unsigned"), TEditorKind::SpinInt, 7);
        unbounded->TypeMin = 0;
        unbounded->TypeMax = 65535;
        // From 1.5 a step of 0.1 and a large step of 1.0 give the 1.6 (Up), 2.5 (PageUp) and 0.5
        // (PageDown) that spinSteps expects.
        TGridRow* dbl = Add(general, QStringLiteral("double"), TEditorKind::SpinFloat, 1.5, 0, 50);
        dbl->Decimals = 2;
        dbl->Step = 0.1;
        dbl->LargeStep = 1.0;
        Add(general, QStringLiteral("freedouble"), TEditorKind::SpinFloat, 2.0)->Decimals = 3;
        TGridRow* combo = Add(general, QStringLiteral("combo"), TEditorKind::Combo, 1);
        combo->Choices = {{0, QStringLiteral("0. Kapalı")}, {1, QStringLiteral("1. Açık")}};
        Add(general, QStringLiteral("text"), TEditorKind::Text, QStringLiteral("abc"), 0, 8);
        Add(general, QStringLiteral("freetext"), TEditorKind::Text, QString());
        // Not editable: openingEditors checks that a click, F2, typing and a direct edit() call
        // all leave it closed.
        Add(general, QStringLiteral("readonly"), TEditorKind::SpinInt, 3)->Editable = false;
        TGridRow* alarm = grid.AddCategory(QStringLiteral("Alarm"), alarmCollapsed);
        Add(alarm, QStringLiteral("alarm"), TEditorKind::SpinInt, 1);
        TGridRow* last = grid.AddCategory(QStringLiteral("Son"), false);
        Add(last, QStringLiteral("last"), TEditorKind::Text, QStringLiteral("x"));
    }

    // Key events and focus changes in the tests need an active window, so every caller checks the
    // result of the wait.
    bool Show() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    TGridRow* Row(const char* name) { return grid.FindRow(QLatin1String(name)); }
    // Column 1 is the value cell; column 0 holds the caption.
    QModelIndex Value(const char* name) { return grid.IndexOf(Row(name), 1); }
    // Makes the value cell current before edit(), so the editor opens on that cell; returns null
    // when the view declines to open one.
    QWidget* OpenEditor(const char* name) {
        const QModelIndex index = Value(name);
        view->setCurrentIndex(index);
        view->edit(index);
        return view->indexWidget(index);
    }
    QString CurrentName() const {
        const TGridRow* row = grid.RowFromIndex(view->currentIndex());
        // Empty when the current index maps to no row.
        return row ? row->Name : QString();
    }
    // The settings the view shows, in order, and the categories it shows.
    QStringList Shown() const {
        // Walks the editor rows in grid order, so the list can be compared with an expected list
        // as it stands.
        QStringList names;
        for (const TGridRow* row : grid.EditorRows())
            if (view->IsShown(grid.IndexOf(row))) names << row->Name;
        return names;
    }
    QStringList ShownCategories() const {
        // Captions of the categories the view shows, in category order.
        QStringList names;
        for (const TGridRow* cat : grid.Categories())
            if (view->IsShown(grid.IndexOf(cat))) names << cat->Caption;
        return names;
    }
    // False also when no category has that caption.
    bool Open(const char* category) const {
        for (TGridRow* cat : grid.Categories())
            if (cat->Caption == QLatin1String(category)) return view->isExpanded(grid.IndexOf(cat));
        return false;
    }
};

// Pixels of `image` within `area` close to `colour`.
int PixelsLike(const QImage& image, const QRect& area, const QColor& colour) {
    // Counts pixels whose summed channel differences from colour stay below 40, for example (130,
    // 118, 125) against grey (122, 122, 122) gives 8 + 4 + 3 = 15 and counts; both edges of area
    // are inclusive.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                40)
                ++count;
        }
    return count;
}

} // namespace

class TestGridView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The shown texts are built with DecimalSeparator(), so the rows hold under either decimal
    // separator.
    void editorsByKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("editorClass");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QVariant>("shown");
        QTest::addColumn<QStringList>("items");
        const QString sep = DecimalSeparator();
        QTest::newRow("bounded int")
            << "int"
            << "kolva::TGridNumberEdit" << 0.0 << 100.0 << 0 << QVariant("5") << QStringList();
        // Bounds of 0 and 65535 come from the row's type range, since the row was added without
        // bounds.
        QTest::newRow("int in its type's range")
            << "unsigned"
            << "kolva::TGridNumberEdit" << 0.0 << 65535.0 << 0 << QVariant("7") << QStringList();
        QTest::newRow("bounded double") << "double"
                                        << "kolva::TGridNumberEdit" << 0.0 << 50.0 << 2
                                        << QVariant(u"1"_qs + sep + u"50") << QStringList();
        // For the unbounded row these values are thresholds: the editor's range only has to be at
        // least this wide.
        QTest::newRow("unbounded double") << "freedouble"
                                          << "kolva::TGridNumberEdit" << -1e38 << 1e38 << 3
                                          << QVariant(u"2"_qs + sep + u"000") << QStringList();
        QTest::newRow("combo") << "combo"
                               << "QComboBox" << 0.0 << 0.0 << 0 << QVariant(1)
                               << QStringList{QStringLiteral("0. Kapalı"),
                                              QStringLiteral("1. Açık")};
        QTest::newRow("text") << "text"
                              << "QLineEdit" << 0.0 << 8.0 << 0 << QVariant("abc") << QStringList();
        // INT_MAX stands for no limit; the check below caps it.
        QTest::newRow("unlimited text")
            << "freetext"
            << "QLineEdit" << 0.0 << double(INT_MAX) << 0 << QVariant("") << QStringList();
    }
    void editorsByKind() {
        QFETCH(QString, name);
        QFETCH(QString, editorClass);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, decimals);
        QFETCH(QVariant, shown);
        QFETCH(QStringList, items);
        Fixture f;
        QVERIFY(f.Show());
        QWidget* editor = f.OpenEditor(name.toLatin1().constData());
        QVERIFY(editor);
        // inherits() compares class names as strings, so the editor class is given with its
        // namespace.
        QVERIFY(editor->inherits(editorClass.toLatin1().constData()));
        if (auto* spin = qobject_cast<TGridNumberEdit*>(editor)) {
            // Below -1e37 marks the unbounded row, which is checked for a wide enough range rather
            // than exact bounds.
            if (minimum < -1e37) {
                QVERIFY(spin->Minimum() <= minimum);
                QVERIFY(spin->Maximum() >= maximum);
            } else {
                QCOMPARE(spin->Minimum(), minimum);
                QCOMPARE(spin->Maximum(), maximum);
            }
            QCOMPARE(spin->Decimals(), decimals);
            if (decimals == 0) QCOMPARE(spin->Step(), 1.0);
            QCOMPARE(QVariant(spin->Text()), shown);
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            QStringList texts;
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
            QCOMPARE(texts, items);
            QCOMPARE(combo->currentData(), shown);
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // any length may be typed: a longer text is refused, never cut
            QVERIFY(line->maxLength() >= int(std::min(maximum, 32767.0)));
            QCOMPARE(QVariant(line->text()), shown);
        }
    }

    // "int" starts at 5 with bounds 0..100: Up gives 6, PageUp 15, and PageDown 5 - 10 = -5, which
    // is held at the minimum 0.
    void spinSteps_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("expected");
        QTest::newRow("int up") << "int" << int(Qt::Key_Up) << 6.0;
        QTest::newRow("int page up") << "int" << int(Qt::Key_PageUp) << 15.0;
        QTest::newRow("int page down stops at min") << "int" << int(Qt::Key_PageDown) << 0.0;
        QTest::newRow("double up") << "double" << int(Qt::Key_Up) << 1.6;
        QTest::newRow("double page up") << "double" << int(Qt::Key_PageUp) << 2.5;
        QTest::newRow("double page down") << "double" << int(Qt::Key_PageDown) << 0.5;
    }
    void spinSteps() {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(double, expected);
        Fixture f;
        QVERIFY(f.Show());
        QWidget* editor = f.OpenEditor(name.toLatin1().constData());
        QVERIFY(editor);
        // One key step and then Return commits; the wait for the editor to close comes before the
        // stored value is read.
        QTest::keyClick(editor, Qt::Key(key));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!f.view->indexWidget(f.Value(name.toLatin1().constData())));
        QCOMPARE(f.Row(name.toLatin1().constData())->Value.toDouble(), expected);
    }

    // Each way of leaving an editor, and whether the value is taken and the row marked.
    void leavingTheEditor_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("changeValue");
        QTest::addColumn<bool>("marked");
        QTest::newRow("enter") << "enter" << true << true;
        QTest::newRow("focus out") << "focus" << true << true;
        QTest::newRow("tab") << "tab" << true << true;
        QTest::newRow("escape") << "escape" << true << false;
        QTest::newRow("enter without change") << "enter" << false << false;
    }
    void leavingTheEditor() {
        QFETCH(QString, how);
        QFETCH(bool, changeValue);
        QFETCH(bool, marked);
        Fixture f;
        QVERIFY(f.Show());
        auto* spin = qobject_cast<TGridNumberEdit*>(f.OpenEditor("int"));
        QVERIFY(spin);
        // The editor must hold focus, or the focus-out case would not leave it.
        QTRY_VERIFY(spin->hasFocus());
        if (changeValue) {
            // Ctrl+A selects the shown 5, so typing replaces it with 70, which lies inside 0..100.
            QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(spin, QStringLiteral("70"));
        }
        if (how == u"enter") QTest::keyClick(spin, Qt::Key_Return);
        if (how == u"escape") QTest::keyClick(spin, Qt::Key_Escape);
        if (how == u"tab") QTest::keyClick(spin, Qt::Key_Tab);
        // Moving focus to the other line edit closes the editor the way leaving it with the mouse
        // would.
        if (how == u"focus") f.elsewhere->setFocus();
        QTRY_VERIFY(!f.view->indexWidget(f.Value("int")));
        const TGridRow* row = f.Row("int");
        QCOMPARE(row->Value, QVariant(marked ? 70 : 5));
        // The mark shows both in a negative Tag and in the changed header style.
        QCOMPARE(row->Tag() < 0, marked);
        QCOMPARE(row->HeaderStyle(),
                 marked ? THeaderStyle::styleRowHeaderChanged : THeaderStyle::styleRowHeader);
        // Tab also moves the current cell to the next setting.
        if (how == u"tab") QCOMPARE(f.CurrentName(), QStringLiteral("unsigned"));
    }

    // An editor opened and closed without a change leaves the stored value and the mark alone,
    // also when the editor cannot show the value exactly.
    void idleEditChangesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("stored");
        const QString sep = DecimalSeparator();
        // Stores the number as text with the locale separator, the way a read can; opening and
        // closing the editor must not turn it into a number.
        QTest::newRow("fixed-point text of a read") << "double" << QVariant(u"12"_qs + sep + u"50");
        QTest::newRow("more places than shown") << "double" << QVariant(1.23456);
        QTest::newRow("outside the bounds") << "int" << QVariant(500);
        QTest::newRow("no such choice") << "combo" << QVariant(7);
        QTest::newRow("longer than the editor takes") << "text" << QVariant(u"0123456789"_qs);
    }
    // Sets the stored value, opens the editor, presses Return without typing, and expects the same
    // QVariant, type included, with the row still unmarked.
    void idleEditChangesNothing() {
        QFETCH(QString, name);
        QFETCH(QVariant, stored);
        const QByteArray key = name.toLatin1();
        Fixture f;
        QVERIFY(f.Show());
        f.grid.SetValue(f.Row(key.constData()), stored);
        QWidget* editor = f.OpenEditor(key.constData());
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!f.view->indexWidget(f.Value(key.constData())));
        QCOMPARE(f.Row(key.constData())->Value, stored);
        QCOMPARE(f.Row(key.constData())->HeaderStyle(), THeaderStyle::styleRowHeader);
        QVERIFY(f.Row(key.constData())->Tag() > 0);
    }

    // Typing on a current value cell opens the editor with the typed key as its first character,
    // so 4 and then 2 store 42 and mark the row.
    void typingStartsEditing() {
        Fixture f;
        QVERIFY(f.Show());
        f.view->setFocus();
        // The view moves a current index in the caption column over to the value column.
        f.view->setCurrentIndex(f.grid.IndexOf(f.Row("int"), 0)); // caption cell clicked
        QCOMPARE(f.view->currentIndex(), f.Value("int"));         // value cell is current
        QTest::keyClick(f.view, Qt::Key_4);
        QWidget* editor = f.view->indexWidget(f.Value("int"));
        QVERIFY(editor);
        QTRY_VERIFY(QApplication::focusWidget());
        // Keys go to whichever widget holds focus, which need not be the editor widget itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(f.Row("int")->Value, QVariant(42));
        QVERIFY(f.Row("int")->Tag() < 0);
    }

    // Only "text" opens, and not from a click on its caption; the read-only row never opens.
    void openingEditors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("opens");
        QTest::newRow("click value") << "text"
                                     << "click" << true;
        QTest::newRow("click caption") << "text"
                                       << "caption" << false;
        QTest::newRow("F2") << "text"
                            << "f2" << true;
        QTest::newRow("enter") << "text"
                               << "enter" << true;
        QTest::newRow("read-only click") << "readonly"
                                         << "click" << false;
        QTest::newRow("read-only F2") << "readonly"
                                      << "f2" << false;
        QTest::newRow("read-only typing") << "readonly"
                                          << "type" << false;
        QTest::newRow("read-only edit()") << "readonly"
                                          << "edit" << false;
    }
    void openingEditors() {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(bool, opens);
        Fixture f;
        QVERIFY(f.Show());
        f.view->setFocus();
        const QModelIndex value = f.Value(name.toLatin1().constData());
        const QModelIndex caption = value.siblingAtColumn(0);
        if (how == u"click" || how == u"caption") {
            const QModelIndex target = how == u"click" ? value : caption;
            QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {},
                              f.view->visualRect(target).center());
        } else {
            f.view->setCurrentIndex(value);
            if (how == u"f2") QTest::keyClick(f.view, Qt::Key_F2);
            if (how == u"enter") QTest::keyClick(f.view, Qt::Key_Return);
            if (how == u"type") QTest::keyClick(f.view, Qt::Key_9);
            if (how == u"edit") {
                // The view logs this warning when it refuses to open the read-only editor;
                // ignoreMessage keeps it out of the test log.
                QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
                f.view->edit(value);
            }
        }
        QCOMPARE(f.view->indexWidget(value) != nullptr, opens);
        QCOMPARE(f.view->currentIndex(), value);
        // Whether an editor opened or not, none of these ways marks the row.
        QCOMPARE(f.Row(name.toLatin1().constData())->Tag() > 0, true);
    }

    // With Alarm collapsed its setting is hidden, so Tab from "readonly" lands on "last" in Son;
    // expanded, it lands on "alarm"; Backtab from the first setting stays there.
    void tabSkipsCategories_data() {
        QTest::addColumn<bool>("alarmCollapsed");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("over a collapsed category")
            << true << "readonly" << int(Qt::Key_Tab) << "last";
        QTest::newRow("into an expanded category")
            << false << "readonly" << int(Qt::Key_Tab) << "alarm";
        QTest::newRow("backwards over categories")
            << true << "last" << int(Qt::Key_Backtab) << "readonly";
        QTest::newRow("within a category") << true << "int" << int(Qt::Key_Tab) << "unsigned";
        QTest::newRow("backwards at the top stays")
            << true << "int" << int(Qt::Key_Backtab) << "int";
    }
    void tabSkipsCategories() {
        QFETCH(bool, alarmCollapsed);
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, expected);
        Fixture f;
        f.Build(alarmCollapsed);
        QVERIFY(f.Show());
        f.view->setFocus();
        f.view->setCurrentIndex(f.Value(from.toLatin1().constData()));
        QTest::keyClick(f.view, Qt::Key(key));
        QCOMPARE(f.CurrentName(), expected);
        // Tab always lands on a value cell, never on a caption or a category row.
        QCOMPARE(f.view->currentIndex().column(), 1);
    }

    // Tab from an open editor commits its text (4 characters, inside the limit of 8) and opens the
    // editor of the next setting.
    void tabFromAnEditorOpensTheNext() {
        Fixture f;
        QVERIFY(f.Show());
        auto* line = qobject_cast<QLineEdit*>(f.OpenEditor("text"));
        QVERIFY(line);
        QTRY_VERIFY(line->hasFocus());
        line->setText(QStringLiteral("abcd"));
        QTest::keyClick(line, Qt::Key_Tab);
        QTRY_COMPARE(f.Row("text")->Value, QVariant(QStringLiteral("abcd")));
        QCOMPARE(f.CurrentName(), QStringLiteral("freetext"));
        QVERIFY(f.view->indexWidget(f.Value("freetext")));
    }

    void comboTakesAChoiceAtOnce() {
        Fixture f;
        QVERIFY(f.Show());
        auto* combo = qobject_cast<QComboBox*>(f.OpenEditor("combo"));
        QVERIFY(combo);
        combo->setCurrentIndex(0);
        // Emitted by hand as a user's pick would be: the value is stored and marked at once,
        // without Return, and the cell shows the choice's caption.
        Q_EMIT combo->activated(0);
        QCOMPARE(f.Row("combo")->Value, QVariant(0));
        QVERIFY(f.Row("combo")->Tag() < 0);
        QCOMPARE(f.Value("combo").data().toString(), QStringLiteral("0. Kapalı"));
    }

    void collapsedCategories_data() {
        QTest::addColumn<bool>("viewFirst"); // rows added while the view watches, or before
        QTest::newRow("rows added while shown") << true;
        QTest::newRow("rows there before the view") << false;
    }
    // With viewFirst false the fixture's view is detached, the grid rebuilt, and a new view
    // attached to a grid that is already full; either way each category's expansion must follow
    // its Collapsed flag.
    void collapsedCategories() {
        QFETCH(bool, viewFirst);
        Fixture f;
        std::unique_ptr<TGridView> other;
        if (!viewFirst) {
            f.view->SetGrid(nullptr);
            f.Build();
            other = std::make_unique<TGridView>();
            other->SetGrid(&f.grid);
        }
        TGridView* view = viewFirst ? f.view : other.get();
        const QList<TGridRow*> cats = f.grid.Categories();
        QCOMPARE(cats.size(), 3);
        for (TGridRow* cat : cats)
            QCOMPARE(view->isExpanded(f.grid.IndexOf(cat)), !cat->Collapsed);
        // The new view is never shown; grab() still paints it, which checks that painting category
        // rows works.
        QVERIFY(!view->grab().isNull()); // categories paint across both columns
    }

    // A build disables the grid and processes events every 50 rows: the view is disabled,
    // shows the rows as they come, and each category opens as its flag says.
    void rowsAppearDuringABuild() {
        // Adds 600 rows in 20 categories of 30 while the grid is disabled, processing events every
        // 50 rows as a build does; categories whose index leaves 1 when divided by 3 are created
        // collapsed.
        Fixture f;
        QVERIFY(f.Show());
        f.grid.Clear();
        f.grid.SetEnabled(false);
        QVERIFY(!f.view->isEnabled());
        TGridRow* cat = nullptr;
        for (int i = 0; i < 600; ++i) {
            if (i % 30 == 0) cat = f.grid.AddCategory(QString::number(i / 30), (i / 30) % 3 == 1);
            f.Add(cat, QStringLiteral("r%1").arg(i), TEditorKind::SpinInt, i);
            if ((i + 1) % 50 == 0) {
                QApplication::processEvents();
                if (i == 49)
                    QCOMPARE(f.view->indexAt(QPoint(5, 5)), f.grid.IndexOf(f.grid.Categories()[0]));
            }
        }
        f.grid.SetEnabled(true);
        QVERIFY(f.view->isEnabled());
        const QList<TGridRow*> cats = f.grid.Categories();
        // The top level holds only categories, each with its 30 rows.
        QCOMPARE(f.grid.rowCount(), cats.size());
        for (TGridRow* c : cats) {
            QCOMPARE(f.grid.rowCount(f.grid.IndexOf(c)), 30);
            QCOMPARE(f.view->isExpanded(f.grid.IndexOf(c)), !c->Collapsed);
        }
        // the last row can be reached and edited
        const QModelIndex last = f.Value("r599");
        f.view->scrollTo(last);
        QVERIFY(f.view->visualRect(last).isValid());
        f.view->edit(last);
        QVERIFY(f.view->indexWidget(last));
    }

    // --- Search and filters ----------------------------------------------------------------

    void searchHidesRowsAndCategories_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("one setting")
            << "UNSİGNED" << QStringList{"unsigned"} << QStringList{"Genel"};
        QTest::newRow("words of two settings")
            << "text" << QStringList{"text", "freetext"} << QStringList{"Genel"};
        QTest::newRow("a category's caption")
            << "alarm" << QStringList{"alarm"} << QStringList{"Alarm"};
        QTest::newRow("nothing") << "yok" << QStringList() << QStringList();
    }
    void searchHidesRowsAndCategories() {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, categories);
        Fixture f;
        QVERIFY(f.Show());
        const QStringList all = f.Shown();
        QCOMPARE(all.size(), 10);
        QSignalSpy counts(f.view, &TGridView::CountChanged);
        QVERIFY(!f.Open("Alarm")); // created collapsed
        f.view->SetSearchText(search);
        QCOMPARE(f.Shown(), shown);
        QCOMPARE(f.ShownCategories(), categories);
        QCOMPARE(f.view->ShownCount(), shown.size());
        QCOMPARE(f.view->TotalCount(), 10);
        // CountChanged carries the shown count first and the total second.
        QCOMPARE(counts.last(), QVariantList({int(shown.size()), 10}));
        // a category with hits is open while searching, whatever it was before
        for (const QString& category : categories)
            QVERIFY(f.Open(category.toLatin1().constData()));
        // Tab goes from hit to hit
        if (shown.size() == 2) {
            f.view->setFocus();
            f.view->setCurrentIndex(f.Value("text"));
            QTest::keyClick(f.view, Qt::Key_Tab);
            QCOMPARE(f.CurrentName(), QStringLiteral("freetext"));
        }
        f.view->SetSearchText(QString());
        QCOMPARE(f.Shown(), all);
        QCOMPARE(f.ShownCategories(), QStringList({"Genel", "Alarm", "Son"}));
        // Clearing the search gives back the expansion from before it: Alarm closed, Genel open.
        QVERIFY(!f.Open("Alarm")); // closed again, as before the search
        QVERIFY(f.Open("Genel"));
        QCOMPARE(f.view->ShownCount(), 10);
    }

    // Rows added while a search is on (a build) appear only when they match.
    void searchDuringABuild() {
        Fixture f;
        QVERIFY(f.Show());
        f.view->SetSearchText(QStringLiteral("r1"));
        f.grid.Clear();
        f.grid.SetEnabled(false);
        TGridRow* cat = nullptr;
        for (int i = 0; i < 300; ++i) {
            if (i % 30 == 0) cat = f.grid.AddCategory(QString::number(i / 30), false);
            f.Add(cat, QStringLiteral("r%1").arg(i), TEditorKind::SpinInt, i);
            if ((i + 1) % 50 == 0) QApplication::processEvents();
        }
        f.grid.SetEnabled(true);
        QStringList expected{"r1"};
        for (int i = 10; i < 20; ++i)
            expected << QStringLiteral("r%1").arg(i);
        for (int i = 100; i < 200; ++i)
            expected << QStringLiteral("r%1").arg(i);
        QCOMPARE(f.Shown(), expected);
        QCOMPARE(f.ShownCategories(),
                 QStringList({"0", "3", "4", "5", "6"})); // r1 r10-19 | r100-r199 in 3..6
        QCOMPARE(f.view->ShownCount(), expected.size());
        QCOMPARE(f.view->TotalCount(), 300);
    }

    // The two filters follow the marks and values as they change.
    void filtersFollowChanges() {
        // Defaults are set to the current values first, so no row differs from its default when
        // the filters start.
        Fixture f;
        QVERIFY(f.Show());
        for (TGridRow* row : f.grid.EditorRows())
            row->Default = row->Value;
        f.view->SetChangedOnly(true);
        QCOMPARE(f.Shown(), QStringList());
        // setData through the model marks "int", so the changed-only filter shows it.
        QVERIFY(f.grid.setData(f.Value("int"), 9, Qt::EditRole));
        QTRY_COMPARE(f.Shown(), QStringList({"int"}));
        f.Row("last")->Register = 0; // register 0 always counts as changed
        f.grid.RowChanged(f.Row("last"));
        QTRY_COMPARE(f.Shown(), QStringList({"int", "last"}));
        // Undo takes back the change to "int", which leaves "last" shown only through its register
        // 0.
        QVERIFY(f.grid.Undo());
        QTRY_COMPARE(f.Shown(), QStringList({"last"}));
        f.view->SetChangedOnly(false);
        f.view->SetNotDefault(true);
        QCOMPARE(f.Shown(), QStringList());
        // The changed-only filter is off now; a value that differs from its default is enough for
        // the not-default filter, without a mark.
        f.grid.SetValue(f.Row("text"), QStringLiteral("xyz")); // as a read stores it
        QTRY_COMPARE(f.Shown(), QStringList({"text"}));
        // The search is combined with the not-default filter, so "int", whose value equals its
        // default again, stays hidden.
        f.view->SetSearchText(QStringLiteral("int"));
        QCOMPARE(f.Shown(), QStringList());
        QCOMPARE(f.view->ShownCount(), 0);
    }

    // One click on a choice cell opens the editor with its list showing.
    void choiceListOpensOnFirstClick() {
        // One click on the value cell must both open the combo editor and show its list; hidePopup
        // closes it before the fixture is destroyed.
        Fixture f;
        QVERIFY(f.Show());
        const QModelIndex value = f.Value("combo");
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {},
                          f.view->visualRect(value).center());
        auto* combo = qobject_cast<QComboBox*>(f.view->indexWidget(value));
        QVERIFY(combo);
        QTRY_VERIFY(combo->view()->isVisible());
        combo->hidePopup();
    }

    // A read-only value is greyed with a lock; a value the write never sends has a crossed
    // circle; other values neither.
    void readOnlyLooksReadOnly() {
        // "text" is set never written before showing; the mark areas are the rightmost 18 pixels
        // of each value cell.
        Fixture f;
        f.Row("text")->NeverWritten = true;
        QVERIFY(f.Show());
        const QImage image = f.view->viewport()->grab().toImage();
        const auto markArea = [&](const char* name) {
            const QRect cell = f.view->visualRect(f.Value(name));
            return QRect(cell.right() - 17, cell.top(), 18, cell.height() - 1);
        };
        const QColor grey(122, 122, 122), orange(204, 102, 0);
        // The lock of the read-only row is grey and has nothing of the orange used for a value
        // that is never written.
        QVERIFY(PixelsLike(image, markArea("readonly"), grey) > 10);
        QCOMPARE(PixelsLike(image, markArea("readonly"), orange), 0);
        QVERIFY(PixelsLike(image, markArea("text"), orange) > 10);
        QCOMPARE(PixelsLike(image, markArea("int"), grey) +
                     PixelsLike(image, markArea("int"), orange),
                 0);
        // the value's digits are grey, another value's dark
        const auto darkest = [&](const char* name) {
            // Leaves out the 20 pixels of the mark on the right, so only the value text decides
            // the darkest grey.
            const QRect cell = f.view->visualRect(f.Value(name)).adjusted(0, 0, -20, -1);
            int least = 255;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    least = std::min(least, qGray(image.pixel(x, y)));
            return least;
        };
        QVERIFY2(darkest("readonly") >= 100, qPrintable(QString::number(darkest("readonly"))));
        QVERIFY2(darkest("unsigned") < 60, qPrintable(QString::number(darkest("unsigned"))));
    }

    // A view whose grid has never been built keeps its starting caption width of 359; a build sets
    // 450.
    void gridStateReachesTheView() {
        TSettingsGrid empty;
        TGridView fresh;
        fresh.SetGrid(&empty);
        QCOMPARE(fresh.columnWidth(0), 359); // until the first build
        Fixture f;
        QCOMPARE(f.view->columnWidth(0), 450);
        // A width the user sets lasts only until the next build, which sets 450 again.
        f.view->setColumnWidth(0, 300); // the user drags the column
        QVERIFY(f.view->isEnabled());
        f.grid.SetEnabled(false);
        QVERIFY(!f.view->isEnabled());
        f.grid.SetEnabled(true);
        QVERIFY(f.view->isEnabled());
        // the next build sets the header width again and starts unmarked
        f.grid.EditValueChanged(f.Row("int"));
        f.Build();
        QCOMPARE(f.view->columnWidth(0), 450);
        QVERIFY(f.Row("int")->Tag() > 0);
    }
};

QTEST_MAIN(TestGridView)
#include "tst_gridview.moc"
