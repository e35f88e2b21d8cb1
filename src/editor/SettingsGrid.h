#pragma once
// The settings grid model: category rows and editor rows of one device model's settings.
//
// Rows are owned by the grid. Operations find an editor row by its name ("row_" + row key,
// looked up without regard to letter case), read and set its value, tag and header style.
// Views show two columns: 0 the caption (header cell), 1 the value (value cell).
//
// Building: after setting a row's public fields, call RowChanged(row) to refresh the views.
// While the grid is enabled, AddCategory / AddEditorRow announce each new row to the views at
// once. While it is disabled (a build runs), new rows are announced in batches when events are
// processed: every time for the first rows (they fill the screen), then whenever the rows
// waiting are as many as those shown or 100 ms have passed, so that a view lays itself out
// and repaints a few times per build rather than at every round of events. Enabling the grid,
// Flush(), RemoveRow and a MoveRow among rows already shown announce all waiting rows. The
// grid's own functions (FindRow, Categories, TopLevelCount/TopLevelRow, IndexOf, ...) always
// see every row; views see the announced ones (rowCount/index).

#include "editor/SettingMeta.h"
#include "link/SettingType.h" // TEditorKind

#include <QAbstractItemModel>
#include <QBrush>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class QUndoStack;

namespace kolva {

enum class THeaderStyle { styleRowHeader, styleRowHeaderChanged };
// The grid's look: header cell, changed header cell, value cell, selected row.
enum class TGridStyle { styleRowHeader, styleRowHeaderChanged, styleRowContent, styleRowSelected };

// Font and background of a style. A style whose background is "not set" gives Qt::NoBrush.
QFont GridStyleFont(TGridStyle style);
QBrush GridStyleBackground(TGridStyle style);
// Font of the category rows.
QFont GridCategoryFont();

// Extra item data roles for delegates (all on column 1 unless noted; any column for the
// row-wide ones).
enum TGridRole {
    IsCategoryRole = Qt::UserRole + 1, // bool, any column
    EditorKindRole,                    // int(TEditorKind)
    LowerBoundRole,                    // double: effective lower bound of a spin editor
    UpperBoundRole,                    // double: effective upper bound of a spin editor
    DecimalsRole,                      // int
    StepRole,                          // double
    LargeStepRole,                     // double
    ChoicesRole,      // QVariantList of QVariantList{int value, QString description}
    MaxLengthRole,    // int: text editor limit, 0 = no limit
    NameRole,         // QString, any column
    TagRole,          // int, any column
    ChangedRole,      // bool (header style is styleRowHeaderChanged), any column
    ReadOnlyRole,     // bool: an editor row that cannot be edited (catalogue readonly 1)
    NeverWrittenRole, // bool: an editor row the write never sends (readonly other than 0)
    NoValueRole,      // bool: an editor row without a value (TOrigin::None), any column
    RefusedValueRole, // bool: an editor row whose value the write refuses (RefusedValue())
};

class TSettingsGrid;

// Where the value of an editor row came from.
enum class TOrigin {
    Default, // the catalogue's default, as a build gives it
    Device,  // read from the device at `address`
    File,    // loaded from a settings file
    Edited,  // typed or chosen by the user (a reset to the default too), not yet written
    Written, // written to the device at `address`, and the device took it
    None,    // no value at all: a read that failed or did not get to it, an entry a file
             // lacks or that is no value of the setting; the row shows an empty cell
};

struct TValueOrigin {
    TOrigin kind = TOrigin::Default;
    // Device, Written: the device's bus address. Edited: the address of the device whose
    // value the edit replaced (0: none), so a device-specific setting edited after a read is
    // still that device's.
    int address = 0;
    QDateTime at; // when it was read, loaded or written
    QString file; // File, and Edited after a load: the file
    // File: the file says the value was edited and never written to a device.
    bool editedInFile = false;
    QString why; // None: "okunamadı", "dosyada yok", ...

    bool operator==(const TValueOrigin&) const = default;
    // The value is that of the device at `address`: read from it, written to it, or edited
    // over such a value.
    bool OfDevice(int bus) const;
    // How the tooltip says it: "cihazdan okundu (adres 1, 14:03:12)", "dosyada yok", ...
    QString Text() const;
};

// What a text typed into a row's editor is: its value, or why it is refused.
struct TTyped {
    bool ok = false;
    QVariant value; // int (whole numbers), double, or QString
    QString reason; // "10 … 100 arasında olmalı", "«abc» bir sayı değil; ...", ...
};

// A category row or an editor row.
class TGridRow {
public:
    TGridRow(const TGridRow&) = delete;
    TGridRow& operator=(const TGridRow&) = delete;

    bool IsCategory() const { return category_; }

    QString Caption;     // category: group caption; editor: the setting's caption
    QString Name;        // editor: "row_" + row key; set only through TSettingsGrid::AddName
    int SettingId = 0;   // editor: the catalogue id of the setting the row shows
    QString Hint;        // help text, shown as the row's tooltip
    QVariant Value;      // int, double or QString; invalid when the row has no value
    TValueOrigin Origin; // where Value came from (TOrigin::None: Value is invalid)
    bool Editable = true;
    TEditorKind Editor = TEditorKind::Text;
    // Spin editors: bounds [Min, Max], applied only when Max > Min. Text editor: Max is the
    // maximum length, 0 (or less) = no limit.
    int Min = 0, Max = 0;
    // Spin editors: the range of the value's type, used when Min/Max do not apply
    // (e.g. 0..65535 for an unsigned 16-bit setting). TypeMax <= TypeMin = the editor's
    // natural range: the whole int range (SpinInt), +-FLT_MAX (SpinFloat).
    int TypeMin = 0, TypeMax = 0;
    int Decimals = 0; // SpinFloat: shown with this many decimal places
    double Step = 1, LargeStep = 10;
    QList<TChoice> Choices; // Combo
    bool Collapsed = false; // category: created collapsed
    // Editor rows, from the catalogue: the register number (the tag without the changed
    // mark), the type text, the default as the build converted it (the row's value
    // after a build; invalid when the row has none), and whether the write never sends the
    // setting (its readonly is not 0). Searches, filters and resets use them.
    int Register = 0;
    QString Type;
    QVariant Default;
    bool NeverWritten = false;
    // The catalogue's description of the setting (null for rows made without a catalogue).
    TSettingMetaPtr Meta;

    TGridRow* Parent() const; // nullptr at the top level
    int ChildCount() const { return int(children_.size()); }
    TGridRow* Child(int i) const;
    int Index() const { return index_; } // position among its siblings

    // The value as text, the way operations read it: a combo's choice as its number, whole
    // numbers in decimal, a floating-point number in general format (at most 15 significant
    // digits, the locale's decimal separator), a text unchanged, an empty value "".
    QString ValueText() const;
    // The value cell's text: a combo shows the description of the chosen value (the value
    // itself when no choice has it); a SpinFloat number shows Decimals places (a text stored
    // by a read or load is shown as it is); anything else as ValueText().
    QString DisplayText() const;
    // The same for another value of this row (its Default, for one).
    QString DisplayTextOf(const QVariant& value) const;
    // Spin editors: the bounds the editor applies (Min/Max, else the type's range).
    bool Bounded() const { return Max > Min; }
    double LowerBound() const;
    double UpperBound() const;

    // The changed mark, kept once: the user changed the value and it has not been written
    // since. The described tag and header style are views of it: Tag() is the register
    // number, negated while marked; HeaderStyle() is styleRowHeaderChanged while marked.
    bool Edited() const { return edited_; }
    int Tag() const { return edited_ && Register > 0 ? -Register : Register; }
    THeaderStyle HeaderStyle() const {
        return edited_ ? THeaderStyle::styleRowHeaderChanged : THeaderStyle::styleRowHeader;
    }
    // What "Degisiklikleri Yaz" takes as changed: a tag of 0 or below (so a setting at
    // register 0 always counts).
    bool Changed() const { return !category_ && Tag() <= 0; }
    // The row holds a value (a failed or cancelled read, or a file without one, leaves none).
    bool HasValue() const { return Origin.kind != TOrigin::None; }
    // The default as the value text operations read ("" when the row has none).
    QString DefaultText() const;
    // Why the write never sends this setting, as the line the hint gains; "" when it does.
    QString NoWriteReason() const;
    // Why the write refuses the value the row holds ("değer '5' ayarın sınırları olan
    // 10..100 aralığının dışında"), "" when it does not or the row has no value: a value
    // loaded from a file, a default or an edit outside the setting's limits, none of its
    // choices, or more than its registers hold. A value read from (or written to) the
    // device goes back as the device holds it, so it is never refused here.
    QString RefusedValue() const;
    // The range a typed value must lie in, "10 … 100" (numbers in the user's notation); ""
    // when the row has none (a choice, a text).
    QString RangeText() const;
    // A text typed into the row's editor: taken exactly as typed, or refused with the reason
    // - never changed into another value. Numbers take "," or "." before the fraction in
    // every locale (settings have no thousands separators), no more places than the row
    // shows, and must lie within the editor's bounds; a whole-number setting takes a whole
    // number; a text at most its length.
    TTyped CheckTyped(const QString& typed) const;
    // The row's tooltip: the hint as the build made it, then the register (catalogue and
    // wire numbering), the range, the unit the caption names, the default, where the value
    // came from, and why the write leaves the setting out.
    QString ToolTip() const;
    // The row's words for searching, folded (SearchFold): name, caption, hint, its category's
    // caption, the register number in the catalogue's numbering and as the wire address.
    const QString& SearchKey() const;

private:
    friend class TSettingsGrid;
    TGridRow(TGridRow* parent, bool category) : parent_(parent), category_(category) {}

    TGridRow* parent_ = nullptr;
    bool category_ = false;
    bool edited_ = false;
    bool waiting_ = false; // has children not yet announced to the views
    mutable bool searchKeyValid_ = false;
    mutable QString searchKey_;
    int index_ = 0;
    int announced_ = 0; // children the views know of
    std::vector<std::unique_ptr<TGridRow>> children_;
};

// Whether an editor row's value differs from its catalogue default by meaning, as its type's
// TSettingType::SameValue compares them (false for a row without a default).
bool DiffersFromDefault(const TGridRow& row);

class TSettingsGrid : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TSettingsGrid(QObject* parent = nullptr);
    ~TSettingsGrid() override;

    // The model code the grid was last built for ("" before the first build).
    QString ModelName() const { return modelName_; }
    void SetModelName(const QString& name) { modelName_ = name; }

    void Clear(); // removes all rows (the model name stays)
    // A category row at the end of the top level.
    TGridRow* AddCategory(const QString& caption, bool collapsed);
    // An editor row as the last child of category (at the end of the top level when null or
    // not a category row).
    TGridRow* AddEditorRow(TGridRow* category);
    // Moves row to newIndex among its siblings; an index out of range leaves it in place.
    void MoveRow(TGridRow* row, int newIndex);
    // Removes a row (with its children, for a category) and frees its name.
    void RemoveRow(TGridRow* row);
    // Tells the views that row's public fields changed.
    void RowChanged(TGridRow* row);

    // The row whose name equals name without regard to letter case; nullptr when none.
    TGridRow* FindRow(const QString& name) const;
    // Gives row the name; false (and nothing changes) when another row has it already.
    // A row that had a name before gives it up.
    bool AddName(TGridRow* row, const QString& name);

    // Programmatic changes: they do not touch the changed mark. A value stored without an
    // origin keeps the row's origin; an invalid value is no value (TOrigin::None).
    void SetValue(TGridRow* row, const QVariant& value);
    void SetValue(TGridRow* row, const QVariant& value, const TValueOrigin& origin);
    // Says where the row's value came from, the value and the history left as they are (a
    // write: the value is now the device's).
    void SetOrigin(TGridRow* row, const TValueOrigin& origin);
    // Takes the value away: the row shows an empty cell and says `why` ("okunamadı", ...).
    void SetNoValue(TGridRow* row, const QString& why);
    // Sets or clears the changed mark (a write clears it, a read-back that finds another
    // value sets it again).
    void SetEdited(TGridRow* row, bool edited);
    // The user changed row's value: it carries the changed mark (header style
    // styleRowHeaderChanged, tag = -abs(tag)) and its origin is the user's (TOrigin::Edited).
    void EditValueChanged(TGridRow* row);
    // Rows without a value, in grid order.
    QList<TGridRow*> RowsWithoutValue() const;

    // --- Defaults ----------------------------------------------------------------------
    // The editable rows among `rows` (categories stand for their settings) whose value
    // differs from the catalogue default by meaning, or that have no value: what a reset
    // would change. With `deviceSettings` false, device-specific settings (the catalogue's
    // nocopy) are left out: only a reset of that very row gives one its default.
    QList<TGridRow*> RowsToReset(const QList<TGridRow*>& rows, bool deviceSettings = true) const;
    // Gives each of RowsToReset(rows) its default and the changed mark (so "Degisiklikleri
    // Yaz" sends it), as one step of the history called `text`. Returns the rows changed;
    // nothing happens while the grid is disabled.
    int ResetToDefault(const QList<TGridRow*>& rows, const QString& text,
                       bool deviceSettings = true);
    // Every editor row, in grid order.
    QList<TGridRow*> EditorRows() const;

    // --- History -----------------------------------------------------------------------
    // User edits and resets can be taken back (Undo) and done again (Redo). Undoing sets the
    // value back and, when the row still carries the mark the step gave it, the mark too;
    // when something else changed the mark meanwhile (a write sent the row), the row is
    // marked changed, since its value now differs from what the device was sent. A build
    // (Clear), a removed row and every value the program stores (SetValue: a read, a load)
    // start a new history. Undo and Redo do nothing while the grid is disabled.
    QUndoStack* History() const { return history_.get(); }
    bool Undo();
    bool Redo();
    void NewHistory();

    // A disabled grid takes no input (views disable themselves, setData refuses). Enabling
    // it announces every waiting row first.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Announces every row added but not yet announced to the views.
    void Flush();

    QList<TGridRow*> Categories() const;
    int EditorRowCount() const { return editorRows_; }
    int TopLevelCount() const { return root_->ChildCount(); }
    TGridRow* TopLevelRow(int i) const { return root_->Child(i); }

    TGridRow* RowFromIndex(const QModelIndex& index) const;
    QModelIndex IndexOf(const TGridRow* row, int column = 0) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A user edit of the value cell (column 1, Qt::EditRole) of an editable editor row while
    // the grid is enabled. The value must suit the row's editor (a whole number within the
    // bounds, a number within the bounds, one of the choices, a text within the length);
    // otherwise false and nothing changes. A value equal to the present one changes nothing;
    // another is stored, the row is marked changed (EditValueChanged) and UserEdited emitted.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void EnabledChanged(bool enabled);
    void UserEdited(kolva::TGridRow* row);
    // A user's change gave `row` its value: an edit, a reset, an undo or a redo.
    void UserValueChanged(kolva::TGridRow* row);

private:
    friend class TGridChange;
    struct TRowState {
        QVariant value;
        bool edited = false;
        TValueOrigin origin;
    };
    static TRowState StateOf(const TGridRow* row);
    // The state a user change leaves: `value` with the changed mark.
    static TRowState ChangedState(const TGridRow* row, const QVariant& value);
    // Sets `to` on row; the mark only when the row still carries `from`'s, else the changed
    // mark (see History()).
    void ApplyState(TGridRow* row, const TRowState& to, const TRowState& from);

    TGridRow* Append(TGridRow* parent, std::unique_ptr<TGridRow> row);
    void Forget(TGridRow* row); // drops the names of row and its children
    void NotifyRow(const TGridRow* row, const QList<int>& roles = {});
    QModelIndex MakeIndex(int row, int column, const TGridRow* item, bool category) const;
    bool Announced(const TGridRow* row) const;
    void AnnounceWhenDue(); // runs from the event loop while rows wait

    std::vector<TGridRow*> waiting_; // announced parents with children waiting
    int announcedRows_ = 0, waitingRows_ = 0;
    bool announceQueued_ = false;
    QElapsedTimer lastAnnounce_;

    std::unique_ptr<TGridRow> root_;
    QHash<QString, TGridRow*> names_; // case-folded name -> row
    QString modelName_;
    int editorRows_ = 0;
    bool enabled_ = true;
    std::unique_ptr<QUndoStack> history_;
    // Style fonts, made on first use (a font needs the GUI application).
    mutable std::unique_ptr<QFont> headerFont_, changedFont_, contentFont_, categoryFont_;
    mutable std::unique_ptr<QBrush> changedBrush_, contentBrush_;
};

} // namespace kolva
