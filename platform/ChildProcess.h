// Child processes: a program started with posix_spawn with the caller's environment and folder and none of
// the caller's descriptors beyond standard input, output and error, its exit observed without busy waiting,
// and Windows-style command-line splitting. One thread uses a ChildProcess object at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class MessagePump;

// Splits a command line by the Windows rules: blanks and tabs separate arguments; double quotes group;
// 2n backslashes before a quote give n backslashes and the quote groups, 2n+1 give n backslashes and a
// literal quote; "" inside a group is a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

class ChildProcess {
public:
    ChildProcess() = default;
    // Releases the child (see Release).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `path` with arguments `args` (argv[0] is the path). Returns 0, or the errno of the failure.
    // An earlier child of this object is released first.
    int Start(const std::string& path, const std::vector<std::string>& args);

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // True once the child ended; `exitCode` is its exit status, or 128 plus the signal that ended it.
    bool Exited(int& exitCode);
    // Waits for the child to end. With a pump, the wait keeps its windows painted (PaintingWait) and leaves
    // other messages queued. False when there is no child or the wait failed.
    bool WaitForExit(MessagePump* pump = nullptr);
    // Forgets the child: an ended child is reaped now, a running one when it ends (no zombie is left behind
    // past the next start or release of any child).
    void Release();

private:
    pid_t pid_ = 0;
    bool reaped_ = false;
    int exitCode_ = 0;
};

}  // namespace platform
