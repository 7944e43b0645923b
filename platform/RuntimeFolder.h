// The runtime folder shared by every user of the machine: the single-instance lock files and the local
// pipes' sockets live there. Thread safe (the setting is read from the environment each time).
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// The environment variable that names the folder, and the folder without it.
inline constexpr char kRuntimeFolderVariable[] = "KTX_RUNTIME_DIR";
inline constexpr char kDefaultRuntimeFolder[] = "/tmp/keltrix";

// KTX_RUNTIME_DIR when set and not empty, else kDefaultRuntimeFolder.
std::string RuntimeFolder();
// Creates `folder` when missing as every user's folder (mode 01777, as /tmp: anyone may add a file, only its
// owner may remove it). True when it exists afterwards as a folder this process may trust
// (UntrustedFolderReason). Otherwise false, `error` says why, and errno is the failed mkdir's or chmod's, or
// EPERM for a folder that may not be trusted.
bool EnsureSharedFolder(const std::string& folder, std::string& error);
// Empty when `folder` may hold this process's locks and sockets: a folder itself (not a symbolic link),
// owned by this process's user or root, and sticky when users other than its owner may write to it (so no
// one removes or replaces another's files). Otherwise the reason, naming the folder.
std::string UntrustedFolderReason(const std::string& folder);
// "user 65534 (nobody)", or "user 65534" when the system has no name for it.
std::string UserText(uid_t uid);
// "0666": the permission bits of `mode` as four octal digits.
std::string ModeText(mode_t mode);

}  // namespace platform
