/*
 * Runs a model's catalogue rows through one loop: Run opens the rows, checks Continue before each
 * row, and passes each row's TSetting through Prepare, which checks the register, looks up the
 * grid row, drops repeated keys and applies the lookup policy. Only settings that pass reach
 * `work`. Skip counts each refusal in skipped_, logs it on guarded walks and reports it to onSkip.
 * Operations call CheckTransfer from their work to refuse unknown types and bad lengths the same
 * way.
 */
#include "operations/SettingsWalk.h"

#include "operations/OperationContext.h"
#include "operations/OperationState.h"

#include "config/Convert.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"

namespace kolva {

TEncoded TSetting::Encode(const QString& value) const {
    return meta->Encode(value);
}

TSettingsWalk::TSettingsWalk(TOperationContext& ctx, TWalkRules rules)
    : ctx_(ctx), rules_(std::move(rules)) {}

bool TSettingsWalk::Run(const std::function<void(TSetting&)>& work,
                        const std::function<void(const TSetting&)>& rest) {
    catalogue_rows::TCachedRows rows(ctx_.fm, ctx_.catalogue, rules_.query, rules_.model,
                                     ctx_.state.HideAlarmGroups());
    if (!rows.Open()) return false;
    if (rules_.guarded) ctx_.ProgressStart(rows.RecordCount());
    // Set once per Run, before any row, because Repeats reads it for every row.
    gridOfModel_ = ctx_.grid.ModelName() == rules_.model;
    for (; !rows.Eof() && Continue(); rows.Next()) {
        TSetting s;
        s.meta = rows.Meta();
        if (rules_.guarded) ctx_.ProgressStep();
        if (Prepare(s)) work(s);
    }
    // Continue is tested before a row's body, so the row current when the line dropped was never
    // handed to `work` and is the first one `rest` gets.
    if (rest && LineLost()) {
        for (; !rows.Eof(); rows.Next()) {
            TSetting s;
            s.meta = rows.Meta();
            // A row with a bad register gets no grid row here, whatever the lookup policy.
            if (s.meta->regOk) s.gridRow = ctx_.grid.FindRow(u"row_" + s.meta->key);
            rest(s);
        }
    }
    return true;
}

bool TSettingsWalk::Continue() const {
    return !(rules_.guarded && ctx_.state.CancelRequested()) && !LineLost();
}

bool TSettingsWalk::LineLost() const {
    return rules_.device && ctx_.link.LinkLost();
}

bool TSettingsWalk::Prepare(TSetting& s) {
    if (!s.meta->regOk) {
        // Returns before the grid lookup and the repeat check: gridRow stays null and the key is
        // not added to keys_.
        if (rules_.badRegister == TBadRegister::Hand) return true;
        Skip(s, QStringLiteral("register '%1' bir tam sayı değil").arg(s.meta->regText));
        return false;
    }
    if (rules_.lookup != TGridLookup::None) s.gridRow = ctx_.grid.FindRow(u"row_" + s.meta->key);
    if (Repeats(s)) {
        // Counted here rather than through Skip, because the log line uses the grid build's tag
        // and wording instead of the walk's own.
        ++skipped_;
        const QString reason = QStringLiteral("%1 satırı zaten var (id %2)")
                                   .arg(u"row_" + s.meta->key)
                                   .arg(s.meta->id);
        if (rules_.guarded)
            ctx_.Log(QStringLiteral("Ayar Listesi"),
                     QStringLiteral("%1 ayarı atlandı: %2").arg(s.meta->caption, reason),
                     TLog::lvERROR);
        if (rules_.onSkip) rules_.onSkip(s, reason);
        return false;
    }
    // PassOver without a grid row falls through and returns false without Skip, so nothing is
    // counted.
    if (s.gridRow || rules_.lookup == TGridLookup::None || rules_.lookup == TGridLookup::Optional)
        return true;
    if (rules_.lookup == TGridLookup::Required) SkipNoGridRow(s);
    return false;
}

// The grid build keeps the first row of a key and passes over the others. So when the grid
// shows this model, its row of the key names the catalogue row that owns the key; otherwise
// (the build itself, a row the grid lacks, a grid of another model) the first row met does.
bool TSettingsWalk::Repeats(const TSetting& s) {
    // When the grid shows this model, it decides which row owns the key, and keys_ is neither read
    // nor filled.
    if (s.gridRow && gridOfModel_) return s.gridRow->SettingId != s.meta->id;
    // Group 3 with register 100 gives (3 << 32) | 100. The quint32 cast keeps the register in the
    // low 32 bits.
    const qint64 key = (qint64(s.meta->group) << 32) | quint32(s.meta->reg);
    if (keys_.contains(key)) return true;
    keys_.insert(key);
    return false;
}

void TSettingsWalk::Skip(const TSetting& s, const QString& reason) {
    ++skipped_;
    if (rules_.guarded)
        ctx_.Log(rules_.tag, s.meta->caption + u' ' + rules_.verb + u": " + reason, TLog::lvERROR);
    if (rules_.onSkip) rules_.onSkip(s, reason);
}

void TSettingsWalk::SkipNoGridRow(const TSetting& s) {
    Skip(s, u"listede row_" + s.meta->key + u" satırı yok");
}

bool TSettingsWalk::CheckTransfer(const TSetting& s, int maxRegisters) {
    if (!s.meta->type.Known()) {
        Skip(s, QStringLiteral("bilinmeyen ayar tipi '%1'").arg(s.meta->type.Name()));
        return false;
    }
    const int count = s.Registers();
    // A setting spanning 0 registers, or more than maxRegisters, is refused.
    if (count < 1 || count > maxRegisters) {
        Skip(s, QStringLiteral("uzunluk %1 geçersiz").arg(s.meta->max));
        return false;
    }
    return true;
}

QStringList GridKeys(const TSettingsGrid& grid) {
    QStringList keys;
    auto add = [&](const TGridRow* row) {
        // mid(4) drops the four-character "row_" prefix. Only top-level rows and their direct
        // children are visited.
        if (!row->IsCategory() && row->Name.startsWith(u"row_")) keys << row->Name.mid(4);
    };
    for (int i = 0; i < grid.TopLevelCount(); ++i) {
        const TGridRow* top = grid.TopLevelRow(i);
        add(top);
        for (int k = 0; k < top->ChildCount(); ++k)
            add(top->Child(k));
    }
    return keys;
}

} // namespace kolva
