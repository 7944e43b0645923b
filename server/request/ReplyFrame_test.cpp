#include "server/request/ReplyFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FrameClientReply, WrapsThePayload) {
    // clang-format off
    EXPECT_EQ(std::string("\x1c" "000\x02" "abc\x03", 9), FrameClientReply("abc", false));
    EXPECT_EQ(std::string("\x1c" "200\x02" "abc\x03", 9), FrameClientReply("abc", true));
    EXPECT_EQ(std::string("\x1c" "000\x02\x03", 6), FrameClientReply("", false));
    // clang-format on
    const std::string binary("a\0b", 3);
    // clang-format off
    EXPECT_EQ(std::string("\x1c" "200\x02" "a\0b\x03", 9), FrameClientReply(binary, true));
    // clang-format on
}

// A clear reply's trace text is logged as the batch stores it (a mistyped card, a swipe's data and name
// masked), then escaped; the client's copy is not touched.
TEST(ReplyForTheLog, ShowsTheTraceTextAsTheBatchStoresIt) {
    struct Case {
        const char* name;
        std::string trace;
        std::string logged;
    };
    // clang-format off
    const Case cases[] = {
        {"a mistyped card after X", "XXXX 4111 1111 1111 1112", "XXXX XXXX XXXX XXXX 1112"},
        {"a mistyped card alone", "Card 4532015112830367", "Card XXXXXXXXXXXX0367"},
        {"a swipe", "%B4111111111111111^DOE/JOHN Q^27121018888888?",
         "%BXXXXXXXXXXXX1111^XXXXXXXXXX^XXXXXXXXXXXXXX?"},
        {"a card across a line break", "4111 1111\r\n1111 1112", "XXXX XXXX\\x0D\\x0AXXXX 1112"},
        {"a POS mask and a number", "XXXX0366 123456787", "XXXX0366 123456787"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string framed =
            FrameClientReply("<RStream><UserTraceData>" + c.trace + "</UserTraceData></RStream>", false);
        EXPECT_EQ(
            FrameClientReply("<RStream><UserTraceData>" + c.logged + "</UserTraceData></RStream>", false),
            ReplyForTheLog(framed))
            << c.name;
    }
}

TEST(HexDumpText, EscapesControlHighAndMarkupBytes) {
    EXPECT_EQ("plain text 123", HexDumpText("plain text 123"));
    // clang-format off
    EXPECT_EQ("|1c2|02|3cx|3e|26\x7f~|80|ff|00", HexDumpText(std::string("\x1c" "2\x02<x>&\x7f~\x80\xff\0", 12)));
    // clang-format on
}

}  // namespace
