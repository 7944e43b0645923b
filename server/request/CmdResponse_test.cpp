/*
 * Pins the exact bytes of rendered replies, tabs and CR LF included, because the expected strings
 * are compared whole. The other tests check the conversions behind those bytes: status letters to
 * words, codes to padded digits, and which texts a call replaces or keeps. Each test builds its
 * own response, so their order does not matter.
 */
#include "server/request/CmdResponse.h"

#include <gtest/gtest.h>

namespace {

// The trace element is written even when it is empty, so the element always has the same five
// children.
TEST(CmdResponseTest, FreshResponseRendersItsDefaults) {
    CCmdResponse response;
    std::string document;
    response.FormatDocument(document);
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>999999</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Error</CmdStatus>\r\n"
        "\t\t<TextResponse>Unknown Error</TextResponse>\r\n"
        "\t\t<UserTraceData></UserTraceData>\r\n"
        "\t</CmdResponse>\r\n</RStream>\r\n",
        document);
}

// The output string starts as "old" to show that rendering replaces it instead of appending. The
// markup characters must come out unchanged, and 4010 must gain two leading zeros.
TEST(CmdResponseTest, BuildDocumentFillsTheFiveTextsUnescaped) {
    CCmdResponse response;
    response.SetResponseOrigin("Processor");
    std::string document = "old";
    response.BuildDocument(document, 4010, "E", "a<b & c>", "T&<1>");
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>004010</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Error</CmdStatus>\r\n"
        "\t\t<TextResponse>a<b & c></TextResponse>\r\n"
        "\t\t<UserTraceData>T&<1></UserTraceData>\r\n"
        "\t</CmdResponse>\r\n</RStream>\r\n",
        document);
}

// The fragment keeps the single leading tab it has inside a document. The empty text must replace
// the default "Unknown Error", unlike an empty text given to SetReturnCode.
TEST(CmdResponseTest, BuildFragmentRendersTheElementAlone) {
    CCmdResponse response;
    std::string fragment;
    response.BuildFragment(fragment, 0, "S", "", "trace");
    EXPECT_EQ(
        "\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Success</CmdStatus>\r\n"
        "\t\t<TextResponse></TextResponse>\r\n"
        "\t\t<UserTraceData>trace</UserTraceData>\r\n"
        "\t</CmdResponse>\r\n",
        fragment);
}

// Matching is exact: lower case "a", an empty letter and "AD", which merely starts with a known
// letter, all fall through to "Error".
TEST(CmdResponseTest, StatusLettersBecomeWords) {
    struct Case {
        const char* letter;
        const char* word;
    } cases[] = {
        {"A", "Approved"}, {"D", "Declined"}, {"S", "Success"}, {"E", "Error"},
        {"a", "Error"},    {"", "Error"},     {"AD", "Error"},
    };
    for (const Case& c : cases) {
        CCmdResponse response;
        std::string out;
        response.BuildFragment(out, 1, c.letter, "t", "");
        EXPECT_EQ(c.word, response.GetCmdStatus()) << "letter '" << c.letter << "'";
    }
}

TEST(CmdResponseTest, SetReturnCodeKeepsTheTextWhenGivenNone) {
    CCmdResponse response;
    response.SetReturnCode(1501, "");
    EXPECT_EQ("001501", response.GetReturnCodeText());
    EXPECT_EQ("Unknown Error", response.GetTextResponse());
    response.SetReturnCode(500000, "QN 5.20");
    EXPECT_EQ("500000", response.GetReturnCodeText());
    EXPECT_EQ("QN 5.20", response.GetTextResponse());
    // Seven digits exceed the padded width and must not be cut.
    response.SetReturnCode(1234567, "x");
    EXPECT_EQ("1234567", response.GetReturnCodeText());
}

// Rendering the copy and the assigned object again must reproduce the original's fragment, so a
// text lost in copying would show up as a difference.
TEST(CmdResponseTest, CopiesCarryAllFiveTexts) {
    CCmdResponse original;
    original.SetResponseOrigin("Processor");
    std::string out;
    original.BuildFragment(out, 4020, "D", "text", "trace");
    CCmdResponse copy(original);
    CCmdResponse assigned;
    assigned = original;
    std::string a, b;
    copy.FormatFragment(a);
    assigned.FormatFragment(b);
    EXPECT_EQ(out, a);
    EXPECT_EQ(out, b);
}

}  // namespace
