/*
 * Keeps a tree of keys and typed values in one text file. A read loads and parses the file from
 * scratch; a write goes through Update, which takes the writer lock, reads the present tree, lets
 * a callback edit it and replaces the file. No tree is cached between calls, so the file itself is
 * the state that store objects share. Formatting and parsing are a pair: what Escape and
 * FormatValue write, Unescape and ParseValue must read back, so change them together.
 */
#include "platform/ConfigStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/DurableFile.h"

namespace platform {
namespace {

// Each line starts with '#', which the parser skips. Comments are not kept in the tree, so a write
// drops any added by hand and puts this header back.
constexpr char kHeader[] =
    "# KTX Quillon configuration store. The server replaces this file whole on every change;\n"
    "# edit it only while the server is stopped.\n";
constexpr char kTextTag[] = "text";
constexpr char kDwordTag[] = "dword";
constexpr char kBinaryTag[] = "binary";
// A configuration file is a few kilobytes; anything far larger is not one of ours.
constexpr off_t kMaxFileSize = 1 << 20;

// Serialises the writers of this process; flock on the lock file serialises processes.
std::mutex g_writeMutex;

// Folds A to Z only and ignores the locale, so key order and matching do not depend on the
// process's language settings.
char LowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// True when `path` lies below `key` (case-insensitive), "key\\..."; every key lies below the empty path.
bool IsBelow(const std::string& path, const std::string& key) {
    if (key.empty()) return !path.empty();
    // The path needs the separator and at least one character after it, so neither "Ab" nor "A\"
    // lies below "A". The size test comes first and keeps the index in range.
    if (path.size() <= key.size() + 1 || path[key.size()] != '\\') return false;
    for (size_t i = 0; i < key.size(); ++i) {
        if (LowerAscii(path[i]) != LowerAscii(key[i])) return false;
    }
    return true;
}

bool SameName(const std::string& a, const std::string& b) {
    // Equality is taken from the maps' own ordering, so two names count as the same here exactly
    // when they would share one map entry.
    return !ConfigNameLess()(a, b) && !ConfigNameLess()(b, a);
}

std::string SystemReason(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// Every byte that could end a line or be mistaken for the layout becomes %XX. Keys and names also escape the
// characters that mark sections, comments and the name/value split.
std::string Escape(const std::string& text, bool isName) {
    // For example, the name "a=b" becomes "a%3Db", while a text value keeps its '=' because the
    // parser splits at the first one. '%' is always escaped, or Unescape would take it for the
    // start of a code.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, so that bytes from 0x80 up pass the range test as large numbers and give table
        // indexes from 0 to 15.
        const auto byte = static_cast<unsigned char>(ch);
        const bool special = byte < 0x20 || byte >= 0x7F || ch == '%' ||
                             (isName && (ch == '=' || ch == '[' || ch == ']' || ch == '#'));
        if (special) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two hex digits must follow the '%', so "%4" at the end of the text fails. On failure
        // `out` holds what was decoded so far.
        if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) return false;
        // "%3D" gives 3 * 16 + 13 = 61, the code of '='.
        out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
    }
    return true;
}

// Reads the file into `tree`. A missing file is an empty store.
ConfigResult ReadTree(const std::string& path, ConfigTree& tree) {
    // Takes no lock: readers rely on writers replacing the file as a whole. On any failure the
    // tree is left empty.
    tree.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return {ConfigStatus::kUnreadable, SystemReason(path, errno)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        return {ConfigStatus::kUnreadable, SystemReason(path, error)};
    }
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        ::close(fd);
        return {ConfigStatus::kUnreadable, path + ": not a configuration file"};
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return {ConfigStatus::kUnreadable, SystemReason(path, error)};
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
        // The size is checked again while reading, because the file may have grown since fstat.
        if (text.size() > static_cast<size_t>(kMaxFileSize)) {
            ::close(fd);
            return {ConfigStatus::kUnreadable, path + ": not a configuration file"};
        }
    }
    ::close(fd);
    std::string error;
    if (!ParseConfigText(text, tree, error)) {
        tree.clear();
        return {ConfigStatus::kUnreadable, path + " " + error};
    }
    return {};
}

// Replaces the file with `tree` durably (mode 0600).
ConfigResult WriteTree(const std::string& path, const ConfigTree& tree) {
    const DurableResult written = WriteFileDurably(path, FormatConfigText(tree), S_IRUSR | S_IWUSR);
    if (!written) return {ConfigStatus::kWriteFailed, SystemReason(path, written.error)};
    return {};
}

// Holds the process-wide writer lock and the flock on "<file>.lock" for its lifetime.
class WriterLock {
public:
    // The mutex is taken before the file lock. Since guard_ is a member, it is released after the
    // destructor's body has closed the descriptor, so the next writer in this process finds the
    // flock free.
    explicit WriterLock(const std::string& path) : guard_(g_writeMutex) {
        // The lock sits on a separate file because a write renames a new file over the store: a
        // lock on the store itself would stay with the replaced file, and a later writer would
        // lock a different one.
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd_ < 0) {
            error_ = SystemReason(path + ".lock", errno);
            return;
        }
        // A signal can interrupt the wait for another process, so EINTR tries again. Other errors
        // leave fd_ at -1, which held() reports as false.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = SystemReason(path + ".lock", errno);
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the flock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
    std::string error_;
};

// "text:<escaped text>", "dword:<decimal>" or "binary:<escaped bytes>". A number that is not 4 bytes long
// cannot be one and is kept as the bytes it holds.
std::string FormatValue(const ConfigValue& value) {
    // The cases that break fall through to the binary form below, so a kDword holding 3 bytes is
    // written as "binary:" and comes back as kBinary.
    uint32_t number = 0;
    switch (value.type) {
        case ConfigType::kText:
            return std::string(kTextTag) + ':' + Escape(value.data, false);
        case ConfigType::kDword:
            if (value.ToDword(number)) return std::string(kDwordTag) + ':' + std::to_string(number);
            break;
        case ConfigType::kBinary:
            break;
    }
    return std::string(kBinaryTag) + ':' + Escape(value.data, false);
}

bool ParseDecimal(const std::string& text, uint32_t& number) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 4294967296 passes
    // here and is refused by the range check below.
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<uint64_t>(ch - '0');
    }
    if (value > UINT32_MAX) return false;
    number = static_cast<uint32_t>(value);
    return true;
}

// Reads "<tag>:<data>" into `value`; false for an unknown tag or damaged data.
bool ParseValue(const std::string& text, ConfigValue& value) {
    // Splits at the first colon only, so "text:a:b" has the data "a:b".
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string tag = text.substr(0, colon);
    const std::string data = text.substr(colon + 1);
    if (tag == kDwordTag) {
        uint32_t number = 0;
        if (!ParseDecimal(data, number)) return false;
        value = ConfigValue::Dword(number);
        return true;
    }
    if (tag == kTextTag)
        value.type = ConfigType::kText;
    else if (tag == kBinaryTag)
        value.type = ConfigType::kBinary;
    else
        return false;
    // The type is set before the data is decoded, so after a failure `value` may be half filled
    // and must not be used.
    return Unescape(data, value.data);
}

}  // namespace

ConfigValue ConfigValue::Dword(uint32_t number) {
    std::string bytes(4, '\0');
    // Shifts fix the byte order whatever the machine's own: 258 (0x0102) becomes the bytes 02 01
    // 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return {ConfigType::kDword, bytes};
}

bool ConfigValue::ToDword(uint32_t& number) const {
    if (data.size() != 4) return false;
    number = 0;
    // Starts from the most significant byte, at index 3. The unsigned cast keeps a byte such as
    // 0xFF from being sign-extended over the bits already gathered. `number` stays untouched when
    // the size is wrong.
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[i]);
    return true;
}

bool ConfigNameLess::operator()(const std::string& a, const std::string& b) const {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned bytes, so non-ASCII bytes sort after ASCII whether or not char is
        // signed on the platform.
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb) return ca < cb;
    }
    // When one name is the start of the other, the shorter sorts first: "ab" comes before "ABC".
    return a.size() < b.size();
}

// Looks for the key itself first, then scans for a key below it: with only "A\B" stored, "A"
// exists too.
bool ConfigKeyExists(const ConfigTree& tree, const std::string& key) {
    if (tree.count(key) != 0) return true;
    for (const auto& entry : tree) {
        if (IsBelow(entry.first, key)) return true;
    }
    return false;
}

std::vector<std::string> ConfigSubKeys(const ConfigTree& tree, const std::string& key) {
    std::vector<std::string> names;
    for (const auto& entry : tree) {
        if (!IsBelow(entry.first, key)) continue;
        // With `key` "A" and the entry "A\B\C", the rest is "B\C" and the child is "B". An entry
        // without a further separator is taken whole.
        const std::string rest = key.empty() ? entry.first : entry.first.substr(key.size() + 1);
        const std::string child = rest.substr(0, rest.find('\\'));
        // Several stored keys can share a child, perhaps spelled in different case; the spelling
        // met first in map order is the one returned.
        const bool known =
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, child); });
        if (!known) names.push_back(child);
    }
    std::sort(names.begin(), names.end(), ConfigNameLess());
    return names;
}

size_t ConfigDeleteTree(ConfigTree& tree, const std::string& key) {
    // A key never lies below itself, so the two counts do not overlap. An empty key removes
    // everything. `key` must not refer to a string inside the tree, because the first erase would
    // destroy it before the second step compares against it.
    return tree.erase(key) +
           std::erase_if(tree, [&](const auto& entry) { return IsBelow(entry.first, key); });
}

std::string FormatConfigText(const ConfigTree& tree) {
    std::string text = kHeader;
    for (const auto& [key, values] : tree) {
        // The key line is written even when the key has no values, which is how an empty key
        // survives a write and a read.
        text += '[' + Escape(key, true) + "]\n";
        for (const auto& [name, value] : values) {
            text += Escape(name, true) + '=' + FormatValue(value) + '\n';
        }
    }
    return text;
}

bool ParseConfigText(const std::string& text, ConfigTree& tree, std::string& error) {
    tree.clear();
    // Points at the values of the latest key line. Map nodes do not move, so it stays valid as the
    // tree grows.
    ConfigValues* section = nullptr;
    size_t lineNo = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // Accepts files saved with CRLF line ends. No data is lost, since Escape writes a real
        // carriage return as %0D.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Clears the tree on each failure, so a damaged file never yields part of its content.
        const auto fail = [&](const char* why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            tree.clear();
            return false;
        };
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            std::string key;
            if (line.size() < 3 || line.back() != ']' || !Unescape(line.substr(1, line.size() - 2), key)) {
                return fail("bad key line");
            }
            // A key line that appears again, in any case, continues the same section and keeps the
            // first spelling.
            section = &tree[key];
            continue;
        }
        if (section == nullptr) return fail("value outside a key");
        // The first '=' ends the name; one inside a name is written as %3D, and later ones belong
        // to the value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return fail("bad value line");
        std::string name;
        ConfigValue value;
        if (!Unescape(line.substr(0, equals), name)) return fail("bad escape");
        if (!ParseValue(line.substr(equals + 1), value)) return fail("bad or unknown value");
        // emplace does not overwrite, so a second value of the same name is an error instead of
        // silently winning. Names differing only in case count as the same.
        if (!section->emplace(name, std::move(value)).second) return fail("value named twice");
    }
    return true;
}

ConfigStore::ConfigStore(std::string path) : path_(std::move(path)) {}

ConfigResult ConfigStore::Open() const {
    ConfigTree tree;
    return ReadTree(path_, tree);
}

bool ConfigStore::Exists() const {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as present. So does a path that
    // cannot be examined, for instance for lack of permission: only ENOENT means absent.
    return ::lstat(path_.c_str(), &st) == 0 || errno != ENOENT;
}

ConfigResult ConfigStore::GetText(const std::string& key, const std::string& name, std::string& value) const {
    ConfigTree tree;
    ConfigResult result = ReadTree(path_, tree);
    if (!result.ok()) return result;
    const auto section = tree.find(key);
    if (section == tree.end()) return {ConfigStatus::kNotFound, {}};
    const auto entry = section->second.find(name);
    if (entry == section->second.end()) return {ConfigStatus::kNotFound, {}};
    // Assigned only on success, so on kNotFound or kUnreadable the caller's `value` keeps what it
    // held, such as a default.
    value = entry->second.data;
    return {};
}

ConfigResult ConfigStore::GetValue(const std::string& key, const std::string& name,
                                   ConfigValue& value) const {
    ConfigTree tree;
    ConfigResult result = ReadTree(path_, tree);
    if (!result.ok()) return result;
    const auto section = tree.find(key);
    if (section == tree.end()) return {ConfigStatus::kNotFound, {}};
    const auto entry = section->second.find(name);
    if (entry == section->second.end()) return {ConfigStatus::kNotFound, {}};
    value = entry->second;
    return {};
}

ConfigResult ConfigStore::SetText(const std::string& key, const std::string& name, const std::string& value) {
    return SetValue(key, name, ConfigValue::Text(value));
}

ConfigResult ConfigStore::SetValue(const std::string& key, const std::string& name,
                                   const ConfigValue& value) {
    // operator[] creates a missing key or name. An existing one keeps its stored spelling and has
    // its value overwritten, type included.
    return Update([&](ConfigTree& tree) { tree[key][name] = value; });
}

ConfigResult ConfigStore::DeleteValue(const std::string& key, const std::string& name) {
    // The key stays even when its last value goes. The file is rewritten also when there was
    // nothing to remove.
    return Update([&](ConfigTree& tree) {
        const auto section = tree.find(key);
        if (section != tree.end()) section->second.erase(name);
    });
}

ConfigResult ConfigStore::ReadAll(ConfigTree& tree) const {
    return ReadTree(path_, tree);
}

ConfigResult ConfigStore::Update(const std::function<void(ConfigTree&)>& change) {
    // Held from the read to the replacement; otherwise two writers could start from the same
    // content and the later one would undo the other's change. The mutex is not recursive and is
    // shared by all stores, so `change` must not call a writing method of any ConfigStore, or the
    // thread deadlocks.
    WriterLock lock(path_);
    if (!lock.held()) return {ConfigStatus::kWriteFailed, lock.error()};
    ConfigTree tree;
    ConfigResult result = ReadTree(path_, tree);
    if (!result.ok()) return result;
    // If `change` throws, the file has not been touched and the lock's destructor frees both
    // locks.
    change(tree);
    return WriteTree(path_, tree);
}

}  // namespace platform
