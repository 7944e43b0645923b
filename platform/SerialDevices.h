// Where serial port number n lives. COM port n is the device node named by the environment variable
// KTX_COM<n> (for example KTX_COM1=/dev/ttyUSB0), else /dev/ttyS<n-1>. A pseudo-terminal has no modem lines:
// KTX_COM<n>_LINES names the line file its modem keeps (platform/SerialLineFile.h), or a test installs the
// device and an in-process provider of its lines. Thread safe.
#pragma once

#include <memory>
#include <string>

#include "platform/SerialLines.h"

namespace platform {

struct SerialDevice {
    std::string path;                           // the device node
    std::shared_ptr<SerialLineProvider> lines;  // null: the device's own lines (ioctls)
};

// The device of port number n (1 to 255): an installed one, KTX_COM<n>, or /dev/ttyS<n-1>.
SerialDevice GetSerialDevice(int port);
// Installs the device of port number n for this process; an empty path removes it.
void SetSerialDevice(int port, const std::string& path, std::shared_ptr<SerialLineProvider> lines = nullptr);

// Installs a device for the life of the object (tests).
class ScopedSerialDevice {
public:
    ScopedSerialDevice(int port, const std::string& path, std::shared_ptr<SerialLineProvider> lines)
        : port_(port) {
        SetSerialDevice(port, path, std::move(lines));
    }
    ~ScopedSerialDevice() { SetSerialDevice(port_, ""); }
    ScopedSerialDevice(const ScopedSerialDevice&) = delete;
    ScopedSerialDevice& operator=(const ScopedSerialDevice&) = delete;

private:
    int port_;
};

}  // namespace platform
