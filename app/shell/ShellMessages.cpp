#include "app/shell/ShellMessages.h"

#include "app/shell/TimedMessageBox.h"
#include "server/log/LogWriter.h"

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
        m_Pump.Post([this, text, timeoutMs] { Show(text, timeoutMs); });
        return;
    }
    Show(text, timeoutMs);
}

void CShellMessages::Show(const std::string& text, uint32_t timeoutMs) {
    CTimedMessageBox box(m_Pump, m_MainWindow);
    box.OpenTimed();
    box.SetText(text);
    box.Run(timeoutMs, IDOK);
    box.DestroyWindow();
}

int CShellMessages::AskWithTimeout(const std::string& text, int defaultAnswer, uint32_t timeoutMs) {
    if (m_Settings.quiet || !OnGuiThread()) {
        // No box can wait for an answer here; the question and its answer still reach the journal.
        Echo(text);
        return defaultAnswer;
    }
    CTimedMessageBox box(m_Pump, m_MainWindow);
    box.OpenTimed();
    box.SetText(text);
    const int answer = box.Run(timeoutMs, defaultAnswer);
    box.DestroyWindow();
    return answer;
}

void CShellMessages::Notice(const std::string& text) {
    WriteLogLine(m_Log, "%s", text.c_str());
    if (m_Settings.err) *m_Settings.err << text << std::endl;
}

void CShellMessages::PostMainWindowClose() {
    if (!m_Close) return;
    std::function<void()> close = m_Close;
    m_Pump.Post([close] { close(); });
}
