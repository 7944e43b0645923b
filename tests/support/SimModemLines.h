// Test helper: the line provider a serial port uses for a simulated modem's pseudo-terminal, forwarding to
// the modem's own lines. Thread safe as the modem is.
#pragma once

#include <functional>
#include <memory>

#include "platform/SerialLines.h"
#include "tools/SimModem.h"

namespace testsupport {

class SimModemLines : public platform::SerialLineProvider {
public:
    explicit SimModemLines(tools::SimModem& modem) : modem_(modem) {}
    platform::ModemLines GetLines() override {
        const tools::SimModemLines lines = modem_.Lines();
        return {lines.dsr, lines.cts, lines.cd, lines.ring};
    }
    void SetDtr(bool on) override { modem_.SetDtr(on); }
    void SetRts(bool on) override { modem_.SetRts(on); }
    void SetChangeCallback(std::function<void()> changed) override {
        modem_.OnLinesChanged(std::move(changed));
    }

private:
    tools::SimModem& modem_;
};

inline std::shared_ptr<platform::SerialLineProvider> LinesOf(tools::SimModem& modem) {
    return std::make_shared<SimModemLines>(modem);
}

}  // namespace testsupport
