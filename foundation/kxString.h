// kxString: the byte string of the kx library, with scalar texts, conversions, formatting, search and
// editing. No locks: one thread uses a kxString at a time. The library constants below are read-only and any
// thread may read them.
#pragma once

#include <compare>
#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Layer.h"

class kxDate;
class kxTimeOfDay;

class kxString {
public:
    using size_type = uint32_t;
    // No position: returned for "not found", accepted as "from the start", "to the end" or "no limit".
    static constexpr size_type npos = 0xFFFFFFFFu;
    // Named values substituted by Evaluate, in the caller's order.
    using NamedValues = std::vector<std::pair<kxString, double>>;

    // Character classes of FindClass and FindNotClass; they may be combined.
    enum CharClass : uint32_t {
        kClassSpace = 1,
        kClassDigit = 2,
        kClassHexDigit = 4,
        kClassUpper = 8,
        kClassLower = 16,
        kClassControl = 32,
        kClassPrint = 64,
    };

    // --- Construction
    // ---------------------------------------------------------------------------------------
    kxString() = default;
    kxString(const kxString& other) = default;
    kxString(kxString&& other) noexcept = default;
    virtual ~kxString();

    explicit kxString(const kxString* other);  // null gives an empty text
    kxString(const std::string& text) : m_text(text) {}
    kxString(std::string&& text) noexcept : m_text(std::move(text)) {}
    // With npos: up to the terminating zero; otherwise exactly `length` bytes. Null gives an empty text.
    kxString(const char* text, size_type length = npos);
    kxString(const unsigned char* text, size_type length = npos);
    kxString(size_type count, char ch);               // ch repeated count times
    kxString(const kxString& text, size_type times);  // text repeated `times` times

    explicit kxString(char ch);              // the character itself
    explicit kxString(unsigned char value);  // decimal digits "0".."255"
    explicit kxString(short value);
    explicit kxString(unsigned short value);
    explicit kxString(int value);
    explicit kxString(unsigned int value);
    explicit kxString(long value);
    explicit kxString(unsigned long value);
    explicit kxString(long long value);
    explicit kxString(unsigned long long value);
    explicit kxString(float value);          // "%+2.15f" of the value widened to double
    explicit kxString(const double& value);  // "%+2.15f": "+1.500000000000000"
    // Style 1 "true"/"false", 2 "1"/"0", 3 "Y"/"N", any other style empty.
    // (Exactly bool: a pointer or number does not convert into this constructor.)
    template <typename Bool>
    requires std::same_as<Bool, bool> kxString(Bool value, int style) : kxString(TruthText(value, style)) {}
    // ISO 8601 text of a date (kxDate::ToString) and "hh:mm:ss" of a time of day; defined with those types.
    explicit kxString(const kxDate& date);
    explicit kxString(const kxTimeOfDay& time);

    // --- Assignment and appending
    // ---------------------------------------------------------------------------
    kxString& operator=(const kxString& other) = default;
    kxString& operator=(kxString&& other) noexcept = default;
    kxString& operator=(const std::string& text);
    kxString& operator=(const kxString* other);  // null empties the string
    // Replaces the text with `count` characters of `other` from `pos` (count clipped at its end).
    // A `pos` beyond other's end throws std::out_of_range. `other` may be this string.
    kxString& Assign(const kxString& other, size_type pos, size_type count = npos);
    void SetText(const char* text);  // null empties the string

    kxString& Append(const kxString& text);
    kxString& Append(const char* text);                   // null is ignored
    kxString& Append(const char* text, size_type count);  // exactly count bytes
    // Up to `count` characters of `text` from `pos`; a `pos` beyond its end throws std::out_of_range.
    kxString& Append(const kxString& text, size_type pos, size_type count);
    kxString& AppendChar(char ch);

    // Each appends the text that the constructor builds from the same argument.
    kxString& operator+=(const kxString& text);
    kxString& operator+=(const std::string& text);
    kxString& operator+=(const char* text);      // null is ignored
    kxString& operator+=(const char16_t* wide);  // low byte of each unit; null is ignored
    kxString& operator+=(char ch);
    kxString& operator+=(unsigned char value);
    kxString& operator+=(short value);
    kxString& operator+=(unsigned short value);
    kxString& operator+=(int value);
    kxString& operator+=(unsigned int value);
    kxString& operator+=(long value);
    kxString& operator+=(unsigned long value);
    kxString& operator+=(long long value);
    kxString& operator+=(unsigned long long value);
    kxString& operator+=(bool value);  // "true" or "false"
    kxString& operator+=(float value);
    kxString& operator+=(double value);
    kxString& operator+=(const kxDate& date);
    kxString& operator+=(const kxTimeOfDay& time);

    kxString& Prepend(const char* text, size_type count);
    kxString& Prepend(const kxString& text);
    // Up to `count` characters of `text` from `pos`; a `pos` beyond its end throws std::out_of_range.
    kxString& Prepend(const kxString& text, size_type pos, size_type count);

    // --- Access
    // ---------------------------------------------------------------------------------------------
    const char* Text() const { return m_text.c_str(); }  // never null
    size_type Length() const { return static_cast<size_type>(m_text.size()); }
    const std::string& Str() const { return m_text; }
    // The character at pos; pos must be below Length() (Length() reads the terminating zero).
    char GetAt(size_type pos) const { return m_text[pos]; }

    // --- Conversions (0, 0.0 or false for an empty text)
    // ----------------------------------------------------
    int32_t ToInt() const;     // wraps modulo 2^32 on overflow
    int32_t ToLong() const;    // clamps to the signed 32-bit range
    int16_t ToShort() const;   // low 16 bits of ToLong
    uint32_t ToULong() const;  // "-1" gives 4294967295; beyond the range 4294967295
    uint32_t ToUInt() const;
    uint16_t ToUShort() const;  // low 16 bits of ToULong
    double ToDouble() const;    // leading decimal number only: "0x10" and "inf" give 0.0
    float ToFloat() const;
    bool ToBool() const;  // the whole text, upper-cased, is one of kxTruthWords()

    // --- Formatting
    // ----------------------------------------------------------------------------------------- printf-style;
    // replace the text and return its length. A null format, or any failure, leaves the string empty and
    // returns 0. Arguments may point into this string.
    size_type Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    size_type FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    static kxString Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static kxString FormattedV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    // Display text of a number: `decimals` decimals (rounded, or cut when `round` is false), integer digits
    // grouped by three with `separator` (none when empty), then `prefix` + number + `suffix`.
    static kxString FormatNumber(double value, uint16_t decimals, bool round, const kxString& separator,
                                 const kxString& prefix, const kxString& suffix);

    // --- Comparison and tests
    // ------------------------------------------------------------------------------- Negative, 0 or
    // positive. firstNOnly compares only the first min(length, other length) characters; trimRight ignores
    // trailing white space on both sides. An empty side sorts first.
    int Compare(const kxString& other, bool caseSensitive = true, bool firstNOnly = false,
                bool trimRight = false) const;
    bool IsEmpty(bool whitespaceIsEmpty = false) const;
    bool IsNumeric(bool digitsOnly = false) const;

    // --- Clearing
    // -------------------------------------------------------------------------------------------
    void Empty(bool wipe = false);  // with wipe, the characters are overwritten with zeros first
    void Wipe();                    // overwrites the characters with zeros, keeps the length

    // --- Static helpers
    // ------------------------------------------------------------------------------------- The system's
    // message for a Windows error code (empty when it has none); trim drops the line end.
    static kxString SystemErrorText(uint32_t errorCode, bool trim = true);
    // Empties `out`, then writes two upper-case hex digits per byte, high nibble first.
    static void BytesToHex(const void* bytes, size_type length, kxString& out);

    // --- Search
    // --------------------------------------------------------------------------------------------- Position
    // of the occurrence-th match (counted from 1; from the end with reverse), or npos.
    size_type Find(const kxString& pattern, bool caseSensitive = true, size_type occurrence = 1,
                   bool reverse = false) const;
    // As Find, within the part from `start` to the end; the result is a position in the whole string.
    size_type FindFrom(size_type start, const kxString& pattern, bool caseSensitive = true,
                       size_type occurrence = 1, bool reverse = false) const;
    // Appends the positions of all non-overlapping matches to `positions`; returns how many were appended.
    size_type FindAll(const kxString& pattern, std::vector<size_type>& positions,
                      bool caseSensitive = true) const;
    // Non-overlapping matches, at most `maximum`; the first match's position goes to *firstPos when given.
    size_type Count(const kxString& pattern, bool caseSensitive = true, size_type maximum = npos,
                    size_type* firstPos = nullptr) const;
    size_type FindOneOf(const kxString& set, size_type start = 0, bool caseSensitive = true,
                        bool reverse = false) const;
    size_type FindNotOneOf(const kxString& set, size_type start = 0, bool caseSensitive = true,
                           bool reverse = false) const;
    size_type FindClass(uint32_t classes, size_type start = 0, bool reverse = false) const;
    size_type FindNotClass(uint32_t classes, size_type start = 0, bool reverse = false) const;
    bool StartsWith(const kxString& prefix, bool caseSensitive = true, bool skipWhitespace = false) const;
    bool EndsWith(const kxString& suffix, bool caseSensitive = true, bool skipWhitespace = false) const;
    // 1 when flag 1 is asked and the first character is in `set`, plus 2 likewise for the last character.
    int TestEnds(const kxString& set, int flags = 3) const;
    bool HasOperator() const;  // contains "+", "-", "*" or "/"

    // --- Editing in place
    // -----------------------------------------------------------------------------------
    size_type Replace(const kxString& find, const kxString& with, bool caseSensitive = true,
                      size_type maximum = npos);
    size_type ReplaceChar(char find, char with, bool caseSensitive = true, size_type maximum = npos);
    // Inserts `text` (or its characters [start, end)) in front of `pos`; returns the new length.
    size_type Insert(size_type pos, const kxString& text, size_type start = npos, size_type end = npos);
    // Removes up to `count` characters from `pos` and returns them.
    kxString Cut(size_type pos, size_type count = npos);
    // Overwrites [start, end) with ch; end npos (or beyond the length) means Length() - 1.
    void Fill(char ch, size_type start = npos, size_type end = npos);
    void Pad(bool atLeft, const kxString& fill, size_type width);
    void Repeat(size_type count);
    const char* Reverse();  // the reversed text, or null for an empty string
    void MakeLower(size_type start = 0);
    void MakeUpper(size_type start = 0);
    kxString& Trim();
    kxString& TrimLeft();
    kxString& TrimRight();
    // asSet: strip every character of `text`; otherwise strip one whole occurrence of `text`.
    kxString& Trim(const kxString& text, bool asSet);
    kxString& TrimLeft(const kxString& text, bool asSet);
    kxString& TrimRight(const kxString& text, bool asSet);

    // --- New strings
    // ----------------------------------------------------------------------------------------
    kxString Left(size_type count) const;
    kxString Right(size_type count) const;
    // A pos beyond Length() throws std::out_of_range.
    kxString Mid(size_type pos, size_type count = npos) const;
    kxString GetDigits(size_type start = 0, const kxString& stopSet = kxString()) const;
    static kxString RepeatCopy(const kxString& text, size_type count);
    static kxString LowerCopy(const kxString& text, size_type start = 0);
    static kxString UpperCopy(const kxString& text, size_type start = 0);
    static kxString TrimCopy(const kxString& text);
    static kxString TrimCopy(const kxString& text, const kxString& set, bool asSet);
    static kxString ReplaceCopy(const kxString& text, const kxString& find, const kxString& with,
                                bool caseSensitive = true, size_type maximum = npos);
    static kxString ReplaceCharCopy(const kxString& text, char find, char with, bool caseSensitive = true,
                                    size_type maximum = npos);

    // --- Splitting
    // ------------------------------------------------------------------------------------------
    size_type Split(const kxString& delimiters, std::vector<kxString>& parts, bool trim = false,
                    bool keepEmpty = false) const;
    size_type SplitRuns(std::vector<kxString>& runs) const;

    // --- XML element text (no escaping; indent TABs in front)
    // -----------------------------------------------
    static kxString XmlElement(const kxString& name, const kxString& value, bool newline = false,
                               int indent = 0);
    static kxString XmlOpenTag(const kxString& name, bool newline = false, int indent = 0);
    static kxString XmlCloseTag(const kxString& name, bool newline = false, int indent = 0);
    static kxString XmlAttribute(const kxString& name, const kxString& value);

    // --- Arithmetic statement
    // ------------------------------------------------------------------------------- Value of "+ - * /" with
    // parentheses, left to right; throws kxException (also for parentheses nested more than 64 deep,
    // kxEvaluate::kMaxNestingDepth). `result` gets the value text.
    double Evaluate(const NamedValues* values = nullptr, kxString* result = nullptr) const;

    // --- Equality and order: byte-wise, bytes unsigned, case-sensitive
    // --------------------------------------
    friend bool operator==(const kxString& a, const kxString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const kxString& a, const char* b) { return a.m_text == (b ? b : ""); }
    friend std::strong_ordering operator<=>(const kxString& a, const kxString& b) {
        return a.m_text.compare(b.m_text) <=> 0;
    }

private:
    static const char* TruthText(bool value, int style);

    std::string m_text;
};

kxString operator+(const kxString& a, const kxString& b);
kxString operator+(const kxString& a, const char* b);
kxString operator+(const char* a, const kxString& b);
kxString operator+(const kxString& a, char b);

// A newly created random UUID as 36 lower-case hex characters in 8-4-4-4-12 groups; empty on failure.
kxString CreateUuidString();

// First place in `text` where `pattern` matches ignoring ASCII case, or null; an empty pattern matches at
// the start.
const char* FindNoCase(const char* text, const char* pattern);

// TAB, LF, VT, FF, CR and space: white space throughout the library.
const kxString& kxWhitespace();
// "TRUE", "T", "YES", "Y", "ON", "1": the texts ToBool reads as true (compared upper-cased).
const std::set<kxString>& kxTruthWords();

// The library's shared constant texts, used in place of literals.
enum class kxShared {
    True,
    False,
    Empty,
    Zero,
    One,
    Nine,
    Space,
    Colon,
    Comma,
    Period,
    Minus,
    Plus,
    Star,
    Slash,
    Equals,
    Semicolon,
    Exclamation,
    Question,
    Pipe,
    OpenParen,
    CloseParen,
    OpenBracket,
    CloseBracket,
    OpenBrace,
    CloseBrace,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    NotEqual,
    Apostrophe,
    Quote,
    Backslash,
    CrLf,
    Cr,
    Lf,
    Tab,
};
const kxString& kxSharedText(kxShared which);
