// Reading a small input or state file whole: a regular file only, never more than a cap, never blocking on a
// FIFO or a device. For the state files read at start, the counters and the parameter import; the log writer
// keeps its own append.
// Thread safe (no shared state).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class SmallFileError {
    kNone,        // read whole
    kMissing,     // nothing at the path
    kNotRegular,  // a folder, FIFO, device or socket stands at the path
    kTooLarge,    // larger than the cap
    kUnreadable,  // it could not be opened or read (errno in `error`)
};

struct SmallFileResult {
    SmallFileError failed = SmallFileError::kNone;
    int error = 0;  // errno of the failed step, 0 when none applies
    explicit operator bool() const { return failed == SmallFileError::kNone; }
};

// The cap a caller takes when it has no better bound: far above any state or parameter file of the system.
inline constexpr size_t kSmallFileDefaultCap = 1 << 20;

// Reads the regular file at `path` into `text`. The file is opened without blocking (O_NONBLOCK, so a FIFO in
// its place cannot hang the open), its kind and size checked on the open descriptor, then read whole. `text`
// is left empty on failure.
SmallFileResult ReadSmallFile(const std::string& path, std::string& text, size_t cap = kSmallFileDefaultCap);

// The reason of a failure in a few words ("not a regular file", "larger than 1048576 bytes",
// "Permission denied"), for refusals that name the file and why.
std::string SmallFileErrorText(const SmallFileResult& result, size_t cap = kSmallFileDefaultCap);

}  // namespace platform
