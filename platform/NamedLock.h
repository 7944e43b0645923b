// NamedLock: a lock that stands in for a named system mutex: an exclusive flock on a file named after it in a
// folder. Only a live process holds a lock (the system drops it when the holder ends), so a file left behind
// by a crashed copy means nothing. One thread per object.
#pragma once

#include <string>

namespace platform {

class NamedLock {
public:
    enum class Result {
        kTaken,   // this object holds the lock now
        kHeld,    // another open file holds it (another process, or another object of this one)
        kFailed,  // the lock file could not be created or opened (Error says why)
    };

    NamedLock() = default;
    // Releases the lock.
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock "<folder>/<name>.lock", waiting for it when `wait` is set. The file is created readable
    // and writable by every user, so copies run by different users see the same lock; it is never followed
    // through a symbolic link.
    Result Take(const std::string& folder, const std::string& name, bool wait = false);
    // Drops the lock (the file stays). Harmless when not held.
    void Release();

    bool IsHeld() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace platform
