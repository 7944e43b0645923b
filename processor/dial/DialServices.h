// What the dial backup works with: the server context (the request queue it serves, the parameter store with
// the dial prefix and phone number, the log for transmit time-outs), the dial-line event it keeps, a flag it
// holds up while it serves and, when it starts from a window's thread, that window's message pump. The
// program's objects by default; tests hand in their own. Fixed before the dial thread starts; each object
// guards itself.
#pragma once

#include <atomic>

#include "server/ServerContext.h"

namespace platform {
class Event;
class MessagePump;
}  // namespace platform
class COperatorSeam;

struct CDialServices {
    CServerContext context;                 // queue, params and log are used
    platform::Event* dialLine;              // set while the modem has carrier
    std::atomic<bool>* running = nullptr;   // true while the dial thread serves the queue; may be null
    platform::MessagePump* pump = nullptr;  // null: Start waits without delivering window messages
    COperatorSeam* operatorSeam = nullptr;  // start failures for the operator; none: logged only

    // The program's server context, g_DialLineEvent and g_DialBackupRunning.
    static CDialServices Program();
};
