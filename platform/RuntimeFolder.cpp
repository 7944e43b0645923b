#include "platform/RuntimeFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string RuntimeFolder() {
    const char* folder = std::getenv(kRuntimeFolderVariable);
    return folder && *folder ? folder : kDefaultRuntimeFolder;
}

bool EnsureSharedFolder(const std::string& folder, std::string& error) {
    // Made private first and opened up after, so the mode does not depend on the file-creation mask.
    if (::mkdir(folder.c_str(), 0700) == 0 && ::chmod(folder.c_str(), 01777) != 0) {
        error = "cannot open up " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace platform
