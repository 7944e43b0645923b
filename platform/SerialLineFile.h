// A line provider for a pseudo-terminal whose modem runs in another process: both sides share a small line
// file of six characters, each '0' or '1': DSR, CTS, CD and RI as the modem sets them, then DTR and RTS as
// the port sets them. The simulated modem's command keeps such a file beside its pseudo-terminal; the server
// finds it through KTX_COM<n>_LINES (platform/SerialDevices.h). Changes are seen at the port's next watch.
// Thread safe.
#pragma once

#include <mutex>
#include <string>

#include "platform/SerialLines.h"

namespace platform {

class SerialLineFile : public SerialLineProvider {
public:
    // A file that cannot be read reads as all lines off.
    explicit SerialLineFile(std::string path);

    ModemLines GetLines() override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    // Changes are found by the port's watch; there is nothing to announce them.
    void SetChangeCallback(std::function<void()>) override {}

private:
    void SetAt(size_t position, bool on);

    std::string path_;
    std::mutex mutex_;
};

}  // namespace platform
