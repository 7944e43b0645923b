// The shared objects the dial backup works with: the request queue it serves, the parameter store (dial
// prefix and phone number), the dial-line event it keeps, the log (transmit time-outs) and, when it starts
// from a window's thread, that window's message pump. The program's globals by default; tests hand in their
// own. A plain set of pointers, fixed before the dial thread starts; each object guards itself.
#pragma once

#include <atomic>

namespace platform {
class Event;
class MessagePump;
}  // namespace platform
class CRequestQueue;
class CParamStore;
class CLogWriter;

struct CDialServices {
    CRequestQueue* queue;
    CParamStore* params;
    platform::Event* dialLine;
    CLogWriter* log;
    platform::MessagePump* pump = nullptr;  // null: Start waits without delivering window messages
    std::atomic<bool>* running = nullptr;   // true while the dial thread serves the queue; may be null

    // g_RequestQueue, g_ParamStore, g_DialLineEvent and the program's log writer.
    static CDialServices Program();
};
