/*
 * Opens a path, checks its kind and size on the descriptor, and collects the bytes in a local
 * string that is handed over once the end is reached. A way out before that gives a reason code,
 * with errno where a system call failed. SmallFileErrorText turns the result into words and needs
 * the cap of the read, since the result does not carry it.
 */
#include "platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/UniqueFd.h"

namespace platform {

SmallFileResult ReadSmallFile(const std::string& path, std::string& text, size_t cap) {
    text.clear();
    // Non-blocking, so that a FIFO with no writer cannot hold the open; the kind is checked on the
    // descriptor.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT) return {SmallFileError::kMissing, error};
        return {SmallFileError::kUnreadable, error};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {SmallFileError::kUnreadable, errno};
    if (!S_ISREG(st.st_mode)) return {SmallFileError::kNotRegular, 0};
    // An early refusal; a file of exactly `cap` bytes passes. The size may be out of date by the
    // time of the read, and is 0 for files under /proc, so the loop counts again.
    if (static_cast<uint64_t>(st.st_size) > cap) return {SmallFileError::kTooLarge, 0};
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {SmallFileError::kUnreadable, errno};
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same cap.
        if (bytes.size() + static_cast<size_t>(n) > cap) return {SmallFileError::kTooLarge, 0};
        bytes.append(buffer, static_cast<size_t>(n));
    }
    // Moved at the very end, so a read that fails halfway leaves `text` empty.
    text = std::move(bytes);
    return {};
}

std::string SmallFileErrorText(const SmallFileResult& result, size_t cap) {
    switch (result.failed) {
        case SmallFileError::kNone:
            return {};
        case SmallFileError::kMissing:
            return "no such file";
        case SmallFileError::kNotRegular:
            return "not a regular file";
        case SmallFileError::kTooLarge:
            return "larger than " + std::to_string(cap) + " bytes";
        case SmallFileError::kUnreadable:
            return result.error ? std::strerror(result.error) : "unreadable";
    }
    return "unreadable";
}

}  // namespace platform
