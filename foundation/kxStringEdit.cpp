// Search, editing, trimming, splitting and the XML element builders of kxString.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/kxString.h"

namespace {

using size_type = kxString::size_type;
// This is the 32-bit marker 0xFFFFFFFF. The helpers that return size_t report a miss with
// std::string_view::npos, a different value where size_t has 64 bits, so test their results
// against that one before narrowing to size_type.
constexpr size_type npos = kxString::npos;
// The same six characters as kxWhitespace(). StartsWith and EndsWith skip by this list while Trim
// strips by kxWhitespace(), so a change to one has to be made in the other.
constexpr std::string_view kWhitespaceChars = "\t\n\v\f\r ";

// Plain ASCII arithmetic, independent of the locale: 'Q' is 81, and 81 - 65 + 97 = 113 is 'q'.
// Bytes outside A-Z, including those of multi-byte characters, come back unchanged.
char AsciiLower(char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

char AsciiUpper(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// Ignoring case folds both sides to lower case, so it does not matter which side held the capital.
bool SameChar(char a, char b, bool caseSensitive) {
    return caseSensitive ? a == b : AsciiLower(a) == AsciiLower(b);
}

// An empty set contains nothing. FindNotOneOf with an empty set therefore matches the first
// character it looks at.
bool InSet(std::string_view set, char ch, bool caseSensitive) {
    for (char s : set) {
        if (SameChar(s, ch, caseSensitive)) {
            return true;
        }
    }
    return false;
}

// Whether `text` holds `pattern` at `pos` (pos + pattern length within the text).
bool MatchAt(std::string_view text, size_t pos, std::string_view pattern, bool caseSensitive) {
    // There is no bounds check here. The callers compare lengths first, and an empty pattern would
    // match anywhere, which is why they also turn that away beforehand.
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (!SameChar(text[pos + i], pattern[i], caseSensitive)) {
            return false;
        }
    }
    return true;
}

// First match at or after `from`, or std::string_view::npos.
size_t FindForward(std::string_view text, std::string_view pattern, size_t from, bool caseSensitive) {
    if (caseSensitive) {
        return text.find(pattern, from);
    }
    // The bound is written as a sum because text.size() - pattern.size() would wrap around for a
    // pattern longer than the text.
    for (size_t pos = from; pos + pattern.size() <= text.size(); ++pos) {
        if (MatchAt(text, pos, pattern, false)) {
            return pos;
        }
    }
    return std::string_view::npos;
}

// Last match that ends at or before `end`, or std::string_view::npos.
size_t FindBackward(std::string_view text, std::string_view pattern, size_t end, bool caseSensitive) {
    // `end` is the index of the last character a match may use, so end + 1 characters are
    // available. With fewer than the pattern needs there is no match, and the subtraction below
    // would wrap.
    if (end + 1 < pattern.size()) {
        return std::string_view::npos;
    }
    // The decrement inside the condition lets an unsigned index reach 0 and still stop. For
    // "abcabc", pattern "abc" and end 5, pos starts at 5 + 2 - 3 = 4, and the first place tested
    // is 3, where the match covers 3 to 5.
    for (size_t pos = end + 2 - pattern.size(); pos-- > 0;) {
        if (MatchAt(text, pos, pattern, caseSensitive)) {
            return pos;
        }
    }
    return std::string_view::npos;
}

// Membership of a character in the classes of FindClass ("C" locale classification).
bool InClasses(char c, uint32_t classes) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would pass
    // the `ch < 0x20` test as control characters. As unsigned values they belong to none of the
    // classes.
    const auto ch = static_cast<unsigned char>(c);
    const bool space = ch == ' ' || (ch >= '\t' && ch <= '\r');
    const bool digit = ch >= '0' && ch <= '9';
    const bool upper = ch >= 'A' && ch <= 'Z';
    const bool lower = ch >= 'a' && ch <= 'z';
    const bool hex = digit || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
    const bool control = ch < 0x20 || ch == 0x7F;
    const bool print = ch >= 0x20 && ch < 0x7F;
    // The classes are joined by "or" and overlap: TAB is both space and control, ' ' both space
    // and printable, 'A' upper, hex and printable. A mask of 0 matches no character, so
    // FindNotClass(0) accepts whichever character it tests first.
    return ((classes & kxString::kClassSpace) && space) || ((classes & kxString::kClassDigit) && digit) ||
           ((classes & kxString::kClassHexDigit) && hex) || ((classes & kxString::kClassUpper) && upper) ||
           ((classes & kxString::kClassLower) && lower) || ((classes & kxString::kClassControl) && control) ||
           ((classes & kxString::kClassPrint) && print);
}

// Zero or a negative indent gives no tabs. The test has to come before the cast, which would turn
// -1 into an enormous count.
std::string Tabs(int indent) {
    return indent > 0 ? std::string(static_cast<size_t>(indent), '\t') : std::string();
}

}  // namespace

// --- Search
// -------------------------------------------------------------------------------------------------

kxString::size_type kxString::Find(const kxString& pattern, bool caseSensitive, size_type occurrence,
                                   bool reverse) const {
    return FindFrom(0, pattern, caseSensitive, occurrence, reverse);
}

// Matches do not overlap, and the direction decides which ones are counted. In "aaa" the first
// match of "aa" is at 0 going forward but at 1 with reverse, and neither direction has a second
// one.
kxString::size_type kxString::FindFrom(size_type start, const kxString& pattern, bool caseSensitive,
                                       size_type occurrence, bool reverse) const {
    const std::string_view text(m_text);
    const std::string_view pat(pattern.m_text);
    // The order of the tests matters: `start >= text.size()` must be ruled out before `text.size()
    // - start` is formed, or the subtraction would wrap. An occurrence of 0 finds nothing, since
    // counting begins at 1.
    if (pat.empty() || text.empty() || occurrence == 0 || start >= text.size() ||
        pat.size() > text.size() - start) {
        return npos;
    }
    size_type found = 0;
    if (!reverse) {
        // Stepping by the pattern length, not by 1, keeps the matches from overlapping.
        for (size_t pos = FindForward(text, pat, start, caseSensitive); pos != std::string_view::npos;
             pos = FindForward(text, pat, pos + pat.size(), caseSensitive)) {
            if (++found == occurrence) {
                return static_cast<size_type>(pos);
            }
        }
        return npos;
    }
    // From the end: each next match ends before the previous one starts.
    size_t end = text.size() - 1;
    for (;;) {
        const size_t pos = FindBackward(text, pat, end, caseSensitive);
        // The backward search knows nothing of `start`. It goes downwards, so once a match lies
        // below `start`, no further one can lie at or above it.
        if (pos == std::string_view::npos || pos < start) {
            return npos;
        }
        if (++found == occurrence) {
            return static_cast<size_type>(pos);
        }
        // Nothing can end before position 0, and `pos - 1` would wrap to the largest size_t.
        if (pos == 0) {
            return npos;
        }
        // In "aaaa" with pattern "aa" the first match is at 2, end becomes 1, and the second match
        // is at 0.
        end = pos - 1;
    }
}

// `positions` is not cleared, so results of several calls can be collected in one vector. The
// return value counts just the positions added by this call, not the vector's size.
kxString::size_type kxString::FindAll(const kxString& pattern, std::vector<size_type>& positions,
                                      bool caseSensitive) const {
    const std::string_view text(m_text);
    const std::string_view pat(pattern.m_text);
    size_type appended = 0;
    if (pat.empty() || text.empty() || pat.size() > text.size()) {
        return 0;
    }
    try {
        for (size_t pos = FindForward(text, pat, 0, caseSensitive); pos != std::string_view::npos;
             pos = FindForward(text, pat, pos + pat.size(), caseSensitive)) {
            positions.push_back(static_cast<size_type>(pos));
            ++appended;
        }
    } catch (...) {
        // What was found so far stands.
    }
    return appended;
}

// *firstPos is written only when a match is counted. With no match, or a maximum of 0, it keeps
// its former value, so the caller should set it beforehand or look at the returned count.
kxString::size_type kxString::Count(const kxString& pattern, bool caseSensitive, size_type maximum,
                                    size_type* firstPos) const {
    const std::string_view text(m_text);
    const std::string_view pat(pattern.m_text);
    if (pat.empty() || text.empty() || pat.size() > text.size()) {
        return 0;
    }
    size_type count = 0;
    for (size_t pos = FindForward(text, pat, 0, caseSensitive);
         pos != std::string_view::npos && count < maximum;
         pos = FindForward(text, pat, pos + pat.size(), caseSensitive)) {
        if (count == 0 && firstPos) {
            *firstPos = static_cast<size_type>(pos);
        }
        ++count;
    }
    return count;
}

namespace {

// Shared walk of FindOneOf and FindNotOneOf: the first character from `start` (backwards with reverse)
// whose membership in `set` equals `wanted`.
size_type FindInSet(std::string_view text, std::string_view set, size_type start, bool caseSensitive,
                    bool reverse, bool wanted) {
    if (text.empty()) {
        return npos;
    }
    if (!reverse) {
        for (size_t pos = start; pos < text.size(); ++pos) {
            if (InSet(set, text[pos], caseSensitive) == wanted) {
                return static_cast<size_type>(pos);
            }
        }
        return npos;
    }
    // A start beyond the end is clamped to the last character, so npos scans the whole text
    // backwards. The default start of 0 combined with reverse examines just the first character.
    for (size_t pos = std::min<size_t>(start, text.size() - 1) + 1; pos-- > 0;) {
        if (InSet(set, text[pos], caseSensitive) == wanted) {
            return static_cast<size_type>(pos);
        }
    }
    return npos;
}

// Shared walk of FindClass and FindNotClass.
size_type FindByClass(std::string_view text, uint32_t classes, size_type start, bool reverse, bool wanted) {
    // Going backwards, npos stands for the last character. Other starts beyond the end give npos
    // in the test below, whereas FindInSet clamps them.
    if (reverse && start == npos && !text.empty()) {
        start = static_cast<size_type>(text.size() - 1);
    }
    if (start >= text.size()) {
        return npos;
    }
    if (!reverse) {
        for (size_t pos = start; pos < text.size(); ++pos) {
            if (InClasses(text[pos], classes) == wanted) {
                return static_cast<size_type>(pos);
            }
        }
        return npos;
    }
    // Widening before adding 1 keeps the sum from wrapping in 32 bits. The loop then tests `start`
    // itself first and position 0 last.
    for (size_t pos = size_t{start} + 1; pos-- > 0;) {
        if (InClasses(text[pos], classes) == wanted) {
            return static_cast<size_type>(pos);
        }
    }
    return npos;
}

}  // namespace

kxString::size_type kxString::FindOneOf(const kxString& set, size_type start, bool caseSensitive,
                                        bool reverse) const {
    return FindInSet(m_text, set.m_text, start, caseSensitive, reverse, true);
}

kxString::size_type kxString::FindNotOneOf(const kxString& set, size_type start, bool caseSensitive,
                                           bool reverse) const {
    return FindInSet(m_text, set.m_text, start, caseSensitive, reverse, false);
}

kxString::size_type kxString::FindClass(uint32_t classes, size_type start, bool reverse) const {
    return FindByClass(m_text, classes, start, reverse, true);
}

kxString::size_type kxString::FindNotClass(uint32_t classes, size_type start, bool reverse) const {
    return FindByClass(m_text, classes, start, reverse, false);
}

// An empty prefix matches only an empty text, unlike the usual convention that it matches
// anything. skipWhitespace skips in the text but not in the prefix, so a prefix that itself begins
// with white space cannot match then.
bool kxString::StartsWith(const kxString& prefix, bool caseSensitive, bool skipWhitespace) const {
    if (prefix.m_text.empty()) {
        return m_text.empty();
    }
    std::string_view text(m_text);
    if (skipWhitespace) {
        const size_t first = text.find_first_not_of(kWhitespaceChars);
        // A text of nothing but white space becomes an empty view, which the length test below
        // rejects because the prefix is not empty here.
        text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    }
    return prefix.m_text.size() <= text.size() && MatchAt(text, 0, prefix.m_text, caseSensitive);
}

// The mirror image of StartsWith, with the same rule for an empty suffix. Here white space at the
// end of the text is skipped.
bool kxString::EndsWith(const kxString& suffix, bool caseSensitive, bool skipWhitespace) const {
    if (suffix.m_text.empty()) {
        return m_text.empty();
    }
    std::string_view text(m_text);
    if (skipWhitespace) {
        const size_t last = text.find_last_not_of(kWhitespaceChars);
        text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
    }
    // The length test must come first: it keeps the start position `text.size() - suffix size`
    // from wrapping and gives MatchAt the range it relies on.
    return suffix.m_text.size() <= text.size() &&
           MatchAt(text, text.size() - suffix.m_text.size(), suffix.m_text, caseSensitive);
}

// The result is a bit sum: 0 neither end, 1 first, 2 last, 3 both. A one-character text has the
// same character at both ends, so "(" tested against "(" gives 3. The comparison is
// case-sensitive.
int kxString::TestEnds(const kxString& set, int flags) const {
    if (set.m_text.empty() || m_text.empty()) {
        return 0;
    }
    int result = 0;
    if ((flags & 1) && set.m_text.find(m_text.front()) != std::string::npos) {
        result += 1;
    }
    if ((flags & 2) && set.m_text.find(m_text.back()) != std::string::npos) {
        result += 2;
    }
    return result;
}

// --- Editing in place
// ---------------------------------------------------------------------------------------

kxString::size_type kxString::Replace(const kxString& find, const kxString& with, bool caseSensitive,
                                      size_type maximum) {
    if (find.m_text.empty() || m_text.empty() || find.m_text == with.m_text) {
        return 0;
    }
    // Equal lengths of one need no rebuilding and can be overwritten in place. The two characters
    // are passed by value, so `find` or `with` may be this string.
    if (find.m_text.size() == 1 && with.m_text.size() == 1) {
        return ReplaceChar(find.m_text[0], with.m_text[0], caseSensitive, maximum);
    }
    try {
        // First pass: where the matches are; then the result is built at its final length in one go.
        std::vector<size_t> matches;
        const std::string_view text(m_text);
        // All matches are located in the old text before anything is replaced, so inserted text is
        // never searched again: replacing "a" by "aa" in "aa" gives "aaaa" and returns 2.
        for (size_t pos = FindForward(text, find.m_text, 0, caseSensitive);
             pos != std::string_view::npos && matches.size() < maximum;
             pos = FindForward(text, find.m_text, pos + find.m_text.size(), caseSensitive)) {
            matches.push_back(pos);
        }
        if (matches.empty()) {
            return 0;
        }
        std::string out;
        // Subtracting first cannot wrap, since the matches do not overlap and together are no
        // longer than the text. For "a--b--c" with "--" replaced by "+" this is 7 - 4 + 2 = 5, the
        // length of "a+b+c".
        out.reserve(text.size() - matches.size() * find.m_text.size() + matches.size() * with.m_text.size());
        size_t from = 0;
        for (size_t pos : matches) {
            out.append(text.substr(from, pos - from));
            out.append(with.m_text);
            from = pos + find.m_text.size();
        }
        out.append(text.substr(from));
        // The text changes here and nowhere earlier. That keeps the `text` view valid during the
        // loop, lets `find` or `with` be this string, and means an exception before this point
        // leaves the old text intact.
        m_text.swap(out);
        return static_cast<size_type>(matches.size());
    } catch (...) {
        return 0;  // nothing was changed
    }
}

// `with` is written exactly as given, without taking over the case of the character it replaces.
// Ignoring case, 'a' to 'x' with a maximum of 1 turns "Aa" into "xa" and returns 1.
kxString::size_type kxString::ReplaceChar(char find, char with, bool caseSensitive, size_type maximum) {
    if (find == with) {
        return 0;
    }
    size_type replaced = 0;
    for (char& ch : m_text) {
        if (replaced >= maximum) {
            break;
        }
        if (SameChar(ch, find, caseSensitive)) {
            ch = with;
            ++replaced;
        }
    }
    return replaced;
}

kxString::size_type kxString::Insert(size_type pos, const kxString& text, size_type start, size_type end) {
    const size_type oldLength = Length();
    // A pos equal to the length is allowed and appends. Whenever nothing is inserted, the
    // unchanged length is returned, so callers recognise a refusal by the length staying the same.
    if (pos > oldLength || text.m_text.empty()) {
        return oldLength;
    }
    try {
        const std::string source = text.m_text;  // `text` may be this string
        // With start npos the whole text is inserted and `end` is not looked at.
        if (start == npos) {
            m_text.insert(pos, source);
        } else {
            if (start >= source.size()) {
                return oldLength;
            }
            // `end` is exclusive and clipped to the source. Inserting "abcd" with start 1 and end
            // 3 at position 1 of "xy" takes "bc" and gives "xbcy".
            const size_t stop = (end == npos || end > source.size()) ? source.size() : end;
            if (stop <= start) {
                return oldLength;
            }
            m_text.insert(pos, source, start, stop - start);
        }
    } catch (...) {
        return oldLength;
    }
    return Length();
}

kxString kxString::Cut(size_type pos, size_type count) {
    kxString part;
    if (pos >= m_text.size()) {
        return part;
    }
    try {
        // The 32-bit npos is translated to the std::string one, so "to the end" does not depend on
        // the two values being equal.
        const size_t n = count == npos ? std::string::npos : count;
        // Copy first, then erase: if the copy cannot be allocated, this string still has all its
        // characters and an empty part is returned.
        part.m_text = m_text.substr(pos, n);
        m_text.erase(pos, n);
    } catch (...) {
        // The part taken so far is returned.
    }
    return part;
}

void kxString::Fill(char ch, size_type start, size_type end) {
    const size_type length = Length();
    if (start == npos) {
        start = 0;
    }
    if (start >= length) {
        return;
    }
    // Only npos or an end past the length is pulled back. "abcde" filled with 'x' by default gives
    // "xxxxe", while an explicit end of 5 gives "xxxxx". A one-character text stays as it is by
    // default, because end becomes 0.
    if (end == npos || end > length) {
        end = length - 1;  // the last character keeps its value
    }
    if (end <= start) {
        return;
    }
    std::fill(m_text.begin() + start, m_text.begin() + end, ch);
}

void kxString::Pad(bool atLeft, const kxString& fill, size_type width) {
    if (m_text.size() >= width || fill.m_text.empty()) {
        return;
    }
    const size_t missing = width - m_text.size();
    const size_t n = fill.m_text.size();
    // Rounds up, so the repeated fill is at least as long as the gap. "ab" padded to 7 with "xyz"
    // misses 5, which takes 2 repeats.
    const size_type times = static_cast<size_type>(missing % n == 0 ? missing / n : missing / n + 1);
    std::string padding = kxString(fill, times).m_text;
    // Cuts the surplus off the end of the padding: "xyzxyz" becomes "xyzxy", giving "xyzxyab" on
    // the left or "abxyzxy" on the right. On both sides the pattern starts with the first
    // character of `fill`.
    padding.resize(missing);
    if (atLeft) {
        m_text.insert(0, padding);
    } else {
        m_text += padding;
    }
}

// The repeated text is built as a separate object and then moved in, so the source is not altered
// while it is being read.
void kxString::Repeat(size_type count) {
    *this = kxString(*this, count);
}

// Reverses byte by byte, so a multi-byte character does not survive. The pointer refers to this
// string's own buffer and holds until the string is next changed or destroyed.
const char* kxString::Reverse() {
    if (m_text.empty()) {
        return nullptr;
    }
    std::reverse(m_text.begin(), m_text.end());
    return m_text.c_str();
}

// A start at or beyond the end falls back to 0 and converts the whole text: MakeLower(5) turns
// "ABC" into "abc". MakeUpper follows the same rule.
void kxString::MakeLower(size_type start) {
    if (start >= m_text.size()) {
        start = 0;
    }
    std::transform(m_text.begin() + start, m_text.end(), m_text.begin() + start, AsciiLower);
}

void kxString::MakeUpper(size_type start) {
    if (start >= m_text.size()) {
        start = 0;
    }
    std::transform(m_text.begin() + start, m_text.end(), m_text.begin() + start, AsciiUpper);
}

kxString& kxString::Trim() {
    TrimLeft();
    return TrimRight();
}

kxString& kxString::TrimLeft() {
    return TrimLeft(kxWhitespace(), true);
}

kxString& kxString::TrimRight() {
    return TrimRight(kxWhitespace(), true);
}

// With asSet false, at most one occurrence goes from each end: "ababab" trimmed by "ab" leaves
// "ab". If the left step empties the text, the right step returns at once.
kxString& kxString::Trim(const kxString& text, bool asSet) {
    TrimLeft(text, asSet);
    return TrimRight(text, asSet);
}

kxString& kxString::TrimLeft(const kxString& text, bool asSet) {
    if (m_text.empty() || text.m_text.empty()) {
        return *this;
    }
    if (asSet) {
        // When all characters are in the set, the search gives npos, and the minimum turns that
        // into the full length, so the text becomes empty.
        m_text.erase(0, std::min(m_text.find_first_not_of(text.m_text), m_text.size()));
    } else if (StartsWith(text)) {
        m_text.erase(0, text.m_text.size());
    }
    return *this;
}

kxString& kxString::TrimRight(const kxString& text, bool asSet) {
    if (m_text.empty() || text.m_text.empty()) {
        return *this;
    }
    if (asSet) {
        // `last` is the final character to keep: for "ab  " it is 1 and the erase starts at 2. If
        // no character is to be kept, the erase starts at 0.
        const size_t last = m_text.find_last_not_of(text.m_text);
        m_text.erase(last == std::string::npos ? 0 : last + 1);
    } else if (EndsWith(text)) {
        m_text.erase(m_text.size() - text.m_text.size());
    }
    return *this;
}

// --- New strings
// --------------------------------------------------------------------------------------------

kxString kxString::Left(size_type count) const {
    return kxString(m_text.substr(0, count));
}

kxString kxString::Right(size_type count) const {
    // Comparing first keeps `size - count` from wrapping; a count at or above the length returns
    // the full text.
    return count >= m_text.size() ? *this : kxString(m_text.substr(m_text.size() - count));
}

kxString kxString::Mid(size_type pos, size_type count) const {
    return kxString(m_text.substr(pos, count == npos ? std::string::npos : count));
}

// Collects digits across other characters instead of stopping at the first non-digit: "12-34;56"
// with stop set ";" gives "1234". The stop test comes first, so a digit that is in the stop set
// ends the search and is not taken.
kxString kxString::GetDigits(size_type start, const kxString& stopSet) const {
    kxString digits;
    for (size_t pos = start; pos < m_text.size(); ++pos) {
        const char ch = m_text[pos];
        if (stopSet.m_text.find(ch) != std::string::npos) {
            break;
        }
        if (ch >= '0' && ch <= '9') {
            digits.m_text += ch;
        }
    }
    return digits;
}

kxString kxString::RepeatCopy(const kxString& text, size_type count) {
    return kxString(text, count);
}

kxString kxString::LowerCopy(const kxString& text, size_type start) {
    kxString copy(text);
    copy.MakeLower(start);
    return copy;
}

kxString kxString::UpperCopy(const kxString& text, size_type start) {
    kxString copy(text);
    copy.MakeUpper(start);
    return copy;
}

kxString kxString::TrimCopy(const kxString& text) {
    kxString copy(text);
    copy.Trim();
    return copy;
}

kxString kxString::TrimCopy(const kxString& text, const kxString& set, bool asSet) {
    kxString copy(text);
    copy.Trim(set, asSet);
    return copy;
}

kxString kxString::ReplaceCopy(const kxString& text, const kxString& find, const kxString& with,
                               bool caseSensitive, size_type maximum) {
    kxString copy(text);
    copy.Replace(find, with, caseSensitive, maximum);
    return copy;
}

kxString kxString::ReplaceCharCopy(const kxString& text, char find, char with, bool caseSensitive,
                                   size_type maximum) {
    kxString copy(text);
    copy.ReplaceChar(find, with, caseSensitive, maximum);
    return copy;
}

// --- Splitting
// ----------------------------------------------------------------------------------------------

kxString::size_type kxString::Split(const kxString& delimiters, std::vector<kxString>& parts, bool trim,
                                    bool keepEmpty) const {
    // The vector is cleared before the text is read, so the string being split must not be one of
    // its elements.
    parts.clear();
    if (m_text.empty()) {
        return 0;
    }
    // Without delimiters the text is returned as one part exactly as it is; `trim` has no effect
    // on this path.
    if (delimiters.m_text.empty()) {
        parts.push_back(*this);
        return 1;
    }
    // Trimming happens before the test for emptiness, so with `trim` a part made of blanks counts
    // as empty and is dropped unless keepEmpty is set.
    auto add = [&](size_t from, size_t to) {
        kxString part(m_text.substr(from, to - from));
        if (trim) {
            part.Trim();
        }
        if (!part.m_text.empty() || keepEmpty) {
            parts.push_back(std::move(part));
        }
    };
    size_t pos = 0;
    for (;;) {
        // `delimiters` is a set, not a sequence: each of its characters separates by itself, so
        // "a,b;c" split by ",;" gives three parts.
        const size_t delimiter = m_text.find_first_of(delimiters.m_text, pos);
        if (delimiter == std::string::npos) {
            add(pos, m_text.size());
            break;
        }
        add(pos, delimiter);
        // Leading and doubled delimiters do give empty parts, a final one does not. ",a,,b," with
        // keepEmpty gives "", "a", "", "b"; without it just "a" and "b".
        if (delimiter + 1 == m_text.size()) {
            break;  // a delimiter at the very end adds no empty part
        }
        pos = delimiter + 1;
    }
    return static_cast<size_type>(parts.size());
}

// A run is a stretch of one repeated byte, compared with case: "aabA" gives "aa", "b", "A".
// Joining the runs in order restores the text, and an empty text gives none.
kxString::size_type kxString::SplitRuns(std::vector<kxString>& runs) const {
    runs.clear();
    for (size_t pos = 0; pos < m_text.size();) {
        size_t end = pos + 1;
        while (end < m_text.size() && m_text[end] == m_text[pos]) {
            ++end;
        }
        runs.emplace_back(m_text.substr(pos, end - pos));
        pos = end;
    }
    return static_cast<size_type>(runs.size());
}

// --- XML element text
// ---------------------------------------------------------------------------------------

kxString kxString::XmlElement(const kxString& name, const kxString& value, bool newline, int indent) {
    // `name` is written verbatim into both tags, so attributes added to it would also end up in
    // the closing tag. Markup characters in `value` must be escaped by the caller.
    std::string out = Tabs(indent) + "<" + name.m_text + ">" + value.m_text + "</" + name.m_text + ">";
    if (newline) {
        out += "\r\n";
    }
    return kxString(std::move(out));
}

kxString kxString::XmlOpenTag(const kxString& name, bool newline, int indent) {
    std::string out = Tabs(indent) + "<" + name.m_text + ">";
    if (newline) {
        out += "\r\n";
    }
    return kxString(std::move(out));
}

kxString kxString::XmlCloseTag(const kxString& name, bool newline, int indent) {
    std::string out = Tabs(indent) + "</" + name.m_text + ">";
    if (newline) {
        out += "\r\n";
    }
    return kxString(std::move(out));
}

// The leading space lets the result be placed directly after a tag name or another attribute. A
// double quote inside `value` would end the attribute early, so it has to be escaped beforehand.
kxString kxString::XmlAttribute(const kxString& name, const kxString& value) {
    return kxString(" " + name.m_text + "=\"" + value.m_text + "\"");
}

// --- Free functions
// -----------------------------------------------------------------------------------------

const char* FindNoCase(const char* text, const char* pattern) {
    if (!text) {
        return nullptr;
    }
    if (!pattern || !*pattern) {
        return text;
    }
    const size_t n = std::strlen(pattern);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        // The comparison ends at the terminating zero of `text`, so a pattern longer than the rest
        // is not read past it. i reaches n only on a full match.
        while (i < n && p[i] && AsciiLower(p[i]) == AsciiLower(pattern[i])) {
            ++i;
        }
        if (i == n) {
            return p;
        }
    }
    return nullptr;
}
