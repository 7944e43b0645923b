/*
 * Offers free functions on paths, file times, folders, disks and identifiers, mostly thin checks
 * in front of the platform layer. Times pass through one common form, 100 ns units since 1601,
 * from which the DOS date and time words are derived. Queries and file operations report a missing
 * or unsuitable path as false or 0. The functions for the shell, the temporary folder and file,
 * the program check and the GUID throw kxException instead. The shell lookup is the one that keeps
 * state between calls, guarded by a mutex.
 */
#include "foundation/kxFileSystem.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include "foundation/kxException.h"
#include "foundation/kxPath.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Uuid.h"

namespace {

constexpr const char* kNoCommandShell = "A command shell environment could not be found.";
constexpr const char* kNoTempFolder = "Unable to get \"Windows\" temporary folder.";
constexpr const char* kNoTempFile = "Unable to create a temporary file in folder: (%s).";
constexpr const char* kEmptyFileName = "Filename cannot be empty.";
constexpr const char* kFileNotFound = "Cannot find file (%s).";
constexpr const char* kNotAnImage =
    "%s is not a valid Win32 application file format (not in correct \"Portable Executable\" format).";
constexpr const char* kNoGuid = "Could not convert a GUID into a String.";

constexpr const char* kShellVariable = "SHELL";
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ULL;  // 1970-01-01 in 100 ns units since 1601

uint64_t ToFileTime(platform::TimePoint when) {
    using Hundreds = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    const int64_t since1970 = std::chrono::duration_cast<Hundreds>(when.time_since_epoch()).count();
    // The sum is signed so that times before 1970 come out right: one second earlier gives
    // 116444735990000000.
    return static_cast<uint64_t>(static_cast<int64_t>(kFileTimeOf1970) + since1970);
}

// DOS date and time words of a FILETIME read as calendar fields (no zone conversion); false outside
// 1980..2107.
bool ToDosDateTime(uint64_t fileTime, uint16_t* date, uint16_t* time) {
    // Below this value the unsigned subtraction in the next step would wrap to a huge time.
    if (fileTime < kFileTimeOf1970) return false;
    const std::time_t seconds = static_cast<std::time_t>((fileTime - kFileTimeOf1970) / 10000000ULL);
    std::tm t{};
    if (!::gmtime_r(&seconds, &t)) return false;
    const int year = t.tm_year + 1900;
    // The year has seven bits, so 1980+127 = 2107 is the last one that fits. The date packs year,
    // month and day from bits 9, 5 and 0: 1980-01-01 is 33. The time packs hour, minute and half
    // seconds from bits 11, 5 and 0: 12:30:45 is 24576+960+22 = 25558, and the odd second is lost.
    // Both words are written only on success.
    if (year < 1980 || year > 2107) return false;
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    *time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return true;
}

// An ELF program or a Portable Executable ("MZ" header pointing at a "PE\0\0" signature).
bool IsProgramImage(const std::string& path) {
    std::ifstream in(platform::NativePath(path), std::ios::binary);
    char head[64] = {};
    // A file shorter than 64 bytes can still be recognised as ELF, for which four bytes are
    // enough.
    if (!in.read(head, sizeof(head)) && in.gcount() < 4) return false;
    if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    if (in.gcount() < 64 || head[0] != 'M' || head[1] != 'Z') return false;
    uint32_t offset = 0;
    // The offset is stored with its low byte first, so the loop starts at the highest byte: 80 00
    // 00 00 (hex) gives 0x80. The cast keeps bytes from 0x80 up from being sign-extended.
    for (int i = 3; i >= 0; --i) offset = (offset << 8) | static_cast<unsigned char>(head[0x3C + i]);
    char signature[4] = {};
    in.clear();
    in.seekg(offset);
    // An offset beyond the end of the file makes the read fail, which gives false.
    return in.read(signature, 4) && signature[0] == 'P' && signature[1] == 'E' && signature[2] == 0 &&
           signature[3] == 0;
}

}  // namespace

// --- Environment and shell
// -----------------------------------------------------------------------------------

kxString GetEnvironmentValue(const kxString& name, bool* found) {
    bool isSet = false;
    const std::string value = platform::EnvironmentValue(name.Str(), isSet);
    // The flag separates a variable that is not set from one set to an empty text; callers that
    // don't need it pass null.
    if (found) *found = isSet;
    return kxString(value);
}

kxString GetCommandShell(bool fullPath, bool throwIfMissing) {
    static std::mutex cacheMutex;
    static kxString shellPath;
    static kxString shellName;
    // Guards both cached texts, and is held until the returned copy has been made.
    std::lock_guard lock(cacheMutex);
    // Looked up until a non-empty path is found; from then on later changes of the variable are
    // not seen. A missing variable is never cached, so the next call tries again.
    if (shellPath.Length() == 0) {
        bool found = false;
        shellPath = GetEnvironmentValue(kxString(kShellVariable), &found);
        if (found) shellName = GetFileNameFromPath(shellPath, true);
        if (!found && throwIfMissing) throw kxException(kxString(kNoCommandShell));
    }
    return fullPath ? shellPath : shellName;
}

// --- Times
// ---------------------------------------------------------------------------------------------------

uint64_t GetCurrentFileTime(bool utc) {
    const platform::TimePoint now = platform::Now();
    const uint64_t fileTime = ToFileTime(now);
    // For an offset west of UTC the cast wraps, and the unsigned addition wraps back: -3600
    // seconds takes off 36000000000 units.
    return utc ? fileTime : fileTime + static_cast<uint64_t>(platform::UtcOffsetSeconds(now) * 10000000LL);
}

void GetCurrentDosDateTime(uint16_t* date, uint16_t* time, bool utc) {
    // Does nothing when either pointer is null, and leaves both words as they were when the year
    // does not fit.
    if (date && time) ToDosDateTime(GetCurrentFileTime(utc), date, time);
}

uint64_t GetFileTimeValue(const kxString& path, int which) {
    if (path.Length() == 0) return 0;
    const platform::FileStatus status = platform::GetFileStatus(path.Str());
    // 0 stands for "no time" and also covers an empty path, a folder and an unknown `which`.
    if (!status.exists || status.isFolder) return 0;
    switch (which) {
        case 0:
            return ToFileTime(status.created);
        case 1:
            return ToFileTime(status.accessed);
        case 2:
            return ToFileTime(status.written);
        default:
            return 0;
    }
}

bool GetFileDosDateTime(const kxString& path, int which, uint16_t* date, uint16_t* time) {
    if (path.Length() == 0 || !date || !time) return false;
    const uint64_t fileTime = GetFileTimeValue(path, which);
    // The words describe the file time as it is, with no shift to local time, unlike
    // GetCurrentDosDateTime with utc false.
    return fileTime != 0 && ToDosDateTime(fileTime, date, time);
}

// --- Files and folders
// ---------------------------------------------------------------------------------------

bool FileExists(const kxString& path) {
    const platform::FileStatus status = platform::GetFileStatus(path.Str());
    return status.exists && !status.isFolder;
}

bool FolderExists(const kxString& path) {
    return platform::GetFileStatus(path.Str()).isFolder;
}

uint32_t GetFileSizeValue(const kxString& path) {
    const platform::FileStatus status = platform::GetFileStatus(path.Str());
    return status.exists && !status.isFolder ? static_cast<uint32_t>(status.size) : 0;
}

bool IsFileReadOnly(const kxString& path) {
    const platform::FileStatus status = platform::GetFileStatus(path.Str());
    return status.exists && !status.isFolder && status.readOnly;
}

bool SetFileReadOnly(const kxString& path, bool readOnly) {
    // The existence check keeps folders out: a folder gives false and its attributes stay
    // untouched.
    return FileExists(path) && platform::SetReadOnly(path.Str(), readOnly);
}

bool CopyFileTo(const kxString& source, const kxString& target, bool overwrite) {
    return FileExists(source) && platform::CopyRegularFile(source.Str(), target.Str(), overwrite);
}

bool RenameFile(const kxString& path, const kxString& newName) {
    if (!FileExists(path)) return false;
    const kxString folder = GetFolderFromPath(path, true, false, 0);
    kxString target = folder;
    // Without a folder part the new name stands alone, relative to the current folder. With folder
    // "a" and name "c.txt" the target is "a/c.txt".
    if (target.Length() != 0) target.AppendChar('/');
    target.Append(newName);
    // One atomic step: an existing target makes the move fail, so nothing is ever replaced.
    return platform::MoveFileNoReplace(path.Str(), target.Str());
}

bool DeleteFileIfExists(const kxString& path) {
    return FileExists(path) && platform::RemoveFile(path.Str());
}

bool DeleteFolder(const kxString& path, bool useShell) {
    if (path.Length() == 0) return false;
    // The contents must go first, as a folder that still holds entries cannot be removed; if that
    // fails, the folder itself is not tried.
    return DeleteFolderContents(path) && platform::RemoveFolder(path.Str());
}

bool DeleteFolderContents(const kxString& path) {
    return path.Length() != 0 && platform::RemoveFolderContents(path.Str());
}

bool CreateFolderPath(const kxString& path) {
    if (path.Length() == 0) return false;
    std::vector<kxString> parts;
    SplitPath(path, parts, false);
    // True means that something was created, so a folder that already exists gives false, here and
    // in the loop below.
    if (parts.size() == 1) return !FolderExists(parts[0]) && platform::CreateFolder(parts[0].Str());
    bool created = false;
    std::string prefix;
    // Builds the path one part at a time, creating what is missing. The parts "", "a" and "b" give
    // the prefixes "", "/a" and "/a/b"; the empty one stands for the root and is skipped, as is a
    // drive such as "C:".
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) prefix += '/';
        prefix += parts[i].Str();
        const bool isDrive = i == 0 && !prefix.empty() && prefix.back() == ':';
        if (prefix.empty() || isDrive || platform::GetFileStatus(prefix).isFolder) continue;
        // Folders created in earlier rounds stay in place when a later one fails.
        if (!platform::CreateFolder(prefix)) return false;
        created = true;
    }
    return created;
}

bool SetCurrentFolder(const kxString& path) {
    return path.Length() != 0 && platform::SetCurrentFolder(path.Str());
}

kxString GetCurrentFolder() {
    return kxString(platform::CurrentFolder());
}

// --- Disks
// ---------------------------------------------------------------------------------------------------

uint64_t GetDiskTotalBytes(const kxString& path) {
    uint64_t total = 0;
    uint64_t free = 0;
    // A failed query gives 0 as well, so 0 does not prove an empty disk.
    return path.Length() != 0 && platform::GetDiskSpace(path.Str(), total, free) ? total : 0;
}

uint64_t GetDiskFreeBytes(const kxString& path) {
    uint64_t total = 0;
    uint64_t free = 0;
    // Here 0 can mean a full disk as well as an empty path or a failed query.
    return path.Length() != 0 && platform::GetDiskSpace(path.Str(), total, free) ? free : 0;
}

bool IsNetworkDrive(const kxString& path) {
    return path.Length() != 0 && platform::IsNetworkFileSystem(path.Str());
}

// --- Program, fixed and temporary folders
// --------------------------------------------------------------------

kxString GetModulePath(bool folderOnly) {
    const kxString path(platform::ModulePath());
    return folderOnly ? GetFolderFromPath(path, true, false, 0) : path;
}

kxString GetSpecialFolderPath(unsigned kind) {
    return kxString(platform::SpecialFolder(kind));
}

kxString GetWindowsTempFolder(bool trailingSeparator, bool shortForm) {
    std::string folder = platform::TempFolder();
    if (folder.empty()) throw kxException(kxString(kNoTempFolder));
    if (trailingSeparator && folder.back() != '/') folder += '/';
    // The size test keeps the root folder "/" from becoming an empty text; "/tmp/" becomes "/tmp".
    if (!trailingSeparator && folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return kxString(folder);
}

kxString CreateTempFileName(const kxString& prefix, const kxString& folder) {
    // With no folder given this may already throw, when there is no temporary folder.
    const kxString where = folder.Length() != 0 ? folder : GetWindowsTempFolder(false, false);
    const std::string name = platform::CreateTempFile(prefix.Str(), where.Str());
    // An empty name is the platform call's sign of failure; the message names the folder actually
    // used, not the argument.
    if (name.empty()) throw kxException(kNoTempFile, where.Text());
    return kxString(name);
}

// --- Checks and identifiers
// ----------------------------------------------------------------------------------

bool ValidateExecutableFile(const kxString& path) {
    if (path.Length() == 0) throw kxException(kxString(kEmptyFileName));
    if (!FileExists(path)) throw kxException(kFileNotFound, path.Text());
    const kxString extension = GetFileExtension(path, true);
    // Only these two extensions have their content inspected; any other existing file passes.
    // Failures throw, so the function never returns false.
    if ((extension == "exe" || extension == "dll") && !IsProgramImage(path.Str())) {
        throw kxException(kNotAnImage, path.Text());
    }
    return true;
}

kxString CreateGuidString(char open, char close, char separator) {
    const std::optional<platform::Uuid> uuid = platform::CreateUuid();
    if (!uuid) throw kxException(kxString(kNoGuid));
    static const char kHex[] = "0123456789ABCDEF";
    kxString text;
    // A zero character leaves out that mark, here and for the separator and closing character
    // below.
    if (open) text.AppendChar(open);
    for (size_t i = 0; i < uuid->size(); ++i) {
        // Separators before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits. With
        // braces and hyphens the text is 32+4+2 = 38 characters long.
        if ((i == 4 || i == 6 || i == 8 || i == 10) && separator) text.AppendChar(separator);
        // The high half of the byte comes first, so 0xA7 is written as "A7".
        text.AppendChar(kHex[(*uuid)[i] >> 4]);
        text.AppendChar(kHex[(*uuid)[i] & 0x0F]);
    }
    if (close) text.AppendChar(close);
    return text;
}
