// "Yeni" and CihazAyarGrid: the settings grid of one model, built from the catalogue.

#include "operations/Operations.h"
#include "operations/SettingsWalk.h"

#include "catalogue/Module.h"
#include "config/ConfigKeys.h"
#include "config/Convert.h"
#include "config/Host.h"
#include "config/Ini.h"
#include "editor/SettingsGrid.h"
#include "link/Log.h"

namespace kolva {

namespace {

// A catalogue row the grid cannot show ends the build with a message naming it.
[[noreturn]] void Fail(const TSetting& s, const QString& detail) {
    throw Error(QStringLiteral("Ayar listesi oluşturulamadı: \"%1\" ayarı (id %2) katalogda "
                               "hatalı: %3")
                    .arg(s.row.caption, QString::number(s.row.id), detail));
}

int WholeDefault(const TSetting& s) {
    int v = 0;
    if (!TryStrToInt(s.row.def, &v))
        Fail(s, QStringLiteral("default '%1' bir tam sayı değil").arg(s.row.def));
    return v;
}

// The choices of a "combo" row: "value:text" pieces separated by ";".
QList<TChoice> Choices(const TSetting& s) {
    QList<TChoiceItem> items;
    QString badValue;
    if (!ParseChoices(s.row.combo, &items, &badValue))
        Fail(s, QStringLiteral("seçenek değeri '%1' bir tam sayı değil").arg(badValue));
    QList<TChoice> choices;
    for (const TChoiceItem& item : items)
        choices << TChoice{item.value, QString::number(item.value) + u". " + item.text};
    return choices;
}

// The row's value at build, and its choices: everything that can fail is converted before
// the row is added, so a bad catalogue row leaves no half-built row behind.
QVariant DefaultValue(const TSetting& s, QList<TChoice>* choices) {
    switch (s.type.Editor()) {
    case TEditorKind::Combo: {
        const int v = WholeDefault(s);
        *choices = Choices(s);
        return v;
    }
    case TEditorKind::SpinInt:
        return WholeDefault(s);
    case TEditorKind::SpinFloat: {
        // A catalogue's decimal point reads the same whatever the user's locale.
        double v = 0;
        if (!CatalogueNumber(s.row.def, &v))
            Fail(s, QStringLiteral("default '%1' bir sayı değil").arg(s.row.def));
        return v;
    }
    case TEditorKind::Text:
        break;
    }
    return s.row.def;
}

// The hint with the limits line the type asks for.
QString Hint(const TSetting& s) {
    switch (s.type.HintLimits()) {
    case THintLimits::MinMax:
        return s.row.hint + u"\r\nMinimum: " + s.row.minText + u" Maksimum: " + s.row.maxText;
    case THintLimits::MinMaxDecimal:
        return s.row.hint + u"\r\nMinimum: " + s.row.minText + u" Maksimum: " + s.row.maxText +
               u" Ondalık: " + s.row.decimalText;
    case THintLimits::None:
        break;
    }
    return s.row.hint;
}

} // namespace

void TDeviceOperations::mnNewClick() {
    if (RefuseIfBusy()) return;
    RunGuarded([this](TOperationScope& scope) {
        ctx_.state.SetCancelRequested(false);
        scope.Raise();
        CihazAyarGrid(deviceText_);
        scope.Release();
        ctx_.result.cancelled = ctx_.state.CancelRequested();
    });
}

void TDeviceOperations::EditValueChanged(TGridRow* row) {
    if (!row) return;
    ctx_.grid.EditValueChanged(row);
    ctx_.UserChanged(row);
}

void TDeviceOperations::CihazAyarGrid(const QString& model) {
    TSettingsGrid& grid = ctx_.grid;
    ctx_.Bilgi(QStringLiteral("Ayar Listesi Oluşturuluyor"));
    grid.SetModelName(model);
    grid.Clear();
    ctx_.SetSource({}); // fresh rows hold the catalogue's defaults, no device's values
    ctx_.host.ProcessEvents();
    grid.SetEnabled(false);
    // The grid takes input again however the build ends.
    struct EnableAgain {
        TSettingsGrid& grid;
        ~EnableAgain() { grid.SetEnabled(true); }
    } enableAgain{grid};

    const bool collapse = IniRead(keys::chcollapse.Section(), keys::chcollapse.Name(),
                                  keys::chcollapse.Default()) == u"1";
    ctx_.ToggleAlarmGroupsOnCtrl();

    int previousGroup = -1;
    TGridRow* category = nullptr;
    TSettingsWalk walk(ctx_, {.query = catalogue_rows::qkGrid,
                              .model = model,
                              .lookup = TGridLookup::None,
                              .badRegister = TBadRegister::Hand});
    walk.Run([&](TSetting& s) {
        if (!s.row.regOk)
            Fail(s, QStringLiteral("register '%1' bir tam sayı değil").arg(s.row.regText));
        QList<TChoice> choices;
        const QVariant value = DefaultValue(s, &choices);

        if (s.row.group != previousGroup) {
            previousGroup = s.row.group;
            category = grid.AddCategory(s.row.groupCaption, collapse);
        }
        TGridRow* row = grid.AddEditorRow(category);
        const int count = category ? category->ChildCount() : 0;
        if (category && s.row.id >= 0 && s.row.id < count && s.row.id != row->Index())
            grid.MoveRow(row, s.row.id);
        grid.AddName(row, u"row_" + s.key);
        row->Tag = s.row.reg;
        row->Register = s.row.reg;
        row->Type = s.type.Name();
        // the write sends only the rows whose readonly is 0
        row->NeverWritten = s.row.readonlyNull || s.row.readonly != 0;
        row->SettingId = s.row.id;
        row->Caption = s.row.caption;
        row->Hint = Hint(s);
        row->HeaderStyle = THeaderStyle::styleRowHeader;
        if (s.row.readonly == 1) row->Editable = false;
        row->Editor = s.type.Editor();
        row->Min = s.row.min;
        row->Max = s.row.max;
        switch (row->Editor) {
        case TEditorKind::Combo:
            row->Choices = choices;
            break;
        case TEditorKind::SpinInt: {
            row->Step = 1;
            row->LargeStep = 10;
            // Without usable bounds the editor keeps to what the register can hold.
            qint64 lo = 0, hi = 0;
            s.type.WholeRange(&lo, &hi);
            row->TypeMin = int(lo);
            row->TypeMax = int(hi);
            break;
        }
        case TEditorKind::SpinFloat:
            row->Step = 0.1;
            row->LargeStep = 1.0;
            row->Decimals = s.row.decimal;
            break;
        case TEditorKind::Text:
            row->Min = 0;
            break;
        }
        row->Value = value;
        row->Default = value;
        grid.RowChanged(row);
    });

    grid.SetEnabled(true);
    ctx_.result.errors = walk.Skipped();
    if (!ctx_.state.CancelRequested()) UpdateCommandList(model);
    ctx_.host.SetProgressPos(0);
    ctx_.Bilgi(QStringLiteral("Ayar Listesi Oluşturma işlemi tamamlandı."));
}

} // namespace kolva
