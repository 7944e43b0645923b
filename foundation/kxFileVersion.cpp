/*
 * Copies a program file's version strings from the platform reader into the caller's map, leaving
 * it empty when anything throws.
 */
#include "foundation/kxFileVersion.h"

#include "platform/VersionResource.h"

void GetFileVersionStrings(const kxString& fileName, std::map<kxString, kxString>& strings) {
    strings.clear();
    try {
        for (const auto& [name, value] : platform::ReadVersionStrings(fileName.Str())) {
            strings.emplace(kxString(name), kxString(value));
        }
    } catch (...) {
        strings.clear();  // out of memory: reported as no version strings
    }
}
