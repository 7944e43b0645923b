// CQtMessagePump: the platform message pump on Qt's event loop. Posted deliveries run in order on the GUI
// thread (the thread that made the pump, after QApplication); a pumping wait runs Qt's event loop until one
// of its events is set, woken by a helper thread that waits on them, so nothing polls. A quit, once reached,
// stays reached: every later pumping wait returns at once, and Qt's loop is asked to end.
// Post and PostQuit are thread safe; the waits, DeliverPending and RunUntil only on the GUI thread (a debug
// build aborts elsewhere).
#pragma once

#include <QObject>
#include <deque>
#include <functional>

#include "app/Layer.h"
#include "platform/MessagePump.h"
#include "platform/PlainMutex.h"

class CQtMessagePump : public QObject, public platform::MessagePump {
public:
    CQtMessagePump();
    ~CQtMessagePump() override;
    CQtMessagePump(const CQtMessagePump&) = delete;
    CQtMessagePump& operator=(const CQtMessagePump&) = delete;

    void Post(std::function<void()> delivery) override KX_EXCLUDES(mutex_);
    void PostQuit() override KX_EXCLUDES(mutex_);
    int PumpingWait(const std::vector<platform::Event*>& events, uint32_t timeoutMs) override;
    int PaintingWait(const std::vector<platform::Event*>& events, uint32_t timeoutMs) override;

    // Delivers what is queued now; false once a quit was reached.
    bool DeliverPending() KX_EXCLUDES(mutex_);
    bool QuitReceived() const KX_EXCLUDES(mutex_);
    // Runs Qt's event loop (deliveries included) until `done` says so or a quit is reached; `done` is asked
    // after every batch of events. Another thread ends a wait early with Wake.
    void RunUntil(const std::function<bool()>& done);
    // Thread safe: makes a running RunUntil look at its condition again.
    void Wake();
    // Runs the window events pending now (mapping, exposure, painting, timers of the widgets), without user
    // input and holding back the pump's deliveries, so no command, close or posted job runs inside the
    // caller.
    void ProcessWindowEvents();

protected:
    bool event(QEvent* event) override;

private:
    int Wait(const std::vector<platform::Event*>& events, uint32_t timeoutMs, bool deliver)
        KX_EXCLUDES(mutex_);
    void PostWake() KX_EXCLUDES(mutex_);
    void PostWakeIfQueued() KX_EXCLUDES(mutex_);

    mutable platform::PlainMutex mutex_;
    std::deque<std::function<void()>> queue_ KX_GUARDED_BY(mutex_);  // an empty function marks a quit
    bool quit_ KX_GUARDED_BY(mutex_) = false;
    bool wakePosted_ KX_GUARDED_BY(mutex_) = false;  // a delivery event is on its way to this object
    int holdDeliveries_ KX_GUARDED_BY(mutex_) = 0;   // painting waits in progress: deliveries stay queued
};
