// Test helpers: a file's whole text, and a loop-back TCP port that was free a moment ago (the caller binds it
// soon after). Only for tests; any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A loop-back port below the kernel's ephemeral range (32768 up), so that no connection a test beside this
// one opens, and no port another process has the kernel pick, takes it before the caller binds it. Each
// process starts at its own place in the range and goes on from there; a port that cannot be bound now (in
// use, or closed a moment ago) is passed over. The kernel's pick when every port of the range is taken.
inline uint16_t FreePort() {
    constexpr uint32_t kFirst = 20000;
    constexpr uint32_t kCount = 12000;
    static std::atomic<uint32_t> next{static_cast<uint32_t>(::getpid()) * 7919u};
    const auto bindable = [](uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof address;
        const bool bound = fd >= 0 &&
                           ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (fd >= 0) ::close(fd);
        return bound ? ntohs(address.sin_port) : uint16_t{0};
    };
    for (uint32_t tries = 0; tries < kCount; ++tries)
        if (const uint16_t port = bindable(static_cast<uint16_t>(kFirst + next++ % kCount))) return port;
    return bindable(0);
}

}  // namespace testsupport
