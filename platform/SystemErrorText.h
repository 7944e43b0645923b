// The system's message text for an error code (the Win32 and CryptoAPI codes this system logs).
// Thread safe: a read-only table.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The message for the code, ending in CR LF as the system gives it; an empty text for a code it does not
// know.
std::string SystemErrorText(uint32_t code);

}  // namespace platform
