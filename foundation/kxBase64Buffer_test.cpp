/*
 * Exercises kxBase64Buffer through its public methods: ownership, Base64 conversion, deep copying
 * and comparison. The helpers build buffers from strings and read them back with explicit lengths,
 * so zero bytes count in the checks. Ownership cases end the buffer's scope before the caller
 * reads or deletes a block, which shows who frees it. Comparison cases are tables whose rows give
 * the inputs, the options and the expected outcome.
 */
#include "foundation/kxBase64Buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/kxException.h"

namespace {

std::string Bytes(const kxBase64Buffer& buffer) {
    // The old content must vanish, which shows that GetBytes replaces the text and does not append
    // to it.
    kxString out("stale");
    buffer.GetBytes(out);
    return std::string(out.Text(), out.Length());
}

// Makes an owned copy, so the string passed in may be a temporary. An empty string gives an empty
// buffer.
kxBase64Buffer Buffer(const std::string& bytes) {
    kxBase64Buffer buffer;
    buffer.SetBytes(bytes.data(), static_cast<int>(bytes.size()), true, false);
    return buffer;
}

// Allocates with new char[], as the buffer's delete[] requires. The extra byte is the terminator,
// which the tests leave out of the lengths they pass.
char* NewBlock(const char* text) {
    char* block = new char[std::strlen(text) + 1];
    std::strcpy(block, text);
    return block;
}

}  // namespace

TEST(kxBase64BufferTest, CopiesBorrowsOrTakesOverBytes) {
    // Copy: the buffer owns a copy of its own.
    std::string source("bytes\0here", 10);
    kxBase64Buffer copied;
    copied.SetBytes(source.data(), 10, true, false);
    // Changing the source afterwards would show through if the buffer still pointed at it.
    source[0] = 'X';
    EXPECT_TRUE(copied.IsOwned());
    EXPECT_EQ(Bytes(copied), std::string("bytes\0here", 10));

    // Borrowed: the caller's bytes stay alive after the buffer is gone.
    char* borrowed = NewBlock("borrowed");
    {
        kxBase64Buffer buffer;
        buffer.SetBytes(borrowed, 8, false, false);
        EXPECT_FALSE(buffer.IsOwned());
        EXPECT_EQ(buffer.GetData(false), borrowed);
    }
    // Reading after the scope has ended shows that the destructor did not free borrowed bytes.
    EXPECT_STREQ(borrowed, "borrowed");
    delete[] borrowed;

    // Taken over: the buffer frees the block (the leak checker reports it otherwise).
    {
        kxBase64Buffer buffer;
        buffer.SetBytes(NewBlock("owned"), 5, false, true);
        EXPECT_TRUE(buffer.IsOwned());
        EXPECT_EQ(Bytes(buffer), "owned");
    }

    // Detached: the caller frees the bytes; the buffer still points at them and reports their length.
    char* detached = nullptr;
    {
        kxBase64Buffer buffer = Buffer("detach me");
        detached = buffer.GetData(true);
        EXPECT_FALSE(buffer.IsOwned());
        EXPECT_EQ(buffer.GetLength(), 9);
        EXPECT_EQ(buffer.GetData(false), detached);
    }
    // The copied block has no terminator, so the length is given explicitly.
    EXPECT_EQ(std::string(detached, 9), "detach me");
    delete[] detached;

    // Its own bytes given back as a copy.
    kxBase64Buffer self = Buffer("again");
    // Asking for a copy bypasses the re-attach shortcut, so this relies on the new block being
    // filled before the old one is released.
    self.SetBytes(self.GetData(false), self.GetLength(), true, false);
    EXPECT_EQ(Bytes(self), "again");

    // Its own bytes re-attached without a copy: only the length and the ownership change.
    char* held = nullptr;
    {
        kxBase64Buffer buffer = Buffer("held bytes");
        held = buffer.GetData(false);
        // Only the visible length shrinks to 4; the block keeps its 10 bytes, which is why the
        // later call can restore the full length.
        buffer.SetBytes(held, 4, false, true);
        EXPECT_EQ(buffer.GetData(false), held);
        EXPECT_TRUE(buffer.IsOwned());
        EXPECT_EQ(Bytes(buffer), "held");
        buffer.SetBytes(held, 10, false, false);  // handed over to the caller
        EXPECT_FALSE(buffer.IsOwned());
        EXPECT_EQ(Bytes(buffer), "held bytes");
    }
    EXPECT_EQ(std::string(held, 10), "held bytes");
    delete[] held;
}

TEST(kxBase64BufferTest, NoBytesOrNonPositiveLengthLeaveItEmpty) {
    struct Case {
        const char* name;
        const char* bytes;
        int length;
    };
    const Case cases[] = {
        {"null bytes", nullptr, 4},
        {"zero length", "abcd", 0},
        {"negative length", "abcd", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a filled buffer shows that the old bytes are dropped, not merely that
        // nothing was added.
        kxBase64Buffer buffer = Buffer("previous");
        buffer.SetBytes(c.bytes, c.length, true, false);
        EXPECT_TRUE(buffer.IsEmpty());
        EXPECT_EQ(buffer.GetLength(), 0);
        EXPECT_TRUE(buffer.IsOwned());
        EXPECT_EQ(buffer.GetData(false), nullptr);
        EXPECT_EQ(Bytes(buffer), "");
    }
}

TEST(kxBase64BufferTest, ReadsAndWritesBase64) {
    kxBase64Buffer buffer;
    // The line break falls between groups and is skipped. "QUJD" gives ABC, and "AEE" gives a zero
    // byte and 'A'.
    buffer.SetFromBase64(kxString("QUJD\r\nAEE="));
    EXPECT_EQ(Bytes(buffer), std::string("ABC\0A", 5));
    EXPECT_TRUE(buffer.IsOwned());

    kxString text("stale");
    EXPECT_EQ(buffer.GetBase64(text, false), kxString("QUJDAEE="));

    buffer.SetFromBase64(kxString());
    EXPECT_TRUE(buffer.IsEmpty());
    // The leading '=' ends decoding at once, so the digits after it yield nothing.
    buffer.SetFromBase64(kxString("=QUJD"));
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.GetBase64(text, true), kxString(""));

    // GetBase64Length is the length of the text with line breaks.
    std::string bytes;
    // Lengths up to 200 cover each remainder of division by 3 and up to three line breaks, since
    // 200 bytes hold 66 complete groups and a line takes 19.
    for (int length = 0; length <= 200; ++length) {
        SCOPED_TRACE(length);
        const kxBase64Buffer sized = Buffer(bytes);
        kxString withBreaks;
        sized.GetBase64(withBreaks, true);
        EXPECT_EQ(sized.GetBase64Length(), static_cast<int>(withBreaks.Length()));
        kxBase64Buffer back;
        // Decoding must skip the inserted CR LF pairs to give the same bytes back.
        back.SetFromBase64(withBreaks);
        EXPECT_EQ(Bytes(back), bytes);
        // Adds one byte per round, keeping the size equal to length in the next. The multiples of
        // 7 wrap around, so zero and values above 127 both occur.
        bytes += static_cast<char>(length * 7);
    }
}

TEST(kxBase64BufferTest, AssignmentAndCopyAreDeepAndReleaseEmpties) {
    char* external = NewBlock("shared");
    kxBase64Buffer borrowing;
    // The source only borrows its bytes, so the assertions below can tell a deep copy from a
    // copied pointer.
    borrowing.SetBytes(external, 6, false, false);

    kxBase64Buffer assigned = Buffer("old");
    assigned = borrowing;
    EXPECT_TRUE(assigned.IsOwned());
    EXPECT_NE(assigned.GetData(false), external);
    EXPECT_EQ(Bytes(assigned), "shared");

    const kxBase64Buffer copied(assigned);
    EXPECT_EQ(Bytes(copied), "shared");

    // Self-assignment must keep the bytes, although assignment normally releases the target first.
    assigned = assigned;
    EXPECT_EQ(Bytes(assigned), "shared");
    assigned = kxBase64Buffer();
    EXPECT_TRUE(assigned.IsEmpty());

    // For borrowed bytes the returned pointer is still valid, and the caller remains responsible
    // for deleting it.
    EXPECT_EQ(borrowing.Release(), external);
    EXPECT_TRUE(borrowing.IsEmpty());
    EXPECT_TRUE(borrowing.IsOwned());
    EXPECT_STREQ(external, "shared");
    delete[] external;
}

TEST(kxBase64BufferTest, CompareGivesOrderAndDiagnostics) {
    struct Case {
        const char* name;
        std::string self;
        std::string other;
        bool caseSensitive;
        bool prefixOnly;
        bool ignoreTrailing;
        int result;
        std::string line;  // Compare writes it once for equal buffers, twice otherwise
    };
    // In the first row 'd' (100) is folded to 68 and set against 'C' (67), so the line prints
    // folded values. 0xE1 and 0xC1 differ only in the bit that folding clears, yet stay unequal
    // because they are not ASCII letters.
    const Case cases[] = {
        {"case folded, differ at byte 2", "ABC", "abd", false, false, false, -1,
         "this < other, byte position: 2, this byte value: 67, other byte value: 68, this length: 3, other "
         "length: 3"},
        {"case sensitive", "abc", "ABC", true, false, false, 1,
         "this > other, byte position: 0, this byte value: 97, other byte value: 65, this length: 3, other "
         "length: 3"},
        {"folding is ASCII only", "\xE1", "\xC1", false, false, false, 1,
         "this > other, byte position: 0, this byte value: 225, other byte value: 193, this length: 1, other "
         "length: 1"},
        {"bytes compare unsigned", "A", "\x80", true, false, false, -1,
         "this < other, byte position: 0, this byte value: 65, other byte value: 128, this length: 1, other "
         "length: 1"},
        {"trailing blank ignored", "AB ", "AB", true, false, true, 0, "this and other are equal."},
        {"trailing whitespace of both ignored", "AB\t\r\n", "AB  ", true, false, true, 0,
         "this and other are equal."},
        {"trailing blank counted", "AB ", "AB", true, false, false, 1,
         "this > other, other equal this until byte position: 2, this contains more bytes: 3."},
        {"shorter is less", "AB", "ABCD", true, false, false, -1,
         "this < other, this equal other until byte position: 2, other contains more bytes: 4."},
        {"prefix only", "ABCD", "AB", true, true, false, 0, "this and other are equal."},
        {"this empty", "", "A", true, false, false, -1, "this < other, this length: 0, other length: 1"},
        {"other empty", "A", "", true, true, false, 1, "this > other, this length: 1, other length: 0"},
        {"only whitespace against empty", " \r\n", "", true, false, true, 0,
         "this and other are equal, they are both zero length."},
        {"both empty", "", "", true, false, false, 0, "this and other are equal, they are both zero length."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kxBase64Buffer self = Buffer(c.self);
        const kxBase64Buffer other = Buffer(c.other);
        kxString diagnostic;
        EXPECT_EQ(self.Compare(other, c.caseSensitive, c.prefixOnly, c.ignoreTrailing, &diagnostic),
                  c.result);
        // Compare stops after one CompareAs when the buffers are equal. Otherwise it runs two, and
        // CR LF separates their identical lines.
        const std::string expected = c.result == 0 ? c.line : c.line + "\r\n" + c.line;
        EXPECT_EQ(std::string(diagnostic.Text()), expected);
        // Leaving out the diagnostic must not change the result.
        EXPECT_EQ(self.Compare(other, c.caseSensitive, c.prefixOnly, c.ignoreTrailing, nullptr), c.result);
    }

    const kxBase64Buffer same = Buffer("x");
    kxString diagnostic("earlier line");
    // Comparing an object with itself takes the identity path, and existing text is kept, with the
    // new line after CR LF.
    EXPECT_EQ(same.Compare(same, true, false, false, &diagnostic), 0);
    EXPECT_EQ(std::string(diagnostic.Text()),
              "earlier line\r\nthis and other are equal, they are the same variable.");
}

TEST(kxBase64BufferTest, CompareAsSelectsByOperatorCode) {
    const kxBase64Buffer low = Buffer("A");
    const kxBase64Buffer high = Buffer("B");
    struct Case {
        int op;
        // Expected answers for low against high, where the order is -1, and for low against an
        // equal buffer, where it is 0.
        bool lowHigh;
        bool lowLow;
    };
    // Code 7 is not a defined operator, so it holds for both pairs.
    const Case cases[] = {
        {kxBase64Buffer::kEqual, false, true},
        {kxBase64Buffer::kGreater, false, false},
        {kxBase64Buffer::kNotEqual, true, false},
        {kxBase64Buffer::kGreaterOrEqual, false, true},
        {kxBase64Buffer::kLessOrEqual, true, true},
        {kxBase64Buffer::kLess, true, false},
        {7, true, true},
    };
    // A separate object with the same bytes makes the comparison read them; passing low itself
    // would stop at the identity check.
    const kxBase64Buffer lowCopy(low);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(low.CompareAs(high, true, false, false, nullptr, c.op), c.lowHigh);
        EXPECT_EQ(low.CompareAs(lowCopy, true, false, false, nullptr, c.op), c.lowLow);
    }
}
