// The shared objects a processor-link connection works with: the TLS provider, the processor-stop event, the
// parameter store (parameter 10) and the log writer. The program's globals by default; tests hand in their
// own. A plain set of pointers, fixed before any connection is made; each object guards itself.
#pragma once

namespace platform {
class Event;
}
class CSspiProvider;
class CParamStore;
class CLogWriter;

struct CLinkServices {
    CSspiProvider* provider;
    platform::Event* stopEvent;
    CParamStore* params;
    CLogWriter* log;

    // g_SspiProvider and the program context's processor-stop event, parameter store and log writer.
    static CLinkServices Program();
};
