#include "server/log/LogMasking.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "server/protocol/ControlChars.h"
#include "server/protocol/RequestVocabulary.h"

namespace {

constexpr char kSentTo[] = "sent to";
constexpr char kReceivedFrom[] = "received from";
constexpr char kAdministrativeField[] = "TranType=Administrative";
constexpr char kMask = 'X';

// Removes the first span from `open` through the first `close` after it, both included.
void EraseFirstSpan(std::string& line, char open, char close) {
    size_t start = line.find(open);
    if (start == std::string::npos) return;
    size_t end = line.find(close, start + 1);
    if (end == std::string::npos) return;
    line.erase(start, end - start + 1);
}

enum class Shape { Track2, KeepLastFour, All };

void MaskValue(std::string& text, size_t begin, size_t end, Shape shape) {
    size_t keepFrom = end, keepTo = end;  // [keepFrom, keepTo) stays as it is
    if (shape == Shape::KeepLastFour) {
        keepFrom = end - std::min<size_t>(4, end - begin);
    } else if (shape == Shape::Track2) {
        size_t eq = text.find('=', begin);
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
        pos = end;
    }
}

// Card numbers anywhere in a line: how long a candidate run may be, and how many digits stay.
constexpr size_t kCardDigitsMin = 13;
constexpr size_t kCardDigitsMax = 19;
constexpr size_t kCardDigitsKept = 4;
constexpr char kBlank = ' ';
// What may join two groups of digits: this many characters at most, with no more blanks in a row than this.
constexpr size_t kJoinCharsMax = 5;
constexpr size_t kJoinBlanksInARowMax = 3;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
uint8_t ByteAt(const std::string& text, size_t at) {
    return static_cast<uint8_t>(text[at]);
}

// The length in bytes of the character that starts at `at`: a UTF-8 sequence whole, one byte for ASCII and
// for every other byte (a Windows-1252 or Latin-1 character, a stray byte). A UTF-8 sequence that the end of
// the text cuts short counts as the one character it began, as a value cut to its column leaves it.
size_t CharLength(const std::string& text, size_t at) {
    const uint8_t lead = ByteAt(text, at);
    if (lead < 0x80) return 1;
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i == text.size()) return i;  // cut at the end
        if ((ByteAt(text, at + i) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// The length in bytes of the space character that starts at `at`, 0 when none does: a blank, TAB, CR, LF,
// VT, FF, the Latin-1 no-break space, and the UTF-8 spaces (no-break, NEL, the typographic spaces U+2000 to
// U+200B, the line and paragraph separators, the narrow and mathematical spaces, the ideographic space, the
// zero-width no-break space).
size_t SpaceLength(const std::string& text, size_t at) {
    const uint8_t b0 = ByteAt(text, at);
    if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r') || b0 == 0xA0) return 1;
    if (b0 < 0xC2) return 0;  // any other ASCII byte, or a byte that begins no UTF-8 sequence
    const size_t length = CharLength(text, at);
    if (length < 2) return 0;  // a single byte, or a sequence the end of the text cut to one byte
    const uint8_t b1 = ByteAt(text, at + 1);
    if (length == 2) return b0 == 0xC2 && (b1 == 0xA0 || b1 == 0x85) ? 2 : 0;
    if (length != 3) return 0;
    const uint8_t b2 = ByteAt(text, at + 2);
    const bool space = (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) ||  // U+1680
                       (b0 == 0xE2 && b1 == 0x80 &&
                        (b2 <= 0x8B || b2 == 0xA8 ||                // U+2000..U+200B, U+2028
                         b2 == 0xA9 || b2 == 0xAF)) ||              // U+2029, U+202F
                       (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) ||  // U+205F
                       (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) ||  // U+3000
                       (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF);    // U+FEFF
    return space ? 3 : 0;
}

// How a clerk's or a word processor's card number is joined: groups of digits with one to kJoinCharsMax
// characters between them, none of them an ASCII letter or digit (blanks, marks, CR, LF, a no-break space, a
// dash of any code page, an en dash between two blanks each side or between no-break spaces), with no more
// than kJoinBlanksInARowMax blanks in a row. Where the characters that may stand in a join, from `at` on,
// end: at a digit or a letter, at the blank one too many, after kJoinCharsMax characters, or at the end of
// `line`.
size_t JoinCharsEnd(const std::string& line, size_t at) {
    size_t blanks = 0;
    size_t i = at;
    for (size_t chars = 0; i < line.size() && chars < kJoinCharsMax; ++chars) {
        const char c = line[i];
        if (IsDigit(c) || IsAsciiLetter(c)) break;
        blanks = c == kBlank ? blanks + 1 : 0;
        if (blanks > kJoinBlanksInARowMax) break;
        i += CharLength(line, i);
    }
    return i;
}

// The length in bytes of the join that starts at `at`, right after a group, and is followed by a digit; 0
// when no join stands there.
size_t JoinLength(const std::string& line, size_t at) {
    const size_t end = JoinCharsEnd(line, at);
    return end > at && end < line.size() && IsDigit(line[end]) ? end - at : 0;
}

// True when line[from, end) may be the beginning of a join whose digit was cut off: at most kJoinCharsMax
// characters, none a letter or digit, no more blanks in a row than a join holds.
bool MayBeginJoin(const std::string& line, size_t from) {
    return JoinCharsEnd(line, from) == line.size();
}

// True when one of the eight bytes of `word` is an ASCII digit: with '0' taken away (XOR), a digit is the
// only byte below 10, and the subtraction sets the high bit of such a byte. Lets the scan pass over text
// eight bytes at a time, since every line the writer writes goes through it.
bool HoldsDigit(uint64_t word) {
    constexpr uint64_t kEachByte = 0x0101010101010101ull;
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const uint64_t x = word ^ (kEachByte * '0');
    return ((x - kEachByte * 10) & ~x & kHighBits) != 0;
}

// One group of digits of a run, line[first, last), and the join in front of it, line[joinFrom, first)
// (empty for the run's first group).
struct Group {
    size_t joinFrom = 0;
    size_t first = 0;
    size_t last = 0;
};

// True when the joins in front of groups `a` and `b` are the same once their spaces of every kind are left
// out: "4111 - 1111-1111" is joined by dashes throughout; "4111 1111\t1111\r\n1111" and a no-break space
// beside a blank are joined by spaces throughout.
bool SameJoin(const std::string& line, const Group& a, const Group& b) {
    size_t i = a.joinFrom, j = b.joinFrom;
    while (true) {
        for (size_t space; i < a.first && (space = SpaceLength(line, i)) != 0;) i += space;
        for (size_t space; j < b.first && (space = SpaceLength(line, j)) != 0;) j += space;
        if (i == a.first || j == b.first) return i == a.first && j == b.first;
        const size_t length = CharLength(line, i);
        if (CharLength(line, j) != length || line.compare(i, length, line, j, length) != 0) return false;
        i += length;
        j += length;
    }
}

// The end of the run of digits that starts at `from`: groups of digits joined as JoinLength says. `digits`
// receives the number of digits in it; `groups`, when given, its groups in order.
size_t RunEnd(const std::string& line, size_t from, size_t& digits, std::vector<Group>* groups = nullptr) {
    digits = 0;
    size_t at = from;
    size_t joinFrom = from;
    while (true) {
        const size_t first = at;
        while (at < line.size() && IsDigit(line[at])) ++at;
        digits += at - first;
        if (groups) groups->push_back({joinFrom, first, at});
        const size_t join = JoinLength(line, at);
        if (join == 0) return at;
        joinFrom = at;
        at += join;
    }
}

// The Luhn check over the digits of line[begin, end), joins skipped.
bool PassesLuhn(const std::string& line, size_t begin, size_t end) {
    int total = 0;
    int index = 0;
    for (size_t at = end; at-- > begin;) {
        if (!IsDigit(line[at])) continue;
        int value = line[at] - '0';
        if (index++ % 2 == 1) value = value * 2 > 9 ? value * 2 - 9 : value * 2;
        total += value;
    }
    return total % 10 == 0;
}

// Where the last kCardDigitsKept digits before `end` begin; the run ending there holds at least as many.
size_t KeptDigitsFrom(const std::string& line, size_t end) {
    size_t keepFrom = end;
    for (size_t kept = 0; kept < kCardDigitsKept; --keepFrom)
        if (IsDigit(line[keepFrom - 1])) ++kept;
    return keepFrom;
}

// Every digit of line[from, to) becomes kMask; the joins stay.
void MaskDigits(std::string& line, size_t from, size_t to) {
    for (size_t at = from; at < to; ++at)
        if (IsDigit(line[at])) line[at] = kMask;
}

// In a run of at least kCardDigitsMin digits starting at `begin`: every span of whole groups that holds
// kCardDigitsMin to kCardDigitsMax digits, uses the same join throughout (a card typed with dots has dots
// throughout, while an address with its port, a date with its time or a list of amounts mixes them) and
// passes the Luhn check loses all but its last four digits. Spans are judged on the line as it was, then
// masked together.
void MaskRun(std::string& line, size_t begin) {
    std::vector<Group> groups;
    size_t digits = 0;
    RunEnd(line, begin, digits, &groups);
    std::vector<std::pair<size_t, size_t>> masked;  // [from, to) whose digits become kMask
    for (size_t first = 0; first < groups.size(); ++first) {
        digits = 0;
        for (size_t last = first; last < groups.size(); ++last) {
            if (last > first + 1 && !SameJoin(line, groups[last], groups[first + 1])) break;
            digits += groups[last].last - groups[last].first;
            if (digits > kCardDigitsMax) break;
            if (digits < kCardDigitsMin || !PassesLuhn(line, groups[first].first, groups[last].last))
                continue;
            masked.emplace_back(groups[first].first, KeptDigitsFrom(line, groups[last].last));
        }
    }
    for (const auto& [from, to] : masked) MaskDigits(line, from, to);
}

// The one scan for card numbers that both masks share: calls onRun(begin, end) for every run of at least
// kCardDigitsMin digits in `line` (groups joined as JoinLength says), from its start. onRun may change the
// digits of its run, nothing else.
template <typename OnRun>
void ForEachLongRun(const std::string& line, OnRun onRun) {
    const size_t size = line.size();
    for (size_t at = 0; at < size;) {
        uint64_t word;
        if (size - at >= sizeof word) {
            std::memcpy(&word, line.data() + at, sizeof word);
            if (!HoldsDigit(word)) {
                at += sizeof word;
                continue;
            }
        }
        if (!IsDigit(line[at])) {
            ++at;
            continue;
        }
        size_t digits = 0;
        const size_t end = RunEnd(line, at, digits);
        if (digits >= kCardDigitsMin) onRun(at, end);
        at = end;
    }
}

}  // namespace

void MaskEncryptedMessage(std::string& line) {
    // clang-format off
    size_t marker = line.find(std::string_view("\x1c" "1", 2));
    if (marker == std::string::npos) marker = line.find(std::string_view("\x1c" "2", 2));
    // clang-format on
    if (marker == std::string::npos) {
        EraseFirstSpan(line, kDC1, kDC2);
        EraseFirstSpan(line, kRS, kUS);
        return;
    }
    size_t word = line.find(kSentTo);
    if (word == std::string::npos) word = line.find(kReceivedFrom);
    if (word == std::string::npos) return;
    line = line.substr(0, marker) + kEncryptedMsgMarker + line.substr(word);
}

void MaskAdministrativeTranType(std::string& line) {
    size_t pos = line.find(kAdministrativeField);
    if (pos == std::string::npos) return;
    line.erase(pos, sizeof kAdministrativeField);  // the field and the separator after it: 24 characters
}

void ShowLineBreaks(std::string& text) {
    if (text.find_first_of("\r\n") == std::string::npos) return;
    MaskCardNumbers(text);
    std::string shown;
    shown.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\r') {
            shown += "\\x0D";
        } else if (c == '\n') {
            shown += "\\x0A";
        } else {
            shown += c;
        }
    }
    text = std::move(shown);
}

void MaskRequestText(std::string& text) {
    MaskEveryValue(text, kTagTrack2, Shape::Track2);
    MaskEveryValue(text, kTagAcctNo, Shape::KeepLastFour);
    MaskEveryValue(text, kTagExpDate, Shape::All);
    MaskEveryValue(text, kTagCVVData, Shape::All);
    MaskEveryValue(text, kTagPINBlock, Shape::All);
}

void MaskCardNumbers(std::string& line) {
    ForEachLongRun(line, [&](size_t begin, size_t) { MaskRun(line, begin); });
}

std::string MaskDigitRuns(std::string text) {
    ForEachLongRun(text,
                   [&](size_t begin, size_t end) { MaskDigits(text, begin, KeptDigitsFrom(text, end)); });
    return text;
}

void MaskRunAtTheEnd(std::string& text, size_t minDigits) {
    size_t tail = text.size();  // one past the last digit
    while (tail > 0 && !IsDigit(text[tail - 1])) --tail;
    if (tail == 0 || !MayBeginJoin(text, tail)) return;
    for (size_t at = 0; at < tail;) {
        if (!IsDigit(text[at])) {
            ++at;
            continue;
        }
        size_t digits = 0;
        const size_t end = RunEnd(text, at, digits);
        if (end == tail && digits >= minDigits) MaskDigits(text, at, end);
        at = end;
    }
}
