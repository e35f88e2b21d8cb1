#include "operations/ReadPlan.h"

namespace kolva {

void TReadPlan::Add(TSetting s) {
    TReadRequest request;
    request.first = s.row.reg;
    request.count = s.Registers();
    request.targets.append({std::move(s), 0});
    ready_.push_back(std::move(request));
}

TReadRequest TReadPlan::Take() {
    TReadRequest request = std::move(ready_.front());
    ready_.pop_front();
    return request;
}

} // namespace kolva
