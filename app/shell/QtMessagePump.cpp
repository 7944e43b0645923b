#include "app/shell/QtMessagePump.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <thread>

#include "app/ui/GuiThread.h"

namespace {

// The event that asks the pump's object to deliver what is queued.
const QEvent::Type kDeliverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// The event that only wakes the GUI thread's event loop.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

CQtMessagePump::CQtMessagePump() = default;

CQtMessagePump::~CQtMessagePump() {
    QCoreApplication::removePostedEvents(this);
}

void CQtMessagePump::Post(std::function<void()> delivery) {
    if (!delivery) return;
    {
        platform::PlainLock lock(mutex_);
        queue_.push_back(std::move(delivery));
    }
    PostWake();
}

void CQtMessagePump::PostQuit() {
    {
        platform::PlainLock lock(mutex_);
        queue_.push_back(nullptr);
    }
    PostWake();
}

void CQtMessagePump::PostWake() {
    {
        platform::PlainLock lock(mutex_);
        if (wakePosted_) return;
        wakePosted_ = true;
    }
    QCoreApplication::postEvent(this, new QEvent(kDeliverEvent));
}

void CQtMessagePump::PostWakeIfQueued() {
    bool queued = false;
    {
        platform::PlainLock lock(mutex_);
        queued = !queue_.empty();
    }
    if (queued) PostWake();
}

void CQtMessagePump::Wake() {
    QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

bool CQtMessagePump::event(QEvent* event) {
    if (event->type() == kDeliverEvent) {
        {
            platform::PlainLock lock(mutex_);
            wakePosted_ = false;
            if (holdDeliveries_ > 0) return true;  // the painting wait posts again when it ends
        }
        DeliverPending();
        return true;
    }
    if (event->type() == kWakeEvent) return true;
    return QObject::event(event);
}

bool CQtMessagePump::QuitReceived() const {
    platform::PlainLock lock(mutex_);
    return quit_;
}

bool CQtMessagePump::DeliverPending() {
    AssertInGuiThread("CQtMessagePump::DeliverPending");
    for (;;) {
        std::function<void()> next;
        {
            platform::PlainLock lock(mutex_);
            if (quit_) return false;
            if (queue_.empty()) return true;
            next = std::move(queue_.front());
            queue_.pop_front();
            if (!next) {
                quit_ = true;
                QCoreApplication::exit(0);
                return false;
            }
        }
        // A delivery may wait in a loop of its own (a message box): what is still queued must wake that loop.
        PostWakeIfQueued();
        next();  // outside the lock: a delivery may post or wait again
    }
}

void CQtMessagePump::RunUntil(const std::function<bool()>& done) {
    AssertInGuiThread("CQtMessagePump::RunUntil");
    while (!QuitReceived() && !done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void CQtMessagePump::ProcessWindowEvents() {
    {
        platform::PlainLock lock(mutex_);
        ++holdDeliveries_;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    bool pending = false;
    {
        platform::PlainLock lock(mutex_);
        --holdDeliveries_;
        pending = !queue_.empty();
    }
    // A delivery held back meanwhile is asked for again.
    if (pending) PostWake();
}

int CQtMessagePump::PumpingWait(const std::vector<platform::Event*>& events, uint32_t timeoutMs) {
    return Wait(events, timeoutMs, true);
}

int CQtMessagePump::PaintingWait(const std::vector<platform::Event*>& events, uint32_t timeoutMs) {
    return Wait(events, timeoutMs, false);
}

int CQtMessagePump::Wait(const std::vector<platform::Event*>& events, uint32_t timeoutMs, bool deliver) {
    AssertInGuiThread(deliver ? "CQtMessagePump::PumpingWait" : "CQtMessagePump::PaintingWait");
    if (deliver && !DeliverPending()) return platform::kWaitQuit;
    if (QuitReceived()) return platform::kWaitQuit;
    int result = platform::Event::WaitAny(events, 0);
    if (result != platform::kWaitTimeout || timeoutMs == 0) return result;

    // A helper thread waits on the events (on the installed clock) and wakes the event loop when one is set
    // or the time is up; the loop keeps handling the window's events meanwhile.
    platform::Event cancel(true);
    std::atomic<bool> finished{false};
    std::atomic<int> helperResult{platform::kWaitTimeout};
    std::vector<platform::Event*> all(events);
    all.push_back(&cancel);
    std::thread helper([&] {
        helperResult = platform::Event::WaitAny(all, timeoutMs);
        finished = true;
        Wake();
    });
    if (!deliver) {
        platform::PlainLock lock(mutex_);
        ++holdDeliveries_;
    }
    const auto flags = deliver ? QEventLoop::WaitForMoreEvents
                               : QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents;
    while (!finished && !QuitReceived()) QCoreApplication::processEvents(flags);
    cancel.Set();
    helper.join();
    if (!deliver) {
        bool pending = false;
        {
            platform::PlainLock lock(mutex_);
            --holdDeliveries_;
            pending = !queue_.empty();
        }
        if (pending) PostWake();
    }
    result = helperResult;
    if (result == static_cast<int>(events.size())) result = platform::kWaitTimeout;
    if (QuitReceived() && deliver) {
        // The quit ends the wait; an auto-reset event the helper took meanwhile is given back.
        if (result >= 0 && !events[static_cast<size_t>(result)]->IsManualReset())
            events[static_cast<size_t>(result)]->Set();
        return platform::kWaitQuit;
    }
    return result;
}
