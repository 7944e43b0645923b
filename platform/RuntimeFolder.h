// The runtime folder shared by every user of the machine: the single-instance lock files and the local
// pipes' sockets live there. Thread safe (the setting is read from the environment each time).
#pragma once

#include <string>

namespace platform {

// The environment variable that names the folder, and the folder without it.
inline constexpr char kRuntimeFolderVariable[] = "KTX_RUNTIME_DIR";
inline constexpr char kDefaultRuntimeFolder[] = "/tmp/keltrix";

// KTX_RUNTIME_DIR when set and not empty, else kDefaultRuntimeFolder.
std::string RuntimeFolder();
// Creates `folder` when missing as every user's folder (mode 01777, as /tmp: anyone may add a file, only its
// owner may remove it). True when it exists as a folder afterwards; `error` says why not.
bool EnsureSharedFolder(const std::string& folder, std::string& error);

}  // namespace platform
