/*
 * Edits strings in place: two functions cut spans out of log lines, and MaskRequestText overwrites
 * card values with X through MaskEveryValue and MaskValue. Overwriting keeps the length of the
 * text, so positions found while scanning stay valid.
 */
#include "server/LogMasking.h"

#include <algorithm>
#include <string_view>

#include "server/ControlChars.h"
#include "server/RequestVocabulary.h"

namespace {

constexpr char kSentTo[] = "sent to";
constexpr char kReceivedFrom[] = "received from";
constexpr char kAdministrativeField[] = "TranType=Administrative";
constexpr char kMask = 'X';

// Removes the first span from `open` through the first `close` after it, both included.
void EraseFirstSpan(std::string& line, char open, char close) {
    // A span without both ends leaves the line unchanged.
    size_t start = line.find(open);
    if (start == std::string::npos) return;
    size_t end = line.find(close, start + 1);
    if (end == std::string::npos) return;
    line.erase(start, end - start + 1);
}

enum class Shape { Track2, KeepLastFour, All };

// The value is [begin, end). Track2 keeps the '=' and up to four characters before it:
// 12345678=2512 becomes XXXX5678=XXXX.
void MaskValue(std::string& text, size_t begin, size_t end, Shape shape) {
    size_t keepFrom = end, keepTo = end;  // [keepFrom, keepTo) stays as it is
    if (shape == Shape::KeepLastFour) {
        keepFrom = end - std::min<size_t>(4, end - begin);
    } else if (shape == Shape::Track2) {
        size_t eq = text.find('=', begin);
        // The search can run past this value into a later field, so a hit beyond end counts as
        // none.
        keepTo = (eq == std::string::npos || eq > end) ? end : eq;
        keepFrom = keepTo - std::min<size_t>(4, keepTo - begin);
    }
    for (size_t i = begin; i < end; ++i) {
        if (i >= keepFrom && i < keepTo) continue;
        if (shape == Shape::Track2 && text[i] == '=') continue;
        text[i] = kMask;
    }
}

void MaskEveryValue(std::string& text, std::string_view tag, Shape shape) {
    std::string key(tag);
    key += '=';
    size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string::npos) {
        size_t begin = pos + key.size();
        size_t end = text.find(kFS, begin);
        if (end == std::string::npos) end = text.size();
        MaskValue(text, begin, end, shape);
        // Resuming at the separator skips the value just masked; an empty value still moves the
        // scan on by the key.
        pos = end;
    }
}

}  // namespace

void MaskEncryptedMessage(std::string& line) {
    // The literal is in two parts because the hex escape would otherwise take the digit as its
    // own.
    size_t marker = line.find(std::string_view("\x1c" "1", 2));
    if (marker == std::string::npos) marker = line.find(std::string_view("\x1c" "2", 2));
    if (marker == std::string::npos) {
        EraseFirstSpan(line, kDC1, kDC2);
        EraseFirstSpan(line, kRS, kUS);
        return;
    }
    size_t word = line.find(kSentTo);
    if (word == std::string::npos) word = line.find(kReceivedFrom);
    if (word == std::string::npos) return;
    // When the phrase follows the marker, the text between them gives way to kEncryptedMsgMarker.
    line = line.substr(0, marker) + kEncryptedMsgMarker + line.substr(word);
}

void MaskAdministrativeTranType(std::string& line) {
    size_t pos = line.find(kAdministrativeField);
    if (pos == std::string::npos) return;
    line.erase(pos, sizeof kAdministrativeField);  // the field and the separator after it: 24 characters
}

void MaskRequestText(std::string& text) {
    MaskEveryValue(text, kTagTrack2, Shape::Track2);
    MaskEveryValue(text, kTagAcctNo, Shape::KeepLastFour);
    MaskEveryValue(text, kTagExpDate, Shape::All);
    MaskEveryValue(text, kTagCVVData, Shape::All);
    MaskEveryValue(text, kTagPINBlock, Shape::All);
}
