// The configuration store: one key/value file in the working folder that stands in for the registry and the
// profile settings. Thread safe: reads see a whole file; writes are serialised and replace the file
// atomically.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

// What a configuration-store call found.
enum class ConfigStatus {
    kOk,           // done
    kNotFound,     // nothing stored under that key and name (or no file at all yet)
    kUnreadable,   // the file exists but cannot be read or is damaged; nothing was changed
    kWriteFailed,  // the new content could not be written; the file on disk is unchanged
};

// Type tag of a stored value; every value is written with its tag.
enum class ConfigType {
    kText,    // a text (registry REG_SZ)
    kDword,   // an unsigned 32-bit number, held as its 4 bytes, least significant first (REG_DWORD)
    kBinary,  // a byte string (REG_BINARY)
};

struct ConfigValue {
    ConfigType type = ConfigType::kText;
    std::string data;  // the text, the number's 4 bytes or the bytes

    static ConfigValue Text(std::string text) { return {ConfigType::kText, std::move(text)}; }
    static ConfigValue Dword(uint32_t number);
    static ConfigValue Binary(std::string bytes) { return {ConfigType::kBinary, std::move(bytes)}; }
    // The number of a value whose data is exactly 4 bytes (of any type); false otherwise.
    bool ToDword(uint32_t& number) const;

    bool operator==(const ConfigValue&) const = default;
};

// Orders and matches key paths and value names without regard to ASCII case, as the registry does; a name
// keeps the spelling it was first stored with.
struct ConfigNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// The whole content: key path -> (value name -> value). Key paths separate their levels with '\', as registry
// keys do ("Keltrix Applications\KTXQuillon\Settings"); a key may exist without values, and a key exists also
// when only keys below it are stored. Enumeration order is the maps' order: case-insensitive by name.
using ConfigValues = std::map<std::string, ConfigValue, ConfigNameLess>;
using ConfigTree = std::map<std::string, ConfigValues, ConfigNameLess>;

// Key trees inside a content: whether `key` exists (stored itself or having stored keys below it), the names
// of its direct sub keys in enumeration order, and removal of the key with everything below it (the number of
// stored keys removed; 0 when it did not exist).
bool ConfigKeyExists(const ConfigTree& tree, const std::string& key);
std::vector<std::string> ConfigSubKeys(const ConfigTree& tree, const std::string& key);
size_t ConfigDeleteTree(ConfigTree& tree, const std::string& key);

struct ConfigResult {
    ConfigStatus status = ConfigStatus::kOk;
    std::string error;  // for kUnreadable and kWriteFailed: the file and the system's reason

    bool ok() const { return status == ConfigStatus::kOk; }
};

// Objects are cheap and hold only the file's path: every call reads the file afresh, so several objects (and
// several processes) on the same file see each other's changes. Writes take a process-wide lock and an flock
// on
// "<file>.lock", write "<file>.XXXXXX" with mode 0600, fsync it, rename it over the file and fsync the
// folder.
class ConfigStore {
public:
    // The store of the server: a file in the current working folder.
    static constexpr char kFileName[] = "KTXQuillon.cfg";

    explicit ConfigStore(std::string path = kFileName);

    const std::string& Path() const { return path_; }

    // Checks that the store can be read: kOk, also when nothing is stored yet, or kUnreadable.
    ConfigResult Open() const;
    // Whether anything stands at the store's path (a file of any kind, a folder, a link): a store that is
    // present but empty is told apart from one never written.
    bool Exists() const;

    // Reads one text value: kOk, kNotFound (no file, no such key or name) or kUnreadable. The data of a value
    // of another type is handed out as it is held.
    ConfigResult GetText(const std::string& key, const std::string& name, std::string& value) const;
    // Reads one value of any type, the same way.
    ConfigResult GetValue(const std::string& key, const std::string& name, ConfigValue& value) const;

    // Writes one text value, creating the key: kOk, kUnreadable (the present file is left alone) or
    // kWriteFailed.
    ConfigResult SetText(const std::string& key, const std::string& name, const std::string& value);

    // Writes one value of any type, creating the key, the same way.
    ConfigResult SetValue(const std::string& key, const std::string& name, const ConfigValue& value);

    // Removes one value; kOk also when it was not there.
    ConfigResult DeleteValue(const std::string& key, const std::string& name);

    // Reads the whole content (for enumeration): kOk (an empty tree when nothing is stored) or kUnreadable.
    ConfigResult ReadAll(ConfigTree& tree) const;

    // Read-modify-write in one atomic step: `change` edits the present content, which then replaces the file.
    // When the present file is unreadable, `change` is not called and nothing is written.
    ConfigResult Update(const std::function<void(ConfigTree&)>& change);

private:
    std::string path_;
};

// An open key of a configuration store, as the registry wrapper's root: the store's file and a key path in
// it, a predefined root ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER") or any key below one.
struct ConfigKey {
    static constexpr char kLocalMachine[] = "HKEY_LOCAL_MACHINE";
    static constexpr char kCurrentUser[] = "HKEY_CURRENT_USER";

    std::string storePath = ConfigStore::kFileName;
    std::string path;

    static ConfigKey LocalMachine(std::string storePath = ConfigStore::kFileName) {
        return {std::move(storePath), kLocalMachine};
    }
    static ConfigKey CurrentUser(std::string storePath = ConfigStore::kFileName) {
        return {std::move(storePath), kCurrentUser};
    }
};

// The file's text form and back; exposed for tests and fuzzing. Parse fails with a reason naming the line.
std::string FormatConfigText(const ConfigTree& tree);
bool ParseConfigText(const std::string& text, ConfigTree& tree, std::string& error);

}  // namespace platform
