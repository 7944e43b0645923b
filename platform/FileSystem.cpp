/*
 * Wraps Linux file calls so that callers may pass paths with either separator and get a plain
 * bool, an empty string or a default status on failure instead of an exception or errno. Paths
 * from callers go through NativePath before they reach the system. The removal functions look at a
 * path with lstat, so links are handled as links, while status, mode and content functions follow
 * them. Fixed folders are built from the environment or constants, and descriptors and folder
 * handles are closed by their owners on every return.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/DurableFile.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using FolderHandle = std::unique_ptr<DIR, FolderCloser>;

TimePoint ToTimePoint(int64_t seconds, int64_t nanoseconds) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) +
                                                                     std::chrono::nanoseconds(nanoseconds)));
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes each '*' as empty at first and lengthens it by one character whenever the rest fails. For
// "x*y*z" and "xaayzz", the first star grows to "aa" before 'y' fits; the second starts empty, 'z'
// matches too early with one 'z' left over, so it grows to "z" and the last 'z' ends the match.
bool MatchFrom(const char* pattern, const char* name) {
    // Iterative match with one back-track point for the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && LowerAscii(*pattern) == LowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Only the latest star is retried. An earlier one already has its shortest fit, which
            // leaves the most text for the rest of the pattern, so lengthening it could not help.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // The name is used up, so the pattern must be too, apart from trailing stars, which match
    // nothing: "a?c" fails on "ac" because the 'c' is compared after '?' took the name's 'c'.
    return *pattern == '\0';
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string();
}

// Without a home the result stays empty; appending anyway would give a path at the root, such as
// "/.config".
std::string UnderHome(const char* rest) {
    const std::string home = HomeFolder();
    return home.empty() ? home : home + rest;
}

}  // namespace

std::string NativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

FileStatus GetFileStatus(const std::string& path) {
    FileStatus status;
    const std::string native = NativePath(path);
    if (native.empty()) return status;
    struct stat link {};
    // lstat looks at the path itself, and the statx below follows links. Both are needed to report
    // a link together with its target's type, size and times.
    if (::lstat(native.c_str(), &link) != 0) return status;
    status.isLink = S_ISLNK(link.st_mode);
    struct statx info {};
    if (::statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        // Here isLink may be true while exists is false, so a caller can tell a dangling link from
        // a missing name.
        return status;  // a dangling link: its target does not exist
    }
    status.exists = true;
    status.isFolder = S_ISDIR(info.stx_mode);
    status.isRegular = S_ISREG(info.stx_mode);
    status.readOnly = (info.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    status.size = info.stx_size;
    // Asking for the birth time does not guarantee it; stx_mask tells whether the file system
    // filled it in.
    const statx_timestamp& born = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    status.created = ToTimePoint(born.tv_sec, born.tv_nsec);
    status.accessed = ToTimePoint(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
    status.written = ToTimePoint(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    return status;
}

bool ListFolderNames(const std::string& folder, std::vector<std::string>& names) {
    FolderHandle dir(::opendir(NativePath(folder).c_str()));
    if (!dir) return false;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be zero before the loop.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // Names are added to whatever the vector already holds, in the order the file system gives
        // them; after a read error those found so far remain.
        if (name != "." && name != "..") names.push_back(name);
    }
    return errno == 0;
}

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
    // Handled apart because the matcher would demand a real dot and reject a name such as
    // "README".
    if (pattern == "*.*") return true;
    return MatchFrom(pattern.c_str(), name.c_str());
}

bool CreateFolder(const std::string& path) {
    return ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool RemoveFolder(const std::string& path) {
    return ::rmdir(NativePath(path).c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
    const std::string native = NativePath(path);
    struct stat info {};
    // lstat keeps a link to a folder removable here, since the link itself is not a folder.
    if (::lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return ::unlink(native.c_str()) == 0;
}

bool RemoveFolderContents(const std::string& path) {
    const std::string folder = NativePath(path);
    struct stat info {};
    // This check must come before the listing, because opendir would follow a link and the loop
    // would then empty the folder it points to.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    std::vector<std::string> names;
    // The whole list is read and the folder handle closed before anything is removed, so deletions
    // do not disturb the reading and deep trees do not hold a descriptor per level.
    if (!ListFolderNames(folder, names)) return false;
    for (const std::string& name : names) {
        const std::string full = folder + "/" + name;
        struct stat entry {};
        // The first failure ends the work; entries removed before it stay removed.
        if (::lstat(full.c_str(), &entry) != 0) return false;
        if (S_ISDIR(entry.st_mode)) {  // a real folder: a link to one is not a folder here
            if (!RemoveFolderContents(full) || ::rmdir(full.c_str()) != 0) return false;
        } else if (::unlink(full.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    const std::string source = NativePath(from);
    const std::string target = NativePath(to);
    // The kernel checks and renames in one step, so a target created by another process at the
    // same moment is not overwritten.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as EEXIST for a taken target, are final; only a missing feature leads to
    // the link route.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: link() refuses an existing target just the same.
    if (::link(source.c_str(), target.c_str()) != 0) return false;
    // For a moment the file has both names. If the old one cannot be removed, the new one is taken
    // back so that a failed move leaves just the source.
    if (::unlink(source.c_str()) != 0) {
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

bool CopyRegularFile(const std::string& from, const std::string& to, bool overwrite) {
    UniqueFd in(::open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // The type is checked on the open descriptor, so it describes the very file that will be read.
    // Nothing has been done to the target yet, so a missing source creates none.
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    // The source's permission bits, less the umask, apply only if this call creates the file; an
    // overwritten target keeps its own mode.
    UniqueFd out(::open(NativePath(to).c_str(), flags, info.st_mode & 0777));
    if (out.get() < 0) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        // A write may take fewer bytes than asked: if 65536 are read and 40000 written, the next
        // round sends the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
    // Some file systems report a write error only on closing, so the result of Close decides
    // whether the copy succeeded.
    return out.Close();
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size) {
    // The file must exist already, and keeps its mode.
    const std::string target = NativePath(path);
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return static_cast<bool>(WriteFileDurably(target, std::string_view(static_cast<const char*>(data), size),
                                              info.st_mode & 07777));
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    const std::string native = NativePath(path);
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0) return false;
    // Not a round trip: 0664 becomes 0444 when made read-only and 0644 when made writable again,
    // as only the owner's bit is restored.
    const mode_t mode = readOnly ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (info.st_mode | S_IWUSR);
    return ::chmod(native.c_str(), mode & 07777) == 0;
}

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

bool SetCurrentFolder(const std::string& path) {
    return ::chdir(NativePath(path).c_str()) == 0;
}

std::string EnvironmentValue(const std::string& name, bool& found) {
    // An empty name counts as not set. The flag is needed because a variable set to nothing also
    // yields an empty string.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    found = value != nullptr;
    return value ? std::string(value) : std::string();
}

std::string ModulePath() {
    char buffer[PATH_MAX];
    // readlink adds no terminator and cuts long targets silently, so the length is used explicitly
    // and a completely filled buffer is treated as a failure.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    return n > 0 && static_cast<size_t>(n) < sizeof(buffer) ? std::string(buffer, static_cast<size_t>(n))
                                                            : std::string();
}

std::string TempFolder() {
    bool found = false;
    std::string folder = EnvironmentValue("TMPDIR", found);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A set but unusable value, such as one naming a file, falls back just like an unset one. The
    // trimming before it keeps a lone "/".
    if (folder.empty() || !GetFileStatus(folder).isFolder) folder = "/tmp";
    return folder;
}

std::string CreateTempFile(const std::string& prefix, const std::string& folder) {
    std::string pattern = NativePath(folder);
    if (pattern.empty()) return {};
    if (pattern.back() != '/') pattern += '/';
    // The X characters are replaced in place, so the pattern itself becomes the returned name. The
    // 4 passed below is the length of ".tmp" and must change with that suffix.
    pattern += NativePath(prefix) + "XXXXXX.tmp";
    // mkstemps creates the file exclusively (O_EXCL) with mode 0600.
    UniqueFd fd(::mkstemps(pattern.data(), 4));
    if (fd.get() < 0) return {};
    return pattern;
}

std::string SpecialFolder(unsigned kind) {
    switch (kind) {
        case 0:
            return UnderHome("/.config");
        case 1:
            return "/var/lib";
        case 2:
            // Read from the environment on each call, so a changed setting takes effect at once.
            return CommonDocumentsFolder();
        case 3:
            return UnderHome("/Desktop");
        case 4:
            return UnderHome("/.local/share");
        case 5:
            return HomeFolder();
        case 6:
            return "/opt";
        case 7:
            return "/usr/lib";
        case 8:
            return "/usr/bin";
        case 9:
            return "/usr";
        default:
            return {};
    }
}

std::string CommonDocumentsFolder() {
    bool found = false;
    const std::string chosen = EnvironmentValue(kDocumentsFolderVariable, found);
    std::error_code error;
    if (found) {
        if (chosen.empty()) return {};
        // Normalising works on the text alone: in /work, "shared/../docs" becomes "/work/docs"
        // even if "shared" does not exist.
        const std::filesystem::path absolute = std::filesystem::absolute(NativePath(chosen), error);
        return error ? std::string() : absolute.lexically_normal().string();
    }
    const std::filesystem::path folder = std::filesystem::current_path(error) / kDefaultDocumentsFolder;
    if (error) return {};
    ::mkdir(folder.c_str(), 0755);  // a failure shows when the folder is used
    return folder.string();
}

bool GetDiskSpace(const std::string& path, uint64_t& total, uint64_t& freeToCaller) {
    struct statvfs info {};
    if (::statvfs(NativePath(path).c_str(), &info) != 0) return false;
    // Block counts are in units of f_frsize. They are widened before multiplying, so 1000 blocks
    // of 4096 bytes give 4096000 and large disks do not overflow.
    total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    // f_bavail leaves out blocks reserved for privileged users, so this can be less than the total
    // free space.
    freeToCaller = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

bool IsOnReadOnlyMount(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(NativePath(path).c_str(), &info) != 0) return false;
    return (info.f_flag & ST_RDONLY) != 0;
}

bool IsNetworkFileSystem(const std::string& path) {
    struct statfs info {};
    if (::statfs(NativePath(path).c_str(), &info) != 0) return false;
    constexpr long kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kAfs = 0x5346414F, kCeph = 0x00C36400;
    switch (static_cast<long>(info.f_type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case kCifs:
        case kSmb2:
        case kAfs:
        case kCeph:
        case CODA_SUPER_MAGIC:
            return true;
        // A type not listed above counts as local, as does a path that cannot be queried.
        default:
            return false;
    }
}

int64_t UtcOffsetSeconds(TimePoint when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // Positive east of UTC, and with daylight saving as it applies at that moment: one hour ahead
    // gives 3600.
    return local.tm_gmtoff;
}

}  // namespace platform
