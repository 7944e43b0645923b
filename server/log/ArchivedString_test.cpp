/*
 * Checks the archive layout at the lengths where the prefix changes form, in both directions, and
 * then that damaged input is refused without touching the output.
 */
#include "server/log/ArchivedString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PrefixCase {
    const char* name;
    size_t length;
    std::string prefix;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchivedStringPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ArchivedStringPrefix, EncodesAndReadsBack) {
    const std::string text(GetParam().length, 'r');
    const std::string bytes = ArchiveString(text);
    EXPECT_EQ(GetParam().prefix, bytes.substr(0, GetParam().prefix.size()));
    EXPECT_EQ(GetParam().prefix.size() + text.size(), bytes.size());
    std::string back;
    size_t consumed = 0;
    // The extra text shows that reading stops at the promised length and that `consumed` does not
    // count what follows.
    ASSERT_TRUE(ReadArchivedString(bytes + "trailing", back, &consumed));
    EXPECT_EQ(text, back);
    EXPECT_EQ(bytes.size(), consumed);
}

// Prefixes holding a zero byte need the explicit length, or the string would end there. 300 is
// 012C hex and gives 2C 01; 70000 is 00011170 and gives 70 11 01 00.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ArchivedStringPrefix,
    ::testing::Values(
        PrefixCase{"Empty", 0, std::string(1, '\0')}, PrefixCase{"Ten", 10, "\x0A"},
        PrefixCase{"LastOneByte", 254, "\xFE"}, PrefixCase{"FirstWord", 255, std::string("\xFF\xFF\x00", 3)},
        PrefixCase{"ThreeHundred", 300, "\xFF\x2C\x01"}, PrefixCase{"LastWord", 65533, "\xFF\xFD\xFF"},
        PrefixCase{"WideMarkerLengthUsesDword", 65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        PrefixCase{"Dword", 70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArchivedStringRead, RefusesCutOrMalformedInput) {
    // clang-format off
    const char* const rows[][2] = {
        {"empty", ""},
        {"characters missing", "\x0A" "short"},
        {"word prefix cut", "\xFF\x01"},
        {"dword prefix cut", "\xFF\xFF\xFF\x01\x00"},
        {"wide marker", "\xFF\xFE\xFF" "ab"},
    };
    // clang-format on
    for (const auto& row : rows) {
        std::string text = "untouched";
        // The row converts to a view that ends at its first zero byte, so the cut dword row
        // arrives as four bytes and is still too short.
        EXPECT_FALSE(ReadArchivedString(row[1], text)) << row[0];
        EXPECT_EQ("untouched", text) << row[0];
    }
    // Promises 4294967295 characters and delivers one.
    std::string huge = std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7) + "x";
    std::string text;
    EXPECT_FALSE(ReadArchivedString(huge, text));
}

}  // namespace
