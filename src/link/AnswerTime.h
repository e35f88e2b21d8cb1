#pragma once
// TAnswerTime: how long the device takes to answer, learned from its replies the way TCP
// learns its retransmission time-out - a smoothed estimate and its mean deviation - so that
// the link waits for a slow device as long as it needs, and no longer.
//
// Until a reply comes later than the configured time-out, the wait is that time-out, as
// configured. From the first late reply on, every answer time measured updates the estimate
// (new = 7/8 old + 1/8 sample; deviation = 3/4 old + 1/4 |difference|; the first late sample
// starts it with half itself as deviation), and the wait is the estimate plus four
// deviations - never below the time-out, never above ten time-outs or 15 s (MostUs).
//
// Pure arithmetic: no clock. Microseconds.

#include <QtGlobal>

#include <algorithm>

namespace kolva {

class TAnswerTime {
public:
    static constexpr qint64 CeilingUs = 15'000'000;

    // The longest answer time the link believes in for a time-out: 10 time-outs, at most
    // 15 s; 0 when the time-out is not positive.
    static qint64 MostUs(qint64 timeoutUs) {
        return timeoutUs <= 0 ? 0 : std::min(10 * timeoutUs, CeilingUs);
    }

    void Reset() { *this = TAnswerTime(); }

    // A reply that came `us` after its send. True when this is the first reply later than
    // the time-out: the estimate starts here.
    bool Sample(qint64 us, qint64 timeoutUs) {
        if (us < 0) return false;
        if (!learned_) {
            if (timeoutUs <= 0 || us <= timeoutUs) return false;
            learned_ = true;
            smoothedUs_ = us;
            deviationUs_ = us / 2;
            return true;
        }
        const qint64 difference = us > smoothedUs_ ? us - smoothedUs_ : smoothedUs_ - us;
        deviationUs_ = (3 * deviationUs_ + difference) / 4;
        smoothedUs_ = (7 * smoothedUs_ + us) / 8;
        return false;
    }

    bool Learned() const { return learned_; }
    qint64 SmoothedUs() const { return smoothedUs_; }
    qint64 DeviationUs() const { return deviationUs_; }

    // How long to wait for a reply with this time-out.
    qint64 WaitUs(qint64 timeoutUs) const {
        if (timeoutUs <= 0) return 0;
        if (!learned_) return timeoutUs;
        return std::clamp(smoothedUs_ + 4 * deviationUs_, timeoutUs, MostUs(timeoutUs));
    }

private:
    bool learned_ = false;
    qint64 smoothedUs_ = 0;
    qint64 deviationUs_ = 0;
};

} // namespace kolva
