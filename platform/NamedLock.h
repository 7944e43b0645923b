// NamedLock: a lock that stands in for a named system mutex: an exclusive flock on a file named after it in a
// folder. Only a live process holds a lock (the system drops it when the holder ends), so a file left behind
// by a crashed copy means nothing. In a folder that other users may write (shared and sticky, like /tmp) the
// files are open to every user, so that copies run by different users see each other; in a folder only its
// owner may write they are the owner's alone, so no other account can hold them. One thread per object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

class NamedLock {
public:
    enum class Result {
        kTaken,    // this object holds the lock now
        kHeld,     // another open file holds it (another process, or another object of this one), also after
                   // a wait that ran out; Error names the file and the holder
        kFailed,   // the lock file could not be created or opened (Error says why)
        kRefused,  // in a folder only its owner may write, the lock file belongs to another account (Error
                   // names its owner and mode)
    };

    NamedLock() = default;
    // Releases the lock.
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock "<folder>/<name>.lock", trying again for up to `waitMs` milliseconds of the installed
    // clock (platform/Clock.h) while another holds it; 0 tries once. The file is created with mode 0666 in a
    // folder other users may write and 0600 in one only its owner may write, where an existing file of this
    // user with another mode is set to 0600 (ModeNotice says so); it is never followed through a symbolic
    // link.
    Result Take(const std::string& folder, const std::string& name, uint32_t waitMs = 0);
    // Drops the lock (the file stays). Harmless when not held.
    void Release();

    bool IsHeld() const { return fd_ >= 0; }
    // Why the last Take did not take the lock: the failure, or "<path> is held by <holder>".
    const std::string& Error() const { return error_; }
    // After kHeld: "process 1234 (ktxquillon) of user 65534 (nobody)" when the system says who holds the
    // lock, else empty.
    const std::string& Holder() const { return holder_; }
    // After a Take that set a lock file's mode to 0600: what was done, for the log; else empty.
    const std::string& ModeNotice() const { return modeNotice_; }

private:
    int fd_ = -1;
    std::string error_;
    std::string holder_;
    std::string modeNotice_;
};

// Why a lock file of another account is not used: "the lock file PATH belongs to user 65534 (nobody) (mode
// 0666), not to this program's user".
std::string ForeignLockFileText(const std::string& path, uid_t owner, mode_t mode);

// The process holding an flock on the open file `fd` (from /proc/locks), as NamedLock::Holder words it;
// empty when it cannot be known.
std::string FlockHolderText(int fd);

}  // namespace platform
