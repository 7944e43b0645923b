#include "server/request/ReplyFrame.h"

#include <cstdio>

#include "server/protocol/ControlChars.h"

std::string FrameClientReply(const std::string& payload, bool encrypted) {
    std::string framed;
    framed.reserve(payload.size() + 6);
    framed += kFS;
    framed += encrypted ? '2' : '0';
    framed += "00";
    framed += kSTX;
    framed += payload;
    framed += kETX;
    return framed;
}

std::string HexDumpText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '<' || c == '>' || c == '&') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "|%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}
