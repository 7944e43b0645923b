// How the processor link reaches the operator and the main window while the server runs without its window:
// messages are logged (as service mode does), questions take the answer their caller names for service mode,
// and the close that a thread asks of the main window runs the stop path the program installed, once.
// The application's window replaces this one file. Thread safe.
#pragma once

#include <functional>
#include <string>

#include "processor/Layer.h"

class CLogWriter;

inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Logs `text` to `log` when `logged` is set; shows nothing.
void ReportMessage(CLogWriter& log, const std::string& text, bool logged = true);
// Logs the question with its answer to `log` and returns `serviceModeAnswer`.
int AskWithTimeout(CLogWriter& log, const std::string& question, int serviceModeAnswer);

// Installs the program's stop path for a close of the main window (nullptr: none). It must not wait for the
// thread that asks for the close: it only starts the stop. Installing re-arms the once-only rule.
void SetMainWindowClose(std::function<void()> close);
// Asks the main window to close: runs the installed stop path the first time, does nothing afterwards.
void PostMainWindowClose();
