#include "StopSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kolva::cli {

namespace {

volatile std::sig_atomic_t gSignal = 0;

// Where the handler's news reaches the event loop.
class TStopRelay : public QObject {
public:
    static TStopRelay& Instance() {
        static TStopRelay* relay = new TStopRelay(QCoreApplication::instance());
        return *relay;
    }
    void Arrived() {
        for (const Listener& l : std::as_const(listeners_))
            if (l.context) l.onStop();
    }
    void Add(QObject* context, std::function<void()> onStop) {
        listeners_.removeIf([](const Listener& l) { return l.context.isNull(); });
        listeners_.append({QPointer<QObject>(context), std::move(onStop)});
    }

private:
    using QObject::QObject;
    struct Listener {
        QPointer<QObject> context;
        std::function<void()> onStop;
    };
    QList<Listener> listeners_;
};

#ifdef Q_OS_WIN
BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    if (gSignal != 0) return FALSE; // the second one: the system's default
    gSignal = signal;
    // This runs on a thread of its own: the event loop hears of it by a queued call.
    QMetaObject::invokeMethod(
        &TStopRelay::Instance(), [] { TStopRelay::Instance().Arrived(); }, Qt::QueuedConnection);
    return TRUE;
}
#else
int gPipe[2] = {-1, -1};

void OnSignal(int signal) {
    if (gSignal != 0) {
        // A second signal while the first one's run is stopping: the default action.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gSignal = signal;
    const char byte = char(signal);
    const int saved = errno;
    (void)!::write(gPipe[1], &byte, 1);
    errno = saved;
}
#endif

} // namespace

void InstallStopSignals() {
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    if (gPipe[0] >= 0) return;
    if (::pipe(gPipe) != 0) return;
    for (int fd : gPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting on the terminal returns, unanswered.
    action.sa_flags = 0;
    // SIGHUP too: a terminal that goes away (an ssh session lost) stops the run the same way.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, &TStopRelay::Instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
        }
        TStopRelay::Instance().Arrived();
    });
#endif
}

int StopSignal() {
    return int(gSignal);
}

const volatile std::sig_atomic_t* StopSignalFlag() {
    return &gSignal;
}

int StopSignalStatus() {
    return 128 + int(gSignal);
}

const char* StopSignalName(int signal) {
#ifdef SIGHUP
    if (signal == SIGHUP) return "SIGHUP";
#endif
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "sinyal";
}

void OnStopSignal(QObject* context, std::function<void()> onStop) {
    TStopRelay::Instance().Add(context, onStop);
    if (gSignal != 0) onStop();
}

} // namespace kolva::cli
