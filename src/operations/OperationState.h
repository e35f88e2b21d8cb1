#pragma once
// Program-wide state of a running operation, shared by every long command and bound by the
// main window: the busy flag, the cancel request, the alarm-group filter and the Iptal item.

#include <QObject>

#include <csignal>

namespace kolva {

class TOperationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Busy READ Busy NOTIFY BusyChanged)
    Q_PROPERTY(bool CancelRequested READ CancelRequested WRITE SetCancelRequested NOTIFY
                   CancelRequestedChanged)
    Q_PROPERTY(bool HideAlarmGroups READ HideAlarmGroups WRITE SetHideAlarmGroups NOTIFY
                   HideAlarmGroupsChanged)
    Q_PROPERTY(
        bool CancelEnabled READ CancelEnabled WRITE SetCancelEnabled NOTIFY CancelEnabledChanged)
public:
    explicit TOperationState(QObject* parent = nullptr) : QObject(parent) {}

    // A guarded operation runs; every guarded command refuses to start. Only the operation
    // guard (TOperationScope) raises and clears it.
    bool Busy() const { return busy_; }
    // Iptal was pressed; the running loop stops before its next row.
    bool CancelRequested() const { return cancelRequested_ || (outerCancel_ && *outerCancel_); }
    void SetCancelRequested(bool on);
    // A flag raised outside the event loop (the companion's stop signal, set by a signal
    // handler): while it is raised, Iptal counts as pressed, also right after an operation
    // cleared CancelRequested as it started. Null: none.
    void SetOuterCancel(const volatile std::sig_atomic_t* flag) { outerCancel_ = flag; }
    // The stop came from outside (that flag is raised): nothing more goes out, not even what
    // a cancelled operation would otherwise offer to send.
    bool OuterCancelRaised() const { return outerCancel_ && *outerCancel_; }
    // Settings queries leave out groups whose caption contains "Alarm".
    bool HideAlarmGroups() const { return hideAlarmGroups_; }
    void SetHideAlarmGroups(bool on);
    // The enabled state of the Iptal item (mnCancel).
    bool CancelEnabled() const { return cancelEnabled_; }
    void SetCancelEnabled(bool on);

    // mnCancelClick: sets CancelRequested; in a run of several parts (StopBetweenParts) the
    // first press only asks to stop once the part under way is done (StopAfterPart), the
    // second sets CancelRequested.
    void mnCancelClick();
    // A run of several parts ("Toplu Yaz": one device after the other) is under way: the
    // first Iptal lets the part under way finish. Cleared (with StopAfterPart) when switched
    // off and when the guard is released.
    void SetStopBetweenParts(bool on);
    bool StopBetweenParts() const { return stopBetweenParts_; }
    // Iptal was pressed once in a run of several parts: no part after this one is begun.
    bool StopAfterPart() const { return stopAfterPart_; }

Q_SIGNALS:
    void BusyChanged(bool busy);
    void CancelRequestedChanged(bool requested);
    void HideAlarmGroupsChanged(bool hide);
    void CancelEnabledChanged(bool enabled);
    // The first Iptal of a run of several parts: it stops once the part under way is done.
    void StopAfterPartRequested();

private:
    friend class TOperationScope;
    friend class TConnectWait;
    void SetBusy(bool on);

    bool busy_ = false;
    bool cancelRequested_ = false;
    bool stopBetweenParts_ = false;
    bool stopAfterPart_ = false;
    const volatile std::sig_atomic_t* outerCancel_ = nullptr;
    bool hideAlarmGroups_ = false;
    bool cancelEnabled_ = false;
};

} // namespace kolva
