// NamedLock: a lock that stands in for a named system mutex: an exclusive flock on a file named after it in a
// folder. Only a live process holds a lock (the system drops it when the holder ends), so a file left behind
// by a crashed copy means nothing. In a folder that other users may write (shared and sticky, like /tmp) the
// files are open to every user, so that copies run by different users see each other; in a folder only its
// owner may write they are the owner's alone, so no other account can hold them. One thread per object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace platform {

// Reads one of the system's files that tell who holds a lock: the lock table (/proc/locks), the mount table
// (/proc/self/mountinfo), an open file's notes (/proc/self/fdinfo/N) and a process's name and status
// (/proc/N/comm, /proc/N/status); empty when it cannot be read. Tests put their own in.
using SystemFileReader = std::function<std::string(const std::string& path)>;
// The file's text as it is now.
std::string ReadSystemFile(const std::string& path);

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

    // `read` reads the files that name a holder (only tests pass another).
    explicit NamedLock(SystemFileReader read = ReadSystemFile) : read_(std::move(read)) {}
    // Releases the lock.
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock "<folder>/<name>.lock", trying again for up to `waitMs` milliseconds of the installed
    // clock (platform/Clock.h) while another holds it; 0 tries once. The file is created with mode 0666 in a
    // folder other users may write and 0600 in one only its owner may write, where an existing file of this
    // user with another mode is set to 0600 (ModeNotice says so); it is never followed through a symbolic
    // link. The lock is taken only on the file that `<folder>/<name>.lock` still names once it is locked: a
    // file replaced meanwhile (a take-over) is left, and the new one tried.
    Result Take(const std::string& folder, const std::string& name, uint32_t waitMs = 0);
    // Drops the lock (the file stays). Harmless when not held.
    void Release();

    // After Take returned kHeld with HeldByAnotherAccount(), under the instance check lock (so that no copy
    // of the program takes the lock meanwhile): takes the lock as Take does without waiting, and when a
    // process of another account still holds it, replaces the lock file with a new 0600 file of this user and
    // takes the lock on that (ModeNotice names the holder). The holder may have opened the file while its
    // mode let it. A holder the system's lock table does not name is never replaced. A replacement that
    // fails is kFailed, its Error saying why.
    Result TakeOver(const std::string& folder, const std::string& name);

    bool IsHeld() const { return fd_ >= 0; }
    // Why the last Take did not take the lock: the failure, or "<path> is held by <holder>" ("... by a
    // process that could not be named" when the lock table does not say).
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
    SystemFileReader read_;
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
    pid_t pid = 0;     // 0: unknown (no line of the lock table names the file, or its line names no process)
    std::string name;  // the process name it gave itself, as it is (any account names its own processes)
    bool uidKnown = false;
    uid_t uid = 0;                // its effective user, from the Uid line of its status file
    bool anotherAccount = false;  // none of its user ids (real, effective, saved, file system) is root or
                                  // this process's user; for a shared lock, of every holder's
    // "process 1234 (ktxquillon) of user 65534 (nobody)", the name escaped; empty when pid is 0.
    std::string Text() const;
};

// The process holding an flock on the open file `fd`, read only from a line of the lock table that names the
// file: by its inode and either the device stat gives or the one its mount shows in the mount table (they
// differ on btrfs, whose files stat places on a device of their subvolume), waiters' lines left out. Its
// user comes from /proc/<pid>/status (the owner of its process-table entry shows root for a process that
// made itself non-dumpable). Unknown (pid 0) when no line names the file or a line naming it names no
// process.
FlockHolder FindFlockHolder(int fd, const SystemFileReader& read = ReadSystemFile);
// FindFlockHolder(fd).Text(): the holder as NamedLock::Holder words it; empty when it cannot be known.
std::string FlockHolderText(int fd);

// True when `path` (not followed through a symbolic link) still names the open file `fd`.
bool PathNamesFile(const std::string& path, int fd);

// Replaces the lock file `path`, while it is still the file (`device`, `inode`) that another account's
// process holds (looked at again just before), with a new file of mode 0600 that this process has locked,
// and returns its descriptor. -1 when it cannot: `error` says why, and is empty when the file at `path` or
// its holder changed meanwhile (look at it again).
int ReplaceHeldLockFile(const std::string& path, dev_t device, ino_t inode, std::string& error,
                        const SystemFileReader& read = ReadSystemFile);
// Why a lock was not taken when its file was replaced by another each time it was locked.
std::string ReplacedWhileLockingText(const std::string& path);
// What a replacement did, for the log.
std::string ReplacedLockFileText(const std::string& path, const std::string& holder);

}  // namespace platform
