/*
 * Resolves a port number to a device path and an optional line provider. Devices installed in the
 * process-wide map come first, then the environment, then the system's default node.
 * GetSerialDevice returns a copy, so a later SetSerialDevice affects the next lookup and not a
 * device already handed out.
 */
#include "platform/SerialDevices.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/SerialLineFile.h"

namespace platform {

namespace {

// A static inside a function is made on first use, so calls from other static initialisers work
// too.
std::mutex& DevicesMutex() {
    static std::mutex m;
    return m;
}
std::map<int, SerialDevice>& Installed() {
    static std::map<int, SerialDevice> devices;
    return devices;
}

}  // namespace

SerialDevice GetSerialDevice(int port) {
    {
        std::lock_guard lock(DevicesMutex());
        auto it = Installed().find(port);
        if (it != Installed().end()) return it->second;
    }
    const std::string variable = "KTX_COM" + std::to_string(port);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
        std::shared_ptr<SerialLineProvider> lines;
        const std::string linesVariable = variable + "_LINES";
        // The line file is looked up only with a device path from the environment: for port 3,
        // KTX_COM3_LINES has no effect without KTX_COM3.
        if (const char* file = std::getenv(linesVariable.c_str()); file != nullptr && *file != '\0') {
            lines = std::make_shared<SerialLineFile>(file);
        }
        return {path, lines};
    }
    // Port numbers start at 1 and device nodes at 0: port 1 is /dev/ttyS0.
    return {"/dev/ttyS" + std::to_string(port - 1), nullptr};
}

void SetSerialDevice(int port, const std::string& path, std::shared_ptr<SerialLineProvider> lines) {
    std::lock_guard lock(DevicesMutex());
    if (path.empty()) {
        Installed().erase(port);
    } else {
        Installed()[port] = SerialDevice{path, std::move(lines)};
    }
}

}  // namespace platform
