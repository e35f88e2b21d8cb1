#include "operations/Guard.h"

#include "operations/OperationContext.h"
#include "operations/OperationState.h"

#include "config/Convert.h"
#include "config/Host.h"
#include "editor/SettingsGrid.h"
#include "link/Link.h"
#include "link/Log.h"

#include <exception>
#include <memory>

namespace kolva {

TOperationScope::~TOperationScope() {
    // Every step is harmless when already done, so the normal end and an escaping error
    // share it. Closing the link must not throw out of a destructor.
    try {
        if (ctx_.link.Connected()) ctx_.link.Baglan(false);
    } catch (...) {
    }
    ctx_.grid.SetEnabled(true);
    ctx_.state.SetCancelEnabled(false);
    ctx_.state.SetBusy(false);
}

void TOperationScope::Raise(bool enableCancel) {
    ctx_.state.SetBusy(true);
    ctx_.result.started = true;
    if (enableCancel) ctx_.state.SetCancelEnabled(true);
}

void TOperationScope::Release() {
    ctx_.state.SetCancelEnabled(false);
    ctx_.state.SetBusy(false);
}

void TConnectWait::Watch(TOperationContext& ctx) {
    TOperationState& state = ctx.state;
    struct TBefore {
        bool busy = false;
        bool cancelEnabled = false;
    };
    auto before = std::make_shared<TBefore>();
    ctx.link.SetConnectWatch([&state, before](bool waiting) {
        if (waiting) {
            *before = {state.Busy(), state.CancelEnabled()};
            state.SetBusy(true);
            // An Iptal left from an earlier run does not end this one's connect; one pressed
            // while this run already offered Iptal does.
            if (!before->cancelEnabled) state.SetCancelRequested(false);
            state.SetCancelEnabled(true);
            return;
        }
        state.SetCancelEnabled(before->cancelEnabled);
        state.SetBusy(before->busy);
    });
}

bool RefuseIfBusy(TOperationContext& ctx) {
    if (!ctx.state.Busy()) return false;
    ctx.Bilgi(QString::fromUtf16(kBusyText));
    return true;
}

bool RunGuarded(TOperationContext& ctx, const std::function<void(TOperationScope&)>& op) {
    ctx.result = TRunResult();
    // The bar is this run's: what an earlier run left there (full, after a read) is not
    // claimed by one that is refused before it walks anything.
    if (ctx.host.ProgressPos() > 0) ctx.host.ResetProgress();
    QString error;
    try {
        TOperationScope scope(ctx);
        op(scope);
        ctx.ProgressEnd();
        return true;
    } catch (const Error& e) {
        error = e.text();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("Bilinmeyen bir hata oluştu.");
    }
    ctx.result.failed = true;
    ctx.result.status = TRunStatus::Error;
    ctx.result.message = error;
    ctx.ProgressEnd();
    ctx.Log(QStringLiteral("Hata"), error, TLog::lvERROR);
    ctx.host.ShowError(error);
    return false;
}

} // namespace kolva
