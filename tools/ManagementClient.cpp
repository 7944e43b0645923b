/*
 * Turns a process id into the path of a local socket and exchanges one request and one reply at a
 * time over it. The look-up functions stand alone: a caller finds the id, derives name and folder
 * from them and hands both to Connect. Ask frames a keyword and leaves the sending and waiting to
 * Exchange. The descriptor is the one state kept between calls; at -1 there is no connection and
 * Exchange returns nothing.
 */
#include "tools/ManagementClient.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tools {

namespace {

// Must stay in lower case, since WithoutPrefix lowers just the name before comparing.
constexpr char kFullPrefix[] = "\\\\.\\pipe\\";
constexpr size_t kReplyLimit = 4096;

std::string WithoutPrefix(const std::string& name) {
    const size_t length = sizeof(kFullPrefix) - 1;
    if (name.size() < length) return name;
    for (size_t i = 0; i < length; ++i) {
        // tolower is undefined for negative values, hence the cast.
        if (std::tolower(static_cast<unsigned char>(name[i])) != kFullPrefix[i]) return name;
    }
    return name.substr(length);
}

}  // namespace

std::string ManagementPipeNameFor(uint32_t processId) {
    const std::string digits = std::to_string(processId);
    std::string name;
    // Last digit first: 1230 gives J, C, B, A.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        name += *it == '0' ? 'J' : char('A' + (*it - '1'));
    return name + "_KeltrixAppDirectory";
}

std::string ManagementRuntimeFolder(const std::string& chosen) {
    std::string folder = chosen;
    if (folder.empty()) {
        const char* variable = std::getenv("KTX_RUNTIME_DIR");
        folder = variable && *variable ? variable : "/tmp/keltrix";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::vector<uint32_t> ProcessIdsNamed(const std::string& name) {
    std::vector<uint32_t> ids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return ids;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        // Skips entries that aren't wholly a number, such as "self".
        if (*end != '\0' || id == 0) continue;
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string program;
        // The kernel cuts comm to 15 characters, so the name is cut alike; longer names with the
        // same first 15 match too. A process that has ended meanwhile fails the read and is
        // skipped.
        if (std::getline(comm, program) && program == name.substr(0, 15))
            ids.push_back(static_cast<uint32_t>(id));
    }
    ::closedir(proc);
    return ids;
}

ManagementClient::~ManagementClient() {
    Close();
}

bool ManagementClient::Connect(const std::string& folder, const std::string& name, std::string& error) {
    Close();
    const std::string path = folder + "/" + WithoutPrefix(name);
    sockaddr_un address{};
    // Equality is refused too, which leaves room for the zero byte from the zeroed address.
    if (path.size() >= sizeof(address.sun_path)) {
        error = "pipe path too long: " + path;
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // SEQPACKET keeps message boundaries, so one recv yields one whole reply.
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Built before Close, which may change errno.
        error = "cannot reach " + path + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

std::optional<std::string> ManagementClient::Ask(const std::string& keyword, int timeoutMs) {
    // The zero byte is added as a string of length one, because a literal would end at it.
    return Exchange(std::string("COMMAND\x1E") + keyword + std::string(1, '\0'), timeoutMs);
}

std::optional<std::string> ManagementClient::Exchange(const std::string& request, int timeoutMs) {
    if (fd_ < 0) return std::nullopt;
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::nullopt;
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) != 1) return std::nullopt;
    // One byte more than the text limit, for the terminator.
    char reply[kReplyLimit + 1];
    const ssize_t n = ::recv(fd_, reply, sizeof(reply), 0);
    // A closed peer gives 0. A lone zero byte is a valid, empty reply, distinct from nothing.
    if (n <= 0 || reply[n - 1] != '\0') return std::nullopt;
    return std::string(reply, static_cast<size_t>(n) - 1);
}

void ManagementClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace tools
