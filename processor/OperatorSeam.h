// COperatorSeam: how the processor's controllers reach the operator and the main window. The application
// shell implements it; without one (tests, tools) a message is only logged and nothing asks for a close.
// Thread rule: any thread may call; an implementation shows a window only on its own GUI thread and only
// posts the close, so a caller never waits for the window.
#pragma once

#include <string>

#include "processor/Layer.h"

class COperatorSeam {
public:
    virtual ~COperatorSeam() = default;
    // Reports `text` to the operator, written to the log first when `log` is set.
    virtual void ReportMessage(const std::string& text, bool log) = 0;
    // Asks the main window to close: the whole stop sequence, then the program's exit.
    virtual void PostMainWindowClose() = 0;
};
