// What a client sends reaches the log as text that a terminal only shows: on the real program, a request's
// control and non-ASCII bytes are written as \xNN, so `tail -f` on the log passes none of them on.
#include <gtest/gtest.h>

#include <string>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

class ClientBytesInLogTest : public AcceptanceTest {};

TEST_F(ClientBytesInLogTest, ControlAndC1BytesOfARequestAreLoggedEscaped) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    // clang-format off
    const std::string request = Credit("Sale", "7\x1B[2J\x07\rX\x9B" "1m", "1.00",
                                       "|Memo=Note\x1B]0;t\x07\x85\xC2\x9B" "31m\rEnd");
    // clang-format on
    const Answer answer = pos->Send(request);
    EXPECT_NE("(none)", answer.code) << answer.document;
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    EXPECT_NE(std::string::npos, log.find("InvoiceNo=7\\x1B[2J\\x07\\x0DX\\x9B1m")) << log;
    EXPECT_NE(std::string::npos, log.find("Memo=Note\\x1B]0;t\\x07\\x85\\xC2\\x9B31m\\x0DEnd")) << log;
    EXPECT_EQ(std::string::npos, log.find("\rX"));
    EXPECT_EQ(std::string::npos, log.find("\rEnd"));
    size_t raw = 0;
    for (const char c : log) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x1B || byte == 0x07 || byte >= 0x80) ++raw;
    }
    EXPECT_EQ(0u, raw) << log;
}

}  // namespace
}  // namespace acceptance
