#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex& ChoiceMutex() {
    static std::mutex m;
    return m;
}
std::string& ChosenFolder() {
    static std::string folder;
    return folder;
}

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

std::string RuntimeFolder() {
    {
        std::lock_guard lock(ChoiceMutex());
        if (!ChosenFolder().empty()) return ChosenFolder();
    }
    const char* variable = std::getenv(kRuntimeFolderVariable);
    if (variable && *variable) return WithoutTrailingSlash(variable);
    return kDefaultRuntimeFolder;
}

void SetRuntimeFolder(const std::string& folder) {
    std::lock_guard lock(ChoiceMutex());
    ChosenFolder() = folder.empty() ? folder : WithoutTrailingSlash(folder);
}

bool EnsureRuntimeFolder(const std::string& folder) {
    // Created 0700 first, then opened up with the sticky bit: never a moment of being writable but not
    // sticky.
    if (::mkdir(folder.c_str(), 0700) == 0) return ::chmod(folder.c_str(), 01777) == 0;
    if (errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    const bool trustedOwner = info.st_uid == ::geteuid() || info.st_uid == 0;
    const bool othersMayReplace = (info.st_mode & S_IWOTH) && !(info.st_mode & S_ISVTX);
    if (!S_ISDIR(info.st_mode) || !trustedOwner || othersMayReplace) {
        errno = EPERM;
        return false;
    }
    return true;
}

}  // namespace platform
