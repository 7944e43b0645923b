#include "processor/dial/DialLink.h"

uint8_t DialLrc(const std::string& bytes) {
    uint8_t lrc = 0;
    for (char c : bytes) lrc ^= static_cast<uint8_t>(c);
    return lrc;
}

std::string BuildDialFrame(const std::string& message) {
    std::string body = message;
    // The processor reads the sixth character as the link's message flag: always '1' on the dial line.
    if (body.size() >= 6) body[5] = '1';
    body += kDialEtx;
    return std::string(1, kDialStx) + body + static_cast<char>(DialLrc(body));
}
