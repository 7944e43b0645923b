// The system's message text for an error code, as the server's log lines show it after the code.
// Thread safe.
#pragma once

#include <cstdint>
#include <string>

#include "server/crypto/Layer.h"

// The text for `code`, its trailing CR LF included; an empty text when the system has none. Never fails.
std::string GetSystemErrorText(uint32_t code);
