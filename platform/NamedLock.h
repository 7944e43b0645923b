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

    // After Take returned kHeld with HeldByAnotherAccount(), under the instance check lock (so that no copy
    // of the program takes the lock meanwhile): takes the lock as Take does without waiting, and when a
    // process of another account still holds it, replaces the lock file with a new 0600 file of this user and
    // takes the lock on that (ModeNotice names the holder). The holder may have opened the file while its
    // mode let it. A replacement that fails is kFailed, its Error saying why.
    Result TakeOver(const std::string& folder, const std::string& name);

    bool IsHeld() const { return fd_ >= 0; }
    // Why the last Take did not take the lock: the failure, or "<path> is held by <holder>".
    const std::string& Error() const { return error_; }
    // After kHeld: "process 1234 (ktxquillon) of user 65534 (nobody)" when the system says who holds the
    // lock, else empty.
    const std::string& Holder() const { return holder_; }
    // After kHeld in a folder only its owner may write: the holder is a process of another account (neither
    // root nor this process's user), which may not keep this user's lock (see TakeOver).
    bool HeldByAnotherAccount() const { return heldByAnotherAccount_; }
    // After a Take that set a lock file's mode to 0600, or a TakeOver that replaced the file: what was done,
    // for the log; else empty.
    const std::string& ModeNotice() const { return modeNotice_; }

private:
    int fd_ = -1;
    std::string error_;
    std::string holder_;
    bool heldByAnotherAccount_ = false;
    dev_t heldDevice_ = 0;  // the file found held, which TakeOver replaces only while it is still in place
    ino_t heldInode_ = 0;
    std::string modeNotice_;
};

// Why a lock file of another account is not used: "the lock file PATH belongs to user 65534 (nobody) (mode
// 0666), not to this program's user".
std::string ForeignLockFileText(const std::string& path, uid_t owner, mode_t mode);

// The process holding an flock on an open file, as the system's lock table and process table give it.
struct FlockHolder {
    pid_t pid = 0;     // 0: the system does not say
    std::string name;  // the process name it gave itself, as it is (any account names its own processes)
    bool uidKnown = false;
    uid_t uid = 0;                // its effective user, from the Uid line of its status file
    bool anotherAccount = false;  // none of its user ids (real, effective, saved, file system) is root or
                                  // this process's user
    // "process 1234 (ktxquillon) of user 65534 (nobody)", the name escaped; empty when pid is 0.
    std::string Text() const;
};

// The process holding an flock on the open file `fd` (from /proc/locks and /proc/<pid>/status; the owner of
// its process-table entry shows root for a process that made itself non-dumpable).
FlockHolder FindFlockHolder(int fd);
// FindFlockHolder(fd).Text(): the holder as NamedLock::Holder words it; empty when it cannot be known.
std::string FlockHolderText(int fd);

// Replaces the lock file `path`, while it is still the file (`device`, `inode`) that another account's
// process holds, with a new file of mode 0600 that this process has locked, and returns its descriptor. -1
// when it cannot: `error` says why, and is empty when the file at `path` changed meanwhile (look at it
// again).
int ReplaceHeldLockFile(const std::string& path, dev_t device, ino_t inode, std::string& error);
// What a replacement did, for the log.
std::string ReplacedLockFileText(const std::string& path, const std::string& holder);

}  // namespace platform
