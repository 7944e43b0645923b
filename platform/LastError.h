// The calling thread's last error code, as the registry layer leaves it after every call, and the codes it
// uses (with the values the system gives them, so that SystemErrorText describes them). Thread safe: each
// thread has its own code.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;  // no such key or value
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidData = 13;  // a value of the wrong size for what was asked
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorMoreData = 234;           // the value needs more room than was given
constexpr uint32_t kErrorBadPathname = 161;        // a key path with an empty level
constexpr uint32_t kErrorNoMoreItems = 259;        // an enumeration reached its end
constexpr uint32_t kErrorRegistryCorrupt = 1009;   // the store's file cannot be read or is damaged
constexpr uint32_t kErrorRegistryIoFailed = 1016;  // the store's file could not be written

uint32_t GetLastError();
void SetLastError(uint32_t code);

}  // namespace platform
