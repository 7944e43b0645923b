/*
 * Reads and writes modem lines as single characters at fixed places in a shared file. The file is
 * opened anew for each call, so it may appear, vanish or be replaced while the port is in use.
 */
#include "platform/SerialLineFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t kLineCount = 6;
constexpr size_t kDtrAt = 4;
constexpr size_t kRtsAt = 5;

}  // namespace

SerialLineFile::SerialLineFile(std::string path) : path_(std::move(path)) {}

ModemLines SerialLineFile::GetLines() {
    char text[kLineCount] = {};
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t n = ::pread(fd, text, kLineCount, 0);
    ::close(fd);
    // Four characters are enough, as DTR and RTS are not read back. "1010" gives DSR and CD on; a
    // shorter file or a failed read gives all off.
    if (n < 4) return {};
    return {text[0] == '1', text[1] == '1', text[2] == '1', text[3] == '1'};
}

void SerialLineFile::SetDtr(bool on) {
    SetAt(kDtrAt, on);
}
void SerialLineFile::SetRts(bool on) {
    SetAt(kRtsAt, on);
}

void SerialLineFile::SetAt(size_t position, bool on) {
    std::lock_guard lock(mutex_);
    // Neither created nor truncated: a missing file stays missing, and the one-byte write leaves
    // the other side's characters as they are.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const char value = on ? '1' : '0';
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, &value, 1, static_cast<off_t>(position));
    ::close(fd);
}

}  // namespace platform
