// Test helper: the log writer of tests that need one but build no program object. One per test program,
// built on first use and never destroyed (the lines go to KELTRIX_LOGS under the working folder at the time
// they are written); at exit it writes what is pending and its thread is joined. Only for tests.
#pragma once

#include "server/log/LogWriter.h"

namespace testsupport {

inline CLogWriter& TestLog() {
    static CLogWriter* const writer = new CLogWriter;
    static const struct StopAtExit {
        ~StopAtExit() { writer->Stop(); }
    } stopAtExit;
    return *writer;
}

}  // namespace testsupport
