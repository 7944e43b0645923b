// The program's stop signals: SIGTERM, SIGINT and SIGHUP (the terminal that started it closed) are blocked in
// every thread (Block runs before QApplication and before any thread starts, so all inherit the mask) and
// read from a signal descriptor on the GUI thread, which hands each one to the pump. A SIGHUP the program was
// started with ignored (nohup) stays ignored. SIGPIPE is ignored. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Layer.h"
#include "platform/MessagePump.h"

class QSocketNotifier;

class CStopSignals {
public:
    // Blocks the stop signals for this thread and every thread it starts later; ignores SIGPIPE. Decides,
    // once, whether SIGHUP is one of them: not when the program inherited it ignored.
    static void Block();

    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Each signal that arrives posts `onSignal` to `pump`. After Block. False when the descriptor cannot be
    // made: the stop signals are then unblocked again, so that they still end the process, and Error says
    // why.
    bool Watch(platform::MessagePump& pump, std::function<void()> onSignal);
    // The system's text for the failure of the last Watch.
    const std::string& Error() const { return m_Error; }

private:
    int m_Fd = -1;
    std::string m_Error;
    std::unique_ptr<QSocketNotifier> m_Notifier;
};
