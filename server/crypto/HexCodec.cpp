/*
 * Converts between bytes and hex text through a per-digit lookup that gives 0 for anything
 * unknown, lower-case letters included. Bad digits therefore pass unnoticed.
 */
#include "server/crypto/HexCodec.h"

#include <cstring>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

std::string BytesToHex(uint32_t length, const uint8_t* bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(size_t(length) * 2);
    for (uint32_t i = 0; i < length; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

uint8_t HexPairToByte(char first, char second) {
    // 'A' and '7' give 10 * 16 + 7 = 167; the result never exceeds 255.
    return static_cast<uint8_t>(HexValue(first) * 16 + HexValue(second));
}

bool HexToBytes(int* count, uint8_t* out, const char* hex) {
    size_t length = std::strlen(hex);
    // Checked before anything is written, so a refusal leaves both outputs alone.
    if (length % 2 != 0) return false;
    for (size_t i = 0; i < length / 2; ++i) out[i] = HexPairToByte(hex[2 * i], hex[2 * i + 1]);
    *count = static_cast<int>(length / 2);
    return true;
}
