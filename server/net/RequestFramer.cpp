/*
 * Collects bytes until an ETX hands them over as one message or reports that they outgrew the
 * limit.
 */
#include "server/net/RequestFramer.h"

#include "server/protocol/ControlChars.h"

CRequestFramer::Cut CRequestFramer::Add(char byte, std::string& message) {
    if (byte == kETX) {
        const bool overlong = overlong_;
        overlong_ = false;
        if (overlong) return Cut::kOverlong;
        // Copied, not moved, so message_ keeps its reserved capacity.
        message.assign(message_);
        message_.clear();
        return Cut::kMessage;
    }
    if (overlong_) return Cut::kNone;
    if (message_.size() >= kRequestMessageLimit) {
        overlong_ = true;
        message_.clear();
    } else {
        message_ += byte;
    }
    return Cut::kNone;
}
