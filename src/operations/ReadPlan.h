#pragma once
// The read plan: which requests a read sends, and which settings each answer fills. The
// read's walk adds its settings in catalogue order and sends every request the plan has
// ready; at the end of the walk Finish() hands over whatever is left. Today every setting is
// a request of its own; a plan that merges neighbouring settings into one block changes only
// this class.
//
// ReadThroughPlan is the one read loop over the plan: "Oku", "Karşılaştır" and the read-back
// that verifies a write use it.

#include "operations/SettingsWalk.h"

#include "link/SettingType.h"

#include <QList>

#include <deque>
#include <functional>

namespace kolva {

// A setting one answer fills: its registers start `offset` registers into the answer.
struct TReadTarget {
    TSetting setting;
    int offset = 0;
};

// One function-03 request: `count` registers from `first`.
struct TReadRequest {
    int first = 0;
    int count = 0;
    QList<TReadTarget> targets;
};

class TReadPlan {
public:
    // A setting to read (its type known, its registers within one request).
    void Add(TSetting s);
    // No more settings: every setting added goes into a request.
    void Finish() {}
    // The next request ready to send, in catalogue order of its first setting.
    bool HasRequest() const { return !ready_.empty(); }
    TReadRequest Take();

private:
    std::deque<TReadRequest> ready_;
};

// The walk of a read of every setting of `model` from the device ("Oku", "Karşılaştır"):
// a setting without a grid row, or one that cannot be read, is skipped and counted as a
// "READ ERROR"; the walk ends when the line is lost.
inline TWalkRules ReadWalkRules(const QString& model) {
    return {.query = catalogue_rows::qkRead,
            .model = model,
            .tag = QStringLiteral("READ ERROR"),
            .verb = QStringLiteral("okunamadı"),
            .device = true};
}

// What a read through the plan did.
struct TPlanReadResult {
    int errors = 0;  // settings that could not be read (each reported as the read reports it)
    int notDone = 0; // settings left unread because the device's line went away
};

// Reads every setting `walk` hands over (those `wanted` accepts, when given) from the device
// at `address`. Per setting it logs "Okunacak olan ayar: ..." and "Okunan değer:  ..." ("AYAR
// OKU"), or reports the failure ("Hata! <caption> okunurken hata oluştu." and a "READ ERROR"
// line), and hands the setting to `deliver` with its decoded value (`ok` false: nothing was
// read). After every request the model's pause is kept (RX-M3: 50 ms). The walk stops at
// Iptal, or when the line is lost (the settings not read count in `notDone`, rows the walk
// did not reach included).
// The end of a read through the plan: Iptal noted in the run's result, the closing pause
// and the link closed, Iptal disabled, Busy cleared. The run's errors: settings that failed,
// were skipped or were left undone by a lost line.
int EndRead(TOperationContext& ctx, const TSettingsWalk& walk, const TPlanReadResult& read);

TPlanReadResult ReadThroughPlan(
    TOperationContext& ctx, TSettingsWalk& walk, quint8 address, const QString& model,
    const std::function<void(const TSetting& s, bool ok, const TDecoded& value)>& deliver,
    const std::function<bool(const TSetting& s)>& wanted = {});

} // namespace kolva
