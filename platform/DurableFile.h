// Durable file writes: a file replaced whole and atomically, and a write-all for descriptors.
// Thread safe: any thread may call them; the fault seam is for test set-up and is itself locked.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The step of a durable write that failed.
enum class DurableStep {
    kNone,     // nothing failed
    kCreate,   // the temporary file beside the target could not be created
    kWrite,    // writing, setting the mode or syncing the temporary file failed
    kReplace,  // renaming it over the target failed
};

struct DurableResult {
    DurableStep failed = DurableStep::kNone;
    int error = 0;  // errno of the failed step
    explicit operator bool() const { return failed == DurableStep::kNone; }
};

// Writes every byte of `bytes` to `fd`, retrying short writes and EINTR. False on the first error (errno
// set).
bool WriteAllToFd(int fd, std::string_view bytes);

// Replaces `path` with `bytes`: a temporary file in the same folder, every byte written, the mode set, fsync,
// rename over the target, then fsync of the folder so the rename survives a crash. A reader sees the old file
// or the new one, never a torn one; on failure the old file stays and the temporary file is removed.
DurableResult WriteFileDurably(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Fault seam for tests: while installed, every durable write asks it first, and a step other than kNone makes
// the write fail at that step (errno ENOSPC) without touching the target.
using DurableFault = std::function<DurableStep(const std::string& path)>;
class ScopedDurableFault {
public:
    explicit ScopedDurableFault(DurableFault fault);
    ~ScopedDurableFault();
    ScopedDurableFault(const ScopedDurableFault&) = delete;
    ScopedDurableFault& operator=(const ScopedDurableFault&) = delete;

private:
    DurableFault previous_;
};

}  // namespace platform
