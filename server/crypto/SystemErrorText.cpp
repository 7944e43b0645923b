/*
 * Hands the code unchanged to the platform's own lookup.
 */
#include "server/crypto/SystemErrorText.h"

#include "platform/SystemErrorText.h"

std::string GetSystemErrorText(uint32_t code) {
    return platform::SystemErrorText(code);
}
