// Registry access over the configuration store: each call opens the key it names under the object's root,
// does one thing and reports success, leaving the error code as the calling thread's last error
// (platform::GetLastError). Thread safe: the object holds only its root; every call reads the store afresh.
//
// Access rights: reads need the key to exist (kErrorFileNotFound otherwise); "create" writes make the key and
// the keys above it when missing; DeleteValue writes without creating. The store is one file private to the
// server's user (mode 0600), so every caller is its owner with full access; GrantAccess checks the key and
// changes nothing (see its comment). Text values count their terminating zero in their size, as the registry
// does; names ignore ASCII case; enumerations list names in case-insensitive order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"
#include "platform/ConfigStore.h"

class kxRegistry {
public:
    static constexpr uint32_t kMaxNameLength = 255;  // longest name an enumeration or read hands out
    static constexpr uint32_t kMaxTextBytes =
        1024;  // largest value a text read takes (1023 characters + zero)

    // `root` is never changed by the object. Sub keys below it separate levels with '\'; an empty sub key is
    // the root itself; a sub key with an empty level is refused (kErrorBadPathname).
    explicit kxRegistry(const platform::ConfigKey& root) : m_root(root) {}

    // Makes the sub key and any missing keys above it; true when it exists afterwards.
    bool CreateKey(const kxString& subKey);
    // True when the sub key exists and, for a value name neither null nor empty, holds that value.
    bool Exists(const kxString& subKey, const char* valueName);

    // Reads a value of any type of at most 1024 bytes as text (up to its first zero byte). On failure `text`
    // receives `defaultText` (empty when null) and the result is false.
    bool GetString(const kxString& subKey, const kxString& valueName, std::string& text,
                   const char* defaultText);
    // The same, leaving `text` unchanged on failure.
    bool GetString(const kxString& subKey, const kxString& valueName, kxString& text);
    // The stored number, or `defaultNumber` when it cannot be read; only a value of exactly 4 bytes that is a
    // number or a byte string is read (another size or a text: kErrorInvalidData, kErrorMoreData when
    // longer).
    uint32_t GetDword(const kxString& subKey, const kxString& valueName, uint32_t defaultNumber);
    // Reads a value's bytes (a text with its terminating zero) under `root` into `buffer`. A value longer
    // than `capacity` is not read (kErrorMoreData). A null `length` fails at once; `*length` is 0 after any
    // failure.
    bool GetBinary(const platform::ConfigKey& root, const kxString& subKey, const kxString& valueName,
                   uint8_t* buffer, uint32_t capacity, uint32_t* length);

    bool SetString(const kxString& subKey, const kxString& valueName, const kxString& text);
    bool SetDword(const kxString& subKey, const kxString& valueName, uint32_t number);
    bool SetBinary(const kxString& subKey, const kxString& valueName, const uint8_t* bytes, uint32_t length);
    // Writes the i-th text under the i-th name, all in one step. Lists of different lengths write nothing
    // (kErrorInvalidParameter).
    bool SetStrings(const kxString& subKey, const std::vector<std::string>& names,
                    const std::vector<std::string>& texts);

    bool DeleteValue(const kxString& subKey, const kxString& valueName);
    // Removes the sub key with everything below it, in one step. The root itself cannot be removed
    // (kErrorInvalidParameter).
    bool DeleteTree(const kxString& subKey);

    // Enumerations empty their lists, then append. A normal end leaves kErrorNoMoreItems as last error and
    // returns true; an entry that needs more room than the enumeration gives it (a name over 255 characters;
    // texts: data over 1024 bytes; numbers: data over 4 bytes, of any type) ends it with kErrorMoreData and
    // false, keeping what was listed before.
    bool EnumKeys(const kxString& subKey, std::vector<std::string>& names);
    bool EnumKeys(const kxString& subKey, std::vector<kxString>& names);
    bool EnumStringValues(const kxString& subKey, std::vector<std::string>& names,
                          std::vector<std::string>& texts);
    bool EnumDwordValues(const kxString& subKey, std::vector<std::string>& names,
                         std::vector<uint32_t>& numbers);

    // Opens the sub key under HKEY_LOCAL_MACHINE of the same store (whatever the object's root) to everyone:
    // full access, or all but creating sub keys. The store has no principals besides its owner, so this only
    // checks that the key exists (kErrorFileNotFound otherwise) and records nothing.
    bool GrantAccess(const kxString& subKey, bool full);

private:
    platform::ConfigKey m_root;
};
