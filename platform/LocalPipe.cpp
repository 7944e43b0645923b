#include "platform/LocalPipe.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/Event.h"
#include "platform/RuntimeFolder.h"

namespace platform {

namespace {

constexpr size_t kMaxPathLength = sizeof(sockaddr_un::sun_path) - 1;  // room for the terminating zero
constexpr size_t kHashSuffixLength = 17;                              // '~' and 16 hex digits

std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}
std::string& ChosenFolder() {
    static std::string folder;
    return folder;
}

bool IsKeptByte(unsigned char c, size_t position) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    if (c == '_' || c == '-') return true;
    return c == '.' && position > 0;  // never "." or ".." as a file name
}

std::string EncodeName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (IsKeptByte(c, i)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// The name without a leading "\\.\pipe\" (its letters in any case, as the system compares pipe names).
std::string ShortPipeName(const std::string& name) {
    if (name.size() < kPipePrefix.size()) return name;
    for (size_t i = 0; i < kPipePrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != kPipePrefix[i]) return name;
    }
    return name.substr(kPipePrefix.size());
}

// 64-bit FNV-1a: stable across runs and builds, so server and clients map a long name alike.
std::string HashText(const std::string& name) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) out[i] = kHex[hash & 0x0F];
    return out;
}

sockaddr_un MakeAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

int ConnectTo(const std::string& path, int extraFlags) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | extraFlags, 0);
    if (fd < 0) return -1;
    const sockaddr_un address = MakeAddress(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Why `path` cannot be ours: what holds the name and whose it is.
std::string NameHolderText(const std::string& path, bool live) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "the pipe name " + path + " is in use";
    const char* kind = S_ISSOCK(info.st_mode)  ? (live ? "a live pipe" : "a socket")
                       : S_ISDIR(info.st_mode) ? "a folder"
                       : S_ISLNK(info.st_mode) ? "a symbolic link"
                                               : "a file";
    return "the pipe name " + path + " is taken by " + kind + " of " + UserText(info.st_uid);
}

// A socket file that nobody listens on any more (its server died without removing it).
bool IsStaleSocket(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    const int fd = ConnectTo(path, SOCK_NONBLOCK);  // non-blocking: a full backlog must not stall us
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ECONNREFUSED;
}

}  // namespace

std::string LocalPipeFolder() {
    std::lock_guard lock(FolderMutex());
    return ChosenFolder().empty() ? RuntimeFolder() : ChosenFolder();
}

void SetLocalPipeFolder(const std::string& folder) {
    std::lock_guard lock(FolderMutex());
    ChosenFolder() = folder;
}

std::string LocalPipePath(const std::string& fullOrShortName) {
    const std::string name = ShortPipeName(fullOrShortName);
    const std::string folder = LocalPipeFolder();
    if (name.empty() || folder.size() + 1 + kHashSuffixLength > kMaxPathLength) return {};
    const std::string encoded = EncodeName(name);
    if (folder.size() + 1 + encoded.size() <= kMaxPathLength) return folder + "/" + encoded;
    // '~' never appears in an encoded name, so a mapped long name cannot meet a short one.
    const size_t room = kMaxPathLength - folder.size() - 1 - kHashSuffixLength;
    return folder + "/" + encoded.substr(0, room) + "~" + HashText(name);
}

// ---- LocalPipeConnection ----

LocalPipeConnection::~LocalPipeConnection() {
    Close();
}

LocalPipeConnection::LocalPipeConnection(LocalPipeConnection&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

LocalPipeConnection& LocalPipeConnection::operator=(LocalPipeConnection&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LocalPipeConnection LocalPipeConnection::Connect(const std::string& name) {
    const std::string path = LocalPipePath(name);
    if (path.empty()) {
        errno = name.empty() ? EINVAL : ENAMETOOLONG;
        return LocalPipeConnection();
    }
    return LocalPipeConnection(ConnectTo(path, 0));
}

PipeIo LocalPipeConnection::Read(char* buffer, size_t capacity, size_t& received) {
    received = 0;
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t n;
    do {
        n = ::recvmsg(fd_, &message, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return PipeIo::kWouldBlock;
        return errno == ECONNRESET ? PipeIo::kClosed : PipeIo::kError;
    }
    // An empty message cannot be told from the end of the stream; both count as the peer leaving.
    if (n == 0) return PipeIo::kClosed;
    received = static_cast<size_t>(n);
    return (message.msg_flags & MSG_TRUNC) ? PipeIo::kTooLong : PipeIo::kDone;
}

PipeIo LocalPipeConnection::Write(const char* data, size_t length) {
    ssize_t n;
    do {
        n = ::send(fd_, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return PipeIo::kWouldBlock;
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return PipeIo::kClosed;
        return PipeIo::kError;
    }
    return static_cast<size_t>(n) == length ? PipeIo::kDone : PipeIo::kError;
}

bool LocalPipeConnection::SetReceiveTimeout(uint32_t milliseconds) {
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0;
}

void LocalPipeConnection::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- LocalPipeListener ----

bool LocalPipeListener::Listen(const std::string& name, bool secured) {
    Close();
    error_.clear();
    const std::string path = LocalPipePath(name);
    if (path.empty()) {
        errno = name.empty() ? EINVAL : ENAMETOOLONG;
        error_ = "no pipe path for the name " + name + ": " + std::strerror(errno);
        return false;
    }
    // The folder must be one this process may trust: when others could remove or replace our socket files,
    // nobody could rely on the pipe. A missing one is made open to every local user, sticky like /tmp, so
    // that secured pipes in it are reachable.
    if (!EnsureSharedFolder(LocalPipeFolder(), error_)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    const sockaddr_un address = MakeAddress(path);
    auto bindIt = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    };
    // The decisions below use the bind's own errno: the probe and the unlink change errno.
    bool bound = bindIt();
    int bindError = bound ? 0 : errno;
    if (bindError == EADDRINUSE) {
        bool stale = IsStaleSocket(path);
        if (stale && ::unlink(path.c_str()) == 0) {
            bound = bindIt();
            bindError = bound ? 0 : errno;
            if (bindError == EADDRINUSE) stale = IsStaleSocket(path);  // taken again in between
        }
        // Still taken: a live server, a file that is not a socket, or a stale socket we may not remove.
        if (bindError == EADDRINUSE) {
            error_ = NameHolderText(path, !stale);
            ::close(fd);
            errno = EADDRINUSE;
            return false;
        }
    }
    if (!bound) errno = bindError;
    // Mode first, listen after: until listen() nobody can connect, so the mode is never looser than asked.
    struct stat info {};
    const bool ready = bound && ::chmod(path.c_str(), secured ? 0666 : 0600) == 0 &&
                       ::stat(path.c_str(), &info) == 0 && ::listen(fd, SOMAXCONN) == 0;
    if (!ready) {
        const int error = errno;
        error_ = "cannot listen on " + path + ": " + std::strerror(error);
        if (bound) ::unlink(path.c_str());
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    path_ = path;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return true;
}

LocalPipeConnection LocalPipeListener::Accept() {
    int fd;
    do {
        fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return LocalPipeConnection(fd);
}

void LocalPipeListener::Close() {
    if (fd_ < 0) return;
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

// ---- LocalPipeSignal ----

LocalPipeSignal::LocalPipeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LocalPipeSignal::~LocalPipeSignal() {
    if (fd_ >= 0) ::close(fd_);
}

void LocalPipeSignal::Set() {
    const uint64_t one = 1;
    // Only the counter's being non-zero matters; a full counter is already set.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof(one));
}

void LocalPipeSignal::Reset() {
    uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof(count));
}

bool LocalPipeSignal::IsSet() const {
    pollfd item{fd_, POLLIN, 0};
    return ::poll(&item, 1, 0) == 1 && (item.revents & POLLIN);
}

// ---- WaitForPipes ----

int WaitForPipes(std::vector<PipeWaitItem>& items, uint32_t timeoutMs) {
    std::vector<pollfd> watched(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        watched[i].fd = items[i].handle;
        watched[i].events =
            static_cast<short>((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0));
    }
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    int ready;
    for (;;) {
        int wait = -1;
        if (timeoutMs != kInfinite) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
            wait = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
        }
        ready = ::poll(watched.data(), watched.size(), wait);
        if (ready >= 0 || errno != EINTR) break;
    }
    if (ready < 0) return -1;
    int count = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const short revents = watched[i].revents;
        items[i].readable = revents & POLLIN;
        items[i].writable = revents & POLLOUT;
        items[i].failed = revents & (POLLHUP | POLLERR | POLLNVAL);
        if (items[i].readable || items[i].writable || items[i].failed) ++count;
    }
    return count;
}

}  // namespace platform
