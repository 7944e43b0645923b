#include "platform/OutsideText.h"

namespace platform {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// A byte below 0x20 that is shown as it is (a CR only before an LF, decided by the caller).
bool IsKeptControl(unsigned char byte) {
    switch (byte) {
        case '\t':
        case '\n':
        case 0x02:  // STX
        case 0x03:  // ETX
        case 0x11:  // DC1
        case 0x1C:  // FS
        case 0x1D:  // GS
        case 0x1E:  // RS
        case 0x1F:  // US
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string ShowOutsideText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool crBeforeLf = byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if ((byte >= 0x20 && byte < 0x7F) || IsKeptControl(byte) || crBeforeLf) {
            shown += text[i];
            continue;
        }
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0x0F];
    }
    return shown;
}

}  // namespace platform
