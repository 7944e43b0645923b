/*
 * Turns registry-style calls into operations on a configuration store file. A read goes through
 * KeyPath and OpenKey, which load the whole tree and locate the key, and then picks out one value
 * or walks the key's entries. A write passes a small change function to the store's Update, so the
 * tree is altered and saved as one step. The helpers set the last error as soon as they fail, but
 * ReadValue and OpenKey leave it alone on success. The public method must therefore finish with
 * Succeed, or a stale code from an earlier call would remain.
 */
#include "foundation/kxRegistry.h"

#include <cstring>

#include "platform/LastError.h"

namespace {

// Returns false so that a caller can record the code and leave in one statement, as in `return
// Fail(code)`.
bool Fail(uint32_t code) {
    platform::SetLastError(code);
    return false;
}

// The code can be overridden because a finished enumeration is a success that still has to leave
// kErrorNoMoreItems behind.
bool Succeed(uint32_t code = platform::kErrorSuccess) {
    platform::SetLastError(code);
    return true;
}

// Maps a store status to the registry error that callers see. The switch has no default; a status
// outside the listed ones falls through to the final return and counts as corrupt.
uint32_t CodeOf(const platform::ConfigResult& result) {
    switch (result.status) {
        case platform::ConfigStatus::kOk:
            return platform::kErrorSuccess;
        case platform::ConfigStatus::kNotFound:
            return platform::kErrorFileNotFound;
        case platform::ConfigStatus::kUnreadable:
            return platform::kErrorRegistryCorrupt;
        case platform::ConfigStatus::kWriteFailed:
            return platform::kErrorRegistryIoFailed;
    }
    return platform::kErrorRegistryCorrupt;
}

// The full key path of `subKey` under `root`; false (kErrorBadPathname) for a sub key with an empty level.
bool KeyPath(const platform::ConfigKey& root, const kxString& subKey, std::string& path) {
    const std::string& sub = subKey.Str();
    // The root path is handed back untouched, with no separator added, because OpenKey compares
    // the result with root.path to recognise the root.
    if (sub.empty()) {
        path = root.path;
        return true;
    }
    // An empty level shows up as a leading, trailing or doubled backslash: "\A", "A\" and "A\\B"
    // are all refused, while "A\B" passes.
    if (sub.front() == '\\' || sub.back() == '\\' || sub.find("\\\\") != std::string::npos) {
        return Fail(platform::kErrorBadPathname);
    }
    // Under root "HKEY_LOCAL_MACHINE" the sub key "Software\Keltrix" becomes
    // "HKEY_LOCAL_MACHINE\Software\Keltrix". A root with an empty path adds no separator, since
    // that would itself create an empty level.
    path = root.path.empty() ? sub : root.path + '\\' + sub;
    return true;
}

// The size the registry gives a value: a text counts its terminating zero.
size_t StoredSize(const platform::ConfigValue& value) {
    // The text "abc" holds 3 bytes of data but counts as 4. Every size limit in this code is
    // compared with this figure, not with data.size().
    return value.data.size() + (value.type == platform::ConfigType::kText ? 1 : 0);
}

// The text of a value read as text: its data up to the first zero byte.
std::string AsText(const platform::ConfigValue& value) {
    // c_str() always ends in a zero, so strlen stays within bounds even for binary data that
    // contains none; such data is returned whole.
    return value.data.substr(0, std::strlen(value.data.c_str()));
}

// Reads the store and finds the key: false with the last error when the store cannot be read or the key is
// missing. The root of a wrapper always exists.
bool OpenKey(const platform::ConfigKey& root, const kxString& subKey, platform::ConfigTree& tree,
             std::string& path) {
    if (!KeyPath(root, subKey, path)) return false;
    const platform::ConfigResult read = platform::ConfigStore(root.storePath).ReadAll(tree);
    if (!read.ok()) return Fail(CodeOf(read));
    // The root is let through even when the tree has no entry for it, as in a store where nothing
    // has been written yet. Callers that look up the path afterwards must still handle a miss.
    if (path != root.path && !platform::ConfigKeyExists(tree, path))
        return Fail(platform::kErrorFileNotFound);
    return true;
}

// Reads one value of an existing key.
bool ReadValue(const platform::ConfigKey& root, const kxString& subKey, const kxString& valueName,
               platform::ConfigValue& value) {
    platform::ConfigTree tree;
    std::string path;
    if (!OpenKey(root, subKey, tree, path)) return false;
    const auto key = tree.find(path);
    // Reached when the root itself has no entry in the tree, since OpenKey does not check for
    // that.
    if (key == tree.end()) return Fail(platform::kErrorFileNotFound);
    const auto entry = key->second.find(valueName.Str());
    if (entry == key->second.end()) return Fail(platform::kErrorFileNotFound);
    // Copied out because the tree is local and goes away on return. The last error is not set
    // here: the caller may still reject the value for its size or type.
    value = entry->second;
    return true;
}

// Applies `change` to the key (made when missing) in one atomic write.
template <typename Change>
bool WriteKey(const platform::ConfigKey& root, const kxString& subKey, Change change) {
    std::string path;
    if (!KeyPath(root, subKey, path)) return false;
    // Indexing the tree with the path adds the key when it is missing, so even a change that does
    // nothing creates it. The path is checked first, so a malformed sub key never reaches the
    // store.
    const platform::ConfigResult written =
        platform::ConfigStore(root.storePath).Update([&](platform::ConfigTree& tree) { change(tree[path]); });
    return written.ok() ? Succeed() : Fail(CodeOf(written));
}

// Stores one value under its name, replacing both the data and the type of any value already
// there.
bool WriteValue(const platform::ConfigKey& root, const kxString& subKey, const kxString& valueName,
                const platform::ConfigValue& value) {
    return WriteKey(root, subKey, [&](platform::ConfigValues& values) { values[valueName.Str()] = value; });
}

// Walks the values of a key for an enumeration: `take` sees each value that fits in `room` bytes; a longer
// value or name ends the walk as a failure.
template <typename Take>
bool EnumValues(const platform::ConfigKey& root, const kxString& subKey, size_t room, Take take) {
    platform::ConfigTree tree;
    std::string path;
    if (!OpenKey(root, subKey, tree, path)) return false;
    const auto key = tree.find(path);
    // A root without an entry has no values, so it enumerates as empty and successful, whereas
    // ReadValue treats the same case as not found.
    if (key == tree.end()) return Succeed(platform::kErrorNoMoreItems);
    for (const auto& [name, value] : key->second) {
        // The size is checked before `take` sees the type, so a value of a type the caller would
        // skip can still end the walk. With room for 4 bytes, the text "hello" needs 6 and stops
        // an enumeration of numbers.
        if (name.size() > kxRegistry::kMaxNameLength || StoredSize(value) > room) {
            return Fail(platform::kErrorMoreData);
        }
        take(name, value);
    }
    return Succeed(platform::kErrorNoMoreItems);
}

}  // namespace

// The empty change is enough, because WriteKey adds the key before calling it. Values of an
// existing key stay as they are.
bool kxRegistry::CreateKey(const kxString& subKey) {
    return WriteKey(m_root, subKey, [](platform::ConfigValues&) {});
}

bool kxRegistry::Exists(const kxString& subKey, const char* valueName) {
    // A null name must be caught here, before it is converted to a kxString for ReadValue.
    if (valueName == nullptr || valueName[0] == '\0') {
        platform::ConfigTree tree;
        std::string path;
        return OpenKey(m_root, subKey, tree, path) && Succeed();
    }
    platform::ConfigValue value;
    return ReadValue(m_root, subKey, valueName, value) && Succeed();
}

bool kxRegistry::GetString(const kxString& subKey, const kxString& valueName, std::string& text,
                           const char* defaultText) {
    // Reads into a local first, so `text` is assigned once, with either the stored text or the
    // default. The last error comes from the inner call and is left in place for the caller.
    kxString read;
    if (GetString(subKey, valueName, read)) {
        text = read.Str();
        return true;
    }
    text = defaultText != nullptr ? defaultText : "";
    return false;
}

bool kxRegistry::GetString(const kxString& subKey, const kxString& valueName, kxString& text) {
    platform::ConfigValue value;
    if (!ReadValue(m_root, subKey, valueName, value)) return false;
    // The limit includes the terminating zero: a text of 1023 characters fits, one of 1024 does
    // not. It applies to the full stored size, even if a zero byte would cut the returned text
    // short.
    if (StoredSize(value) > kMaxTextBytes) return Fail(platform::kErrorMoreData);
    text = AsText(value);
    return Succeed();
}

// A stored number equal to `defaultNumber` looks the same as a failure by its return value; only
// the last error tells them apart.
uint32_t kxRegistry::GetDword(const kxString& subKey, const kxString& valueName, uint32_t defaultNumber) {
    platform::ConfigValue value;
    if (!ReadValue(m_root, subKey, valueName, value)) return defaultNumber;
    uint32_t number = 0;
    // Size is tested before type, so a long text reports kErrorMoreData, while "abc", which takes
    // exactly 4 bytes with its zero, passes here and is refused below as a text.
    if (StoredSize(value) > 4) {
        Fail(platform::kErrorMoreData);
        return defaultNumber;
    }
    // The type test comes first so that a text is never converted. A byte string of 2 bytes gets
    // this far and is refused by ToDword.
    if (value.type == platform::ConfigType::kText || !value.ToDword(number)) {
        Fail(platform::kErrorInvalidData);
        return defaultNumber;
    }
    Succeed();
    return number;
}

// Works under the `root` passed in and ignores the object's own root. The length is zeroed before
// anything else can fail and set again only after the copy.
bool kxRegistry::GetBinary(const platform::ConfigKey& root, const kxString& subKey, const kxString& valueName,
                           uint8_t* buffer, uint32_t capacity, uint32_t* length) {
    if (length == nullptr) return Fail(platform::kErrorInvalidParameter);
    *length = 0;
    platform::ConfigValue value;
    if (!ReadValue(root, subKey, valueName, value)) return false;
    const size_t size = StoredSize(value);
    // Nothing is copied in part, and the needed size is not reported. "KTX Quillon" has 11
    // characters and needs 12 bytes, so a capacity of 11 fails.
    if (size > capacity) return Fail(platform::kErrorMoreData);
    // A null buffer is accepted for an empty value, which has nothing to copy. A null buffer with
    // too small a capacity has already been reported as kErrorMoreData.
    if (size > 0 && buffer == nullptr) return Fail(platform::kErrorInvalidParameter);
    if (size > 0) std::memcpy(buffer, value.data.c_str(), size);  // c_str() adds a text's terminating zero
    *length = static_cast<uint32_t>(size);
    return Succeed();
}

bool kxRegistry::SetString(const kxString& subKey, const kxString& valueName, const kxString& text) {
    return WriteValue(m_root, subKey, valueName, platform::ConfigValue::Text(text.Str()));
}

bool kxRegistry::SetDword(const kxString& subKey, const kxString& valueName, uint32_t number) {
    return WriteValue(m_root, subKey, valueName, platform::ConfigValue::Dword(number));
}

bool kxRegistry::SetBinary(const kxString& subKey, const kxString& valueName, const uint8_t* bytes,
                           uint32_t length) {
    if (bytes == nullptr && length > 0) return Fail(platform::kErrorInvalidParameter);
    // The pointer may be null when the length is 0, so the string is built from it only when there
    // are bytes. The explicit length keeps zero bytes inside the data.
    const std::string data =
        length > 0 ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    return WriteValue(m_root, subKey, valueName, platform::ConfigValue::Binary(data));
}

bool kxRegistry::SetStrings(const kxString& subKey, const std::vector<std::string>& names,
                            const std::vector<std::string>& texts) {
    // Checked before the store is touched, so a mismatch does not even create the key. It also
    // keeps texts[i] within range in the loop below.
    if (names.size() != texts.size()) return Fail(platform::kErrorInvalidParameter);
    return WriteKey(m_root, subKey, [&](platform::ConfigValues& values) {
        // Values are assigned in list order, so if a name occurs twice the later text wins. Values
        // of the key that are not listed stay.
        for (size_t i = 0; i < names.size(); ++i) values[names[i]] = platform::ConfigValue::Text(texts[i]);
    });
}

// Does not use WriteKey, which would create a missing key. It looks the path up with find instead
// and leaves the tree unchanged on a miss.
bool kxRegistry::DeleteValue(const kxString& subKey, const kxString& valueName) {
    std::string path;
    if (!KeyPath(m_root, subKey, path)) return false;
    uint32_t code = platform::kErrorSuccess;
    const platform::ConfigResult written =
        platform::ConfigStore(m_root.storePath).Update([&](platform::ConfigTree& tree) {
            const auto key = tree.find(path);
            if (key == tree.end() || key->second.erase(valueName.Str()) == 0)
                code = platform::kErrorFileNotFound;
        });
    // A store failure is reported ahead of a missing value, because `code` says something only if
    // the change function ran.
    if (!written.ok()) return Fail(CodeOf(written));
    return code == platform::kErrorSuccess ? Succeed() : Fail(code);
}

bool kxRegistry::DeleteTree(const kxString& subKey) {
    // An empty sub key would resolve to the root's own path and delete everything under it, so it
    // is refused before the path is built.
    if (subKey.Length() == 0) return Fail(platform::kErrorInvalidParameter);
    std::string path;
    if (!KeyPath(m_root, subKey, path)) return false;
    bool found = true;
    const platform::ConfigResult written =
        platform::ConfigStore(m_root.storePath).Update([&](platform::ConfigTree& tree) {
            // The count of removed keys shows whether there was anything to delete; zero becomes
            // kErrorFileNotFound once the store has reported success.
            found = platform::ConfigDeleteTree(tree, path) > 0;
        });
    if (!written.ok()) return Fail(CodeOf(written));
    return found ? Succeed() : Fail(platform::kErrorFileNotFound);
}

bool kxRegistry::EnumKeys(const kxString& subKey, std::vector<std::string>& names) {
    names.clear();
    platform::ConfigTree tree;
    std::string path;
    if (!OpenKey(m_root, subKey, tree, path)) return false;
    for (const std::string& name : platform::ConfigSubKeys(tree, path)) {
        // Names already appended are kept, so after a false result the caller may hold a partial
        // list.
        if (name.size() > kMaxNameLength) return Fail(platform::kErrorMoreData);
        names.push_back(name);
    }
    return Succeed(platform::kErrorNoMoreItems);
}

bool kxRegistry::EnumKeys(const kxString& subKey, std::vector<kxString>& names) {
    std::vector<std::string> texts;
    const bool ended = EnumKeys(subKey, texts);
    // The code is saved before the names are converted and restored afterwards, so whatever the
    // copying does to the last error, the caller sees the result of the enumeration. Names
    // gathered before a failure are passed on too.
    const uint32_t code = platform::GetLastError();
    names.assign(texts.begin(), texts.end());
    platform::SetLastError(code);
    return ended;
}

bool kxRegistry::EnumStringValues(const kxString& subKey, std::vector<std::string>& names,
                                  std::vector<std::string>& texts) {
    names.clear();
    texts.clear();
    return EnumValues(m_root, subKey, kMaxTextBytes,
                      [&](const std::string& name, const platform::ConfigValue& value) {
                          // Values of other types are skipped without ending the walk, provided
                          // they fit in 1024 bytes. The two lists grow together, so texts[i]
                          // belongs to names[i].
                          if (value.type != platform::ConfigType::kText) return;
                          names.push_back(name);
                          texts.push_back(AsText(value));
                      });
}

bool kxRegistry::EnumDwordValues(const kxString& subKey, std::vector<std::string>& names,
                                 std::vector<uint32_t>& numbers) {
    names.clear();
    numbers.clear();
    return EnumValues(m_root, subKey, 4, [&](const std::string& name, const platform::ConfigValue& value) {
        uint32_t number = 0;
        // Byte strings are skipped even when they are 4 bytes long, unlike in GetDword, which
        // reads them as numbers.
        if (value.type != platform::ConfigType::kDword || !value.ToDword(number)) return;
        names.push_back(name);
        numbers.push_back(number);
    });
}

bool kxRegistry::GrantAccess(const kxString& subKey, bool /*full*/) {
    // The key is looked up under the local machine root, so an object rooted at the current user
    // checks a different branch from the one its other methods use.
    const platform::ConfigKey machine = platform::ConfigKey::LocalMachine(m_root.storePath);
    platform::ConfigTree tree;
    std::string path;
    return OpenKey(machine, subKey, tree, path) && Succeed();
}
