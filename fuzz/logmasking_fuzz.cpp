// Log-line masking and the archived-string reader on arbitrary bytes: no crash, masking keeps the length and
// only ever writes 'X' (the card-number passes, logged and stored, only over digits), a client's text as
// logged keeps no control byte and no backslash of its own (each one begins the log's escape of a control
// byte or a backslash), the writer's card pass never reads its escapes as digits, reading an earlier mask's X
// as digits changes only what it says, and every
// archived string that reads back encodes to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/log/ArchivedString.h"
#include "server/log/LogMasking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string request = input;
    MaskRequestText(request);
    if (request.size() != input.size()) std::abort();
    for (size_t i = 0; i < input.size(); ++i)
        if (request[i] != input[i] && request[i] != 'X') std::abort();

    std::string line = input;
    MaskEncryptedMessage(line);

    // The card-number pass keeps the length and only turns digits into 'X'.
    std::string digits = input;
    MaskCardNumbers(digits);
    if (digits.size() != input.size()) std::abort();
    for (size_t i = 0; i < input.size(); ++i)
        if (digits[i] != input[i] && (digits[i] != 'X' || input[i] < '0' || input[i] > '9')) std::abort();

    // So does the free text's mask (stored, echoed and logged), which reads an earlier mask's X as digits: it
    // writes 'X' alone, with or without a cut run at the end, over digits or over a swipe's track data, whose
    // separators and sentinels stay.
    const std::string freeText = MaskFreeText(input, input.size() % 2 == 0 ? 7 : 0);
    if (freeText.size() != input.size()) std::abort();
    for (size_t i = 0; i < input.size(); ++i) {
        if (freeText[i] == input[i]) continue;
        const char c = input[i];
        if (freeText[i] != 'X' || c == '=' || c == '^' || c == '?' || c == '\x1c') std::abort();
    }

    // Card fields named anywhere keep the length and only become 'X'.
    std::string anywhere = input;
    MaskCardFieldsAnywhere(anywhere);
    if (anywhere.size() != input.size()) std::abort();
    for (size_t i = 0; i < input.size(); ++i)
        if (anywhere[i] != input[i] && anywhere[i] != 'X') std::abort();

    // A client's text as logged holds no control byte, and the writer's card pass over it never reads an
    // escape's hex digits as digits of a number.
    std::string shown = input;
    ShowClientText(shown);
    if (HoldsControlByte(shown)) std::abort();
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (size_t at = shown.find('\\'); at != std::string::npos; at = shown.find('\\', at + 1)) {
        if (at + 4 > shown.size() || shown[at + 1] != 'x' || !isHex(shown[at + 2]) || !isHex(shown[at + 3]))
            std::abort();
        const unsigned long byte = std::stoul(shown.substr(at + 2, 2), nullptr, 16);
        if (!(byte < 0x20 || byte == 0x7F || byte == '\\')) std::abort();
    }
    std::string written = shown;
    MaskCardNumbers(written);
    for (size_t i = 0; i < shown.size(); ++i) {
        if (written[i] == shown[i]) continue;
        const bool inEscape = (i >= 2 && shown[i - 2] == '\\' && shown[i - 1] == 'x') ||
                              (i >= 3 && shown[i - 3] == '\\' && shown[i - 2] == 'x');
        if (inEscape) std::abort();
    }

    // Reading an earlier mask's X as digits changes nothing else.
    const std::string read = MaskedRunsAsDigits(input);
    if (read.size() != input.size()) std::abort();
    for (size_t i = 0; i < input.size(); ++i)
        if (read[i] != input[i] && !(read[i] == '0' && input[i] == 'X')) std::abort();

    std::string text;
    size_t consumed = 0;
    if (ReadArchivedString(input, text, &consumed)) {
        if (consumed > input.size()) std::abort();
        // A reader accepts the longer prefix forms for short texts too; the writer always picks the shortest.
        if (ArchiveString(text).size() > consumed) std::abort();
        if (input.compare(consumed - text.size(), text.size(), text) != 0) std::abort();
    }
    return 0;
}
