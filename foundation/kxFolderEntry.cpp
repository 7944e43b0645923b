/*
 * Lists folder content as kxFolderEntry records and reads single file dates. ListMatches splits a
 * path into folder and pattern and hands both to ListFolder, which collects, sorts and filters the
 * names and appends one entry per match to the caller's vector. Entries carry local times with
 * milliseconds, while the two single-date functions share a helper that gives UTC in whole
 * seconds, so the two kinds of date do not compare directly.
 */
#include "foundation/kxFolderEntry.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "foundation/kxPath.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

// Bits add up: a read-only ".profile" gets kHidden and kReadOnly together. kNormal is set only
// when no other bit applies.
uint32_t AttributesOf(const std::string& path, const std::string& name, const platform::FileStatus& status) {
    uint32_t bits = 0;
    if (status.isFolder) bits |= kxFolderEntry::kFolder;
    if (status.readOnly) bits |= kxFolderEntry::kReadOnly;
    if (!name.empty() && name[0] == '.') bits |= kxFolderEntry::kHidden;
    if (status.isLink) bits |= kxFolderEntry::kReparsePoint;
    struct stat info {};
    // stat follows links, so a link to a device, pipe or socket counts as a system file too. When
    // stat fails, as for a broken link, the bit stays clear.
    if (!status.isFolder && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        bits |= kxFolderEntry::kSystem;
    if (bits == 0) bits = kxFolderEntry::kNormal;
    return bits;
}

// A kxDate of the calendar fields, with or without the milliseconds of the time point.
kxDate DateOf(const std::tm& t, platform::TimePoint when, bool withMilliseconds) {
    // Before 1970 the remainder is negative. Adding 1000 and reducing again brings it into 0 to
    // 999: -250 becomes 750, and 250 stays 250.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    return kxDate(static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                  static_cast<uint16_t>(t.tm_mday), static_cast<uint16_t>(t.tm_hour),
                  static_cast<uint16_t>(t.tm_min), static_cast<uint16_t>(t.tm_sec),
                  static_cast<uint16_t>(withMilliseconds ? (ms + 1000) % 1000 : 0));
}

kxDate LocalDate(platform::TimePoint when) {
    return DateOf(platform::LocalTime(when), when, true);
}

kxDate UtcSecondDate(platform::TimePoint when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm t{};
    ::gmtime_r(&seconds, &t);
    return DateOf(t, when, false);
}

kxFolderEntry MakeEntry(const std::string& path, const std::string& name,
                        const platform::FileStatus& status) {
    kxFolderEntry entry;
    entry.Name = kxString(name);
    entry.Attributes = AttributesOf(path, name, status);
    entry.Created = LocalDate(status.created);
    entry.LastAccessed = LocalDate(status.accessed);
    entry.LastWritten = LocalDate(status.written);
    return entry;
}

// The date is built before it is assigned, so *out keeps its old value whenever the result is
// false.
bool FileDate(const kxString& path, kxDate* out, bool created) {
    if (!out || path.Length() == 0) return false;
    const platform::FileStatus status = platform::GetFileStatus(path.Str());
    if (!status.exists || status.isFolder) return false;
    try {
        *out = UtcSecondDate(created ? status.created : status.written);
    } catch (...) {
        return false;  // a time no date can hold
    }
    return true;
}

}  // namespace

uint32_t ListFolder(const kxString& folder, const kxString& pattern, std::vector<kxFolderEntry>& entries) {
    // Trailing slashes are cut, so "a/b//" becomes "a/b", but a lone "/" stays because it is the
    // root.
    std::string where = platform::NativePath(folder.Str());
    while (where.size() > 1 && where.back() == '/') where.pop_back();
    if (where.empty()) where = "/";
    if (!platform::GetFileStatus(where).isFolder) return 0;
    // The vector may already hold entries, so the returned count is taken from here.
    const size_t before = entries.size();
    if (pattern.Length() == 0) {  // the folder's own entry
        const kxString name = GetFileNameFromPath(kxString(where), true);
        try {
            entries.push_back(MakeEntry(where, name.Str(), platform::GetFileStatus(where)));
        } catch (...) {
            return 0;
        }
        return 1;
    }
    std::vector<std::string> names;
    if (!platform::ListFolderNames(where, names)) return 0;
    // Names sort without regard to case, and names equal that way sort by bytes, so "A" comes
    // before "a" whatever order the folder gave.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = ::strcasecmp(a.c_str(), b.c_str());
        return order != 0 ? order < 0 : a < b;
    });
    const std::string wanted = platform::NativePath(pattern.Str());
    try {
        for (const std::string& name : names) {
            if (!platform::MatchesWildcard(wanted, name)) continue;
            // The root already ends in a slash; joining it like other folders would give "//name".
            const std::string full = where == "/" ? "/" + name : where + "/" + name;
            const platform::FileStatus status = platform::GetFileStatus(full);
            // A name is dropped only if it neither exists nor is a link, so a link with a missing
            // target can still be listed.
            if (!status.exists && !status.isLink) continue;  // removed meanwhile
            entries.push_back(MakeEntry(full, name, status));
        }
    } catch (...) {
        // A time no date can hold ends the walk; the entries listed so far stay.
    }
    return static_cast<uint32_t>(entries.size() - before);
}

uint32_t ListMatches(const kxString& path, std::vector<kxFolderEntry>& entries) {
    if (path.Length() == 0) return 0;
    const kxString pattern = GetFileNameFromPath(path, true);
    // The folder is the path's text before its last separator, whether or not the path names an existing file
    // (a wildcard path never does).
    kxString folder = GetFolderFromPath(path, false, false, 0);
    // The path is not empty here, so it has a first character. With no folder text, "/x" must look
    // in the root and "x" in the working folder; ListFolder would take an empty folder as the
    // root.
    const char first = path.GetAt(0);
    if (folder.Length() == 0) folder = kxString((first == '/' || first == '\\') ? "/" : ".");
    return ListFolder(folder, pattern, entries);
}

bool GetFileModifiedDate(const kxString& path, kxDate* out) {
    return FileDate(path, out, false);
}

bool GetFileCreatedDate(const kxString& path, kxDate* out) {
    return FileDate(path, out, true);
}
