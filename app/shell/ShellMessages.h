// CShellMessages: the program's one way to tell the operator something or ask a Yes/No question, and the
// processor's way to ask for the main window's close. On the GUI thread a report or question is a timed
// message box; in quiet mode (service mode, or a desktop start without a display) nothing is shown and each
// question takes its caller's default. A call from any other thread logs, writes to stderr when echoing, and
// posts the box to the GUI thread: it never makes a widget. A close is always posted.
// Thread safe; boxes are made only on the GUI thread (the thread that constructed this object).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "app/Layer.h"
#include "app/shell/QtMessagePump.h"
#include "processor/OperatorSeam.h"

class CLogWriter;
class QWidget;

class CShellMessages : public COperatorSeam {
public:
    struct Settings {
        bool quiet = false;           // show nothing; questions take their default
        bool echo = false;            // every report also goes to `err` (service mode, no display)
        std::ostream* err = nullptr;  // where echoed reports go
    };

    CShellMessages(CQtMessagePump& pump, CLogWriter& log, Settings settings);

    // The main window the boxes disable, and the close path that PostMainWindowClose posts.
    void SetMainWindow(QWidget* mainWindow) { m_MainWindow = mainWindow; }
    void SetClose(std::function<void()> close) { m_Close = std::move(close); }

    // Reports `text`: logged (as plain text) when `log` is set, echoed, then shown in an OK box that waits
    // `timeoutMs` (0: until clicked) unless quiet.
    void ReportMessage(const std::string& text, bool log, uint32_t timeoutMs);
    // Asks `text`: `defaultAnswer` at once when quiet (nothing is shown, logged or echoed: the failure the
    // question is about has been reported) or not on the GUI thread, else the box's answer.
    int AskWithTimeout(const std::string& text, int defaultAnswer, uint32_t timeoutMs);

    // The program is closing: a box waiting for the operator ends at once (an OK box as if clicked, a
    // question answered No, so that nothing is tried again), and no box is shown afterwards (reports are
    // still logged and echoed; questions are answered No). True when a box was waiting. GUI thread only.
    bool DismissBoxes();

    // Logs `text` and writes it to stderr in every mode: what the operator of a window-less process must
    // read.
    void Notice(const std::string& text);

    // COperatorSeam.
    void ReportMessage(const std::string& text, bool log) override { ReportMessage(text, log, 0); }
    void PostMainWindowClose() override;

    bool IsQuiet() const { return m_Settings.quiet; }
    bool OnGuiThread() const { return std::this_thread::get_id() == m_GuiThread; }
    QWidget* MainWindow() const { return m_MainWindow; }
    CQtMessagePump& Pump() const { return m_Pump; }

private:
    void Echo(const std::string& text) const;
    void Show(const std::string& text, uint32_t timeoutMs);

    CQtMessagePump& m_Pump;
    CLogWriter& m_Log;
    const Settings m_Settings;
    const std::thread::id m_GuiThread;
    QWidget* m_MainWindow = nullptr;
    std::function<void()> m_Close;
    bool m_Closing = false;                       // GUI thread only
    class CTimedMessageBox* m_Waiting = nullptr;  // the box whose Run waits now; GUI thread only
};
