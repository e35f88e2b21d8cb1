#pragma once
// The read plan: which requests a read sends, and which settings each answer fills. The
// read's walk adds its settings in catalogue order and sends every request the plan has
// ready; at the end of the walk Finish() hands over whatever is left. Today every setting is
// a request of its own; a plan that merges neighbouring settings into one block changes only
// this class.

#include "operations/SettingsWalk.h"

#include <QList>

#include <deque>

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

} // namespace kolva
