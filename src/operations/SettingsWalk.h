#pragma once
// The settings walk: the one loop over a model's setting rows that the operations on settings
// share. It runs the catalogue query, and for every row, in catalogue order: advances the
// progress (events every 50 rows), stops at Iptal, checks the register number, forms the row
// key, passes over a row whose key repeats an earlier row's, finds the setting's grid row and
// applies the policy for a missing one. What is left is a ready TSetting for the operation's
// own work (read, write, snapshot save and load, the grid build, reports).
//
// A skipped setting is counted and logged at level ERROR as "<caption> <verb>: <reason>"
// under the walk's tag. A repeated row key is logged as the grid build logs it ("Ayar
// Listesi": "<caption> ayarı atlandı: row_<key> satırı zaten var (id <id>)") by every walk,
// and counted: the key belongs to the first row that has it, the one the grid shows.

#include "operations/CatalogueRows.h"

#include "link/SettingType.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace kolva {

struct TOperationContext;
class TGridRow;
class TSettingsGrid;

// One setting, ready for an operation's work: its description (the same object the grid
// row holds) and its grid row.
struct TSetting {
    TSettingMetaPtr meta;        // never null in a setting the walk hands over
    TGridRow* gridRow = nullptr; // the grid row "row_" + key (see TGridLookup)

    const TSettingMeta& M() const { return *meta; }
    const QString& Key() const { return meta->key; }
    int Registers() const { return meta->Registers(); }
    // The register bytes of `value` for this setting, or the refusal (TSettingMeta::Encode).
    TEncoded Encode(const QString& value) const;
};

// What the walk does about a setting's grid row.
enum class TGridLookup {
    None,     // nothing: the grid build makes the rows
    Required, // a setting without a grid row is skipped and counted
    PassOver, // a setting without a grid row is passed over without a word
    Optional, // handed over with gridRow null; the work decides (SkipNoGridRow)
};

// What the walk does about a register text that is not a whole number.
enum class TBadRegister {
    Skip, // skipped and counted
    Hand, // handed over as it is (row.regOk false, no key, no grid row): the work decides
};

struct TWalkRules {
    catalogue_rows::TQueryKind query = catalogue_rows::qkGrid;
    QString model;
    TGridLookup lookup = TGridLookup::Required;
    TBadRegister badRegister = TBadRegister::Skip;
    QString tag = {};  // log tag of skipped settings
    QString verb = {}; // "okunamadı", "kaydedilmedi", ...
    // A guarded walk (inside a guarded run) shows progress, lets events run, stops at Iptal
    // and logs what it skips. An unguarded one (a report of what the grid holds) does none
    // of that; it skips and counts the same settings.
    bool guarded = true;
    // A walk that talks to the device ends as soon as the device's line is lost.
    bool device = false;
    // Told of every setting the walk skips (and counts), with the reason.
    std::function<void(const TSetting&, const QString& reason)> onSkip = {};
};

class TSettingsWalk {
public:
    TSettingsWalk(TOperationContext& ctx, TWalkRules rules);

    // Runs the query for the model, with the alarm-group filter as it stands now, and hands
    // every ready setting to `work`. False when the query yielded no rows (or failed). When a
    // device walk ends because the line was lost, every row it did not reach goes to `rest`
    // (key and grid row looked up, nothing logged or counted), so the run can say what is
    // left undone.
    bool Run(const std::function<void(TSetting&)>& work,
             const std::function<void(const TSetting&)>& rest = {});

    // Whether the walk goes on to its next row: not after Iptal (guarded walks), not once the
    // line of a device walk is lost. The one place that decides it.
    bool Continue() const;
    // The device walk's line went away.
    bool LineLost() const;

    // Skips `s` with `reason`: one more counted, and its line when guarded.
    void Skip(const TSetting& s, const QString& reason);
    // Skips `s`: the grid has no row for it.
    void SkipNoGridRow(const TSetting& s);
    // For a transfer to or from the device: false (and `s` skipped) when its type is unknown
    // or it spans no registers or more than `maxRegisters`.
    bool CheckTransfer(const TSetting& s, int maxRegisters);
    // Settings skipped (counted) so far.
    int Skipped() const { return skipped_; }

private:
    bool Prepare(TSetting& s);
    bool Repeats(const TSetting& s);

    TOperationContext& ctx_;
    TWalkRules rules_;
    bool gridOfModel_ = false; // the grid shows the walk's model
    QSet<qint64> keys_;        // the row keys (group, register) met so far
    int skipped_ = 0;
};

// The row keys of the grid's editor rows ("row_" + key), in the grid's order.
QStringList GridKeys(const TSettingsGrid& grid);

} // namespace kolva
