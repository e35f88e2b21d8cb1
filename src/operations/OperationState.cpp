/*
 * Setters hold the operation flags and emit their change signals only when a value really changes;
 * Iptal presses escalate from stopping after the current part to a full cancel.
 */
#include "operations/OperationState.h"

namespace kolva {

void TOperationState::SetBusy(bool on) {
    // Runs before the early return, so releasing Busy always clears any pending stop-after-part.
    if (!on) SetStopBetweenParts(false);
    if (busy_ == on) return;
    busy_ = on;
    Q_EMIT BusyChanged(on);
}

void TOperationState::mnCancelClick() {
    // The first press in a multi-part run only asks to stop after the current part; a later press
    // sets CancelRequested.
    if (stopBetweenParts_ && !stopAfterPart_ && !CancelRequested()) {
        stopAfterPart_ = true;
        Q_EMIT StopAfterPartRequested();
        return;
    }
    SetCancelRequested(true);
}

void TOperationState::SetStopBetweenParts(bool on) {
    stopBetweenParts_ = on;
    stopAfterPart_ = false;
}

void TOperationState::SetCancelRequested(bool on) {
    if (cancelRequested_ == on) return;
    cancelRequested_ = on;
    Q_EMIT CancelRequestedChanged(on);
}

void TOperationState::SetHideAlarmGroups(bool on) {
    if (hideAlarmGroups_ == on) return;
    hideAlarmGroups_ = on;
    Q_EMIT HideAlarmGroupsChanged(on);
}

void TOperationState::SetCancelEnabled(bool on) {
    if (cancelEnabled_ == on) return;
    cancelEnabled_ = on;
    Q_EMIT CancelEnabledChanged(on);
}

} // namespace kolva
