/*
 * Writes messages and questions to the log, and keeps one process-wide close callback with a flag
 * that posting sets and installing clears.
 */
#include "processor/OperatorMessages.h"

#include <mutex>

#include "server/log/LogWriter.h"

namespace {

constexpr char kQuestionLog[] = "%s [answered %s]";

struct MainWindowClose {
    std::mutex lock;
    std::function<void()> close;
    bool done = false;
};

MainWindowClose& Close() {
    static MainWindowClose close;
    return close;
}

}  // namespace

void ReportMessage(CLogWriter& log, const std::string& text, bool logged) {
    if (logged) WriteLogLine(log, "%s", text.c_str());
}

int AskWithTimeout(CLogWriter& log, const std::string& question, int serviceModeAnswer) {
    WriteLogLine(log, kQuestionLog, question.c_str(), serviceModeAnswer == IDYES ? "Yes" : "No");
    return serviceModeAnswer;
}

void SetMainWindowClose(std::function<void()> close) {
    std::lock_guard lock(Close().lock);
    Close().close = std::move(close);
    Close().done = false;
}

void PostMainWindowClose() {
    std::function<void()> close;
    {
        std::lock_guard lock(Close().lock);
        if (Close().done) return;
        // Set even when no callback is installed, so a callback installed later does not run for
        // this post.
        Close().done = true;
        close = Close().close;
    }
    // Runs outside the lock, so the callback may call either close function without deadlock.
    if (close) close();
}
