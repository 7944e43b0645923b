/*
 * Writes and reads a length prefix followed by the characters. The first byte selects the form,
 * and escape values lead on to the wider ones, so writer and reader must agree on the same limits.
 */
#include "server/log/ArchivedString.h"

#include <cstdint>

namespace {

constexpr uint8_t kByteEscape = 0xFF;
constexpr uint16_t kWideMarker = 0xFFFE;
constexpr uint16_t kWordEscape = 0xFFFF;

void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetLittleEndian(std::string_view bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

std::string ArchiveString(std::string_view text) {
    if (text.size() > 0xFFFFFFFFu) text = text.substr(0, 0xFFFFFFFFu);
    const uint64_t length = text.size();
    std::string out;
    out.reserve(text.size() + 7);
    // 254 is written as FE; 255 would look like the escape, so it becomes FF FF 00. In the same
    // way 65534 moves on to the 32-bit form, because as a word it would read as the wide marker.
    if (length < kByteEscape) {
        PutLittleEndian(out, length, 1);
    } else if (length < kWideMarker) {
        out += static_cast<char>(kByteEscape);
        PutLittleEndian(out, length, 2);
    } else {
        out += static_cast<char>(kByteEscape);
        PutLittleEndian(out, kWordEscape, 2);
        PutLittleEndian(out, length, 4);
    }
    out += text;
    return out;
}

bool ReadArchivedString(std::string_view bytes, std::string& text, size_t* consumed) {
    size_t at = 0;
    uint64_t length = 0;
    if (bytes.size() < 1) return false;
    length = static_cast<uint8_t>(bytes[0]);
    at = 1;
    if (length == kByteEscape) {
        if (bytes.size() < at + 2) return false;
        length = GetLittleEndian(bytes, at, 2);
        at += 2;
        if (length == kWideMarker) return false;
        if (length == kWordEscape) {
            if (bytes.size() < at + 4) return false;
            length = GetLittleEndian(bytes, at, 4);
            at += 4;
        }
    }
    // Subtracting cannot underflow, since `at` was checked against the size, while adding a huge
    // length to `at` could overflow. `text` is assigned after this last check.
    if (bytes.size() - at < length) return false;
    text.assign(bytes.substr(at, length));
    if (consumed) *consumed = at + length;
    return true;
}
