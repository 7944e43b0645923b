/*
 * Builds the new contents in a temporary file beside the target and renames it into place once its
 * bytes are flushed. WriteFileDurably first asks the installed fault which step should fail, then
 * runs the steps in order and reports the failing one with its errno. The fault is one
 * process-wide value behind a mutex, which ScopedDurableFault swaps in and puts back.
 */
#include "platform/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/UniqueFd.h"

namespace platform {
namespace {

std::mutex g_faultMutex;
DurableFault g_fault;

DurableStep InjectedFault(const std::string& path) {
    // The fault runs with the lock held, so it must not itself write durably or install another
    // fault: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_faultMutex);
    return g_fault ? g_fault(path) : DurableStep::kNone;
}

// "a/b.dat" gives "a", "/b.dat" gives "/" and "b.dat" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

DurableResult Failed(DurableStep step, int error) {
    return {step, error};
}

}  // namespace

bool WriteAllToFd(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A write of zero bytes sets no errno, and retrying could loop forever.
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

DurableResult WriteFileDurably(const std::string& path, std::string_view bytes, mode_t mode) {
    const DurableStep injected = InjectedFault(path);
    if (injected == DurableStep::kCreate) return Failed(injected, ENOSPC);

    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return Failed(DurableStep::kCreate, errno);

    // Write, set the mode and flush the temporary file; any failure leaves the target untouched.
    bool written = injected != DurableStep::kWrite && ::fchmod(fd.get(), mode & 07777) == 0 &&
                   WriteAllToFd(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // Saved at once, because closing and unlinking may overwrite errno.
    int error = injected == DurableStep::kWrite ? ENOSPC : errno;
    if (written && !fd.Close()) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return Failed(DurableStep::kWrite, error);
    }
    if (injected == DurableStep::kReplace || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = injected == DurableStep::kReplace ? ENOSPC : errno;
        ::unlink(temporary.c_str());
        return Failed(DurableStep::kReplace, error);
    }
    // Make the rename itself durable.
    UniqueFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return {};
}

ScopedDurableFault::ScopedDurableFault(DurableFault fault) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    // Keeping the previous fault lets scopes nest, provided they end in reverse order.
    previous_ = std::exchange(g_fault, std::move(fault));
}

ScopedDurableFault::~ScopedDurableFault() {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_fault = std::move(previous_);
}

}  // namespace platform
