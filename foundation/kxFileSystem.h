// File-system helpers of the kx library: environment, file times, files and folders, disks, the program's own
// path, fixed folders, temporary file names, executable checks and GUID texts. Thread safe, except that
// SetCurrentFolder changes the process's working folder and GetCommandShell fills a cache on first use.
// Paths may use '\' or '/'; relative paths start at the working folder.
#pragma once

#include <cstdint>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

// --- Environment and shell
// ----------------------------------------------------------------------------------- The variable's value;
// empty with *found false for an empty name or an unset variable (found may be null).
kxString GetEnvironmentValue(const kxString& name, bool* found = nullptr);
// The user's command shell ($SHELL): its full path or its file name. Throws kxException "A command shell
// environment could not be found." when it is unset and throwIfMissing is set.
kxString GetCommandShell(bool fullPath, bool throwIfMissing);

// --- Times (FILETIME: 100-nanosecond units since 1601-01-01)
// -------------------------------------------------
uint64_t GetCurrentFileTime(bool utc);
// The current time as DOS date and time words; nothing when either pointer is null.
void GetCurrentDosDateTime(uint16_t* date, uint16_t* time, bool utc);
// A file's time in UTC: which 0 created, 1 last accessed, 2 last written; 0 for an empty or missing path,
// a folder or another which.
uint64_t GetFileTimeValue(const kxString& path, int which);
// The same time as DOS words (UTC); false for an empty path, a null pointer, a missing file or a time the DOS
// words cannot hold (before 1980 or after 2107).
bool GetFileDosDateTime(const kxString& path, int which, uint16_t* date, uint16_t* time);

// --- Files and folders
// ---------------------------------------------------------------------------------------
bool FileExists(const kxString& path);            // an existing file (not a folder)
bool FolderExists(const kxString& path);          // an existing folder
uint32_t GetFileSizeValue(const kxString& path);  // low 32 bits; 0 for an empty or missing path or a folder
bool IsFileReadOnly(const kxString& path);
bool SetFileReadOnly(const kxString& path, bool readOnly);
// False when the source file does not exist; without overwrite an existing target makes it fail.
bool CopyFileTo(const kxString& source, const kxString& target, bool overwrite);
// Renames an existing file to newName in its own folder; never replaces an existing file.
bool RenameFile(const kxString& path, const kxString& newName);
bool DeleteFileIfExists(const kxString& path);
// Deletes a folder with everything in it; useShell makes no difference here. Symbolic links are removed as
// links, never followed.
bool DeleteFolder(const kxString& path, bool useShell);
// Deletes everything inside a real folder (not a link), depth first; false at the first failure.
bool DeleteFolderContents(const kxString& path);
// Creates every missing folder of the path; true when at least one was created and none failed.
bool CreateFolderPath(const kxString& path);
bool SetCurrentFolder(const kxString& path);
kxString GetCurrentFolder();  // empty on failure

// --- Disks
// ---------------------------------------------------------------------------------------------------
uint64_t GetDiskTotalBytes(const kxString& path);  // 0 for an empty path or on failure
uint64_t GetDiskFreeBytes(
    const kxString& path);  // bytes free to this user; 0 for an empty path or on failure
bool IsNetworkDrive(const kxString& path);

// --- Program, fixed and temporary folders
// -------------------------------------------------------------------- The running program's file, or with
// folderOnly its folder.
kxString GetModulePath(bool folderOnly);
// The fixed folder of kind 0..9 (see platform/FileSystem.h; 2 is the common documents folder, the setting
// KTX_DOCUMENTS_DIR); empty for another kind.
inline constexpr unsigned kCommonDocumentsFolder = 2;
kxString GetSpecialFolderPath(unsigned kind);
// The temporary folder, with or without a closing '/'. Throws kxException
// "Unable to get \"Windows\" temporary folder." when there is none.
kxString GetWindowsTempFolder(bool trailingSeparator, bool shortForm);
// Creates a new empty private file (mode 0600) "<prefix>XXXXXX.tmp" in `folder` (empty: the temporary folder)
// and returns its path. Throws kxException "Unable to create a temporary file in folder: (%s)." on failure.
kxString CreateTempFileName(const kxString& prefix, const kxString& folder);

// --- Checks and identifiers
// ---------------------------------------------------------------------------------- True for an existing
// file; an .exe or .dll must also be a loadable program image (ELF or Portable Executable). Throws
// kxException "Filename cannot be empty.", "Cannot find file (%s)." or the image message.
bool ValidateExecutableFile(const kxString& path);
// A new random GUID: open, 8-4-4-4-12 upper-case hex digits joined by separator, close ('\0' stands for
// nothing). Throws kxException "Could not convert a GUID into a String." when no GUID can be made.
kxString CreateGuidString(char open, char close, char separator);
