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

TEST(HexDumpText, EscapesControlHighAndMarkupBytes) {
    EXPECT_EQ("plain text 123", HexDumpText("plain text 123"));
    // clang-format off
    EXPECT_EQ("|1c2|02|3cx|3e|26\x7f~|80|ff|00", HexDumpText(std::string("\x1c" "2\x02<x>&\x7f~\x80\xff\0", 12)));
    // clang-format on
}

}  // namespace
