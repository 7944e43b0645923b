/*
 * Starts a child program, tells whether it has ended and with what code, and splits a command line
 * into arguments. Start spawns the child, Exited asks without waiting, WaitForExit waits and can
 * keep a message pump running meanwhile, and Release lets go of the child without ending it. A
 * child can be reaped once, so the exit code is kept in the object after that. Children released
 * while still running go to a shared list under a mutex, which later starts and releases clear of
 * those that have ended.
 */
#include "platform/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Event.h"
#include "platform/MessagePump.h"

extern char** environ;

namespace platform {
namespace {

// Children released while still running; reaped by later starts and releases.
std::mutex g_orphanMutex;
// Read and changed under g_orphanMutex, as objects on different threads share it.
std::vector<pid_t> g_orphans;

// Never waits for a child. An entry goes once its process is reaped here or is no longer a child
// to wait for (ECHILD); a running one gives 0 and stays.
void ReapOrphans() {
    std::lock_guard hold(g_orphanMutex);
    std::erase_if(g_orphans, [](pid_t pid) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        return got == pid || (got < 0 && errno == ECHILD);
    });
}

// A descriptor that becomes readable when the process ends (glibc's own wrapper is not usable from C++ here).
int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// A child ended by a signal gives 128 plus the signal number, as shells report it: SIGKILL, which
// is 9, gives 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

// Waits on a pidfd in a helper thread and sets `exited` when the child ends; `cancel` ends the helper early.
void WatchPidfd(int pidfd, int cancel, Event* exited) {
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {cancel, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // When cancel alone is readable, or poll fails, the helper returns without setting the
        // event, so a set event means that the child has ended.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) exited->Set();
        return;
    }
}

}  // namespace

// Splits at blanks and tabs outside quotes, with the backslash and quote rules of Windows command
// lines: a "b c" d\"e gives the three arguments a, then b c, then d"e.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    // Kept apart from current being empty, so that a pair of quotes with nothing between them
    // still gives an empty argument.
    bool inArgument = false;
    bool quoted = false;
    size_t i = 0;
    while (i < commandLine.size()) {
        const char ch = commandLine[i];
        if (!quoted && (ch == ' ' || ch == '\t')) {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (ch == '\\') {
            size_t slashes = 0;
            while (i < commandLine.size() && commandLine[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < commandLine.size() && commandLine[i] == '"') {
                // Backslashes before a quote count in pairs: three and a quote give one backslash
                // and a literal quote. After an even number the quote is left in place, and the
                // next round takes it as opening or closing.
                current.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                // Without a quote after them backslashes are ordinary characters, so C:\dir stays
                // as it is.
                current.append(slashes, '\\');
            }
            continue;
        }
        if (ch == '"') {
            // A doubled quote inside quotes gives one quote and the quoting goes on: "a""b"
            // becomes a"b.
            if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += ch;
        ++i;
    }
    if (inArgument) args.push_back(current);
    return args;
}

ChildProcess::~ChildProcess() {
    Release();
}

// Returns 0 or the error number of the spawn. The path becomes the first argument itself, so args
// must not repeat it. A child held from before is released first, whether or not the new start
// succeeds.
int ChildProcess::Start(const std::string& path, const std::vector<std::string>& args) {
    Release();
    ReapOrphans();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    // None of the caller's descriptors (sockets, the log, lock files) reach the child.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal handling and nothing blocked, whatever the caller set for itself.
    sigset_t defaults;
    sigset_t none;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::sigaddset(&defaults, SIGCHLD);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    // Reports its error as the return value, not in errno, and takes the path as given without a
    // search through PATH.
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    // Release has already set pid_ to 0, so after a failed start Exited and WaitForExit return
    // false.
    if (error != 0) return error;
    pid_ = pid;
    reaped_ = false;
    exitCode_ = 0;
    return 0;
}

bool ChildProcess::Exited(int& exitCode) {
    if (pid_ <= 0) return false;
    if (!reaped_) {
        int status = 0;
        pid_t got;
        do got = ::waitpid(pid_, &status, WNOHANG);
        while (got < 0 && errno == EINTR);
        // The child is still running or cannot be waited for; the caller's exitCode is left as it
        // was.
        if (got != pid_) return false;
        reaped_ = true;
        exitCode_ = ExitCodeOf(status);
    }
    exitCode = exitCode_;
    return true;
}

// Without a pump, or when no pidfd can be opened, this is a plain blocking wait. With one, a
// helper thread turns the child's end into an event that the pump can wait for. Returns true once
// the child is reaped.
bool ChildProcess::WaitForExit(MessagePump* pump) {
    if (pid_ <= 0) return false;
    if (reaped_) return true;
    const int pidfd = pump != nullptr ? PidfdOpen(pid_) : -1;
    if (pidfd >= 0) {
        const int cancel = ::eventfd(0, EFD_CLOEXEC);
        if (cancel < 0) {
            ::close(pidfd);
            return false;
        }
        Event exited(true);
        std::thread watcher(WatchPidfd, pidfd, cancel, &exited);
        const int result = pump->PaintingWait({&exited}, kInfinite);
        // The pump stopped for another reason than the event. The helper must be woken, or the
        // join below would last until the child ends.
        if (result != 0) {
            const uint64_t one = 1;
            if (::write(cancel, &one, sizeof one) < 0) {
                // The watcher also ends when the child does; nothing else to do.
            }
        }
        // Comes before the closes and the end of the block, because the helper uses both
        // descriptors and the event.
        watcher.join();
        ::close(cancel);
        ::close(pidfd);
        // The child may have ended just as the pump stopped; then the event is set and the child
        // is reaped below. Otherwise it stays with this object and can be waited for again.
        if (result != 0 && !exited.IsSet()) return false;
    }
    int status = 0;
    pid_t got;
    do got = ::waitpid(pid_, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got != pid_) return false;
    reaped_ = true;
    exitCode_ = ExitCodeOf(status);
    return true;
}

void ChildProcess::Release() {
    if (pid_ > 0 && !reaped_) {
        int status = 0;
        // A result of 0 means still running. A child that has already ended is reaped by this very
        // call, and its exit code is dropped.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            // The lock ends with this block, before ReapOrphans takes the same mutex, which a
            // thread cannot lock twice.
            std::lock_guard hold(g_orphanMutex);
            g_orphans.push_back(pid_);
        }
    }
    pid_ = 0;
    reaped_ = false;
    exitCode_ = 0;
    ReapOrphans();
}

}  // namespace platform
