#pragma once
// What the operations keep of the catalogue between runs, so that a run reads from it only
// what no earlier run read: each setting's description (made once, then shared by every walk
// and the grid rows), the rows each query of settings yielded, in order, and each model's
// profile. All of it is dropped as soon as the open catalogue is not the one it was read from
// (TCatalogueStamp: another file, or rows or tables changed by anyone).

#include "operations/CatalogueRows.h"
#include "operations/ModelProfile.h"

#include "catalogue/Module.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kolva {

class TCatalogueCache {
public:
    // Drops everything kept unless `fm`'s catalogue is still the one it was read from.
    void Check(Tfm& fm);
    // Drops everything kept.
    void Clear();

    // The descriptions made so far, by catalogue id.
    QHash<int, TSettingMetaPtr> metas;
    // The rows a query yielded, by its text and parameters (only complete, non-empty ones).
    QHash<QString, QList<TSettingMetaPtr>> rows;

    // The profile of `model` (ModelProfileOf), read once.
    const TModelProfile& Profile(Tfm& fm, const QString& model);
    // Counts the times everything was dropped: rows read before a drop are not kept after it.
    quint64 Epoch() const { return epoch_; }

private:
    TCatalogueStamp stamp_;
    quint64 epoch_ = 0;
    bool filled_ = false;
    QHash<QString, TModelProfile> profiles_;
};

namespace catalogue_rows {

// The walk over a query's setting rows as TCursor walks them, taking each row's description
// from `cache`: the query runs only when no earlier walk went through all of its rows; a walk
// that does keeps them for the next.
class TCachedRows {
public:
    TCachedRows(Tfm& fm, TCatalogueCache& cache, TQueryKind kind, const QString& model,
                bool hideAlarm);
    // True when the query yields rows (the walk then stands on the first).
    bool Open();
    bool Eof() const { return pos_ >= count_; }
    void Next();
    int RecordCount() const { return int(count_); }
    // The current row's description (TCursor::Meta; its errors as there).
    TSettingMetaPtr Meta();

private:
    Tfm& fm_;
    TCatalogueCache& cache_;
    QString key_;
    TCursor cursor_;
    quint64 epoch_ = 0;
    std::optional<QList<TSettingMetaPtr>> kept_; // from the cache
    QList<TSettingMetaPtr> made_;                // read through the query so far
    qsizetype pos_ = 0;
    qsizetype count_ = 0;
};

} // namespace catalogue_rows

} // namespace kolva
