// Test helper: another process that holds an exclusive flock on a file until the helper is destroyed, as the
// user, under the process name and with the dumpable state the test asks for. Only for tests; the test's own
// thread; another user needs a test run as root.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class LockHolder {
public:
    // Forks the holder, which opens `path` as the user (and group, the same number) `uid` and takes the
    // flock; returns once it holds it (or has failed: Holding() says which). A holder that is not `dumpable`
    // shows root as the owner of its process-table entry; a `name` that is not empty becomes its process
    // name.
    LockHolder(const std::string& path, uid_t uid, bool dumpable = true, const std::string& name = "") {
        int ready[2], release[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const bool ok = (uid == ::geteuid() ||
                             (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0)) &&
                            ::prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0) == 0 &&
                            (name.empty() || ::prctl(PR_SET_NAME, name.c_str()) == 0);
            const int fd = ok ? ::open(path.c_str(), O_RDWR) : -1;
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1) ::_exit(1);
            char ignored;
            while (::read(release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char held = 'n';
        if (pid_ > 0 && ::read(ready[0], &held, 1) == 1) holding_ = held == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Holding() const { return holding_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

}  // namespace testsupport
