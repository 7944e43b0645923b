// The program's stop signals: SIGTERM and SIGINT are blocked in every thread (Block runs before QApplication
// and before any thread starts, so all inherit the mask) and read from a signal descriptor on the GUI thread,
// which hands each one to the pump; SIGPIPE is ignored. GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/Layer.h"
#include "platform/MessagePump.h"

class QSocketNotifier;

class CStopSignals {
public:
    // Blocks SIGTERM and SIGINT for this thread and every thread it starts later; ignores SIGPIPE.
    static void Block();

    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Each signal that arrives posts `onSignal` to `pump`. False when the descriptor cannot be made.
    bool Watch(platform::MessagePump& pump, std::function<void()> onSignal);

private:
    int m_Fd = -1;
    std::unique_ptr<QSocketNotifier> m_Notifier;
};
