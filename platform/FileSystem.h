// Files, folders, times, disks and the fixed folders of the system, for the file helpers of the kx library.
// Thread safe (no shared state) except SetCurrentFolder, which changes the process's working folder.
// Every path may use '\' or '/' as separator ('\' becomes '/'); relative paths start at the working folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace platform {

// The path with every '\' turned into '/'.
std::string NativePath(const std::string& path);

// What the file system says of one path. A symbolic link is described by its target, except `isLink`.
struct FileStatus {
    bool exists = false;
    bool isFolder = false;
    bool isRegular = false;  // a plain file: not a folder, FIFO, socket or device
    bool isLink = false;     // the path itself is a symbolic link
    bool readOnly = false;   // nobody may write to it (no write permission bit)
    uint64_t size = 0;
    TimePoint created{};  // birth time where the file system keeps one, else the last status change
    TimePoint accessed{};
    TimePoint written{};
};
FileStatus GetFileStatus(const std::string& path);

// The names in a folder, without "." and ".."; false when it cannot be read.
bool ListFolderNames(const std::string& folder, std::vector<std::string>& names);
// Windows wildcard rules, ASCII letters without regard to case: '*' any run, '?' one character,
// "*.*" every name (with or without a dot).
bool MatchesWildcard(const std::string& pattern, const std::string& name);

bool CreateFolder(const std::string& path);  // one level, mode 0777 less the umask
bool RemoveFolder(const std::string& path);  // an empty folder
bool RemoveFile(const std::string& path);    // a file or a symbolic link itself, never a link's target
// Removes a folder's contents, depth first. Never follows a symbolic link: a link is removed as a link.
// False when the path is not a real folder or something could not be removed.
bool RemoveFolderContents(const std::string& path);
// Moves a file to a name that must not exist yet; an existing target is never replaced (no check-then-move).
bool MoveFileNoReplace(const std::string& from, const std::string& to);
// Copies a regular file; without `overwrite` an existing target makes it fail untouched.
bool CopyRegularFile(const std::string& from, const std::string& to, bool overwrite);
// Replaces the whole content of an existing file in one step: the bytes go to a temporary file beside it
// (same mode), flushed to disk, then renamed over it, so a failure leaves the old content whole. False on
// failure.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size);
// Read-only clears every write permission bit; writable gives the owner write permission back.
bool SetReadOnly(const std::string& path, bool readOnly);

std::string CurrentFolder();  // empty on failure
bool SetCurrentFolder(const std::string& path);
// The value of an environment variable; `found` is false when it is not set.
std::string EnvironmentValue(const std::string& name, bool& found);

// The running program's own file.
std::string ModulePath();
// $TMPDIR when it names a folder, else "/tmp"; no trailing '/'.
std::string TempFolder();
// Creates a new empty file "<prefix><6 random characters>.tmp" in `folder`, exclusively, mode 0600, and
// returns its path; empty on failure.
std::string CreateTempFile(const std::string& prefix, const std::string& folder);

// The fixed folders that stand in for the shell's special folders, by the library's kind 0..9
// (application data, common application data, common documents, desktop, local application data,
// personal documents, program files, common program files, system, Windows); empty for another kind.
// Common documents (kind 2) is the setting CommonDocumentsFolder reads.
std::string SpecialFolder(unsigned kind);

// The environment variable that names the common documents folder, and the folder under the working folder
// used when it is not set.
inline constexpr char kDocumentsFolderVariable[] = "KTX_DOCUMENTS_DIR";
inline constexpr char kDefaultDocumentsFolder[] = "KELTRIX_DOCUMENTS";
// The common documents folder as an absolute path: $KTX_DOCUMENTS_DIR when set (set but empty: no folder,
// an empty text), else KELTRIX_DOCUMENTS under the working folder, made (mode 0755 under the file-creation
// mask) when it is missing. A folder the variable names is taken as it stands, whether it exists or not.
std::string CommonDocumentsFolder();

// Total bytes and bytes free to this user on the file system holding `path`; false on failure.
bool GetDiskSpace(const std::string& path, uint64_t& total, uint64_t& freeToCaller);
// True when `path` lies on a network file system (NFS, SMB/CIFS, ...).
bool IsNetworkFileSystem(const std::string& path);
// True when the file system holding `path` is mounted read-only; false when it is not or cannot be asked.
bool IsOnReadOnlyMount(const std::string& path);

// Local time offset from UTC, in seconds, at a time point (TZ rules of the process).
int64_t UtcOffsetSeconds(TimePoint when);

}  // namespace platform
