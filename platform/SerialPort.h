// A serial device over termios: raw, non-blocking, opened without becoming the controlling terminal, with
// CLOCAL (a carrier drop never sends SIGHUP) and held exclusively. Its modem lines come from the device's
// ioctls, or from an injected provider for a device without lines (a pseudo-terminal), which also holds the
// output while its CTS is low. One owner thread opens, writes, reads and closes; one watcher thread may sit
// in WaitEvent meanwhile (Read, InQueueCount and FlushInput are safe against it); Wake is for any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/SerialDevices.h"
#include "platform/SerialLines.h"

namespace platform {

struct SerialSettings {
    int baud = 19200;     // 300, 1200, 2400, 9600, 19200 or 115200
    char parity = 'E';    // 'E', 'O' or 'N'
    int dataBits = 7;     // 7 or 8
    int stopBits = 1;     // 1 or 2
    bool ctsFlow = true;  // output held while CTS is low
};

class SerialPort {
public:
    // What WaitEvent saw (bits).
    static constexpr unsigned kReceived = 1;      // bytes arrived (taken into the input queue)
    static constexpr unsigned kLinesChanged = 2;  // DSR, CTS, CD or RI changed, or the device hung up
    static constexpr unsigned kHangup = 4;        // the other end went away (POLLHUP, EIO): lost carrier
    static constexpr unsigned kWoken = 8;         // Wake was called
    static constexpr size_t kInputQueue = 1024;   // bytes held before the kernel's buffer takes over

    SerialPort();
    // Closes.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens and configures the device and raises DTR and RTS. False with ErrorText when the device cannot be
    // opened, is held by someone else or refuses the settings (a refused speed among them); the port stays
    // closed then.
    bool Open(const SerialDevice& device, const SerialSettings& settings);
    // Discards output still held (a close with output held by CTS would block), drops DTR and closes. False
    // when the close failed. Closed ports return true. The watcher must have left WaitEvent.
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& ErrorText() const { return error_; }

    // Writes as much as the device takes now: the count written, 0 when the output is held (CTS low, device
    // buffer full), -1 on an error (the device hung up).
    long Write(const char* data, size_t length);
    // Discards output written and not yet sent.
    void FlushOutput();
    // Changes the speed of the open device; false when refused.
    bool SetSpeed(int baud);
    // Bytes written but not yet sent by the device.
    size_t OutQueueCount() const;
    // Takes up to `max` bytes that have arrived; 0 when none have.
    size_t Read(char* buffer, size_t max);
    // Bytes that have arrived and are not read yet.
    size_t InQueueCount();
    // Drops everything received and not read yet.
    void FlushInput();

    ModemLines GetLines() const;
    bool HungUp() const;
    void SetDtr(bool on);
    void SetRts(bool on);

    // Watcher thread: waits up to `realMs` of real time (a device watch, not a deadline) for arrivals, line
    // changes or Wake, and returns what it saw (0 when nothing). Arrivals are taken into the input queue so
    // that the device never stays readable and the watcher never spins.
    unsigned WaitEvent(int realMs);
    void Wake();

private:
    struct Waker;
    void PullLocked();
    void MarkHungUp();
    int LineBits() const;

    int fd_ = -1;
    std::shared_ptr<SerialLineProvider> lines_;
    std::shared_ptr<Waker> waker_;
    std::string error_;
    mutable std::mutex inputMutex_;  // guards input_ and hungUp_
    std::string input_;
    bool hungUp_ = false;
    int lastLineBits_ = 0;  // lines as last seen by the watcher
};

}  // namespace platform
