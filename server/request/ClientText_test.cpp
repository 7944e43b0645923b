#include "server/request/ClientText.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

// A client value reaches a text only through a named door: no conversion, no c_str(), no concatenation.
template <class T>
constexpr bool kBecomesTextByItself = std::is_convertible_v<T, std::string> ||
                                      std::is_convertible_v<T, std::string_view> || requires(T value) {
    std::string{} + value;
}
|| requires(T value) {
    value + std::string{};
}
|| requires(T value) {
    value.c_str();
}
|| requires(T value, std::ostream& out) {
    out << value;
};
static_assert(!kBecomesTextByItself<CClientText>);
static_assert(!kBecomesTextByItself<CClientCardText>);
static_assert(!kBecomesTextByItself<const CClientText&>);
static_assert(kBecomesTextByItself<std::string>);  // the check itself sees a text that does

// Card data reaches a log line only masked: it has no door that shows it whole.
template <class T>
constexpr bool kHasWholeLogDoor = requires(const T& value) {
    value.ForTheLog();
};
template <class T>
constexpr bool kHasMaskedLogDoors = requires(const T& value) {
    value.MaskedForTheLog();
    value.LastFourForTheLog();
};
static_assert(!kHasWholeLogDoor<CClientCardText>);
static_assert(kHasMaskedLogDoors<CClientCardText>);
static_assert(kHasWholeLogDoor<CClientText>);  // the check itself sees a door that is there

// Each door on the same values: the log escapes every control byte \xNN, a message blanks it, same length.
TEST(ClientTextTest, EachDoorTreatsEveryControlByte) {
    struct Case {
        std::string raw, log, message;
        bool control;
    };
    const Case cases[] = {
        {"", "", "", false},
        {"0042", "0042", "0042", false},
        {"00\t2", "00\\x092", "00 2", true},
        {"\x1b[2J", "\\x1B[2J", " [2J", true},
        {"A\r\nB", "A\\x0D\\x0AB", "A  B", true},
        {"1\x7f", "1\\x7F", "1 ", true},
        {std::string("1\0"
                     "2",
                     3),
         "1\\x002", "1 2", true},
        {"\x1f\x20\x7e", "\\x1F ~", "  ~", true},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", false},  // bytes from 0x80 up are no control bytes
    };
    for (const Case& c : cases) {
        const CClientText text(c.raw);
        EXPECT_EQ(text.Raw(), c.raw);
        EXPECT_EQ(text.ForTheLog(), c.log) << c.log;
        EXPECT_EQ(text.ForTheMessage(), c.message) << c.log;
        EXPECT_EQ(text.HoldsControlByte(), c.control) << c.log;
        EXPECT_EQ(CClientCardText(c.raw).ForTheMessage(), c.message) << c.log;
    }
}

// An account number reaches a log line as its last four or masked whole, each control byte escaped after the
// mask, so an escape never counts as one of the four.
TEST(ClientTextTest, AccountForTheLog) {
    struct Case {
        std::string raw, lastFour, masked;
    };
    const Case cases[] = {
        {"", "", ""},
        {"12", "12", "12"},
        {"1234", "1234", "1234"},
        {"4111111111111111", "1111", "XXXXXXXXXXXX1111"},
        {"41111\t\n11", "\\x09\\x0A11", "XXXXX\\x09\\x0A11"},
        {"4\x1b"
         "11111",
         "1111", "XXX1111"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CClientText(c.raw).LastFourForTheLog(), c.lastFour) << c.masked;
        EXPECT_EQ(CClientText(c.raw).MaskedForTheLog(), c.masked) << c.masked;
        if (c.raw.size() <= 4) continue;  // card data that short is no account (below)
        EXPECT_EQ(CClientCardText(c.raw).LastFourForTheLog(), c.lastFour) << c.masked;
        EXPECT_EQ(CClientCardText(c.raw).MaskedForTheLog(), c.masked) << c.masked;
    }
}

// Card data of four characters or fewer (a CVV, an expiry) is no account number: neither masked door shows
// any of it, so no door shows card data whole.
TEST(ClientTextTest, ShortCardDataShowsNothingThroughTheMaskedDoors) {
    for (const std::string raw : {"", "7", "987", "1225", "9\x1b"}) {
        const std::string hidden(raw.size(), 'X');
        EXPECT_EQ(CClientCardText(raw).LastFourForTheLog(), hidden) << raw;
        EXPECT_EQ(CClientCardText(raw).MaskedForTheLog(), hidden) << raw;
    }
}

TEST(ClientTextTest, ComparesWithTextsOfEveryKind) {
    CClientText text = "0042";
    EXPECT_TRUE(text == "0042");
    EXPECT_TRUE("0042" == text);
    EXPECT_TRUE(text == std::string("0042"));
    EXPECT_TRUE(text == std::string_view("0042"));
    EXPECT_TRUE(text == CClientText("0042"));
    EXPECT_FALSE(text == "0042 ");
    EXPECT_TRUE(text != CClientText());
    text = std::string("7");
    EXPECT_EQ(text.size(), 1u);
    text = "";
    EXPECT_TRUE(text.empty());
}

// GoogleTest prints a value as the log shows it, so a failing expectation never writes a raw control byte.
TEST(ClientTextTest, PrintsAsTheLogShowsIt) {
    EXPECT_EQ(testing::PrintToString(CClientText("A\x1b")), "A\\x1B");
    EXPECT_EQ(testing::PrintToString(CClientCardText("41111\r1")), "XXX11\\x0D1");
    EXPECT_EQ(testing::PrintToString(CClientCardText("987")), "XXX");
}

// The card variant keeps wiping: a short text lives inside the object, and it is gone once the value is.
TEST(ClientTextTest, CardTextLeavesNoCardDataBehind) {
    alignas(CClientCardText) unsigned char storage[sizeof(CClientCardText)] = {};
    const std::string_view bytes(reinterpret_cast<const char*>(storage), sizeof storage);
    auto* text = new (storage) CClientCardText("4111");
    ASSERT_NE(std::string_view::npos, bytes.find("4111"));
    *text = "5454";
    EXPECT_EQ(std::string_view::npos, bytes.find("4111"));
    CClientCardText moved(std::move(*text));
    EXPECT_EQ(moved, "5454");
    EXPECT_EQ(std::string_view::npos, bytes.find("5454"));
    *text = moved;
    text->~CClientCardText();
    EXPECT_EQ(std::string_view::npos, bytes.find("5454"));
}

}  // namespace
