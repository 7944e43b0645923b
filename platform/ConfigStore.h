// The configuration store: one key/value file in the working folder that stands in for the registry and the
// profile settings. Thread safe: reads see a whole file; writes are serialised and replace the file atomically.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace platform {

// What a configuration-store call found.
enum class ConfigStatus {
    kOk,           // done
    kNotFound,     // nothing stored under that key and name (or no file at all yet)
    kUnreadable,   // the file exists but cannot be read or is damaged; nothing was changed
    kWriteFailed,  // the new content could not be written; the file on disk is unchanged
};

// Type tag of a stored value. Text is the only type so far; numbers and byte strings can join it without
// changing the file's layout, because every value is written with its tag.
enum class ConfigType { kText };

struct ConfigValue {
    ConfigType type = ConfigType::kText;
    std::string data;

    bool operator==(const ConfigValue&) const = default;
};

// The whole content: key path -> (value name -> value). Key paths separate their levels with '\', as registry
// keys do ("Keltrix Applications\KTXQuillon\Settings"); a key may exist without values. Names are exact
// (case-sensitive) texts.
using ConfigValues = std::map<std::string, ConfigValue>;
using ConfigTree = std::map<std::string, ConfigValues>;

struct ConfigResult {
    ConfigStatus status = ConfigStatus::kOk;
    std::string error;  // for kUnreadable and kWriteFailed: the file and the system's reason

    bool ok() const { return status == ConfigStatus::kOk; }
};

// Objects are cheap and hold only the file's path: every call reads the file afresh, so several objects (and
// several processes) on the same file see each other's changes. Writes take a process-wide lock and an flock on
// "<file>.lock", write "<file>.XXXXXX" with mode 0600, fsync it, rename it over the file and fsync the folder.
class ConfigStore {
public:
    // The store of the server: a file in the current working folder.
    static constexpr char kFileName[] = "KTXQuillon.cfg";

    explicit ConfigStore(std::string path = kFileName);

    const std::string& Path() const { return path_; }

    // Checks that the store can be read: kOk, also when nothing is stored yet, or kUnreadable.
    ConfigResult Open() const;

    // Reads one text value: kOk, kNotFound (no file, no such key or name) or kUnreadable.
    ConfigResult GetText(const std::string& key, const std::string& name, std::string& value) const;

    // Writes one text value, creating the key: kOk, kUnreadable (the present file is left alone) or kWriteFailed.
    ConfigResult SetText(const std::string& key, const std::string& name, const std::string& value);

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

// The file's text form and back; exposed for tests and fuzzing. Parse fails with a reason naming the line.
std::string FormatConfigText(const ConfigTree& tree);
bool ParseConfigText(const std::string& text, ConfigTree& tree, std::string& error);

}  // namespace platform
