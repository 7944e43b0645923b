#include "processor/dial/DialLink.h"

uint8_t DialLrc(const std::string& bytes) {
    uint8_t lrc = 0;
    for (char c : bytes) lrc ^= static_cast<uint8_t>(c);
    return lrc;
}

std::string DialLineText(const std::string& message) {
    std::string text = message;
    for (char& c : text)
        if (static_cast<uint8_t>(c) >= 0x80) c = ' ';
    // The processor reads the sixth character as the link's message flag: always '1' on the dial line.
    if (text.size() >= 6) text[5] = '1';
    return text;
}

std::string BuildDialFrame(const std::string& message) {
    std::string body = DialLineText(message);
    body += kDialEtx;
    return std::string(1, kDialStx) + body + static_cast<char>(DialLrc(body));
}
