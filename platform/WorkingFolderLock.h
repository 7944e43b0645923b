// WorkingFolderLock: the lock of the copy that serves a working folder: an exclusive flock on a file in that
// folder, readable and writable by its owner only (0600), holding the holder's process id. Only a live
// process holds it (the system drops it when the holder ends), so a file left by a crashed copy means
// nothing. A lock file of another account is refused, and one of this process's user with a looser mode is
// set to 0600, so no other account can hold the folder. One thread per object.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "platform/NamedLock.h"

namespace platform {

class WorkingFolderLock {
public:
    enum class Result {
        kTaken,    // this object holds the lock now
        kHeld,     // another open file holds it (another copy on the same folder)
        kRefused,  // the lock file belongs to another account (Error names its owner and mode)
        kFailed,   // the lock file could not be created, opened or locked (Error says why)
    };

    // `read` reads the files that name a holder (only tests pass another).
    explicit WorkingFolderLock(SystemFileReader read = ReadSystemFile) : read_(std::move(read)) {}
    // Releases the lock.
    ~WorkingFolderLock();
    WorkingFolderLock(const WorkingFolderLock&) = delete;
    WorkingFolderLock& operator=(const WorkingFolderLock&) = delete;

    // Takes the lock on the file `path` without waiting; the file is never followed through a symbolic link.
    // Taken: the file then holds this process's id, and the path still named the file when it was locked (a
    // file another copy's take-over replaced meanwhile is left, and the new one tried). Held: Holder names
    // the holder as the system's lock table gives it (not the id written in the file, which anyone who can
    // write the file could have put there).
    Result Take(const std::string& path);
    // After Take returned kHeld with HeldByAnotherAccount(), under the instance check lock (so that no copy
    // of the program takes the lock meanwhile): takes the lock as Take does, and when a process of another
    // account still holds it (it opened the file while its mode let it), replaces the file with a new 0600
    // file of this user, takes the lock on that and writes this process's id (ModeNotice names the holder).
    // A holder the system's lock table does not name is never replaced. A replacement that fails is kFailed,
    // its Error saying why.
    Result TakeOver(const std::string& path);
    // Drops the lock (the file stays). Harmless when not held.
    void Release();

    bool IsHeld() const { return fd_ >= 0; }
    // After kHeld: "process 1234 (ktxquillon) of user 998 (ktxquillon)", empty when the lock table names no
    // holder of the file.
    const std::string& Holder() const { return holder_; }
    // After kHeld: the holder is a process of another account (neither root nor this process's user).
    bool HeldByAnotherAccount() const { return heldByAnotherAccount_; }
    const std::string& Error() const { return error_; }
    // After a Take that found this user's lock file with a looser mode and set it to 0600, or a TakeOver that
    // replaced the file: what was done, for the log; else empty.
    const std::string& ModeNotice() const { return modeNotice_; }

private:
    // One open and lock of the file at `path`, as Take describes it, without the look that the path still
    // names it.
    Result TakeOnce(const std::string& path);
    // Takes the lock on the locked `fd`: writes this process's id into the file.
    void Hold(int fd);

    SystemFileReader read_;
    int fd_ = -1;
    std::string holder_;
    bool heldByAnotherAccount_ = false;
    dev_t heldDevice_ = 0;  // the file found held, which TakeOver replaces only while it is still in place
    ino_t heldInode_ = 0;
    std::string error_;
    std::string modeNotice_;
};

}  // namespace platform
