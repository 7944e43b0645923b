#include "platform/VersionResource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/FileSystem.h"

namespace {

// The block as it lies in the program file: a marker, then name and value texts, each closed by a zero byte,
// and an empty name at the end. `used` keeps it in the file although no code reads it directly.
__attribute__((used)) const char kVersionBlock[] =
    "\x7FKX-VERSION-TABLE\x01"
    "CompanyName\0"
    "Keltrix\0"
    "FileDescription\0"
    "KTX Quillon transaction server\0"
    "InternalName\0"
    "KTXQuillon\0"
    "OriginalFilename\0"
    "ktxquillon\0"
    "ProductName\0"
    "Corvane 5.07 for Quillon\0"
    "ProductVersion\0"
    "5.07.20-0001\0"
    "FileVersion\0"
    "5.07.20-0001\0"
    "\0";

// The names a table may hold (the standard version entries).
constexpr std::string_view kEntryNames[] = {
    "Comments",       "CompanyName",     "FileDescription",  "InternalName",
    "LegalCopyright", "LegalTrademarks", "OriginalFilename", "PrivateBuild",
    "ProductName",    "ProductVersion",  "FileVersion",      "SpecialBuild",
};
constexpr size_t kMaxText = 256;  // longest name or value a well-formed block holds

// The marker, spelled backwards in this file so that the only copy of it in the program is the block itself.
std::string Marker() {
    // clang-format off
    std::string marker = "\x01" "ELBAT-NOISREV-XK" "\x7F";
    // clang-format on
    std::reverse(marker.begin(), marker.end());
    return marker;
}

// Reads one zero-terminated text at `pos`; false when it runs past the end or is too long.
bool TakeText(std::string_view data, size_t& pos, std::string& text) {
    const size_t end = data.find('\0', pos);
    if (end == std::string_view::npos || end - pos > kMaxText) return false;
    text.assign(data.substr(pos, end - pos));
    pos = end + 1;
    return true;
}

// Parses the entries after a marker; false when they are not a well-formed table.
bool ParseTable(std::string_view data, size_t pos, platform::VersionStrings& table) {
    table.clear();
    for (;;) {
        std::string name;
        std::string value;
        if (!TakeText(data, pos, name)) return false;
        if (name.empty()) return !table.empty();
        if (std::find(std::begin(kEntryNames), std::end(kEntryNames), name) == std::end(kEntryNames))
            return false;
        if (!TakeText(data, pos, value)) return false;
        table.emplace_back(std::move(name), std::move(value));
    }
}

platform::VersionStrings ParseBlocks(std::string_view data) {
    const std::string marker = Marker();
    platform::VersionStrings table;
    for (size_t at = data.find(marker); at != std::string_view::npos; at = data.find(marker, at + 1)) {
        if (ParseTable(data, at + marker.size(), table)) return table;
    }
    return {};
}

// A read-only mapping of a whole file, released on every path.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* base = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (base != MAP_FAILED) {
                base_ = base;
                size_ = static_cast<size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (base_) ::munmap(base_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view View() const {
        return base_ ? std::string_view(static_cast<const char*>(base_), size_) : "";
    }

private:
    void* base_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

namespace platform {

VersionStrings OwnVersionStrings() {
    return ParseBlocks(std::string_view(kVersionBlock, sizeof(kVersionBlock)));
}

VersionStrings ReadVersionStrings(const std::string& path) {
    const MappedFile file(NativePath(path));
    return ParseBlocks(file.View());
}

}  // namespace platform
