#pragma once
// Ctrl+C (SIGINT) and SIGTERM (and SIGHUP, a terminal gone) end a companion's run as Iptal
// ends the window's: the setting in flight finishes, nothing more is sent, the change history
// and the temporary folder are closed as at any end, and the exit status is 128 + the signal
// (130, 143, 129). A second signal
// while the run is stopping ends the process at once (its temporary folder is then removed
// at the next start).
//
// The handler only notes the signal; the run learns of it through StopSignalArrived (a
// Qt signal, delivered while the event loop runs: every exchange with a device runs it).

#include <QObject>

#include <csignal>

#include <functional>

namespace kolva::cli {

// Installs the handlers (main() does, once; a program that hosts the companion, such as a
// test, keeps its own).
void InstallStopSignals();
// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP), 0 when none did.
int StopSignal();
// The flag the handler raises, for TOperationState::SetOuterCancel: the run sees the signal
// before its next setting even when the event loop has not run since.
const volatile std::sig_atomic_t* StopSignalFlag();
// The exit status of a run a signal stopped: 128 + the signal.
int StopSignalStatus();
// The name of a signal for messages ("SIGINT").
const char* StopSignalName(int signal);
// Calls `onStop` on the main thread, from the event loop, once a signal has arrived (at
// once when one already has). The connection ends with `context`.
void OnStopSignal(QObject* context, std::function<void()> onStop);

} // namespace kolva::cli
