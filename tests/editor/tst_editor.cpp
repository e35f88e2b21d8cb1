/*
 * Unit tests for the settings grid model, its search folding and filter, and the setting
 * description helpers. Each test builds a fresh TSettingsGrid with categories and editor rows
 * through the local helpers. It then drives the grid the way views, builds, device reads and
 * writes do: setData for user edits, SetValue for stored values, SetEdited for write results,
 * MoveRow, RemoveRow, Clear, SetEnabled, and undo and redo. The tests check the results through
 * model roles, row tags, header styles, name lookup and the undo history. QAbstractItemModelTester
 * watches the model's signals in the tests that change its structure.
 */
#include "config/Convert.h"
#include "config/SearchText.h"
#include "editor/GridFilter.h"
#include "editor/SettingsGrid.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <cfloat>
#include <climits>

using namespace kolva;

// Lets QTest::addColumn and QFETCH carry TEditorKind values inside QVariant in the data-driven
// tests below.
Q_DECLARE_METATYPE(kolva::TEditorKind)

namespace {

// A setting row the way a build makes one.
TGridRow* AddSetting(TSettingsGrid& grid, TGridRow* category, const QString& name, int tag,
                     TEditorKind kind = TEditorKind::SpinInt, const QVariant& value = 0) {
    // The fields are filled before AddName and RowChanged, so the name is registered and the
    // change is reported with the row already complete.
    TGridRow* row = grid.AddEditorRow(category);
    row->Register = tag;
    row->Caption = name;
    row->Editor = kind;
    row->Value = value;
    // The name is the key FindRow looks up, so every test finds rows by the name given here; the
    // tag passed in becomes the row's Register, which Tag() starts from.
    grid.AddName(row, name);
    grid.RowChanged(row);
    return row;
}

QString Sep(const QString& text) {
    // Copies the text first because replace works in place and the argument is const; turns an
    // expected "1.5" into the current locale's form, for example "1,5" under a comma locale.
    return QString(text).replace(u'.', DecimalSeparator());
}

// Lists a parent's children by name in their stored order, for comparing against an expected
// ordering.
QStringList ChildNames(const TGridRow* parent) {
    QStringList names;
    for (int i = 0; i < parent->ChildCount(); ++i) {
        names << parent->Child(i)->Name;
        // Adds a marker whenever a child's own Index() disagrees with its position, so stale
        // indices after MoveRow or RemoveRow make the comparison fail.
        if (parent->Child(i)->Index() != i) names << QStringLiteral("<bad index>");
    }
    return names;
}

// The rows as views see them (rowCount/index), and as the grid holds them.
QStringList ViewNames(const TSettingsGrid& grid, const QModelIndex& parent = {}) {
    // Walks the model recursively through rowCount and index, the same calls a view makes, so the
    // result holds only rows the views have been told about.
    QStringList names;
    for (int i = 0; i < grid.rowCount(parent); ++i) {
        const QModelIndex index = grid.index(i, 0, parent);
        const TGridRow* row = grid.RowFromIndex(index);
        // Category rows are written as [Caption] so they stand apart from editor rows, which are
        // listed by Name.
        names << (row->IsCategory() ? u'[' + row->Caption + u']' : row->Name);
        names << ViewNames(grid, index);
    }
    return names;
}
QStringList AllNames(const TSettingsGrid& grid) {
    // Walks the grid's own top-level rows and their direct children without going through the
    // model API; comparing this with ViewNames shows whether the views have caught up with every
    // row.
    QStringList names;
    for (int i = 0; i < grid.TopLevelCount(); ++i) {
        const TGridRow* row = grid.TopLevelRow(i);
        names << (row->IsCategory() ? u'[' + row->Caption + u']' : row->Name);
        for (int j = 0; j < row->ChildCount(); ++j)
            names << row->Child(j)->Name;
    }
    return names;
}

bool UserEdit(TSettingsGrid& grid, TGridRow* row, const QVariant& value) {
    // Column 1 is the value cell and EditRole is the role an editor commits with, so this follows
    // the same path as a user typing a value.
    return grid.setData(grid.IndexOf(row, 1), value, Qt::EditRole);
}

// A setting as a build makes it: register, type, default (the value after the build).
TGridRow* AddBuilt(TSettingsGrid& grid, TGridRow* category, const QString& caption, int reg,
                   TEditorKind kind, const QVariant& def, bool editable = true) {
    // Unlike AddSetting, this also sets Default to the starting value and can make the row
    // read-only, as the reset and default tests need.
    TGridRow* row = grid.AddEditorRow(category);
    row->Register = reg;
    row->Caption = caption;
    row->Editor = kind;
    // Value and Default start out equal, so a fresh row never differs from its default until a
    // SetValue or an edit changes Value.
    row->Value = row->Default = def;
    row->Editable = editable;
    grid.AddName(row,
                 QStringLiteral("row_%1_%2").arg(category ? category->Index() + 1 : 0).arg(reg));
    grid.RowChanged(row);
    return row;
}

// Whether a row carries the changed mark (tag and header style agree).
bool Marked(const TGridRow* row) {
    // Register 0 cannot be marked by negating the tag, so the header style must agree before a row
    // counts as marked.
    const bool styled = row->HeaderStyle() == THeaderStyle::styleRowHeaderChanged;
    // A marked row has a tag of zero or below; changedMarks expects one edit to turn tag 120 into
    // -120 and to leave tag 0 at 0.
    return row->Tag() <= 0 && styled;
}
bool Unmarked(const TGridRow* row) {
    // Unmarked means the tag is back to the plain register and the header uses the normal row
    // style, both at once.
    return row->Tag() == row->Register && row->HeaderStyle() == THeaderStyle::styleRowHeader;
}

} // namespace

class TestEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each case stores one name and asks for another; only the letter case may differ for a hit,
    // so "row_3_12" must not match "row_3_120" and an empty query matches nothing.
    void findRowIgnoresCase_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << "row_3_120"
                              << "row_3_120" << true;
        QTest::newRow("upper") << "row_3_120"
                               << "ROW_3_120" << true;
        QTest::newRow("mixed") << "Row_A_1"
                               << "rOW_a_1" << true;
        QTest::newRow("other register") << "row_3_120"
                                        << "row_3_12" << false;
        QTest::newRow("empty") << "row_3_120"
                               << "" << false;
    }
    void findRowIgnoresCase() {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, found);
        TSettingsGrid grid;
        TGridRow* cat = grid.AddCategory(QStringLiteral("Genel"), false);
        TGridRow* row = AddSetting(grid, cat, stored, 120);
        // FindRow returns the row for a hit and nullptr otherwise, in both cases compared by
        // pointer.
        QCOMPARE(grid.FindRow(asked), found ? row : nullptr);
    }

    // A second row asks for a name already taken, once in the same letters and once in other
    // letter case.
    void duplicateNamesRefused_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("same text") << "row_1_5";
        QTest::newRow("other case") << "ROW_1_5";
    }
    void duplicateNamesRefused() {
        QFETCH(QString, second);
        TSettingsGrid grid;
        TGridRow* first = AddSetting(grid, nullptr, QStringLiteral("row_1_5"), 5);
        TGridRow* other = grid.AddEditorRow(nullptr);
        // AddName refuses the taken name and leaves the second row with no name at all.
        QVERIFY(!grid.AddName(other, second));
        QVERIFY(other->Name.isEmpty());
        // The first row still owns the name, whichever case the query uses.
        QCOMPARE(grid.FindRow(second), first);
        // the refused row can be dropped again, the first keeps its name
        grid.RemoveRow(other);
        // Removing the refused, nameless row leaves exactly the one named row behind.
        QCOMPARE(grid.EditorRowCount(), 1);
        QCOMPARE(grid.FindRow(QStringLiteral("row_1_5")), first);
    }

    void renamingFreesTheOldName() {
        TSettingsGrid grid;
        TGridRow* row = AddSetting(grid, nullptr, QStringLiteral("row_1_5"), 5);
        // Giving a row its own name again succeeds; it is not counted as a duplicate of itself.
        QVERIFY(grid.AddName(row, QStringLiteral("row_1_5"))); // its own name again
        QVERIFY(grid.AddName(row, QStringLiteral("row_1_6")));
        // Renaming releases the old name, so FindRow no longer finds it and a new row can take it
        // below.
        QCOMPARE(grid.FindRow(QStringLiteral("row_1_5")), nullptr);
        QCOMPARE(grid.FindRow(QStringLiteral("row_1_6")), row);
        TGridRow* second = grid.AddEditorRow(nullptr);
        QVERIFY(grid.AddName(second, QStringLiteral("row_1_5")));
    }

    void manyRowsKeepTheirNames() {
        TSettingsGrid grid;
        TGridRow* cat = nullptr;
        // 2000 rows with a new category every 20 rows give 100 categories; every second category
        // (i % 40 == 0) starts collapsed.
        for (int i = 0; i < 2000; ++i) {
            if (i % 20 == 0) cat = grid.AddCategory(QString::number(i / 20), i % 40 == 0);
            AddSetting(grid, cat, QStringLiteral("row_%1_%2").arg(i / 20).arg(i), i);
        }
        QCOMPARE(grid.EditorRowCount(), 2000);
        QCOMPARE(grid.Categories().size(), 100);
        // The probes cover the first and last row of the first category, the first row of the
        // second, one in the middle and the very last row.
        for (int i : {0, 19, 20, 1234, 1999}) {
            // Asks in upper case, so the lookup must ignore case even among many names.
            TGridRow* row = grid.FindRow(QStringLiteral("ROW_%1_%2").arg(i / 20).arg(i));
            QVERIFY(row);
            QCOMPARE(row->Tag(), i);
            // Row i belongs to category i / 20; row 1234 must sit under category 61.
            QCOMPARE(row->Parent(), grid.Categories().at(i / 20));
            // Going from the row to its model index and back must give the same pointer.
            QCOMPARE(grid.RowFromIndex(grid.IndexOf(row, 1)), row);
        }
    }

    void changedMarks_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("edits");
        QTest::addColumn<int>("expectedTag");
        // A first edit negates a positive tag and further edits keep it negative; tags already at
        // or below zero, INT_MIN included, are left as they are.
        QTest::newRow("one edit") << 120 << 1 << -120;
        QTest::newRow("repeated edits") << 120 << 3 << -120;
        QTest::newRow("register 0") << 0 << 1 << 0;
        QTest::newRow("register 0 repeated") << 0 << 2 << 0;
        QTest::newRow("already negative") << -7 << 1 << -7;
        QTest::newRow("lowest int") << INT_MIN << 1 << INT_MIN;
    }
    void changedMarks() {
        QFETCH(int, tag);
        QFETCH(int, edits);
        QFETCH(int, expectedTag);
        TSettingsGrid grid;
        // The tester checks that the signals sent while rows are added and edited are consistent
        // with the model's structure.
        QAbstractItemModelTester tester(&grid);
        TGridRow* row = AddSetting(grid, grid.AddCategory(QStringLiteral("G"), false),
                                   QStringLiteral("row_1_1"), tag);
        QSignalSpy edited(&grid, &TSettingsGrid::UserEdited);
        for (int i = 1; i <= edits; ++i)
            QVERIFY(UserEdit(grid, row, 10 + i));
        QCOMPARE(row->Tag(), expectedTag);
        QCOMPARE(row->HeaderStyle(), THeaderStyle::styleRowHeaderChanged);
        QCOMPARE(row->Value, QVariant(10 + edits));
        // UserEdited fires once per accepted edit, and its first argument is the edited row.
        QCOMPARE(edited.size(), edits);
        QCOMPARE(edited.first().first().value<TGridRow*>(), row);
        const QModelIndex header = grid.IndexOf(row, 0);
        // The header cell of a marked row reports ChangedRole, an italic font and a light green
        // background.
        QCOMPARE(header.data(ChangedRole).toBool(), true);
        QCOMPARE(header.data(Qt::FontRole).value<QFont>().italic(), true);
        QCOMPARE(header.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 220, 192));
    }

    void programmaticChangesDoNotMark() {
        TSettingsGrid grid;
        TGridRow* row =
            AddSetting(grid, nullptr, QStringLiteral("row_1_9"), 9, TEditorKind::SpinFloat, 1.5);
        QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
        QSignalSpy edited(&grid, &TSettingsGrid::UserEdited);
        // A text value stored through SetValue sends one dataChanged but keeps the tag and the
        // normal style, and does not fire UserEdited.
        grid.SetValue(row, QStringLiteral("12.50"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(row->Tag(), 9);
        QCOMPARE(row->HeaderStyle(), THeaderStyle::styleRowHeader);
        QCOMPARE(edited.size(), 0);
        // a write clears a mark the same way
        QVERIFY(UserEdit(grid, row, 2.0));
        QCOMPARE(row->Tag(), -9);
        grid.SetEdited(row, false);
        // Once unmarked, the cell has no changed flag, no italic font and no background brush at
        // all.
        QCOMPARE(grid.IndexOf(row).data(ChangedRole).toBool(), false);
        QCOMPARE(grid.IndexOf(row).data(Qt::FontRole).value<QFont>().italic(), false);
        QCOMPARE(grid.IndexOf(row).data(Qt::BackgroundRole), QVariant());
    }

    // What a user edit through setData accepts, and whether it marks the row.
    void userEdits_data() {
        QTest::addColumn<TEditorKind>("kind");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QVariant>("after");
        using K = TEditorKind;
        // Min and Max both 0 mean no limit, and Min 0 with Max 4 on a text row limits its length
        // to four characters; combo rows accept only values present in Choices.
        QTest::newRow("int within bounds") << K::SpinInt << 0 << 100 << QVariant(5) << QVariant(70)
                                           << true << true << QVariant(70);
        QTest::newRow("int above bounds") << K::SpinInt << 0 << 100 << QVariant(5) << QVariant(101)
                                          << false << false << QVariant(5);
        QTest::newRow("int unbounded") << K::SpinInt << 0 << 0 << QVariant(5) << QVariant(-70000)
                                       << true << true << QVariant(-70000);
        QTest::newRow("int from text") << K::SpinInt << 0 << 0 << QVariant(5) << QVariant("12")
                                       << true << true << QVariant(12);
        QTest::newRow("int not a number") << K::SpinInt << 0 << 0 << QVariant(5) << QVariant("abc")
                                          << false << false << QVariant(5);
        QTest::newRow("int fraction") << K::SpinInt << 0 << 0 << QVariant(5) << QVariant(1.5)
                                      << false << false << QVariant(5);
        // A value stored as text "5" and an edit of 5 count as the same value: the edit is
        // accepted, the row stays unmarked and the stored text is kept.
        QTest::newRow("int same as read text") << K::SpinInt << 0 << 0 << QVariant("5")
                                               << QVariant(5) << true << false << QVariant("5");
        QTest::newRow("double") << K::SpinFloat << 0 << 0 << QVariant(1.5) << QVariant(2.25) << true
                                << true << QVariant(2.25);
        QTest::newRow("double below bounds") << K::SpinFloat << -5 << 5 << QVariant(1.5)
                                             << QVariant(-5.5) << false << false << QVariant(1.5);
        // The same holds for doubles: the text 12.50 in locale form equals an edit of 12.5.
        QTest::newRow("double same as read text")
            << K::SpinFloat << 0 << 0 << QVariant(Sep("12.50")) << QVariant(12.5) << true << false
            << QVariant(Sep("12.50"));
        QTest::newRow("combo listed")
            << K::Combo << 0 << 0 << QVariant(1) << QVariant(0) << true << true << QVariant(0);
        QTest::newRow("combo unlisted")
            << K::Combo << 0 << 0 << QVariant(1) << QVariant(7) << false << false << QVariant(1);
        // Setting an unchanged value is accepted but marks nothing.
        QTest::newRow("combo unchanged")
            << K::Combo << 0 << 0 << QVariant(1) << QVariant(1) << true << false << QVariant(1);
        QTest::newRow("text") << K::Text << 0 << 4 << QVariant("ab") << QVariant("abcd") << true
                              << true << QVariant("abcd");
        QTest::newRow("text too long") << K::Text << 0 << 4 << QVariant("ab") << QVariant("abcde")
                                       << false << false << QVariant("ab");
        QTest::newRow("text unlimited")
            << K::Text << 0 << 0 << QVariant("ab") << QVariant(QString(300, u'x')) << true << true
            << QVariant(QString(300, u'x'));
        QTest::newRow("text unchanged") << K::Text << 0 << 0 << QVariant("ab") << QVariant("ab")
                                        << true << false << QVariant("ab");
    }
    void userEdits() {
        QFETCH(TEditorKind, kind);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(QVariant, before);
        QFETCH(QVariant, input);
        QFETCH(bool, accepted);
        QFETCH(bool, marked);
        QFETCH(QVariant, after);
        TSettingsGrid grid;
        TGridRow* row = AddSetting(grid, nullptr, QStringLiteral("row_0_3"), 3, kind, before);
        row->Min = min;
        row->Max = max;
        // Choices are given to every case; only combo rows use them to accept or refuse a value.
        row->Choices = {{0, QStringLiteral("0. Kapalı")}, {1, QStringLiteral("1. Açık")}};
        QCOMPARE(UserEdit(grid, row, input), accepted);
        QCOMPARE(row->Value, after);
        // A marked row's tag is the register negated, -3 here; a refused or unchanged edit keeps
        // 3.
        QCOMPARE(row->Tag(), marked ? -3 : 3);
        QCOMPARE(row->HeaderStyle(),
                 marked ? THeaderStyle::styleRowHeaderChanged : THeaderStyle::styleRowHeader);
    }

    void editsRefused_data() {
        QTest::addColumn<QString>("situation");
        // Each situation blocks one precondition of setData: an editable row, an enabled grid, the
        // value column, the edit role and an editor row.
        QTest::newRow("read-only row") << "readonly";
        QTest::newRow("grid disabled") << "disabled";
        QTest::newRow("header cell") << "header";
        QTest::newRow("display role") << "display";
        QTest::newRow("category row") << "category";
    }
    void editsRefused() {
        QFETCH(QString, situation);
        TSettingsGrid grid;
        TGridRow* cat = grid.AddCategory(QStringLiteral("G"), false);
        TGridRow* row = AddSetting(grid, cat, QStringLiteral("row_0_3"), 3);
        QModelIndex target = grid.IndexOf(row, 1);
        int role = Qt::EditRole;
        if (situation == u"readonly") row->Editable = false;
        if (situation == u"disabled") grid.SetEnabled(false);
        if (situation == u"header") target = grid.IndexOf(row, 0);
        if (situation == u"display") role = Qt::DisplayRole;
        if (situation == u"category") target = grid.IndexOf(cat, 1);
        // setData refuses in every case, and the row keeps the value 0 that AddSetting gave it and
        // stays unmarked.
        QVERIFY(!grid.setData(target, 42, role));
        QCOMPARE(row->Value, QVariant(0));
        QCOMPARE(row->Tag(), 3);
        // Only a read-only row drops ItemIsEditable from the value cell's flags; a disabled grid
        // still reports the cell as editable and refuses the edit in setData instead.
        QCOMPARE(bool(grid.flags(grid.IndexOf(row, 1)) & Qt::ItemIsEditable),
                 situation != u"readonly");
    }

    void valueText_data() {
        QTest::addColumn<TEditorKind>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        using K = TEditorKind;
        QTest::newRow("combo number") << K::Combo << QVariant(1) << "1";
        // A value stored as text, as a read leaves it, comes back as the same text.
        QTest::newRow("combo read text") << K::Combo << QVariant("1") << "1";
        QTest::newRow("int") << K::SpinInt << QVariant(-32768) << "-32768";
        QTest::newRow("long long") << K::Text << QVariant(qlonglong(100000)) << "100000";
        QTest::newRow("double 1.5") << K::SpinFloat << QVariant(1.5) << Sep("1.5");
        // Whole doubles lose their fraction, 0.1 + 0.2 shows as 0.3 at 15 significant digits, and
        // very large or small values use an exponent such as 1E20 or 1E-5.
        QTest::newRow("double whole") << K::SpinFloat << QVariant(100.0) << "100";
        QTest::newRow("double negative") << K::SpinFloat << QVariant(-2.25) << Sep("-2.25");
        QTest::newRow("double 15 digits") << K::SpinFloat << QVariant(0.1 + 0.2) << Sep("0.3");
        QTest::newRow("double large") << K::SpinFloat << QVariant(1e20) << "1E20";
        QTest::newRow("double small") << K::SpinFloat << QVariant(0.00001) << "1E-5";
        // A double stored as text keeps its text as it is, trailing zero included, without a
        // locale separator being put in.
        QTest::newRow("double read text") << K::SpinFloat << QVariant("12.50") << "12.50";
        QTest::newRow("text") << K::Text << QVariant("Şifre 12") << "Şifre 12";
        QTest::newRow("empty text") << K::Text << QVariant(QString()) << "";
        // An empty QVariant gives an empty string, whatever the editor kind.
        QTest::newRow("no value") << K::SpinInt << QVariant() << "";
    }
    void valueText() {
        QFETCH(TEditorKind, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        TSettingsGrid grid;
        TGridRow* row = AddSetting(grid, nullptr, QStringLiteral("row_1_1"), 1, kind, value);
        QCOMPARE(row->ValueText(), expected);
    }

    void displayText_data() {
        QTest::addColumn<TEditorKind>("kind");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        using K = TEditorKind;
        // The combo value is shown as its choice label, and a value not in Choices as the bare
        // number.
        QTest::newRow("combo choice") << K::Combo << 0 << QVariant(1) << "1. Açık";
        QTest::newRow("combo read text") << K::Combo << 0 << QVariant("0") << "0. Kapalı";
        QTest::newRow("combo unlisted") << K::Combo << 0 << QVariant(5) << "5";
        // Doubles are shown with exactly Decimals places, rounding as needed: 2.71828 with 3
        // places gives 2.718.
        QTest::newRow("double 2 places") << K::SpinFloat << 2 << QVariant(1.5) << Sep("1.50");
        QTest::newRow("double 0 places") << K::SpinFloat << 0 << QVariant(7.0) << "7";
        QTest::newRow("double 3 places rounds")
            << K::SpinFloat << 3 << QVariant(2.71828) << Sep("2.718");
        // A double stored as text is shown as it is, even with a different place count than
        // Decimals asks for.
        QTest::newRow("double read text") << K::SpinFloat << 2 << QVariant("12.5") << "12.5";
        QTest::newRow("int") << K::SpinInt << 0 << QVariant(42) << "42";
        QTest::newRow("text") << K::Text << 0 << QVariant("abc") << "abc";
        // The zero bytes a device pads a text register with are no characters to show.
        QTest::newRow("text with zero padding")
            << K::Text << 0 << QVariant(QStringLiteral("KC3-241") + QString(3, QChar(0)))
            << "KC3-241";
        QTest::newRow("text with a zero inside")
            << K::Text << 0 << QVariant(QStringLiteral("A") + QChar(0) + QStringLiteral("B"))
            << QString(QStringLiteral("A") + QChar(0) + QStringLiteral("B"));
    }
    void displayText() {
        QFETCH(TEditorKind, kind);
        QFETCH(int, decimals);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        TSettingsGrid grid;
        TGridRow* row = AddSetting(grid, nullptr, QStringLiteral("row_1_1"), 1, kind, value);
        row->Decimals = decimals;
        row->Choices = {{0, QStringLiteral("0. Kapalı")}, {1, QStringLiteral("1. Açık")}};
        // Decimals and Choices change after AddSetting, so RowChanged is called again before the
        // text is read.
        grid.RowChanged(row);
        QCOMPARE(row->DisplayText(), expected);
        // The DisplayRole of the value cell shows the same text as DisplayText.
        QCOMPARE(grid.IndexOf(row, 1).data(Qt::DisplayRole).toString(), expected);
        // EditRole gives the stored value unchanged, not the formatted text.
        QCOMPARE(grid.IndexOf(row, 1).data(Qt::EditRole), value);
    }

    void spinBounds_data() {
        QTest::addColumn<TEditorKind>("kind");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("typeMin");
        QTest::addColumn<int>("typeMax");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        using K = TEditorKind;
        // The row's own Min and Max are used when Max is above Min; otherwise the type's range is
        // used, and when that is 0 to 0 too, the full int range.
        QTest::newRow("bounded") << K::SpinInt << -10 << 10 << 0 << 65535 << -10.0 << 10.0;
        QTest::newRow("max = min, unsigned")
            << K::SpinInt << 0 << 0 << 0 << 65535 << 0.0 << 65535.0;
        QTest::newRow("max < min, signed")
            << K::SpinInt << 5 << 1 << -32768 << 32767 << -32768.0 << 32767.0;
        QTest::newRow("no type range")
            << K::SpinInt << 0 << 0 << 0 << 0 << double(INT_MIN) << double(INT_MAX);
        QTest::newRow("double bounded") << K::SpinFloat << 0 << 50 << 0 << 0 << 0.0 << 50.0;
        // An unbounded double spans plus and minus FLT_MAX.
        QTest::newRow("double unbounded")
            << K::SpinFloat << 0 << 0 << 0 << 0 << -double(FLT_MAX) << double(FLT_MAX);
    }
    void spinBounds() {
        QFETCH(TEditorKind, kind);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, typeMin);
        QFETCH(int, typeMax);
        QFETCH(double, lower);
        QFETCH(double, upper);
        TSettingsGrid grid;
        TGridRow* row = AddSetting(grid, nullptr, QStringLiteral("row_1_1"), 1, kind, 0);
        row->Min = min;
        row->Max = max;
        row->TypeMin = typeMin;
        row->TypeMax = typeMax;
        // The value cell gives its bounds through LowerBoundRole and UpperBoundRole for the spin
        // editor to use.
        QCOMPARE(grid.IndexOf(row, 1).data(LowerBoundRole).toDouble(), lower);
        QCOMPARE(grid.IndexOf(row, 1).data(UpperBoundRole).toDouble(), upper);
        // user edits stay inside the same bounds
        QCOMPARE(UserEdit(grid, row, upper), true);
        // One above the upper bound must be refused; the check is left out when the upper bound is
        // INT_MAX.
        if (upper < INT_MAX) QCOMPARE(UserEdit(grid, row, upper + 1), false);
    }

    void rolesForViews() {
        TSettingsGrid grid;
        TGridRow* cat = grid.AddCategory(QStringLiteral("Alarm Ayarlari"), true);
        TGridRow* row = AddSetting(grid, cat, QStringLiteral("row_2_7"), 7, TEditorKind::Combo, 1);
        // The hint uses \r\n line breaks, which the tooltip below gives back as \n.
        row->Hint = QStringLiteral("Çalışma modu\r\nMinimum: 0 Maksimum: 1");
        row->Choices = {{0, QStringLiteral("0. Kapalı")}, {1, QStringLiteral("1. Açık")}};
        grid.RowChanged(row);
        const QModelIndex header = grid.IndexOf(row, 0), value = grid.IndexOf(row, 1);
        QCOMPARE(header.data().toString(), QStringLiteral("row_2_7"));
        // The tooltip is the hint, then a Register line giving the register and, in parentheses,
        // the register minus one, then a line about where the value came from.
        QCOMPARE(value.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Çalışma modu\nMinimum: 0 Maksimum: 1\nRegister: 7 (hatta 6)\n"
                                "Değer: katalogdaki varsayılan değer (cihazdan okunmadı)"));
        // The header and the value cell show the same tooltip.
        QCOMPARE(header.data(Qt::ToolTipRole), value.data(Qt::ToolTipRole));
        const QFont font = header.data(Qt::FontRole).value<QFont>();
        QCOMPARE(font.family(), QStringLiteral("Tahoma"));
        // The header font uses a fixed pixel size of 13 and is not italic while the row is
        // unmarked.
        QCOMPARE(font.pixelSize(), 13);
        QCOMPARE(font.italic(), false);
        // An unmarked value cell has a white background.
        QCOMPARE(value.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::white));
        QCOMPARE(value.data(EditorKindRole).toInt(), int(TEditorKind::Combo));
        const QVariantList choices = value.data(ChoicesRole).toList();
        QCOMPARE(choices.size(), 2);
        // ChoicesRole lists each choice as a [value, label] pair in the order of Choices.
        QCOMPARE(choices.at(1).toList(), (QVariantList{1, QStringLiteral("1. Açık")}));
        const QModelIndex catIndex = grid.IndexOf(cat);
        QCOMPARE(catIndex.data(IsCategoryRole).toBool(), true);
        QCOMPARE(catIndex.data().toString(), QStringLiteral("Alarm Ayarlari"));
        // The second argument of AddCategory is kept as the category's Collapsed state.
        QCOMPARE(cat->Collapsed, true);
        QVERIFY(!(grid.flags(catIndex) & Qt::ItemIsEditable));
        QVERIFY(grid.flags(header) & Qt::ItemNeverHasChildren);
        // A category has its rows under its column 0 index only; its column 1 index reports no
        // children.
        QCOMPARE(grid.rowCount(catIndex), 1);
        QCOMPARE(grid.rowCount(grid.IndexOf(cat, 1)), 0);
    }

    void moveRowOrdering_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected");
        // The target is the final index of the moved row; "last to 1" turns a b c d into a d b c.
        QTest::newRow("last to 1") << 3 << 1 << "a d b c";
        QTest::newRow("last to first") << 3 << 0 << "d a b c";
        QTest::newRow("first to last") << 0 << 3 << "b c d a";
        QTest::newRow("down one") << 1 << 2 << "a c b d";
        QTest::newRow("same place") << 2 << 2 << "a b c d";
        // A target past the last index or below zero leaves the order unchanged.
        QTest::newRow("beyond the end") << 3 << 4 << "a b c d";
        QTest::newRow("negative") << 3 << -1 << "a b c d";
    }
    void moveRowOrdering() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        TSettingsGrid grid;
        QAbstractItemModelTester tester(&grid);
        TGridRow* cat = grid.AddCategory(QStringLiteral("G"), false);
        // Every row gets register 1; the rows are told apart only by their names.
        for (const char* n : {"a", "b", "c", "d"})
            AddSetting(grid, cat, QLatin1String(n), 1);
        // MoveRow is given the row itself and the index it should end up at.
        grid.MoveRow(cat->Child(from), to);
        QCOMPARE(ChildNames(cat).join(u' '), expected);
        for (const QString& n : expected.split(u' '))
            QCOMPARE(grid.FindRow(n)->Index(), expected.split(u' ').indexOf(n));
    }

    void clearRemovesEverything() {
        TSettingsGrid grid;
        QAbstractItemModelTester tester(&grid);
        // The model name is set before the build, to check below that Clear keeps it.
        grid.SetModelName(QStringLiteral("RX-B2"));
        TGridRow* cat = grid.AddCategory(QStringLiteral("G"), false);
        TGridRow* row = AddSetting(grid, cat, QStringLiteral("row_1_1"), 1);
        // The row is marked before Clear, so the rebuilt row below shows whether the mark is gone.
        QVERIFY(UserEdit(grid, row, 3));
        grid.Clear();
        QCOMPARE(grid.rowCount(), 0);
        QCOMPARE(grid.EditorRowCount(), 0);
        QVERIFY(grid.Categories().isEmpty());
        QCOMPARE(grid.FindRow(QStringLiteral("row_1_1")), nullptr);
        // Clear drops rows, categories and names, but the model name is kept.
        QCOMPARE(grid.ModelName(), QStringLiteral("RX-B2"));
        // the same names are free for the next build, unmarked
        TGridRow* again = AddSetting(grid, grid.AddCategory(QStringLiteral("G"), false),
                                     QStringLiteral("ROW_1_1"), 1);
        // The rebuilt row takes the freed name in other letter case and is found in lower case.
        QCOMPARE(grid.FindRow(QStringLiteral("row_1_1")), again);
        // The new row starts unmarked, with its tag equal to its register.
        QCOMPARE(again->Tag(), 1);
    }

    void removeCategoryDropsItsRows() {
        TSettingsGrid grid;
        QAbstractItemModelTester tester(&grid);
        TGridRow* first = grid.AddCategory(QStringLiteral("A"), false);
        AddSetting(grid, first, QStringLiteral("row_a_1"), 1);
        AddSetting(grid, first, QStringLiteral("row_a_2"), 2);
        TGridRow* second = grid.AddCategory(QStringLiteral("B"), false);
        AddSetting(grid, second, QStringLiteral("row_b_1"), 1);
        // Removing a category also removes its rows and their names; the only editor row left is
        // the one in category B.
        grid.RemoveRow(first);
        QCOMPARE(grid.EditorRowCount(), 1);
        QCOMPARE(grid.FindRow(QStringLiteral("row_a_1")), nullptr);
        // Category B moves up to index 0 and is the only entry in Categories().
        QCOMPARE(second->Index(), 0);
        QCOMPARE(grid.Categories(), QList<TGridRow*>{second});
    }

    void rowsWithoutCategoryGoToTheTopLevel() {
        TSettingsGrid grid;
        QAbstractItemModelTester tester(&grid);
        TGridRow* loose = AddSetting(grid, nullptr, QStringLiteral("row_0_1"), 1);
        TGridRow* cat = grid.AddCategory(QStringLiteral("G"), false);
        // An editor row cannot hold children, so asking for one below it puts the new row on the
        // top level.
        TGridRow* notCategory = grid.AddEditorRow(loose); // an editor row takes no children
        QCOMPARE(loose->Parent(), nullptr);
        QCOMPARE(notCategory->Parent(), nullptr);
        // The top level holds loose, cat and notCategory in the order they were added, so cat is
        // at index 1.
        QCOMPARE(grid.TopLevelCount(), 3);
        QCOMPARE(grid.TopLevelRow(1), cat);
        // Categories() holds only real categories, not editor rows on the top level.
        QCOMPARE(grid.Categories(), QList<TGridRow*>{cat});
    }

    void turkishDecimalComma() {
        // A default-built QLocale copies the current default, so the test can restore it
        // afterwards.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        TSettingsGrid grid;
        TGridRow* row =
            AddSetting(grid, nullptr, QStringLiteral("row_1_1"), 1, TEditorKind::SpinFloat, 1.5);
        row->Decimals = 2;
        // Everything locale-dependent is gathered before the locale is restored; a failed QCOMPARE
        // returns from the test at once and would otherwise leave the Turkish locale set for the
        // tests that follow.
        const QString valueText = row->ValueText(), displayText = row->DisplayText();
        // The comma form "2,25" must be read as 2.25 under the Turkish locale.
        const bool typedAccepted = UserEdit(grid, row, QStringLiteral("2,25"));
        const QVariant typed = row->Value;
        QLocale::setDefault(saved);
        // ValueText uses the comma separator, and DisplayText pads to the row's two decimal
        // places.
        QCOMPARE(valueText, QStringLiteral("1,5"));
        QCOMPARE(displayText, QStringLiteral("1,50"));
        QVERIFY(typedAccepted);
        QCOMPARE(typed, QVariant(2.25));
    }

    // While the grid is disabled (a build), views learn of new rows in batches when events
    // are processed; whatever happens in between, they end up seeing every row in order.
    void buildWhileDisabled_data() {
        QTest::addColumn<QString>("midBuild");
        QTest::newRow("plain build") << "";
        QTest::newRow("move among waiting rows") << "move waiting";
        QTest::newRow("move among shown rows") << "move shown";
        QTest::newRow("remove a row") << "remove";
        QTest::newRow("flush") << "flush";
        QTest::newRow("clear") << "clear";
    }
    void buildWhileDisabled() {
        QFETCH(QString, midBuild);
        TSettingsGrid grid;
        QAbstractItemModelTester tester(&grid);
        QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
        // Disabling the grid starts the build mode in which new rows reach the views in batches.
        grid.SetEnabled(false);
        TGridRow* cat = nullptr;
        int shownAfterFirstRound = -1;
        // 1000 rows with a category every 20 rows; events are processed after every 50 rows.
        for (int i = 0; i < 1000; ++i) {
            if (i % 20 == 0) cat = grid.AddCategory(QString::number(i / 20), i % 40 == 0);
            TGridRow* row = AddSetting(grid, cat, QStringLiteral("r%1").arg(i), i);
            grid.SetValue(row, i);
            // The name is registered at once, even while the views have not yet been told about
            // the row.
            QCOMPARE(grid.FindRow(row->Name), row);
            // Row 10 is moved while it and its neighbours were added after the last processEvents.
            if (i == 10 && midBuild == u"move waiting") grid.MoveRow(row, 3);
            // At i == 620 rows of the first category have been shown for a long time, so the move
            // touches rows the views already know.
            if (i == 620 && midBuild == u"move shown")
                grid.MoveRow(grid.Categories()[0]->Child(1), 0);
            // r625 is added after the last processEvents, which ran at i == 599.
            if (i == 630 && midBuild == u"remove") grid.RemoveRow(grid.FindRow(u"r625"_qs));
            if (i == 640 && midBuild == u"flush") {
                // Flush tells the views of every waiting row at once, so both walks must agree
                // right away.
                grid.Flush();
                QCOMPARE(ViewNames(grid), AllNames(grid));
            }
            if (i == 650 && midBuild == u"clear") {
                // After Clear a new category is made, so the rows still to come have a parent.
                grid.Clear();
                cat = grid.AddCategory(QStringLiteral("yeni"), false);
            }
            if ((i + 1) % 50 == 0) {
                QCoreApplication::processEvents();
                // At i == 49 the first 50 rows have been added under the categories of rows 0, 20
                // and 40.
                if (i == 49) shownAfterFirstRound = ViewNames(grid).size();
            }
        }
        // the first rounds show everything added so far
        QCOMPARE(shownAfterFirstRound, 50 + 3);
        // Just after the loop the views are expected to be behind the grid.
        QVERIFY(ViewNames(grid) != AllNames(grid)); // the last rows still wait
        // Enabling the grid brings the views up to every row in order.
        grid.SetEnabled(true);
        QCOMPARE(ViewNames(grid), AllNames(grid));
        // Clear at i == 650 drops rows 0 to 650, leaving rows 651 to 999, which is 349; removing
        // r625 leaves 999.
        QCOMPARE(grid.EditorRowCount(), midBuild == u"clear"    ? 349
                                        : midBuild == u"remove" ? 999
                                                                : 1000);
        // rows are filled in before the views learn of them: no change reports at all
        QCOMPARE(changed.size(), 0);
    }

    // --- Search, filters, defaults and history ------------------------------------------

    void searchFold_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ASCII") << "Baud HIZI 9600"
                               << "baud hizi 9600";
        // The Turkish dotless ı and dotted İ fold to a plain i, as does every other i in either
        // case.
        QTest::newRow("dotless and dotted i, both cases") << "ıIiİ"
                                                          << "iiii";
        QTest::newRow("Turkish letters") << "ŞşÇçĞğÖöÜü"
                                         << "ssccggoouu";
        QTest::newRow("circumflex") << "Âlâ Îmân Ûlû"
                                    << "ala iman ulu";
        // Letters outside the Turkish set are only lower-cased, keeping their marks.
        QTest::newRow("other letters lower-cased") << "ÄÉ Ω"
                                                   << "äé ω";
        QTest::newRow("empty") << ""
                               << "";
    }
    void searchFold() {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(SearchFold(text), folded);
        // Folding maps each character to exactly one, so a match position in the folded text is
        // the same position in the original.
        QCOMPARE(SearchFold(text).size(), text.size()); // positions stay where they were
    }

    void searchTerms() {
        // Terms are split on any blank, tab included, and folded; surrounding blanks give no empty
        // terms.
        QCOMPARE(SearchTerms(QStringLiteral("  Baud\tHIZI  ")), QStringList({"baud", "hizi"}));
        // A string of blanks gives no terms.
        QCOMPARE(SearchTerms(QStringLiteral("   ")), QStringList());
    }

    void filterAccepts_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("caption, lower case") << "baud" << true;
        QTest::newRow("caption, upper case, Turkish I") << "BAUD HIZI" << true;
        QTest::newRow("caption without Turkish letters") << "hizi" << true;
        QTest::newRow("hint") << "rs-485" << true;
        QTest::newRow("hint, capital dotted I") << "İLETİŞİM" << true;
        QTest::newRow("category caption") << "haberlesme" << true;
        // The register 5021 and the register minus one, 5020, both match, as do their hexadecimal
        // forms 0x139D and 0x139c in either letter case.
        QTest::newRow("register") << "5021" << true;
        QTest::newRow("wire address") << "5020" << true;
        QTest::newRow("register in hexadecimal") << "0x139D" << true;
        QTest::newRow("wire address in hexadecimal") << "0x139c" << true;
        // 0x139e is 5022, neither of the two numbers, so it must not match.
        QTest::newRow("other hexadecimal") << "0x139e" << false;
        QTest::newRow("row key") << "3_5021" << true;
        QTest::newRow("row name") << "row_3_5021" << true;
        // Every term must match somewhere; "parite" appears in none of the row's texts.
        QTest::newRow("every word must match") << "baud parite" << false;
        // The order of terms does not matter, and the Turkish ı in "hız" matches through folding.
        QTest::newRow("words anywhere") << "hız baud" << true;
        QTest::newRow("no match") << "parite" << false;
        // A blank search has no terms and lets every editor row through.
        QTest::newRow("blank: no search") << "  " << true;
    }
    void filterAccepts() {
        QFETCH(QString, search);
        QFETCH(bool, accepted);
        TSettingsGrid grid;
        // The two categories put "Haberleşme" at top-level index 2, in line with the 3 in the
        // row's name.
        for (int i = 0; i < 2; ++i)
            grid.AddCategory(QStringLiteral("Grup %1").arg(i + 1), false);
        TGridRow* cat = grid.AddCategory(QStringLiteral("Haberleşme"), false);
        // The row is built by hand so its name, register, caption and hint are set exactly as the
        // cases expect.
        TGridRow* row = grid.AddEditorRow(cat);
        grid.AddName(row, QStringLiteral("row_3_5021"));
        row->Register = 5021;
        row->Caption = QStringLiteral("Baud Hızı");
        row->Hint = QStringLiteral("RS-485 iletişim hızı\r\nMinimum: 0 Maksimum: 6");
        grid.RowChanged(row);
        TGridFilter filter;
        filter.SetText(search);
        QCOMPARE(filter.Accepts(*row), accepted);
        // The filter never accepts a category row itself.
        QVERIFY(!filter.Accepts(*cat));
        // a caption changed later is searched as it is now
        row->Caption = QStringLiteral("Parite");
        grid.RowChanged(row);
        filter.SetText(QStringLiteral("parite"));
        QVERIFY(filter.Accepts(*row));
    }

    void changedOnlyFilter_data() {
        QTest::addColumn<int>("reg");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("unchanged") << 120 << false << false;
        QTest::newRow("changed") << 120 << true << true;
        // A register 0 row cannot carry a negative tag, so the changed-only filter lets it through
        // even without a mark.
        QTest::newRow("register 0 always counts as changed") << 0 << false << true;
    }
    void changedOnlyFilter() {
        QFETCH(int, reg);
        QFETCH(bool, marked);
        QFETCH(bool, accepted);
        TSettingsGrid grid;
        TGridRow* row = AddBuilt(grid, nullptr, QStringLiteral("A"), reg, TEditorKind::SpinInt, 1);
        // SetEdited sets or clears the mark directly, the same way an edit or a write result does.
        grid.SetEdited(row, marked);
        TGridFilter filter;
        // A new filter is inactive; turning on changed-only makes it active.
        QVERIFY(!filter.Active());
        filter.SetChangedOnly(true);
        QVERIFY(filter.Active());
        QCOMPARE(filter.Accepts(*row), accepted);
        // The search and changed-only must both pass: the caption "A" does not contain "B", so the
        // row is refused even when it counts as changed.
        filter.SetText(QStringLiteral("B")); // and the search as well
        QVERIFY(!filter.Accepts(*row));
    }

    // The hint as the build made it, then why the write leaves the setting out.
    void hintNamesWhatIsNotWritten() {
        TSettingsGrid grid;
        TGridRow* normal = AddBuilt(grid, nullptr, QStringLiteral("A"), 1, TEditorKind::SpinInt, 1);
        TGridRow* locked =
            AddBuilt(grid, nullptr, QStringLiteral("B"), 2, TEditorKind::SpinInt, 1, false);
        TGridRow* unsent = AddBuilt(grid, nullptr, QStringLiteral("C"), 3, TEditorKind::SpinInt, 1);
        TGridRow* bare = AddBuilt(grid, nullptr, QStringLiteral("D"), 4, TEditorKind::SpinInt, 1);
        // The bare row keeps no hint, to show the tooltip without one.
        for (TGridRow* row : {normal, locked, unsent})
            row->Hint = QStringLiteral("Açıklama\r\nMinimum: 0 Maksimum: 9");
        // All three rows are excluded from writes; locked is also read-only, the other two are
        // editable.
        locked->NeverWritten = unsent->NeverWritten = bare->NeverWritten = true;
        const auto tip = [&](TGridRow* row) {
            return grid.IndexOf(row, 0).data(Qt::ToolTipRole).toString();
        };
        const QString hint = QStringLiteral("Açıklama\nMinimum: 0 Maksimum: 9\n");
        const QString origin =
            QStringLiteral("\nDeğer: katalogdaki varsayılan değer (cihazdan okunmadı)");
        // The tooltip is the hint with \n line breaks, the Register line, a Varsayılan line with
        // the default, then the origin line.
        QCOMPARE(tip(normal), hint + u"Register: 1 (hatta 0)\nVarsayılan: 1" + origin);
        QCOMPARE(tip(locked),
                 hint + u"Register: 2 (hatta 1)" + origin + u'\n' + locked->NoWriteReason());
        QVERIFY(locked->NoWriteReason().startsWith(QStringLiteral("Salt okunur")));
        QCOMPARE(tip(unsent), hint + u"Register: 3 (hatta 2)\nVarsayılan: 1" + origin + u'\n' +
                                  unsent->NoWriteReason());
        // Reasons differ by cause: a read-only row and an editable row that is never written get
        // different texts.
        QVERIFY(unsent->NoWriteReason().startsWith(QStringLiteral("Cihaza yazılmaz")));
        // With no hint the tooltip starts directly at the Register line.
        QCOMPARE(tip(bare),
                 u"Register: 4 (hatta 3)\nVarsayılan: 1" + origin + u'\n' + bare->NoWriteReason());
        // Building the tooltip does not change the stored hint; it keeps its \r\n breaks.
        QCOMPARE(normal->Hint, QStringLiteral("Açıklama\r\nMinimum: 0 Maksimum: 9")); // unchanged
        // ReadOnlyRole follows Editable, while NeverWrittenRole follows NeverWritten; an editable
        // row can still be never written.
        QVERIFY(grid.IndexOf(locked, 1).data(ReadOnlyRole).toBool());
        QVERIFY(!grid.IndexOf(unsent, 1).data(ReadOnlyRole).toBool());
        QVERIFY(grid.IndexOf(unsent, 1).data(NeverWrittenRole).toBool());
        QVERIFY(!grid.IndexOf(normal, 1).data(NeverWrittenRole).toBool());
    }

    // "Varsayılandan farklı" and the resets compare by meaning, as the setting's type does.
    void differsFromDefault_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QVariant>("def");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("differs");
        QTest::newRow("integer as built") << "integer" << 0 << QVariant(5) << QVariant(5) << false;
        // The Type string decides how values compare: an integer read as the text "5" equals the
        // default 5.
        QTest::newRow("integer as read") << "integer" << 0 << QVariant(5) << QVariant("5") << false;
        QTest::newRow("integer other") << "integer" << 0 << QVariant(5) << QVariant("6") << true;
        QTest::newRow("combo as read") << "combo" << 0 << QVariant(2) << QVariant("2") << false;
        QTest::newRow("combo other") << "combo" << 0 << QVariant(2) << QVariant(3) << true;
        // For the long type, "0" and "00" mean the same number.
        QTest::newRow("long with a leading zero")
            << "long" << 0 << QVariant("0") << QVariant("00") << false;
        QTest::newRow("double read with its places")
            << "double" << 2 << QVariant(1.5) << QVariant(Sep("1.50")) << false;
        // With 1 decimal place, values within half a unit of the last place, 0.05, count as equal:
        // 250.04 is the default 250.0, 250.06 is not.
        QTest::newRow("double within half a unit of the last place")
            << "double" << 1 << QVariant(250.0) << QVariant(Sep("250.04")) << false;
        QTest::newRow("double beyond it")
            << "double" << 1 << QVariant(250.0) << QVariant(Sep("250.06")) << true;
        QTest::newRow("double edited") << "double" << 2 << QVariant(1.5) << QVariant(1.25) << true;
        QTest::newRow("text the same")
            << "string" << 0 << QVariant("KOLVA") << QVariant("KOLVA") << false;
        // Text compares exactly: an extra blank or other letter case counts as different.
        QTest::newRow("text with a blank more")
            << "string" << 0 << QVariant("KOLVA") << QVariant("KOLVA ") << true;
        QTest::newRow("text in other letter case")
            << "string" << 0 << QVariant("KOLVA") << QVariant("kolva") << true;
        // A row with no default never differs.
        QTest::newRow("no default") << "integer" << 0 << QVariant() << QVariant(5) << false;
    }
    void differsFromDefault() {
        QFETCH(QString, type);
        QFETCH(int, decimals);
        QFETCH(QVariant, def);
        QFETCH(QVariant, value);
        QFETCH(bool, differs);
        TSettingsGrid grid;
        // The editor kind is Text in every case; only Type and Decimals decide the comparison.
        TGridRow* row = AddBuilt(grid, nullptr, QStringLiteral("A"), 1, TEditorKind::Text, def);
        row->Type = type;
        row->Decimals = decimals;
        // SetValue stores the value as a read would, without marking the row.
        grid.SetValue(row, value);
        QCOMPARE(DiffersFromDefault(*row), differs);
        TGridFilter filter;
        filter.SetNotDefault(true);
        // The not-default filter accepts exactly the rows DiffersFromDefault reports.
        QCOMPARE(filter.Accepts(*row), differs);
        // RowsToReset picks the row only when it differs.
        QCOMPARE(grid.RowsToReset({row}).size(), differs ? 1 : 0);
    }

    // Resets give the default and the changed mark to the editable rows that differ, in one
    // step; the step undoes and redoes as a whole.
    void resetToDefault() {
        TSettingsGrid grid;
        TGridRow* cat = grid.AddCategory(QStringLiteral("Haberleşme"), false);
        TGridRow* baud = AddBuilt(grid, cat, QStringLiteral("Baud"), 21, TEditorKind::Combo, 2);
        TGridRow* same = AddBuilt(grid, cat, QStringLiteral("Parite"), 22, TEditorKind::Combo, 0);
        TGridRow* locked =
            AddBuilt(grid, cat, QStringLiteral("Sürüm"), 23, TEditorKind::SpinInt, 0, false);
        // A register 0 row shows the mark by header style only, since its tag stays 0.
        TGridRow* zero = AddBuilt(grid, cat, QStringLiteral("Sıfır"), 0, TEditorKind::SpinInt, 7);
        TGridRow* text = AddBuilt(grid, cat, QStringLiteral("Ad"), 24, TEditorKind::Text,
                                  QStringLiteral("KOLVA"));
        TGridRow* other = grid.AddCategory(QStringLiteral("Başka"), false);
        TGridRow* elsewhere =
            AddBuilt(grid, other, QStringLiteral("X"), 30, TEditorKind::SpinInt, 1);
        // a read stored the device's values
        grid.SetValue(baud, QStringLiteral("5"));
        grid.SetValue(same, QStringLiteral("0"));
        grid.SetValue(locked, QStringLiteral("9"));
        grid.SetValue(zero, QStringLiteral("8"));
        grid.SetValue(text, QStringLiteral("Pano 3"));
        grid.SetValue(elsewhere, QStringLiteral("4"));
        // Passing the category expands to its rows; same equals its default, locked is read-only,
        // so only baud, zero and text are picked.
        QCOMPARE(grid.RowsToReset({cat}), QList<TGridRow*>({baud, zero, text}));
        // Listing rows directly gives nothing when none of them both differs and is editable.
        QCOMPARE(grid.RowsToReset({same, locked}), QList<TGridRow*>());

        // The reset returns how many rows it changed and pushes one undo step with the given text.
        QCOMPARE(grid.ResetToDefault({cat}, QStringLiteral("Grubu varsayılana döndür")), 3);
        QCOMPARE(baud->Value, QVariant(2));
        QCOMPARE(zero->Value, QVariant(7));
        QCOMPARE(text->Value, QVariant(QStringLiteral("KOLVA")));
        for (TGridRow* row : {baud, zero, text})
            QVERIFY2(Marked(row), qPrintable(row->Caption));
        QCOMPARE(zero->Tag(), 0);
        QVERIFY(Unmarked(same));
        // The read-only row keeps the value read from the device.
        QCOMPARE(locked->Value, QVariant(QStringLiteral("9"))); // read-only: as the device has it
        QVERIFY(Unmarked(elsewhere));
        QCOMPARE(grid.History()->count(), 1);
        QCOMPARE(grid.History()->undoText(), QStringLiteral("Grubu varsayılana döndür"));
        // A second reset finds nothing to change and adds no undo step.
        QCOMPARE(grid.ResetToDefault({cat}, QStringLiteral("again")), 0); // nothing left
        QCOMPARE(grid.History()->count(), 1);

        // One Undo brings back the read values and removes the marks from all three rows together.
        QVERIFY(grid.Undo());
        QCOMPARE(baud->Value, QVariant(QStringLiteral("5")));
        QCOMPARE(text->Value, QVariant(QStringLiteral("Pano 3")));
        QVERIFY(Unmarked(baud) && Unmarked(text));
        // The register 0 row is unmarked through its style, its tag staying 0 throughout.
        QCOMPARE(zero->Tag(), 0);
        QCOMPARE(zero->HeaderStyle(), THeaderStyle::styleRowHeader);
        // Redo sets the defaults and the marks again for the whole step.
        QVERIFY(grid.Redo());
        QCOMPARE(baud->Value, QVariant(2));
        QVERIFY(Marked(baud) && Marked(text));

        // nothing while the grid is disabled (an operation runs)
        grid.SetEnabled(false);
        // While the grid is disabled, resets change nothing and Undo refuses.
        QCOMPARE(grid.ResetToDefault({elsewhere}, QStringLiteral("x")), 0);
        QVERIFY(!grid.Undo());
        QCOMPARE(baud->Value, QVariant(2));
        grid.SetEnabled(true);
        // Of all editor rows only elsewhere still differs and is editable, so the reset changes
        // one row.
        QCOMPARE(grid.ResetToDefault(grid.EditorRows(), QStringLiteral("Tümü")), 1); // elsewhere
        // EditorRows lists every editor row in the order it was added, across categories.
        QCOMPARE(grid.EditorRows(), QList<TGridRow*>({baud, same, locked, zero, text, elsewhere}));
    }

    // Undo after other things touched the row: the mark never hides a value the device has
    // not been sent.
    void undoKeepsMarksHonest_data() {
        QTest::addColumn<QString>("between"); // what happens between the edit and the undo
        QTest::addColumn<bool>("markedAfterUndo");
        QTest::newRow("nothing: back to unmarked") << "" << false;
        QTest::newRow("written: the old value must go again") << "written" << true;
        QTest::newRow("edited again: still changed") << "edited" << true;
    }
    void undoKeepsMarksHonest() {
        QFETCH(QString, between);
        QFETCH(bool, markedAfterUndo);
        TSettingsGrid grid;
        TGridRow* row = AddBuilt(grid, nullptr, QStringLiteral("A"), 120, TEditorKind::SpinInt, 5);
        // The edit stores 6 over the built default 5 and marks the row.
        QVERIFY(UserEdit(grid, row, 6));
        if (between == u"written") { // as a successful write leaves it
            // Clearing the mark here stands for a write that sent 6 to the device.
            grid.SetEdited(row, false);
        }
        if (between == u"edited") QVERIFY(UserEdit(grid, row, 7));
        QVERIFY(grid.Undo());
        // Undo gives back the previous value: 5, or 6 when a second edit came between.
        QCOMPARE(row->Value, QVariant(between == u"edited" ? 6 : 5));
        // After a write the device holds 6, so undoing to 5 leaves the row marked, since 5 still
        // has to be sent.
        QCOMPARE(Marked(row), markedAfterUndo);
        QCOMPARE(Unmarked(row), !markedAfterUndo);
        // redo gives the edit's value back, and the mark whenever it is not already right
        QVERIFY(grid.Redo());
        QCOMPARE(row->Value, QVariant(between == u"edited" ? 7 : 6));
        // Redo always leaves the row marked, whatever happened before.
        QVERIFY(Marked(row));
    }

    // A build, a removed row and a value the program stores start a new history.
    void newHistory_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("build (clear)") << "clear";
        QTest::newRow("read or load (stored value)") << "value";
        QTest::newRow("row removed") << "remove";
        QTest::newRow("write (tag and style): history kept") << "write";
    }
    void newHistory() {
        QFETCH(QString, what);
        TSettingsGrid grid;
        TGridRow* a = AddBuilt(grid, nullptr, QStringLiteral("A"), 1, TEditorKind::SpinInt, 5);
        TGridRow* b = AddBuilt(grid, nullptr, QStringLiteral("B"), 2, TEditorKind::SpinInt, 5);
        QVERIFY(UserEdit(grid, a, 6));
        // Undoing the first edit leaves a redo step, which the next edit discards.
        QVERIFY(grid.Undo());
        QVERIFY(grid.History()->canRedo());
        QVERIFY(UserEdit(grid, a, 7));
        QVERIFY(!grid.History()->canRedo()); // a new edit ends the redo
        // Clear, a stored value and a removed row each empty the undo history; clearing a mark
        // with SetEdited does not.
        if (what == u"clear") grid.Clear();
        if (what == u"value") grid.SetValue(b, QStringLiteral("9"));
        if (what == u"remove") grid.RemoveRow(b);
        if (what == u"write") {
            grid.SetEdited(a, false);
        }
        // Only in the write case can the edit of 7 still be undone.
        QCOMPARE(grid.History()->canUndo(), what == u"write");
        QCOMPARE(grid.Undo(), what == u"write");
    }

    void enabledState() {
        TSettingsGrid grid;
        QSignalSpy spy(&grid, &TSettingsGrid::EnabledChanged);
        // The second SetEnabled(false) changes nothing and sends no signal, so the three calls
        // emit twice.
        grid.SetEnabled(false);
        grid.SetEnabled(false);
        grid.SetEnabled(true);
        QCOMPARE(spy.size(), 2);
        // The first emission carries the new state, false.
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QVERIFY(grid.Enabled());
    }

    // What a setting's description says of its caption and marks: a password (the
    // catalogue's secret mark, or "Şifre" / "şifre" in the caption), and the unit its caption
    // names at its end.
    void settingMeta_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("secret");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("unit");
        QTest::newRow("plain") << "Ekran Parlaklığı (%)" << 0 << false << "%";
        // Any caption holding "Şifre" or "şifre", such as "Şifresi", marks a password, as does a
        // nonzero secret.
        QTest::newRow("Şifre") << "Kullanıcı Şifresi" << 0 << true << "";
        QTest::newRow("lower-case şifre") << "Yönetici şifre" << 0 << true << "";
        QTest::newRow("marked secret") << "Kilit Kodu" << 1 << true << "";
        // A unit counts only in parentheses at the very end of the caption; one in the middle
        // gives none.
        QTest::newRow("unit in the middle is none") << "Süre (sn) Sınırı" << 0 << false << "";
        // Blanks inside the parentheses are trimmed from the unit.
        QTest::newRow("unit with blanks") << "Yüksek Gerilim Alarmı ( V )" << 0 << false << "V";
    }
    void settingMeta() {
        QFETCH(QString, caption);
        QFETCH(int, secret);
        QFETCH(bool, password);
        QFETCH(QString, unit);
        // TSettingMeta is tested on its own, without a grid.
        TSettingMeta m;
        m.caption = caption;
        m.secret = secret;
        QCOMPARE(m.Password(), password);
        QCOMPARE(m.Unit(), unit);
    }
};

// Creates the application object whose event loop processEvents in buildWhileDisabled runs, then
// runs every private slot as a test.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
