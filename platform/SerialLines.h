// Modem status lines of a serial port and the injectable provider of them for a device that has none (a
// pseudo-terminal, where a simulated modem plays the other end). Providers are called from any thread and
// must be thread safe.
#pragma once

#include <functional>

namespace platform {

struct ModemLines {
    bool dsr = false;   // data set ready
    bool cts = false;   // clear to send
    bool cd = false;    // carrier detect
    bool ring = false;  // ring indicator
    bool operator==(const ModemLines&) const = default;
};

class SerialLineProvider {
public:
    virtual ~SerialLineProvider() = default;
    // The modem's output lines as the port sees them.
    virtual ModemLines GetLines() = 0;
    // The port's own output lines, as the modem sees them.
    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;
    // `changed` is called (from any thread, without locks of the provider held) whenever DSR, CTS, CD or RI
    // change; an empty function stops the calls. The port installs it while it is open.
    virtual void SetChangeCallback(std::function<void()> changed) = 0;
};

}  // namespace platform
