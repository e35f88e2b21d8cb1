#pragma once
// The operation guard every long command runs under: the busy refusal, the RAII scope that
// releases Busy, Iptal, the grid and the link on every exit, and the run that turns an error
// escaping an operation into a logged message box.

#include <functional>

namespace kolva {

struct TOperationContext;

// The busy refusal every guarded command shows.
inline constexpr char16_t kBusyText[] =
    u"Şu anda sistem meşgul. Yeni işlem içn lütfen işin bitmesini bekleyin.";

// One guarded run: raises Busy and Iptal on request and, whatever way the scope is left,
// releases Busy, disables Iptal, enables the grid and closes the link.
class TOperationScope {
public:
    explicit TOperationScope(TOperationContext& ctx) : ctx_(ctx) {}
    ~TOperationScope();
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

    // Busy := true; Iptal enabled when `enableCancel`.
    void Raise(bool enableCancel = true);
    // The normal end: Iptal disabled, Busy cleared (the link is the operation's to close).
    void Release();

private:
    TOperationContext& ctx_;
};

// While the link waits for a connection over the network the window is busy and Iptal is
// offered - also when the operation has not raised its guard yet; Iptal then ends the wait
// (TLink::OpenCancelled) and the run ends as cancelled (TOperationContext::Connect). When the
// wait ends, Busy and Iptal are as they were before it.
class TConnectWait {
public:
    // Watches `ctx`'s link for such waits.
    static void Watch(TOperationContext& ctx);
};

// Entry test: when Busy, shows the busy text through Bilgi and returns true.
bool RefuseIfBusy(TOperationContext& ctx);
// Runs `op` inside a TOperationScope, with a fresh result and an empty progress bar. An error
// escaping it (kolva::Error, any std::exception) releases the guard, the grid and the link, is
// logged and shown through Host::ShowError; the result is then false.
bool RunGuarded(TOperationContext& ctx, const std::function<void(TOperationScope&)>& op);

} // namespace kolva
