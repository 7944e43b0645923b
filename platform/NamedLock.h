// NamedLock: a lock that stands in for a named system mutex: an exclusive flock on a file named after it in a
// folder. Only a live process holds a lock (the system drops it when the holder ends), so a file left behind
// by a crashed copy means nothing. One thread per object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

class NamedLock {
public:
    enum class Result {
        kTaken,   // this object holds the lock now
        kHeld,    // another open file holds it (another process, or another object of this one), also after
                  // a wait that ran out; Error names the file and the holder
        kFailed,  // the lock file could not be created or opened (Error says why)
    };

    NamedLock() = default;
    // Releases the lock.
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock "<folder>/<name>.lock", trying again for up to `waitMs` milliseconds of the installed
    // clock (platform/Clock.h) while another holds it; 0 tries once. The file is created readable and
    // writable by every user, so copies run by different users see the same lock; it is never followed
    // through a symbolic link.
    Result Take(const std::string& folder, const std::string& name, uint32_t waitMs = 0);
    // Drops the lock (the file stays). Harmless when not held.
    void Release();

    bool IsHeld() const { return fd_ >= 0; }
    // Why the last Take did not take the lock: the failure, or "<path> is held by <holder>".
    const std::string& Error() const { return error_; }
    // After kHeld: "process 1234 (ktxquillon) of user 65534 (nobody)" when the system says who holds the
    // lock, else empty.
    const std::string& Holder() const { return holder_; }

private:
    int fd_ = -1;
    std::string error_;
    std::string holder_;
};

// The process holding an flock on the open file `fd` (from /proc/locks), as NamedLock::Holder words it;
// empty when it cannot be known.
std::string FlockHolderText(int fd);

}  // namespace platform
