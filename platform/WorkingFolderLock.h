// WorkingFolderLock: the lock of the copy that serves a working folder: an exclusive flock on a file in that
// folder, created readable and writable by its owner only (0600) and holding the holder's process id. Only a
// live process holds it (the system drops it when the holder ends), so a file left by a crashed copy means
// nothing. One thread per object.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

class WorkingFolderLock {
public:
    enum class Result {
        kTaken,   // this object holds the lock now
        kHeld,    // another open file holds it (another copy on the same folder)
        kFailed,  // the lock file could not be created, opened or locked (Error says why)
    };

    WorkingFolderLock() = default;
    // Releases the lock.
    ~WorkingFolderLock();
    WorkingFolderLock(const WorkingFolderLock&) = delete;
    WorkingFolderLock& operator=(const WorkingFolderLock&) = delete;

    // Takes the lock on the file `path` without waiting; the file is never followed through a symbolic link.
    // Taken: the file then holds this process's id. Held: HolderId gives the id the holder wrote (0 when
    // unknown).
    Result Take(const std::string& path);
    // Drops the lock (the file stays). Harmless when not held.
    void Release();

    bool IsHeld() const { return fd_ >= 0; }
    pid_t HolderId() const { return holder_; }
    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    pid_t holder_ = 0;
    std::string error_;
};

}  // namespace platform
