#include "operations/ReadPlan.h"

#include "operations/OperationContext.h"
#include "operations/OperationState.h"

#include "config/Host.h"
#include "link/Link.h"
#include "link/Log.h"
#include "link/Modbus.h"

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

int EndRead(TOperationContext& ctx, const TSettingsWalk& walk, const TPlanReadResult& read) {
    ctx.result.cancelled = ctx.state.CancelRequested();
    ctx.Disconnect();
    ctx.state.SetCancelEnabled(false);
    ctx.state.SetBusy(false);
    return read.errors + walk.Skipped() + read.notDone;
}

TPlanReadResult ReadThroughPlan(
    TOperationContext& ctx, TSettingsWalk& walk, quint8 address, const QString& model,
    const std::function<void(const TSetting& s, bool ok, const TDecoded& value)>& deliver,
    const std::function<bool(const TSetting& s)>& wanted) {
    TPlanReadResult result;
    // One request: its settings announced, the registers asked for, each setting's part of
    // the answer decoded and delivered. Once the line is lost nothing more is asked.
    auto send = [&](const TReadRequest& request) {
        if (ctx.link.LinkLost()) {
            result.notDone += int(request.targets.size());
            return;
        }
        for (const TReadTarget& t : request.targets)
            ctx.Log(QStringLiteral("AYAR OKU"),
                    u"Okunacak olan ayar: " + t.setting.row.caption + u"  (Grup_Register: " +
                        t.setting.key + u")",
                    TLog::lvNORMAL);
        const bool ok =
            ctx.link.ReadRegisters(address, request.first, request.count, fnReadHolding);
        if (!ok && ctx.link.LinkLost()) {
            result.notDone += int(request.targets.size());
            return;
        }
        for (const TReadTarget& t : request.targets) {
            const TSetting& s = t.setting;
            TDecoded value;
            if (ok) {
                value =
                    s.type.Decode(ctx.link.RegisterData, 2 * t.offset, s.row.max, s.row.decimal);
                ctx.Log(QStringLiteral("AYAR OKU"), u"Okunan değer:  " + value.text,
                        TLog::lvNORMAL);
            } else {
                ++result.errors;
                ctx.Bilgi(u"Hata! " + s.row.caption + u" okunurken hata oluştu.");
                ctx.Log(QStringLiteral("READ ERROR"), s.row.caption + u" okunurken hata oluştu.",
                        TLog::lvERROR);
            }
            deliver(s, ok, value);
        }
        if (model == u"RX-M3") ctx.host.Sleep(50);
    };

    TReadPlan plan;
    walk.Run(
        [&](TSetting& s) {
            if (wanted && !wanted(s)) return;
            if (!walk.CheckTransfer(s, kMaxReadCount)) return;
            plan.Add(std::move(s));
            while (plan.HasRequest())
                send(plan.Take());
        },
        [&](const TSetting& s) {
            if (!wanted || wanted(s)) ++result.notDone;
        });
    plan.Finish();
    while (plan.HasRequest())
        send(plan.Take());
    return result;
}

} // namespace kolva
