/*
 * Picks the runtime folder and makes or checks it before use. EnsureSharedFolder tries to create
 * it first; when something already stands at the path, UntrustedFolderReason decides, and an empty
 * reason means acceptance. UserText and ModeText put the owner and mode into words for those
 * reasons.
 */
#include "platform/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

std::string RuntimeFolder() {
    const char* folder = std::getenv(kRuntimeFolderVariable);
    return folder && *folder ? folder : kDefaultRuntimeFolder;
}

bool EnsureSharedFolder(const std::string& folder, std::string& error) {
    error.clear();
    // Made private first and opened up after, so the mode does not depend on the file-creation mask.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        if (::chmod(folder.c_str(), 01777) == 0) return true;
        // Saved at once, because building the message may change errno, which the caller is to
        // receive.
        const int failure = errno;
        error = "cannot open up " + folder + ": " + std::strerror(failure);
        errno = failure;
        return false;
    }
    if (const int failure = errno; failure != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(failure);
        errno = failure;
        return false;
    }
    // A folder that already exists is judged as it stands; its mode is not changed.
    error = UntrustedFolderReason(folder);
    if (error.empty()) return true;
    errno = EPERM;
    return false;
}

std::string UntrustedFolderReason(const std::string& folder) {
    struct stat info {};
    // lstat describes a symbolic link itself. With stat the link would be followed and the next
    // test could not detect it.
    if (::lstat(folder.c_str(), &info) != 0) return "cannot use " + folder + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return "the runtime folder " + folder + " is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        return "the runtime folder " + folder + " belongs to " + UserText(info.st_uid) +
               ", neither this program's user nor root";
    }
    // Modes 0755 and 01777 pass, 0777 and 0775 are refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) {
        return "the runtime folder " + folder + " may be written by other users and is not sticky (mode " +
               ModeText(info.st_mode) + ")";
    }
    return {};
}

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask drops the file type bits, so a folder's 041777 prints as "1777".
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string UserText(uid_t uid) {
    std::string text = "user " + std::to_string(uid);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A failed lookup is no error: the number alone is returned.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        text += std::string(" (") + found->pw_name + ")";
    return text;
}

}  // namespace platform
