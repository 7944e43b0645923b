/*
 * Brings messages to the operator through the log, an error stream and timed boxes. Boxes run on
 * the GUI thread only, and m_Waiting names the open one so that DismissBoxes can end it.
 */
#include "app/shell/ShellMessages.h"

#include "app/shell/TimedMessageBox.h"
#include "server/log/LogWriter.h"

// Must run on the GUI thread, whose id is taken here.
CShellMessages::CShellMessages(CQtMessagePump& pump, CLogWriter& log, Settings settings)
    : m_Pump(pump), m_Log(log), m_Settings(settings), m_GuiThread(std::this_thread::get_id()) {}

void CShellMessages::Echo(const std::string& text) const {
    if (m_Settings.echo && m_Settings.err) *m_Settings.err << text << std::endl;
}

void CShellMessages::ReportMessage(const std::string& text, bool log, uint32_t timeoutMs) {
    if (log) WriteLogLine(m_Log, "%s", text.c_str());
    Echo(text);
    if (m_Settings.quiet) return;
    if (!OnGuiThread()) {
        // Logging and echo are already done; only the box moves to the GUI thread, with its own
        // copy of the text.
        m_Pump.Post([this, text, timeoutMs] { Show(text, timeoutMs); });
        return;
    }
    Show(text, timeoutMs);
}

void CShellMessages::Show(const std::string& text, uint32_t timeoutMs) {
    // Checked here as well because a posted box may come up after DismissBoxes.
    if (m_Closing) return;
    CTimedMessageBox box(m_Pump, m_MainWindow);
    box.OpenTimed();
    box.SetText(text);
    m_Waiting = &box;
    box.Run(timeoutMs, IDOK);
    m_Waiting = nullptr;
    box.DestroyWindow();
}

int CShellMessages::AskWithTimeout(const std::string& text, int defaultAnswer, uint32_t timeoutMs) {
    if (m_Settings.quiet) {
        // Nobody is asked: the caller's default stands. What the question is about has been reported (logged
        // and on stderr) where it failed; the question would say it a second time.
        return defaultAnswer;
    }
    if (!OnGuiThread()) {
        // No box can wait for an answer here.
        Echo(text);
        return defaultAnswer;
    }
    if (m_Closing) {
        Echo(text);
        // While closing, the answer is IDNO whatever the caller's default.
        return IDNO;
    }
    CTimedMessageBox box(m_Pump, m_MainWindow);
    box.OpenTimed();
    box.SetText(text);
    m_Waiting = &box;
    const int answer = box.Run(timeoutMs, defaultAnswer);
    m_Waiting = nullptr;
    box.DestroyWindow();
    return answer;
}

bool CShellMessages::DismissBoxes() {
    m_Closing = true;
    if (m_Waiting == nullptr) return false;
    // Only ends the wait; the function that opened the box destroys it.
    m_Waiting->EndWait(IDNO);
    return true;
}

void CShellMessages::Notice(const std::string& text) {
    WriteLogLine(m_Log, "%s", text.c_str());
    // Written even when echo is off or quiet is set.
    if (m_Settings.err) *m_Settings.err << text << std::endl;
}

void CShellMessages::PostMainWindowClose() {
    if (!m_Close) return;
    std::function<void()> close = m_Close;
    m_Pump.Post([close] { close(); });
}
