// The runtime folder that every copy of the program on this machine shares, whichever user runs it: the
// management pipes' sockets and the single-instance lock files live there. Thread safe.
#pragma once

#include <string>

namespace platform {

// The environment variable that names the runtime folder, and the folder used when it is unset or empty.
inline constexpr char kRuntimeFolderVariable[] = "KTX_RUNTIME_DIR";
inline constexpr char kDefaultRuntimeFolder[] = "/tmp/keltrix";

// The folder SetRuntimeFolder chose, else $KTX_RUNTIME_DIR when it is set and not empty, else
// kDefaultRuntimeFolder; without a trailing '/'.
std::string RuntimeFolder();
// Chooses the folder for this process (tests use their own); an empty text goes back to the variable and
// the default. For set-up before any pipe or lock file is opened.
void SetRuntimeFolder(const std::string& folder);

// Makes sure `folder` can hold the shared files safely. A missing folder is created open to every local user
// and sticky, like /tmp (so any user's copy may add its files, and none may remove another's). An existing
// one must be a real folder owned by this user or root, and not writable by others unless sticky. False with
// errno set otherwise.
bool EnsureRuntimeFolder(const std::string& folder);

}  // namespace platform
