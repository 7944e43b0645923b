// Message-mode local pipes: Unix-domain SOCK_SEQPACKET sockets in one runtime folder, named after the pipe.
// Each object is used by one thread at a time, except LocalPipeSignal::Set, which any thread may call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The folder of the pipes' socket files: the shared runtime folder (platform/RuntimeFolder.h) unless
// SetLocalPipeFolder chose another.
std::string LocalPipeFolder();
// Chooses the folder; an empty text restores the default. For set-up before any pipe is opened.
void SetLocalPipeFolder(const std::string& folder);
// The socket path of a pipe name. A leading "\\.\pipe\" is dropped, so the full name and the short name
// reach the same pipe. Of the rest, letters, digits, '_', '-' and (not first) '.' are kept, every other byte
// becomes "%XX"; a path that would not fit a socket address keeps a cut of the name plus '~' and a hash of
// the whole name. Empty when the name is empty or the folder itself is too long.
std::string LocalPipePath(const std::string& name);

// Outcome of one message read or write.
enum class PipeIo {
    kDone,        // a whole message went through
    kWouldBlock,  // nothing to read yet, no room to write yet, or a receive time-out passed
    kClosed,      // the peer closed its end
    kTooLong,     // the message did not fit the buffer (its rest is lost)
    kError,       // any other failure (errno says which)
};

// One connected end of a pipe: whole messages in, whole messages out.
class LocalPipeConnection {
public:
    LocalPipeConnection() = default;
    explicit LocalPipeConnection(int fd) : fd_(fd) {}
    ~LocalPipeConnection();
    LocalPipeConnection(LocalPipeConnection&& other) noexcept;
    LocalPipeConnection& operator=(LocalPipeConnection&& other) noexcept;
    LocalPipeConnection(const LocalPipeConnection&) = delete;
    LocalPipeConnection& operator=(const LocalPipeConnection&) = delete;

    // A client end connected to the pipe `name` (blocking I/O); not open on failure, errno set.
    static LocalPipeConnection Connect(const std::string& name);

    // Reads one message of at most `capacity` bytes into `buffer`; `received` is its length.
    PipeIo Read(char* buffer, size_t capacity, size_t& received);
    // Writes `length` bytes as one message.
    PipeIo Write(const char* data, size_t length);
    // Blocking reads end with kWouldBlock after `milliseconds` (0: wait for ever).
    bool SetReceiveTimeout(uint32_t milliseconds);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }

private:
    int fd_ = -1;
};

// The listening end of a pipe: owns the socket file while it listens and removes it on Close.
class LocalPipeListener {
public:
    LocalPipeListener() = default;
    ~LocalPipeListener() { Close(); }
    LocalPipeListener(const LocalPipeListener&) = delete;
    LocalPipeListener& operator=(const LocalPipeListener&) = delete;

    // Listens on the pipe `name` (non-blocking). The socket file gets mode 0666 when `secured` (other local
    // users may connect) and 0600 otherwise. A stale file left by a dead server is replaced; a live server or
    // a file that is not a socket makes it fail (EADDRINUSE); a runtime folder this process may not trust
    // (RuntimeFolder.h) fails with EPERM. False with errno and Error set on failure.
    bool Listen(const std::string& name, bool secured);
    // Why the last Listen failed, naming the folder or the file and its owner; empty after a success.
    const std::string& Error() const { return error_; }
    // Takes one waiting client as a non-blocking connection; not open when none waits (errno EAGAIN) or on
    // failure (errno set).
    LocalPipeConnection Accept();
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
    dev_t device_ = 0;  // identity of our socket file, so Close removes only that
    ino_t inode_ = 0;
};

// A manual-reset signal that WaitForPipes can wait on together with pipes (an eventfd).
class LocalPipeSignal {
public:
    LocalPipeSignal();
    ~LocalPipeSignal();
    LocalPipeSignal(const LocalPipeSignal&) = delete;
    LocalPipeSignal& operator=(const LocalPipeSignal&) = delete;

    // False when the system could not create it.
    bool IsValid() const { return fd_ >= 0; }
    void Set();
    void Reset();
    bool IsSet() const;
    int Handle() const { return fd_; }

private:
    int fd_ = -1;
};

// One handle to watch and, after the wait, what it is ready for.
struct PipeWaitItem {
    int handle = -1;
    bool wantRead = false;
    bool wantWrite = false;
    bool readable = false;
    bool writable = false;
    bool failed = false;  // hung up or in error: the next read or write reports it
};

// Waits until an item is ready or `timeoutMs` passes (kInfinite from Event.h waits for ever). Returns the
// number of ready items, 0 on time-out, -1 on failure (errno set).
int WaitForPipes(std::vector<PipeWaitItem>& items, uint32_t timeoutMs);

}  // namespace platform
