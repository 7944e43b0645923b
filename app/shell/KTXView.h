// CKTXView: the traffic list of the main window, and the owner of the interface start and stop sequences: it
// starts every interface in order when the window is first shown (WM_APP+1), stops them in order when the
// window closes (WM_APP+3), restarts them after the merchant parameters were set, refreshes the title every
// 500 ms with the request and connection counts, and shows one line per message exchanged with the
// processor (WM_APP+4 and +5, posted by the processor's threads to Window()). What it shows is kept in a
// CTrafficModel for other readers; off screen (no display) only that model is fed, the list stays empty.
// GUI thread only; Window() may be posted to from any thread.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/Layer.h"
#include "app/shell/ClockTicker.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ShellMessages.h"
#include "app/shell/TrafficModel.h"
#include "platform/MessagePump.h"

class CLogWriter;

class CKTXView : public QTreeWidget {
public:
    struct Settings {
        bool quiet = false;              // started as service (or no display): no dialogs
        bool launchedByManager = false;  // start the management pipe server
        // Insert each traffic line into the list widget too; off screen nobody sees it, so only the model
        // (which the management pipe reads) is fed.
        bool showTrafficList = true;
        uint32_t clientPollMs = 500;    // the stop's wait for the POS clients, in steps of this
        uint32_t clientGraceMs = 5000;  // how long it waits once no client is left
        // The longest it waits for clients that do not go (logged, then the stop goes on).
        uint32_t clientWaitCapMs = 60000;
        // Set for a service outside management mode: a start that did not come up ends the program after its
        // report, through this, with the exit status of the failure (app/shell/ExitStatus.h). Empty: the
        // server stays idle.
        std::function<void(int exitStatus)> endAfterFailedStart;
    };
    static constexpr uint32_t kStatusTimerMs = 500;  // timer 52
    static constexpr uint32_t kCryptoPauseMs = 50;

    CKTXView(CShellInterfaces& interfaces, CShellMessages& messages, CTrafficModel& model, CLogWriter& log,
             Settings settings, QWidget* parent = nullptr);
    ~CKTXView() override;

    // The column, the window handle the processor posts to, then WM_APP+1 posted to start the interfaces.
    void OnInitialUpdate();
    // The start sequence.
    void OnStartInterfaces();
    // The stop sequence.
    void StopInterfaces();
    // Setup > Merchant Parameters confirmed: the stop sequence, then the start sequence.
    void RestartInterfaces();
    void UpdateStatusTitle();
    void AddTrafficLine(const std::string& text);

    // True while a start or stop sequence runs (it may be pumping messages).
    bool InSequence() const { return m_Depth > 0; }
    // A close that arrived during a sequence: `close` is posted when the sequence ends. A start ends early
    // (the processor's start-up test connection at once, no interface after it started) and is no failure.
    void DeferClose(std::function<void()> close);
    // True once the status timer runs (the interfaces are up).
    bool IsStarted() const { return m_StatusTimer.IsRunning(); }
    const platform::WindowHandle& Window() const { return m_Window; }
    CTrafficModel& Model() { return m_Model; }

private:
    void OnMessage(const platform::Message& message);
    void SetTitle(const std::string& title);
    // Starts the interfaces after the checks: 0 when they are up, else the exit status of the failure
    // (everything started is stopped again).
    int StartChecked(class CTimedMessageBox& progress);
    // What a start that did not come up leads to: the program's end, or the idle server, said either way.
    void AfterFailedStart(int exitStatus);
    void Report(const std::string& text, bool log = true);
    // `between` runs after each of the wait's sleeps.
    void WaitForClients(const std::function<void()>& between);
    void EndSequence();

    CShellInterfaces& m_Interfaces;
    CShellMessages& m_Messages;
    CTrafficModel& m_Model;
    CLogWriter& m_Log;
    const Settings m_Settings;
    platform::WindowHandle m_Window;
    CClockTicker m_StatusTimer;
    int m_Depth = 0;  // sequences running (a failed start runs the stop inside it)
    std::function<void()> m_DeferredClose;
    bool m_Closing = false;  // a close waits for the sequence: a start goes no further
};
