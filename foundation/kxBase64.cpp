/*
 * Converts between raw bytes and Base64 text, packing three bytes into a 24-bit group and writing
 * it as four digits of 6 bits, or the reverse. Both directions write into a zeroed block from
 * ZeroedBlock, so encoded text ends in a zero without a separate store. The caller owns the
 * returned block, and a null block means the allocation failed.
 */
#include "foundation/kxBase64.h"

#include <cstddef>
#include <new>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineLength = 76;

// The 6-bit value of an alphabet character, or -1 for any other character.
int DigitValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::unique_ptr<char[]> ZeroedBlock(std::size_t size) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[size]());
}

}  // namespace

std::unique_ptr<char[]> Base64Encode(const std::uint8_t* bytes, int count, bool lineBreaks) {
    if (bytes == nullptr || count < 0) count = 0;
    const std::size_t chars = static_cast<std::size_t>(count) * 4 / 3;
    // The spare 10 bytes cover padding and the terminator, which the floor leaves out: one byte
    // gives chars = 1, yet its text needs 4 characters and a zero.
    auto block = ZeroedBlock(chars + 2 * (chars / kLineLength) + 10);
    if (!block) return block;

    char* out = block.get();
    int line = 0;
    int i = 0;
    for (; count - i >= 3; i += 3) {
        const unsigned group = (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = kAlphabet[(group >> 18) & 0x3F];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = kAlphabet[(group >> 6) & 0x3F];
        *out++ = kAlphabet[group & 0x3F];
        line += 4;
        // The equality test cannot step over 76, because line grows by 4 and 76 is a multiple of
        // 4.
        if (lineBreaks && line == kLineLength) {
            *out++ = '\r';
            *out++ = '\n';
            line = 0;
        }
    }
    // The final, padded group never breaks the line.
    const int rest = count - i;
    if (rest > 0) {
        // With one byte left, bytes[i + 1] lies past the input and must not be read. The byte 0x41
        // alone gives "QQ==".
        const unsigned group = (unsigned{bytes[i]} << 16) | (rest == 2 ? unsigned{bytes[i + 1]} << 8 : 0u);
        *out++ = kAlphabet[(group >> 18) & 0x3F];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    return block;
}

std::unique_ptr<char[]> Base64Decode(const char* text, int* length) {
    const int textLength = (text == nullptr || length == nullptr || *length < 0) ? 0 : *length;
    auto block = ZeroedBlock(static_cast<std::size_t>(textLength) + 1);
    if (length != nullptr) *length = 0;
    if (!block) return block;

    auto* out = reinterpret_cast<unsigned char*>(block.get());
    unsigned group = 0;
    int counted = 0;
    int produced = 0;
    for (int i = 0; i < textLength && text[i] != '='; ++i) {
        const int value = DigitValue(static_cast<unsigned char>(text[i]));
        // A skipped character leaves counted alone, so a group may continue across a line break.
        if (value < 0) continue;
        group = (group << 6) | static_cast<unsigned>(value);
        if (++counted == 4) {
            out[produced++] = static_cast<unsigned char>(group >> 16);
            out[produced++] = static_cast<unsigned char>(group >> 8);
            out[produced++] = static_cast<unsigned char>(group);
            group = 0;
            counted = 0;
        }
    }
    // A final group of 2 characters gives one byte, of 3 characters two; a lone character gives nothing.
    if (counted == 2) {
        out[produced++] = static_cast<unsigned char>(group >> 4);
    } else if (counted == 3) {
        // Three digits hold 18 bits, the lowest 2 unused: "AEE" gives 260, hence bytes 0 and 65.
        out[produced++] = static_cast<unsigned char>(group >> 10);
        out[produced++] = static_cast<unsigned char>(group >> 2);
    }
    if (length != nullptr) *length = produced;
    return block;
}
