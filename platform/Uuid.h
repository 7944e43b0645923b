// Random (version 4) UUIDs and their 36-character text form.
// Thread safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using Uuid = std::array<uint8_t, 16>;

// A new random UUID from the system's cryptographic random source, or nothing when it is unavailable.
std::optional<Uuid> CreateUuid();
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower-case hex.
std::string UuidToString(const Uuid& uuid);

}  // namespace platform
