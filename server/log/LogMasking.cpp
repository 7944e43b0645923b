#include "server/log/LogMasking.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "server/protocol/CardBrands.h"
#include "server/protocol/ControlChars.h"
#include "server/protocol/RequestVocabulary.h"

namespace {

constexpr char kSentTo[] = "sent to";
constexpr char kReceivedFrom[] = "received from";
constexpr char kMask = 'X';
// What the free-text mask reads in place of track data it masked: a letter, which joins no run.
constexpr char kTrackRead = 'T';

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

// Calls onValue(begin, end) for the value of every field of `text` named `tag`, the text cut at every FS as
// the parser cuts it. onValue may change the value's characters, not its length.
template <typename OnValue>
void ForEveryField(std::string& text, std::string_view tag, OnValue onValue) {
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(kFS, start);
        if (end == std::string::npos) end = text.size();
        const size_t begin = start + tag.size() + 1;
        if (end >= begin && text.compare(start, tag.size(), tag) == 0 && text[begin - 1] == '=')
            onValue(begin, end);
        start = end + 1;
    }
}

void MaskEveryField(std::string& text, std::string_view tag, Shape shape) {
    ForEveryField(text, tag, [&](size_t begin, size_t end) { MaskValue(text, begin, end, shape); });
}

// The card fields of a request and how each value is masked.
constexpr std::pair<const char*, Shape> kCardFields[] = {{kTagTrack2, Shape::Track2},
                                                         {kTagAcctNo, Shape::KeepLastFour},
                                                         {kTagExpDate, Shape::All},
                                                         {kTagCVVData, Shape::All},
                                                         {kTagPINBlock, Shape::All}};

// A card field's name followed by '=' where it stands in a text that holds no parsed fields: where its value
// begins, and how it is masked.
struct NamedValue {
    size_t name = 0;   // where the name begins
    size_t begin = 0;  // where the value begins, after the '='
    Shape shape = Shape::All;
};

// Every card field's name followed by '=' in `text`, in order. No two overlap: no name holds a '='.
std::vector<NamedValue> CardFieldNamesIn(const std::string& text) {
    std::vector<NamedValue> found;
    for (const auto& [tag, shape] : kCardFields) {
        std::string key(tag);
        key += '=';
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size()))
            found.push_back({at, at + key.size(), shape});
    }
    std::sort(found.begin(), found.end(),
              [](const NamedValue& a, const NamedValue& b) { return a.begin < b.begin; });
    return found;
}

// Card numbers anywhere in a line: how long a candidate run may be, and how many digits stay.
constexpr size_t kCardDigitsMin = 13;
constexpr size_t kCardDigitsMax = 19;
constexpr size_t kCardDigitsKept = 4;
constexpr char kBlank = ' ';
// What may join two groups of digits: this many characters at most, with no more blanks in a row than this.
constexpr size_t kJoinCharsMax = 5;
constexpr size_t kJoinBlanksInARowMax = 3;

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
uint8_t ByteAt(const std::string& text, size_t at) {
    return static_cast<uint8_t>(text[at]);
}
constexpr bool IsControlByte(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

// What a character may be in a join of digit groups: nothing (a digit, or a letter of any script), a blank,
// another space (TAB, CR, LF and every other control byte, the no-break and typographic spaces), a dash or
// hyphen of any kind, or another mark (ASCII punctuation, a dot or bullet).
enum class JoinKind { None, Blank, Space, Dash, Mark };

struct JoinChar {
    size_t length = 1;  // in bytes
    JoinKind kind = JoinKind::None;
};

// The kind of a character other than ASCII, by its code point: the spaces the scan knows (no-break, NEL, the
// ogham and typographic spaces U+2000 to U+200B, the line and paragraph separators, the narrow and
// mathematical spaces, the ideographic space, the zero-width no-break space), the dashes and hyphens (the
// soft hyphen, U+2010 to U+2015, the minus sign, the full-width hyphen-minus) and the dots and bullets that
// stand between digit groups. Everything else is a letter or a sign of some script and ends a join.
JoinKind KindOfCodePoint(uint32_t cp) {
    if (cp == 0xA0 || cp == 0x85 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200B) || cp == 0x2028 ||
        cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF)
        return JoinKind::Space;
    if (cp == 0xAD || (cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212 || cp == 0xFF0D) return JoinKind::Dash;
    if (cp == 0xB7 || cp == 0x2022 || cp == 0x2027 || cp == 0x2219 || cp == 0x30FB) return JoinKind::Mark;
    return JoinKind::None;
}

// The kind of a byte from 0x80 up that begins no UTF-8 sequence, read as Windows-1252 (Latin-1 alike for the
// no-break space and the soft hyphen).
JoinKind KindOfCodePageByte(uint8_t byte) {
    switch (byte) {
        case 0xA0:
            return JoinKind::Space;
        case 0x96:  // en dash
        case 0x97:  // em dash
        case 0xAD:  // soft hyphen
            return JoinKind::Dash;
        case 0x95:  // bullet
        case 0xB7:  // middle dot
            return JoinKind::Mark;
        default:
            return JoinKind::None;
    }
}

// True when a UTF-8 sequence of `length` bytes that the end of the text cut short after `have` of them, which
// give the code point's first bits `prefix`, may be a character that stands in a join (a value cut to its
// column can end inside a no-break space or a dash): one of the code points it may still become is one.
bool MayBeginJoinCodePoint(uint32_t prefix, size_t have, size_t length) {
    if (length > 3) return false;  // no character that stands in a join takes four bytes
    const uint32_t first = prefix << (6 * (length - have));
    const uint32_t count = 1u << (6 * (length - have));
    for (uint32_t cp = first; cp < first + count; ++cp)
        if (KindOfCodePoint(cp) != JoinKind::None) return true;
    return false;
}

// A character from 0x80 up as a join sees it (ReadJoinChar): a whole UTF-8 sequence by its code point; one
// that the end of the text cut short as the one character it began (a mark when it may begin one that stands
// in a join, else none); any other byte by itself, read as Windows-1252.
JoinChar ReadNonAsciiJoinChar(const std::string& text, size_t at) {
    const uint8_t lead = ByteAt(text, at);
    size_t length = 0;
    uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i == text.size())  // cut at the end
            return {i, MayBeginJoinCodePoint(cp, i, length) ? JoinKind::Mark : JoinKind::None};
        const uint8_t next = ByteAt(text, at + i);
        if ((next & 0xC0) != 0x80) {
            length = 0;  // no sequence: the lead byte stands alone
            break;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (length == 0) return {1, KindOfCodePageByte(lead)};
    return {length, KindOfCodePoint(cp)};
}

constexpr bool IsUpperHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F');
}

uint8_t HexValue(char c) {
    return static_cast<uint8_t>(IsDigit(c) ? c - '0' : c - 'A' + 10);
}

// The byte that the log's escape starting at `at` stands for, or -1 where none starts there. The log escapes
// only a client's control bytes and backslash (ShowClientText: "\\x1E", "\\x5C"), so "\\x45" is none of its
// own, whoever wrote it: it reads as the characters it is, and digits after it as digits.
constexpr size_t kEscapeLength = 4;
int EscapedByteAt(const std::string& text, size_t at) {
    if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'x' ||
        !IsUpperHexDigit(text[at + 2]) || !IsUpperHexDigit(text[at + 3]))
        return -1;
    const uint8_t byte = static_cast<uint8_t>(HexValue(text[at + 2]) << 4 | HexValue(text[at + 3]));
    return IsControlByte(byte) || byte == '\\' ? byte : -1;
}

// True when the digit at `at` is one of the two hex digits of such an escape: a number it stands beside
// begins after it. Asked where a run would begin, so the common answer (no "\\x" just before) comes first.
bool InsideEscape(const std::string& text, size_t at) {
    if (at >= 2 && text[at - 1] == 'x' && text[at - 2] == '\\') return EscapedByteAt(text, at - 2) >= 0;
    return at >= 3 && text[at - 2] == 'x' && text[at - 3] == '\\' && EscapedByteAt(text, at - 3) >= 0;
}

// How a scan reads its text: a log line, whose escapes ("\\x09", "\\x5C") the log wrote itself (every byte a
// client sent that it shows escaped, a client's own backslash among them), or raw text (stored, echoed, a
// client's value as sent), in which a backslash is a backslash.
enum class Reading { Raw, LogLine };

// The kind of an ASCII character in a join: a digit or letter none, a blank a blank, every other control
// byte (DEL too) a space, '-' a dash, the rest marks. By table: every line the writer writes is read here
// after each group of digits.
JoinKind KindOfAscii(uint8_t byte) {
    static constexpr std::array<JoinKind, 0x80> kAsciiKinds = [] {
        std::array<JoinKind, 0x80> kinds{};
        for (size_t c = 0; c < kinds.size(); ++c) {
            const char ch = static_cast<char>(c);
            kinds[c] = IsDigit(ch) || IsAsciiLetter(ch)         ? JoinKind::None
                       : ch == kBlank                           ? JoinKind::Blank
                       : IsControlByte(static_cast<uint8_t>(c)) ? JoinKind::Space
                       : ch == '-'                              ? JoinKind::Dash
                                                                : JoinKind::Mark;
        }
        return kinds;
    }();
    return kAsciiKinds[byte];
}

// The character that starts at `at` as a join sees it: ASCII by KindOfAscii; in a log line, the log's escape
// of a byte ("\\x09", "\\x5C") as the byte it stands for, never as digits; from 0x80 up,
// ReadNonAsciiJoinChar.
inline JoinChar ReadJoinChar(const std::string& text, size_t at, Reading reading) {
    const uint8_t lead = ByteAt(text, at);
    if (lead == '\\' && reading == Reading::LogLine) {
        if (const int byte = EscapedByteAt(text, at); byte >= 0)
            return {kEscapeLength, KindOfAscii(static_cast<uint8_t>(byte))};
    }
    if (lead < 0x80) return {1, KindOfAscii(lead)};
    return ReadNonAsciiJoinChar(text, at);
}

bool IsSpace(JoinKind kind) {
    return kind == JoinKind::Blank || kind == JoinKind::Space;
}

// How a clerk's or a word processor's card number is joined: groups of digits with one to kJoinCharsMax
// characters between them, spaces and marks alone (blanks, controls, ASCII punctuation, the no-break and
// typographic spaces, dashes and hyphens of any code page, dots and bullets: "4111 - 1111", "4111\r\n1111",
// an en dash between no-break spaces), with no more than kJoinBlanksInARowMax blanks in a row. A letter of
// any script ends a join, so a short word between two numbers joins nothing. Where the characters that may
// stand in a join, from `at` on, end: at a digit or a letter, at the blank one too many, after kJoinCharsMax
// characters, or at the end of `line`.
size_t JoinCharsEnd(const std::string& line, size_t at, Reading reading) {
    size_t blanks = 0;
    size_t i = at;
    for (size_t chars = 0; i < line.size() && chars < kJoinCharsMax; ++chars) {
        const JoinChar c = ReadJoinChar(line, i, reading);
        if (c.kind == JoinKind::None) break;
        blanks = c.kind == JoinKind::Blank ? blanks + 1 : 0;
        if (blanks > kJoinBlanksInARowMax) break;
        i += c.length;
    }
    return i;
}

// The length in bytes of the join that starts at `at`, right after a group, and is followed by a digit; 0
// when no join stands there.
size_t JoinLength(const std::string& line, size_t at, Reading reading) {
    const size_t end = JoinCharsEnd(line, at, reading);
    return end > at && end < line.size() && IsDigit(line[end]) ? end - at : 0;
}

// True when line[from, end) may be the beginning of a join whose digit was cut off: at most kJoinCharsMax
// characters, none a letter or digit, no more blanks in a row than a join holds.
bool MayBeginJoin(const std::string& line, size_t from) {
    return JoinCharsEnd(line, from, Reading::Raw) == line.size();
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

// True when the joins in front of groups `a` and `b` are the same once their spaces of every kind (control
// bytes among them) are left out and every dash or hyphen is read as one mark: "4111 - 1111-1111" and "4111 -
// 1111 \u2013 1111" are joined by dashes throughout; "4111 1111\t1111\r\n1111" and a no-break space beside a
// blank by spaces throughout.
bool SameJoin(const std::string& line, const Group& a, const Group& b) {
    size_t i = a.joinFrom, j = b.joinFrom;
    while (true) {
        JoinChar x, y;
        while (i < a.first && IsSpace((x = ReadJoinChar(line, i, Reading::LogLine)).kind)) i += x.length;
        while (j < b.first && IsSpace((y = ReadJoinChar(line, j, Reading::LogLine)).kind)) j += y.length;
        if (i == a.first || j == b.first) return i == a.first && j == b.first;
        const bool same = (x.kind == JoinKind::Dash && y.kind == JoinKind::Dash) ||
                          (x.length == y.length && line.compare(i, x.length, line, j, y.length) == 0);
        if (!same) return false;
        i += x.length;
        j += y.length;
    }
}

// The end of the run of digits that starts at `from`: groups of digits joined as JoinLength says. `digits`
// receives the number of digits in it; `groups`, when given, its groups in order.
size_t RunEnd(const std::string& line, size_t from, Reading reading, size_t& digits,
              std::vector<Group>* groups = nullptr) {
    digits = 0;
    size_t at = from;
    size_t joinFrom = from;
    while (true) {
        const size_t first = at;
        while (at < line.size() && IsDigit(line[at])) ++at;
        digits += at - first;
        if (groups) groups->push_back({joinFrom, first, at});
        const size_t join = JoinLength(line, at, reading);
        if (join == 0) return at;
        joinFrom = at;
        at += join;
    }
}

// The groups of a run are its digits: the joins between them, an escape's hex digits among them, are not.
using Groups = std::vector<Group>;

// The Luhn sum of a number's digits, added from its last digit to its first.
class LuhnSum {
public:
    void Add(char digit) {
        int value = digit - '0';
        if (count_++ % 2 == 1) value = value * 2 > 9 ? value * 2 - 9 : value * 2;
        total_ += value;
    }
    bool Passes() const { return total_ % 10 == 0; }

private:
    int total_ = 0;
    size_t count_ = 0;
};

// The Luhn check over the digits of groups[first, last].
bool PassesLuhn(const std::string& line, const Groups& groups, size_t first, size_t last) {
    LuhnSum sum;
    for (size_t g = last + 1; g-- > first;)
        for (size_t at = groups[g].last; at-- > groups[g].first;) sum.Add(line[at]);
    return sum.Passes();
}

// Where the last kCardDigitsKept digits of groups[0, last] begin; they hold at least as many.
size_t KeptDigitsFrom(const Groups& groups, size_t last) {
    size_t kept = 0;
    for (size_t g = last + 1; g-- > 0;) {
        const size_t size = groups[g].last - groups[g].first;
        if (kept + size >= kCardDigitsKept) return groups[g].last - (kCardDigitsKept - kept);
        kept += size;
    }
    return groups.front().first;
}

// Every digit of the groups that stands in line[from, to) becomes kMask; the joins stay.
void MaskDigits(std::string& line, const Groups& groups, size_t from, size_t to) {
    for (const Group& group : groups)
        for (size_t at = std::max(group.first, from); at < std::min(group.last, to); ++at) line[at] = kMask;
}

// The groups of the run that starts at `begin`.
Groups GroupsOfRun(const std::string& line, size_t begin) {
    Groups groups;
    size_t digits = 0;
    RunEnd(line, begin, Reading::LogLine, digits, &groups);
    return groups;
}

// In a run of at least kCardDigitsMin digits starting at `begin`: every span of whole groups that holds
// kCardDigitsMin to kCardDigitsMax digits, uses the same join throughout (a card typed with dots has dots
// throughout, while an address with its port, a date with its time or a list of amounts mixes them) and
// passes the Luhn check loses all but its last four digits. Spans are judged on the line as it was, then
// masked together.
void MaskRun(std::string& line, size_t begin) {
    const Groups groups = GroupsOfRun(line, begin);
    std::vector<std::pair<size_t, size_t>> masked;  // [from, to) whose digits become kMask
    for (size_t first = 0; first < groups.size(); ++first) {
        size_t digits = 0;
        for (size_t last = first; last < groups.size(); ++last) {
            if (last > first + 1 && !SameJoin(line, groups[last], groups[first + 1])) break;
            digits += groups[last].last - groups[last].first;
            if (digits > kCardDigitsMax) break;
            if (digits < kCardDigitsMin || !PassesLuhn(line, groups, first, last)) continue;
            masked.emplace_back(groups[first].first, KeptDigitsFrom(groups, last));
        }
    }
    for (const auto& [from, to] : masked) MaskDigits(line, groups, from, to);
}

// The log's scan for card numbers: calls onRun(begin, digits) for every run of at least
// kCardDigitsMin digits in `line` (groups joined as JoinLength says), from its start. onRun may change the
// digits of its run, nothing else.
template <typename OnRun>
void ForEachLongRun(const std::string& line, Reading reading, OnRun onRun) {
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
        if (!IsDigit(line[at]) || (reading == Reading::LogLine && InsideEscape(line, at))) {
            ++at;
            continue;
        }
        size_t digits = 0;
        const size_t end = RunEnd(line, at, reading, digits);
        if (digits >= kCardDigitsMin) onRun(at, digits);
        at = end;
    }
}

// True when the byte at `at` is one that a client's text is logged with escaped: its backslash, so that every
// escape of a log line is the log's own, and every control byte (below 0x20, DEL), but for a request's field
// separator (an FS before the next field's name) when `fieldsKept`.
bool IsShownEscaped(std::string_view text, size_t at, bool fieldsKept) {
    const uint8_t byte = static_cast<uint8_t>(text[at]);
    if (byte == '\\') return true;
    if (!IsControlByte(byte)) return false;
    return !(fieldsKept && byte == static_cast<uint8_t>(kFS) && at + 1 < text.size() &&
             IsAsciiLetter(text[at + 1]));
}

// Track data a swipe put in a text (a reader types a swipe wherever the cursor stands), with a POS's X read
// as digits so that a swipe an earlier mask wrote is found again. An account number stands right before a
// separator: groups of digits and X joined by single blanks, as many whole groups back as hold at most
// kCardDigitsMax characters, and at least kCardDigitsMin ("4111111111111111", "3782 822463 10005"). The
// separator is '=' (track 2) or '^' (track 1), with one blank before it or none, or track 2's 'D' of a chip
// card, right behind the account and followed by a digit or X. The track data runs from the separator to its
// end sentinel '?', the next FS or the end of the text.
bool IsAccountChar(char c) {
    return IsDigit(c) || c == kMask;
}

// Where the account number that ends right before `end` begins; npos when none stands there.
size_t AccountBefore(const std::string& text, size_t end) {
    size_t begin = std::string::npos;
    size_t count = 0;
    for (size_t groupEnd = end;;) {
        size_t groupBegin = groupEnd;
        while (groupBegin > 0 && IsAccountChar(text[groupBegin - 1])) --groupBegin;
        const size_t size = groupEnd - groupBegin;
        if (size == 0 || count + size > kCardDigitsMax) break;
        count += size;
        begin = groupBegin;
        if (groupBegin < 2 || text[groupBegin - 1] != kBlank || !IsAccountChar(text[groupBegin - 2])) break;
        groupEnd = groupBegin - 1;
    }
    return count >= kCardDigitsMin ? begin : std::string::npos;
}

// Where the account of the track data whose separator may stand at `at` begins; npos when no track data
// begins there.
size_t TrackAccountAt(const std::string& text, size_t at) {
    const char c = text[at];
    size_t accountEnd = at;
    if (c == '=' || c == '^') {
        if (at > 0 && text[at - 1] == kBlank) --accountEnd;
    } else if (c != 'D' || at + 1 >= text.size() || !IsAccountChar(text[at + 1])) {
        return std::string::npos;
    }
    if (accountEnd == 0 || !IsAccountChar(text[accountEnd - 1])) return std::string::npos;
    return AccountBefore(text, accountEnd);
}

// Masks every track data of `text` as a Track2 value is masked: the account keeps its last four characters,
// and everything after its separator becomes 'X' (the cardholder's name among it) but the separators ('=',
// '^'); the sentinels stay. So what it writes is found and masked alike when passed again. Returns each
// track's [account, end) span, in order.
std::vector<std::pair<size_t, size_t>> MaskTrackData(std::string& text) {
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t at = 0; at < text.size(); ++at) {
        const size_t account = TrackAccountAt(text, at);
        if (account == std::string::npos) continue;
        size_t end = at + 1;
        while (end < text.size() && text[end] != '?' && text[end] != kFS) ++end;
        size_t kept = 0;
        for (size_t i = at; i-- > account;) {
            if (!IsAccountChar(text[i])) continue;
            if (kept < kCardDigitsKept) {
                ++kept;
            } else {
                text[i] = kMask;
            }
        }
        for (size_t i = at + 1; i < end; ++i)
            if (text[i] != '=' && text[i] != '^') text[i] = kMask;
        spans.emplace_back(account, end);
        at = end;
    }
    return spans;
}

// ShowClientText and ShowClientRequestText: the bytes IsShownEscaped names as \xNN. No mask here: the writer
// masks every line once, reading each escape as the byte it stands for.
void ShowControlBytes(std::string& text, bool fieldsKept) {
    size_t escaped = 0;
    for (size_t at = 0; at < text.size(); ++at) escaped += IsShownEscaped(text, at, fieldsKept) ? 1 : 0;
    if (escaped == 0) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size() + 3 * escaped);
    for (size_t at = 0; at < text.size(); ++at) {
        if (!IsShownEscaped(text, at, fieldsKept)) {
            shown += text[at];
            continue;
        }
        const uint8_t byte = ByteAt(text, at);
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0x0F];
    }
    text = std::move(shown);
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
    // The words are looked for after the message: what stands before it (a client's text among it) cuts
    // nothing.
    size_t word = line.find(kSentTo, marker);
    if (word == std::string::npos) word = line.find(kReceivedFrom, marker);
    if (word == std::string::npos) return;
    line = line.substr(0, marker) + kEncryptedMsgMarker + line.substr(word);
}

void ShowClientText(std::string& text) {
    ShowControlBytes(text, false);
}

std::string ClientTextShown(std::string_view text) {
    std::string shown(text);
    ShowClientText(shown);
    return shown;
}

bool ShownAsSent(std::string_view text) {
    for (size_t at = 0; at < text.size(); ++at)
        if (IsShownEscaped(text, at, false)) return false;
    return true;
}

bool HoldsControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return IsControlByte(static_cast<uint8_t>(c)); });
}

void ShowClientRequestText(std::string& text) {
    ShowControlBytes(text, true);
}

void MaskRequestText(std::string& text) {
    for (const auto& [tag, shape] : kCardFields) MaskEveryField(text, tag, shape);
}

void MaskFreeTextFields(std::string& text) {
    for (const char* tag : {kTagMemo, kTagAddress}) {
        ForEveryField(text, tag, [&](size_t begin, size_t end) {
            text.replace(begin, end - begin, MaskFreeText(text.substr(begin, end - begin)));
        });
    }
}

void MaskCardFieldsAnywhere(std::string& text) {
    // Found on the text as it is, before any value is masked: a value that runs over the next name would
    // otherwise hide that name, and an account's last four would show the value after it.
    // The blanks in front of the next name part the two, as an FS does.
    const std::vector<NamedValue> names = CardFieldNamesIn(text);
    for (size_t i = 0; i < names.size(); ++i) {
        size_t end = std::min(text.find(kFS, names[i].begin), text.size());
        if (i + 1 < names.size() && names[i + 1].name < end) {
            end = names[i + 1].name;
            while (end > names[i].begin && text[end - 1] == kBlank) --end;
        }
        MaskValue(text, names[i].begin, end, names[i].shape);
    }
    (void)MaskTrackData(text);
}

void EraseKeyBlob(std::string& text) {
    const size_t fs = text.find(kFS);
    if (fs == std::string::npos) return;
    const size_t dc1 = text.find(kDC1, fs + 1);
    if (dc1 == std::string::npos) return;
    // A blob cut before its DC2 goes to the next FS or the end: no part of it is logged either.
    size_t end = text.find(kDC2, dc1 + 1);
    if (end != std::string::npos) {
        ++end;
    } else {
        end = std::min(text.find(kFS, dc1 + 1), text.size());
    }
    text.erase(dc1, end - dc1);
}

void MaskCardNumbers(std::string& line) {
    ForEachLongRun(line, Reading::LogLine, [&](size_t begin, size_t) { MaskRun(line, begin); });
}

namespace {

// The digits of a run, in order: where each stands.
std::vector<size_t> DigitsOfRun(const Groups& groups) {
    std::vector<size_t> digits;
    for (const Group& group : groups)
        for (size_t at = group.first; at < group.last; ++at) digits.push_back(at);
    return digits;
}

// True when the Luhn check passes over the first `count` digits of `digits`.
bool PassesLuhn(std::string_view digits, size_t count) {
    LuhnSum sum;
    for (size_t i = count; i-- > 0;) sum.Add(digits[i]);
    return sum.Passes();
}

// True when a card begins at digits[from] of a run of `text`. Its clear digits from there on (up to an X or
// the run's end), read across the run's joins and in groups of any size, either begin with the prefix of a
// card brand and hold at least kCardDigitsMin (a mistyped card, or one with a digit left out, is still a
// card), or begin with another digit than 0 and with kCardDigitsMin to kCardDigitsMax digits that pass the
// Luhn check (a card of any brand, other digits after it or none). When `cut`, the run was cut at the end of
// the text: digits that reach it and may begin a card of any brand (their first is not 0) are taken for one,
// since its length is lost.
bool CardBeginsAt(const std::string& text, const std::vector<size_t>& digits, size_t from, bool cut) {
    std::string clear;
    size_t i = from;
    for (; i < digits.size() && clear.size() < kCardDigitsMax && IsDigit(text[digits[i]]); ++i)
        clear += text[digits[i]];
    if (clear.empty()) return false;
    if (cut && i == digits.size()) return clear.front() != '0';
    if (clear.size() < kCardDigitsMin) return false;
    if (BeginsWithACardPrefix(clear)) return true;
    if (clear.front() == '0') return false;
    for (size_t count = kCardDigitsMin; count <= clear.size(); ++count)
        if (PassesLuhn(clear, count)) return true;
    return false;
}

// Where the digits of a run (in a text whose masks' X the reading took for digits) part: behind the four
// clear digits that follow a POS's X, unless a card begins at the first of them or at one of them that
// begins a group. A POS prints its mask as X and the card's last four ("XXXX0366", "XXXXXXXXXXXX0366", "XXXX
// XXXX XXXX 0366"), and what follows is a number of its own ("XXXX0366 123456787", "XXXX 123456789", "VISA
// XXXXXXXXXXXX0366 20241215 0005"); but a card typed after a run of X ("XX 4532 015112830366", "XXX3528
// 916111953653", "XXXX 12 4532 0151 1283 0366") begins there and stays joined to the X, so it is masked with
// them. A card that begins after the four digits stands in the next part. The indexes into `digits` at which
// a new part begins, in order.
std::vector<size_t> PosMaskEnds(const std::string& text, const std::vector<size_t>& digits, bool cut) {
    std::vector<size_t> ends;
    for (size_t i = 0; i + 1 < digits.size(); ++i) {
        if (text[digits[i]] != kMask || text[digits[i + 1]] == kMask) continue;
        const size_t four = i + 1;
        const size_t behind = four + kCardDigitsKept;
        if (behind > digits.size()) break;
        bool endsHere = true;
        for (size_t k = four; k < behind && endsHere; ++k) {
            const bool beginsAGroup = k == four || digits[k] != digits[k - 1] + 1;
            endsHere = IsDigit(text[digits[k]]) && !(beginsAGroup && CardBeginsAt(text, digits, k, cut));
        }
        if (!endsHere) continue;
        ends.push_back(behind);
        i = behind - 1;
    }
    return ends;
}

}  // namespace

std::string MaskedRunsAsDigits(std::string text) {
    bool letterBefore = false;  // the character before `at` is a letter
    for (size_t at = 0; at < text.size();) {
        if (text[at] != kMask) {
            const JoinChar c = ReadJoinChar(text, at, Reading::Raw);
            letterBefore = c.kind == JoinKind::None && !IsDigit(text[at]);
            at += c.length;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] == kMask) ++end;
        const bool letterAfter = end < text.size() && !IsDigit(text[end]) &&
                                 ReadJoinChar(text, end, Reading::Raw).kind == JoinKind::None;
        // A lone X is a letter: a mask writes a run of them ("1200 X 1000", "1200X1000").
        if (end - at > 1 && !letterBefore && !letterAfter)
            std::fill(text.begin() + at, text.begin() + end, '0');
        at = end;
    }
    return text;
}

std::string MaskFreeText(const std::string& text, size_t cutRunDigitsMin) {
    // Track data first: its account keeps its last four and all after its separator goes. The runs are then
    // read beside it, never into it, so that no separator joins the account to the data behind it.
    std::string masked = text;
    const auto tracks = MaskTrackData(masked);
    std::string tracksMasked;  // the text as the runs are read: `text` unless a track was masked
    if (!tracks.empty()) tracksMasked = masked;
    const std::string& base = tracks.empty() ? text : tracksMasked;
    std::string read = MaskedRunsAsDigits(base);
    for (const auto& [from, to] : tracks) std::fill(read.begin() + from, read.begin() + to, kTrackRead);
    for (size_t at = 0; at < read.size();) {
        if (!IsDigit(read[at])) {
            ++at;
            continue;
        }
        Groups groups;
        size_t count = 0;
        const size_t end = RunEnd(read, at, Reading::Raw, count, &groups);
        const std::vector<size_t> digits = DigitsOfRun(groups);
        // A run that reaches the end of a cut text was cut there: its last part is masked whole when it holds
        // cutRunDigitsMin digits, since the stored-text mask would keep its last four, a card's middle
        // digits. A last part that a POS's four digits ended, with a join behind them, is empty; four digits
        // that end the text may be a cut card's middle ("Card: XXXXXXXXXX8604"), so they end no part.
        const bool cut = cutRunDigitsMin > 0 && MayBeginJoin(read, end);
        std::vector<size_t> bounds = PosMaskEnds(base, digits, cut);
        if (cut && !bounds.empty() && bounds.back() == digits.size() && end == read.size()) bounds.pop_back();
        bounds.insert(bounds.begin(), 0);
        bounds.push_back(digits.size());
        for (size_t part = 0; part + 1 < bounds.size(); ++part) {
            const size_t from = bounds[part];
            const size_t to = bounds[part + 1];
            const bool last = part + 2 == bounds.size();
            size_t maskedTo = from;
            if (last && cut && to - from >= cutRunDigitsMin)
                maskedTo = to;
            else if (to - from >= kCardDigitsMin)
                maskedTo = to - kCardDigitsKept;
            for (size_t i = from; i < maskedTo; ++i) masked[digits[i]] = kMask;
        }
        at = end;
    }
    return masked;
}
