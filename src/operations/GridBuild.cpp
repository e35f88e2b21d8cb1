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
                    .arg(s.meta->caption, QString::number(s.meta->id), detail));
}

// The row's value at build: the catalogue's default as the description converted it. A row
// whose default or choices do not convert ends the build before it is added, so a bad
// catalogue row leaves no half-built row behind.
QVariant DefaultValue(const TSetting& s) {
    const TSettingMeta& m = s.M();
    if (!m.defaultProblem.isEmpty()) Fail(s, m.defaultProblem);
    if (!m.choicesProblem.isEmpty()) Fail(s, m.choicesProblem);
    return m.defaultValue;
}

// The hint with the limits line the type asks for.
QString Hint(const TSetting& s) {
    switch (s.meta->type.HintLimits()) {
    case THintLimits::MinMax:
        return s.meta->hint + u"\r\nMinimum: " + s.meta->minText + u" Maksimum: " + s.meta->maxText;
    case THintLimits::MinMaxDecimal:
        return s.meta->hint + u"\r\nMinimum: " + s.meta->minText + u" Maksimum: " +
               s.meta->maxText + u" Ondalık: " + s.meta->decimalText;
    case THintLimits::None:
        break;
    }
    return s.meta->hint;
}

} // namespace

void TDeviceOperations::mnNewClick() {
    if (RefuseIfBusy()) return;
    if (!KeepEdits(QStringLiteral("Yeni liste oluşturulmadan"))) return;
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
        if (!s.meta->regOk)
            Fail(s, QStringLiteral("register '%1' bir tam sayı değil").arg(s.meta->regText));
        const QVariant value = DefaultValue(s);

        if (s.meta->group != previousGroup) {
            previousGroup = s.meta->group;
            category = grid.AddCategory(s.meta->groupCaption, collapse);
        }
        TGridRow* row = grid.AddEditorRow(category);
        const int count = category ? category->ChildCount() : 0;
        if (category && s.meta->id >= 0 && s.meta->id < count && s.meta->id != row->Index())
            grid.MoveRow(row, s.meta->id);
        grid.AddName(row, u"row_" + s.meta->key);
        row->Register = s.meta->reg;
        row->Type = s.meta->type.Name();
        // the write sends only the rows whose readonly is 0
        row->NeverWritten = !s.meta->Writable();
        row->Meta = s.meta;
        row->SettingId = s.meta->id;
        row->Caption = s.meta->caption;
        row->Hint = Hint(s);
        if (s.meta->readonly == 1) row->Editable = false;
        row->Editor = s.meta->type.Editor();
        row->Min = s.meta->min;
        row->Max = s.meta->max;
        switch (row->Editor) {
        case TEditorKind::Combo:
            row->Choices = s.meta->choices;
            break;
        case TEditorKind::SpinInt: {
            row->Step = 1;
            row->LargeStep = 10;
            // Without usable bounds the editor keeps to what the register can hold.
            qint64 lo = 0, hi = 0;
            s.meta->type.WholeRange(&lo, &hi);
            row->TypeMin = int(lo);
            row->TypeMax = int(hi);
            break;
        }
        case TEditorKind::SpinFloat:
            row->Step = 0.1;
            row->LargeStep = 1.0;
            row->Decimals = s.meta->decimal;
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
