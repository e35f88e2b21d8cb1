/*
 * Keeps catalogue descriptions, query row lists and model profiles across runs, all dropped
 * together when the catalogue's stamp changes. TCachedRows serves a walk from a kept row list when
 * one exists; otherwise it runs TCursor and stores the list only after a complete, undisturbed
 * walk.
 */
#include "operations/CatalogueCache.h"

namespace kolva {

// The first call always clears and records the stamp, since `filled_` starts false.
void TCatalogueCache::Check(Tfm& fm) {
    const TCatalogueStamp now = fm.Stamp();
    if (filled_ && now == stamp_) return;
    Clear();
    stamp_ = now;
    filled_ = true;
}

void TCatalogueCache::Clear() {
    metas.clear();
    rows.clear();
    profiles_.clear();
    filled_ = false;
    // Raising the epoch tells walks already under way that their rows must not be stored.
    ++epoch_;
}

const TModelProfile& TCatalogueCache::Profile(Tfm& fm, const QString& model) {
    Check(fm);
    if (const auto it = profiles_.constFind(model); it != profiles_.cend()) return *it;
    return *profiles_.insert(model, ModelProfileOf(fm, model));
}

namespace catalogue_rows {

namespace {

// Grid and read share digit 0, e.g. (qkRead, true, "RX-C3") gives "0aRX-C3".
QString QueryKey(TQueryKind kind, const QString& model, bool hideAlarm) {
    // The grid's and the read's queries are one.
    const bool writable = kind == qkWrite;
    const bool commands = kind == qkCommands;
    return QString::number(writable ? 1 : commands ? 2 : 0) + (hideAlarm ? u'a' : u'-') + model;
}

} // namespace

TCachedRows::TCachedRows(Tfm& fm, TCatalogueCache& cache, TQueryKind kind, const QString& model,
                         bool hideAlarm)
    : fm_(fm), cache_(cache), key_(QueryKey(kind, model, hideAlarm)),
      cursor_(fm, kind, model, hideAlarm) {}

bool TCachedRows::Open() {
    cache_.Check(fm_);
    epoch_ = cache_.Epoch();
    pos_ = 0;
    made_.clear();
    if (const auto it = cache_.rows.constFind(key_); it != cache_.rows.cend()) {
        kept_ = *it;
        count_ = kept_->size();
        return true;
    }
    kept_.reset();
    if (!cursor_.Open()) {
        count_ = 0;
        return false;
    }
    count_ = cursor_.RecordCount();
    return true;
}

void TCachedRows::Next() {
    if (Eof()) return;
    ++pos_;
    if (kept_) return;
    cursor_.Next();
    // Every row described: the next walk needs no query.
    if (Eof() && made_.size() == count_ && cache_.Epoch() == epoch_)
        cache_.rows.insert(key_, made_);
}

TSettingMetaPtr TCachedRows::Meta() {
    if (kept_) return kept_->at(pos_);
    if (made_.size() > pos_) return made_.at(pos_);
    TSettingMetaPtr meta = cursor_.Meta(cache_.metas);
    // A row passed over without Meta leaves `made_` short, so that walk is never stored.
    if (made_.size() == pos_) made_.append(meta);
    return meta;
}

} // namespace catalogue_rows

} // namespace kolva
