// Test helper: a file made immutable (the file system's "i" attribute, as chattr +i sets it), so that even
// root cannot open it for writing, and made mutable again when the helper goes, so that its folder can be
// removed. Only for tests; the test's own thread.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class ImmutableFile {
public:
    // Sets the attribute on the existing file at `path`; Set() tells whether the file system allowed it
    // (it needs CAP_LINUX_IMMUTABLE and a file system that keeps the attribute, such as ext4).
    explicit ImmutableFile(std::string path) : path_(std::move(path)) { set_ = Change(true); }
    ~ImmutableFile() {
        if (set_) Change(false);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool Set() const { return set_; }

private:
    bool Change(bool immutable) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    bool set_ = false;
};

}  // namespace testsupport
