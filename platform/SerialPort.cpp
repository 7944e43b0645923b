/*
 * Drives a serial device or pseudo-terminal in raw, non-blocking mode, with a bounded input queue
 * between the device and the reader. Open builds everything in local variables and publishes it
 * once nothing more can fail. WaitEvent polls the device and a wake pipe, moves received bytes
 * into the queue and reports what happened as bits; Read, InQueueCount and WaitEvent fill the
 * queue through PullLocked under inputMutex_. Modem lines come from the provider when there is
 * one, else from the kernel. A hang-up is remembered in hungUp_ until the next Open.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

bool SpeedOf(int baud, speed_t& speed) {
    switch (baud) {
        case 300:
            speed = B300;
            return true;
        case 1200:
            speed = B1200;
            return true;
        case 2400:
            speed = B2400;
            return true;
        case 9600:
            speed = B9600;
            return true;
        case 19200:
            speed = B19200;
            return true;
        case 115200:
            speed = B115200;
            return true;
        default:
            return false;
    }
}

// Reads errno, so call it before ::close or another call that may change it.
std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

int DeviceLineBits(int fd) {
    int bits = 0;
    return ::ioctl(fd, TIOCMGET, &bits) == 0 ? bits : 0;
}

}  // namespace

// The self-pipe that wakes the watcher; shared with the provider's change callback, which may still run
// after the port closed, so the pipe is closed under the waker's own lock.
struct SerialPort::Waker {
    std::mutex mutex;
    int readFd = -1;
    int writeFd = -1;

    // The pipe does not block: when it is full the byte is dropped, but the unread ones already
    // wake the poll.
    void Post(char what) {
        std::lock_guard lock(mutex);
        if (writeFd >= 0) [[maybe_unused]]
            auto n = ::write(writeFd, &what, 1);
    }
    void CloseFds() {
        std::lock_guard lock(mutex);
        if (readFd >= 0) ::close(readFd);
        if (writeFd >= 0) ::close(writeFd);
        // Marks the pipe as gone, so a late Post does nothing instead of writing to a descriptor
        // number that may have been reused.
        readFd = writeFd = -1;
    }
};

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const SerialDevice& device, const SerialSettings& settings) {
    Close();
    error_.clear();
    speed_t speed;
    if (!SpeedOf(settings.baud, speed)) {
        error_ = "unsupported baud rate " + std::to_string(settings.baud);
        return false;
    }
    const int fd = ::open(device.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = ErrnoText("cannot open", device.path);
        return false;
    }
    // No sharing: the advisory lock keeps out other programs that follow the convention, TIOCEXCL every
    // further open of the device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        error_ = ErrnoText("device in use", device.path);
        ::close(fd);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        error_ = ErrnoText("not a serial device", device.path);
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    // With software flow control off, the XON and XOFF bytes pass through as data.
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    // The kernel is not to drop the lines at close; Close lowers DTR itself.
    tio.c_cflag &= ~HUPCL;
    // CLOCAL makes the port work without carrier, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // A pseudo-terminal (a device whose lines a provider supplies) has no character framing and refuses
    // 7-bit or parity settings; its provider holds the output for CTS instead of the kernel.
    if (!device.lines) {
        // Cleared first, because the device keeps the settings of its last user. 7 data bits with
        // parity 'E' then give CS7 and PARENB; 'O' adds PARODD.
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        tio.c_cflag |= settings.dataBits == 7 ? CS7 : CS8;
        if (settings.parity == 'E' || settings.parity == 'O') tio.c_cflag |= PARENB;
        if (settings.parity == 'O') tio.c_cflag |= PARODD;
        if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
        if (settings.ctsFlow) tio.c_cflag |= CRTSCTS;
    }
    // With VMIN 1 a non-blocking read of nothing fails with EAGAIN, so that 0 (end of file) means hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error_ = ErrnoText("settings refused by", device.path);
        ::close(fd);
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        error_ = ErrnoText("no wake pipe for", device.path);
        ::close(fd);
        return false;
    }
    // From here on nothing fails, so the members are set together and a failed Open leaves the
    // port closed.
    waker_ = std::make_shared<Waker>();
    waker_->readFd = pipeFds[0];
    waker_->writeFd = pipeFds[1];
    fd_ = fd;
    lines_ = device.lines;
    {
        std::lock_guard lock(inputMutex_);
        input_.clear();
        hungUp_ = false;
    }
    if (lines_) {
        // A weak pointer, so that a callback the provider still holds does not keep the waker
        // alive after Close.
        std::weak_ptr<Waker> weak = waker_;
        lines_->SetChangeCallback([weak] {
            if (auto waker = weak.lock()) waker->Post('L');
        });
    }
    SetDtr(true);
    SetRts(true);
    // The starting point for WaitEvent's comparison, taken after DTR and RTS are raised.
    lastLineBits_ = LineBits();
    return true;
}

bool SerialPort::Close() {
    if (fd_ < 0) return true;
    // The callback goes first, and DTR is lowered while fd_ and lines_ are still set, since SetDtr
    // does nothing on a closed port. Discarding the output then keeps ::close from waiting for it
    // to drain.
    if (lines_) lines_->SetChangeCallback({});
    SetDtr(false);
    ::tcflush(fd_, TCOFLUSH);
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    lines_.reset();
    if (waker_) waker_->CloseFds();
    waker_.reset();
    std::lock_guard lock(inputMutex_);
    input_.clear();
    return closed;
}

// Returns the bytes taken, which may be fewer than length; 0 means try again later, and -1 means
// closed, hung up or failed.
long SerialPort::Write(const char* data, size_t length) {
    if (fd_ < 0 || HungUp()) return -1;
    if (length == 0) return 0;
    // Stands in for CRTSCTS, which Open does not set on a device with a provider.
    if (lines_ && !lines_->GetLines().cts) return 0;
    const ssize_t n = ::write(fd_, data, length);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    if (errno == EIO) MarkHungUp();
    return -1;
}

void SerialPort::FlushOutput() {
    if (fd_ >= 0) ::tcflush(fd_, TCOFLUSH);
}

bool SerialPort::SetSpeed(int baud) {
    speed_t speed;
    termios tio{};
    // Starting from the current settings keeps framing and flow control; the device changes only
    // at tcsetattr.
    if (fd_ < 0 || !SpeedOf(baud, speed) || ::tcgetattr(fd_, &tio) != 0) return false;
    return ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0 &&
           ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

size_t SerialPort::OutQueueCount() const {
    int count = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &count) != 0 || count < 0) return 0;
    return static_cast<size_t>(count);
}

// The caller holds inputMutex_. At most the free room is read, so the queue does not pass
// kInputQueue and further bytes wait in the kernel.
void SerialPort::PullLocked() {
    if (fd_ < 0 || hungUp_ || input_.size() >= kInputQueue) return;
    char buffer[kInputQueue];
    const ssize_t n = ::read(fd_, buffer, kInputQueue - input_.size());
    if (n > 0) {
        input_.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        hungUp_ = true;  // end of file or EIO: the other end is gone
    }
}

size_t SerialPort::Read(char* buffer, size_t max) {
    std::lock_guard lock(inputMutex_);
    PullLocked();
    // Bytes queued before a hang-up can still be read. With 5 queued and max 3, the first 3 are
    // returned and 2 stay; an empty queue gives 0.
    const size_t n = std::min(max, input_.size());
    std::memcpy(buffer, input_.data(), n);
    input_.erase(0, n);
    return n;
}

size_t SerialPort::InQueueCount() {
    std::lock_guard lock(inputMutex_);
    PullLocked();
    return input_.size();
}

void SerialPort::FlushInput() {
    std::lock_guard lock(inputMutex_);
    // Both places are emptied, or bytes still in the kernel would turn up at the next pull.
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
    input_.clear();
}

ModemLines SerialPort::GetLines() const {
    ModemLines lines;
    // A closed or hung-up port shows every line off, so a hang-up also looks like lost carrier.
    if (fd_ < 0 || HungUp()) return lines;
    if (lines_) return lines_->GetLines();
    const int bits = DeviceLineBits(fd_);
    lines.dsr = (bits & TIOCM_DSR) != 0;
    lines.cts = (bits & TIOCM_CTS) != 0;
    lines.cd = (bits & TIOCM_CAR) != 0;
    lines.ring = (bits & TIOCM_RNG) != 0;
    return lines;
}

int SerialPort::LineBits() const {
    const ModemLines lines = GetLines();
    // One bit for each line, so that a single comparison finds a change: DSR and CD on give 1 + 4
    // = 5.
    return (lines.dsr ? 1 : 0) | (lines.cts ? 2 : 0) | (lines.cd ? 4 : 0) | (lines.ring ? 8 : 0);
}

bool SerialPort::HungUp() const {
    std::lock_guard lock(inputMutex_);
    return hungUp_;
}

void SerialPort::MarkHungUp() {
    std::lock_guard lock(inputMutex_);
    hungUp_ = true;
}

void SerialPort::SetDtr(bool on) {
    if (fd_ < 0) return;
    if (lines_) {
        lines_->SetDtr(on);
        return;
    }
    // TIOCMBIS and TIOCMBIC change just the bits given, so RTS is not disturbed.
    int bit = TIOCM_DTR;
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialPort::SetRts(bool on) {
    if (fd_ < 0) return;
    if (lines_) {
        lines_->SetRts(on);
        return;
    }
    int bit = TIOCM_RTS;
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

unsigned SerialPort::WaitEvent(int realMs) {
    if (fd_ < 0 || !waker_) return 0;
    bool hungUp;
    bool room;
    {
        // A snapshot: the lock is let go before the poll, so that readers are not held up while
        // this thread sleeps.
        std::lock_guard lock(inputMutex_);
        hungUp = hungUp_;
        room = input_.size() < kInputQueue;
    }
    // The pipe must stay first, as a count of 1 leaves out the second entry.
    pollfd fds[2] = {{waker_->readFd, POLLIN, 0}, {fd_, POLLIN, 0}};
    // A hung-up device stays readable for ever, and a full queue waits for the owner: then only the pipe.
    const nfds_t count = (hungUp || !room) ? 1 : 2;
    // realMs goes to poll as it is: 0 returns at once and a negative value waits without limit.
    const int ready = ::poll(fds, count, realMs);
    unsigned seen = 0;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        char wakes[64];
        ssize_t n;
        // Emptying the pipe folds many wakes into one result: "WLW" gives kWoken and
        // kLinesChanged. The loop ends because a read of the empty, non-blocking pipe fails.
        while ((n = ::read(waker_->readFd, wakes, sizeof wakes)) > 0) {
            for (ssize_t i = 0; i < n; ++i) seen |= wakes[i] == 'L' ? kLinesChanged : kWoken;
        }
    }
    if (ready > 0 && count == 2 && fds[1].revents != 0) {
        std::lock_guard lock(inputMutex_);
        const size_t before = input_.size();
        PullLocked();
        // Compared under the lock, so bytes that a concurrent Read pulled first are not reported
        // here.
        if (input_.size() > before) seen |= kReceived;
        // If the last bytes arrive together with the hang-up signal, they are reported first.
        if ((fds[1].revents & (POLLHUP | POLLERR)) && input_.size() == before) hungUp_ = true;
        if (hungUp_) seen |= kHangup | kLinesChanged;
    }
    // Lines are also compared at every watch, for devices and providers that do not announce changes.
    const int bits = LineBits();
    if (bits != lastLineBits_) seen |= kLinesChanged;
    lastLineBits_ = bits;
    return seen;
}

void SerialPort::Wake() {
    // After Close there is no waker and the call does nothing.
    if (waker_) waker_->Post('W');
}

}  // namespace platform
