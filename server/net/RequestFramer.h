// CRequestFramer: cuts a POS client's byte stream into request messages, each ended by an ETX. A message that
// outgrows the limit is refused whole: its bytes are dropped up to its ETX. A plain value owned by one
// connection; only that connection's thread calls it.
#pragma once

#include <cstddef>
#include <string>

#include "server/net/Layer.h"

inline constexpr size_t kRequestMessageLimit = 32767;  // bytes of one request message, its ETX not counted

class CRequestFramer {
public:
    // What a byte ended.
    enum class Cut {
        kNone,      // nothing: the byte belongs to the message being received (or is dropped with it)
        kMessage,   // an ETX ended a whole message
        kOverlong,  // an ETX ended a message longer than the limit, whose bytes are gone
    };

    CRequestFramer() { message_.reserve(kRequestMessageLimit); }

    // Takes one received byte. When an ETX ends a whole message it is handed over in `message` (its ETX not
    // included) and kMessage is returned; `message` is left alone otherwise.
    Cut Add(char byte, std::string& message);

private:
    std::string message_;    // the bytes received since the previous message ended
    bool overlong_ = false;  // the message outgrew the limit: its bytes are dropped up to its ETX
};
