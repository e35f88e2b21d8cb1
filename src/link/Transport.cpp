#include "link/Transport.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

namespace kolva {

struct TEventClock::TLoop {
    QEventLoop loop;
    QTimer timer;
    TLoop() {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
    }
};

TEventClock::TEventClock() : loop_(nullptr) {}

TEventClock::~TEventClock() {
    delete loop_;
}

qint64 TEventClock::NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void TEventClock::Wait(const std::function<qint64()>& until, const std::function<bool()>& done) {
    // One event loop pass at a time, each blocking until something happens (bytes read from
    // the port, the timer, any user-interface event).
    std::unique_ptr<TLoop> nested;
    TLoop* own = nullptr;
    if (waiting_) {
        nested = std::make_unique<TLoop>();
        own = nested.get();
    } else {
        if (!loop_) loop_ = new TLoop;
        own = loop_;
    }
    const bool outer = waiting_;
    waiting_ = true;
    qint64 armedFor = -1;
    while (!done()) {
        const qint64 untilUs = until();
        const qint64 left = untilUs - NowUs();
        if (left <= 0) break;
        // A timer that fired a little early is armed again for the rest, so the loop never
        // blocks with nothing left to wake it.
        if (!own->timer.isActive() || untilUs != armedFor) {
            own->timer.start(int(std::min<qint64>((left + 999) / 1000, INT_MAX)));
            armedFor = untilUs;
        }
        own->loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    own->timer.stop();
    waiting_ = outer;
}

void TEventClock::Pause(qint64 us) {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

} // namespace kolva
