// COffTableLog: while it lives, a request written into a state the state table does not allow from the one it
// was in is logged to the program's log (the queue counts it whatever happens). Built on the main thread; the
// logging runs on the thread that made the write.
#pragma once

#include <string>
#include <utility>

#include "app/program/Layer.h"
#include "server/log/LogWriter.h"
#include "server/request/RequestState.h"

class COffTableLog {
public:
    explicit COffTableLog(CLogWriter& log)
        : old_(SetOffTableHook([&log](const std::string& text) { WriteLogText(log, "%s", {text}); })) {}
    ~COffTableLog() { SetOffTableHook(std::move(old_)); }
    COffTableLog(const COffTableLog&) = delete;
    COffTableLog& operator=(const COffTableLog&) = delete;

private:
    OffTableHook old_;
};
