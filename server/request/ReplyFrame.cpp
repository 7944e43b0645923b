/*
 * Frames replies for the wire and prepares texts for display; the display functions return new
 * strings and leave the framed reply untouched.
 */
#include "server/request/ReplyFrame.h"

#include <cstdio>

#include "server/log/LogMasking.h"
#include "server/protocol/ControlChars.h"
#include "server/request/CmdResponse.h"

std::string FrameClientReply(const std::string& payload, bool encrypted) {
    std::string framed;
    // Six bytes surround the payload: FS, the flag, two zeros, STX and ETX.
    framed.reserve(payload.size() + 6);
    framed += kFS;
    framed += encrypted ? '2' : '0';
    framed += "00";
    framed += kSTX;
    framed += payload;
    framed += kETX;
    return framed;
}

std::string ReplyForTheLog(const std::string& framed) {
    static const std::string open = std::string("<") + kElementUserTraceData + ">";
    static const std::string close = std::string("</") + kElementUserTraceData + ">";
    const size_t from = framed.find(open);
    if (from == std::string::npos) return framed;
    const size_t begin = from + open.size();
    // Searching from the end keeps a closing tag inside the unescaped trace text within the masked
    // part.
    const size_t end = framed.rfind(close);
    if (end == std::string::npos || end < begin) return framed;
    // Masking comes before escaping, since "\x0D\x0A" would put extra digits inside a card number
    // split across lines.
    return framed.substr(0, begin) + ClientTextShown(MaskFreeText(framed.substr(begin, end - begin))) +
           framed.substr(end);
}

std::string HexDumpText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the range test.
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
