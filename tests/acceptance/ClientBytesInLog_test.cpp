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

// A Memo typed over lines and a trace text with a line break of its own: the request and the replies that
// carry them stay one line of the log each (the CR LF shown as \x0D\x0A), so no client writes a line that
// reads as the server's; the card number the CR LF joins is masked in the log and in the reply's echo, which
// keeps the CR LF the client sent.
TEST_F(ClientBytesInLogTest, ACrLfFromTheClientStartsNoLineOfTheLog) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const Answer answer = pos->Send(Credit("Sale", "8", "1.00", "|Memo=4532\r\n0173\r\n9586\r\n0409"), true,
                                    false, "lane 1\r\n[12:00:00]Interfaces Stopped.");
    EXPECT_EQ("000000", answer.code) << answer.document;
    EXPECT_EQ("XXXX\r\nXXXX\r\nXXXX\r\n04", answer.Get("Memo")) << answer.document;
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    const size_t request = log.find("Memo=XXXX\\x0D\\x0AXXXX\\x0D\\x0AXXXX\\x0D\\x0A0409");
    ASSERT_NE(std::string::npos, request) << log;
    const size_t lineStart = log.rfind('\n', request) + 1;
    const std::string line = log.substr(lineStart, log.find('\n', request) - lineStart);
    EXPECT_NE(std::string::npos, line.find("Request ->[TStream=Transaction")) << line;
    EXPECT_NE(std::string::npos, line.find("] from ")) << line;
    EXPECT_NE(std::string::npos, log.find("lane 1\\x0D\\x0A[12:00:00]Interfaces Stopped.</UserTraceData>"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("\n[12:00:00]")) << log;
    for (const char* group : {"4532\\x0D", "0173\\x0D", "9586\\x0D"})
        EXPECT_EQ(std::string::npos, log.find(group)) << log;
}

}  // namespace
}  // namespace acceptance
