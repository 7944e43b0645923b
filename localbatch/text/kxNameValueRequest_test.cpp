/*
 * Checks the name/value parser and builder by passing plain strings through them and comparing the
 * resulting sets and texts. Small helpers encipher the input, fill a set, turn a set into a plain
 * list of pairs, and turn a parser exception into its message, so most tests are tables of input
 * and expected result. The tests share no mutable state: each makes its own sets and outputs,
 * because the parser adds to whatever the set already holds.
 */
#include "localbatch/text/kxNameValueRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kxException.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

kxSecuredString Secured(const std::string& text) {
    kxSecuredString secured;
    // The explicit length carries zero bytes through; a length taken from a terminator would cut
    // "x\0y" to "x".
    kxSecuredString::SetText(secured, text.data(), static_cast<kxString::size_type>(text.size()));
    return secured;
}

kxValueSet Set(const Pairs& pairs) {
    kxValueSet set;
    for (const auto& [name, value] : pairs) AddValue(set, kxString(name), kxString(value));
    return set;
}

// Pairs come out in the set's own iteration order, so expected lists must be written in name
// order, not request order.
Pairs Contents(const kxValueSet& set) {
    Pairs pairs;
    for (const auto& [name, value] : set) pairs.emplace_back(name.Str(), value.GetText().Str());
    return pairs;
}

// The parser's message, or "" when it accepted the request.
std::string Parse(const std::string& request, kxValueSet& set) {
    // Only the validation exception becomes text; an exception of another type leaves the helper
    // and fails the test.
    try {
        ParseNameValueRequest(Secured(request), set);
        return "";
    } catch (const kxValidationException& e) {
        return e.Message().Str();
    }
}

const std::string kDelimiterMessage = "Cannot find name/value pair delimiter \"=\".";

TEST(NameValueRequest, ReadsFields) {
    // Literals are split after \x1c where a hex digit such as A or B follows, since the escape
    // would otherwise swallow it.
    struct Case {
        const char* name;
        std::string request;
        Pairs fields;
    };
    // clang-format off
    const Case cases[] = {
        {"fields in name order", "TranType=Credit\x1cTranCode=Sale", {{"TranCode", "Sale"}, {"TranType", "Credit"}}},
        {"a repeated name keeps its first value", "TranCode=Sale\x1cTranCode=Return", {{"TranCode", "Sale"}}},
        {"the value keeps further =", "Memo=a=b", {{"Memo", "a=b"}}},
        {"fields trimmed, blanks at = kept", " A = 1 \x1c\tB=2\r\n", {{"A ", " 1"}, {"B", "2"}}},
        {"empty fields and a last FS dropped", "\x1c\x1c" "A=1\x1c \x1c" "B=2\x1c", {{"A", "1"}, {"B", "2"}}},
        {"empty name and empty value", "=\x1cX=", {{"", ""}, {"X", ""}}},
        {"zero bytes stay in the value", std::string("A=x\0y", 5), {{"A", std::string("x\0y", 3)}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        kxValueSet set;
        EXPECT_EQ("", Parse(c.request, set)) << c.name;
        EXPECT_EQ(c.fields, Contents(set)) << c.name;
    }
}

// Blanks count differently by position. In "A=1\x1c   " the FS at 3 is not the final character, so
// the blank rest is kept as an empty field and has no "=". In " \t " no FS precedes the blanks, so
// the field is dropped and the request is empty.
TEST(NameValueRequest, RefusesRequestsWithoutFieldsOrDelimiter) {
    struct Case {
        const char* name;
        std::string request;
        std::string message;
        Pairs kept;
    };
    // clang-format off
    const Case cases[] = {
        {"empty text", "", "Request is empty.", {}},
        {"only FS", "\x1c\x1c\x1c", "Request is empty.", {}},
        {"only blanks", " \t ", "Request is empty.", {}},
        {"blanks after the last FS are an empty field", "A=1\x1c   ", kDelimiterMessage, {{"A", "1"}}},
        {"fields before the bad one stay", "A=1\x1c" "B=2\x1c" "C\x1c" "D=4", kDelimiterMessage,
         {{"A", "1"}, {"B", "2"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        kxValueSet set;
        EXPECT_EQ(c.message, Parse(c.request, set)) << c.name;
        // Checked after the throw too: fields are added one at a time, with no rollback.
        EXPECT_EQ(c.kept, Contents(set)) << c.name;
    }
}

TEST(NameValueRequest, AddsToTheCallersSet) {
    kxValueSet set = Set({{"TranCode", "Old"}});
    EXPECT_EQ("", Parse("TranCode=New\x1cX=1", set));
    EXPECT_EQ((Pairs{{"TranCode", "Old"}, {"X", "1"}}), Contents(set));
}

TEST(NameValueRequest, AnyBytesEndInAResult) {
    // 5,000 bytes drawn mostly from the characters the parser looks at.
    const char alphabet[] = "\x1c\x1c==  \tAb<>/\0\xff";
    // The fixed seed makes a failing round repeatable; the state runs on across rounds, so each
    // gets new text.
    uint32_t state = 12345;
    for (int round = 0; round < 20; ++round) {
        std::string request;
        for (int i = 0; i < 5000; ++i) {
            state = state * 1103515245u + 12345u;
            // The modulus is 14: sizeof counts the embedded zero byte, and the subtraction leaves
            // out only the terminator.
            request.push_back(alphabet[(state >> 16) % (sizeof alphabet - 1)]);
        }
        kxValueSet set;
        const std::string message = Parse(request, set);
        EXPECT_TRUE(message.empty() || message == kDelimiterMessage || message == "Request is empty.");
    }
}

TEST(NameValueRequest, BuildsTextInNameOrder) {
    const kxValueSet set = Set({{"TranType", "Credit"}, {"Memo", "a=b"}, {"Amount", ""}});
    struct Case {
        const char* name;
        bool trailing;
        std::string text;
    };
    const Case cases[] = {
        {"no trailing FS", false, "Amount=\x1cMemo=a=b\x1cTranType=Credit"},
        {"trailing FS", true, "Amount=\x1cMemo=a=b\x1cTranType=Credit\x1c"},
    };
    for (const Case& c : cases) {
        kxSecuredString output = Secured("earlier");
        BuildNameValueRequest(set, output, c.trailing);
        EXPECT_EQ(c.text, output.GetText().Str()) << c.name;
        // Read back, the text gives the same set.
        kxValueSet again;
        // With the trailing FS the parser stops at that last character, so no empty field appears.
        EXPECT_EQ("", Parse(output.GetText().Str(), again)) << c.name;
        EXPECT_EQ(Contents(set), Contents(again)) << c.name;
    }
}

TEST(NameValueRequest, EmptySetLeavesTheOutput) {
    for (const bool trailing : {false, true}) {
        kxSecuredString output = Secured("earlier");
        BuildNameValueRequest(kxValueSet(), output, trailing);
        EXPECT_EQ("earlier", output.GetText().Str());
    }
}

TEST(NameValueRequest, HasValueNameIsExact) {
    const kxValueSet set = Set({{"TranCode", "Sale"}, {"Empty", ""}});
    EXPECT_TRUE(HasValueName(set, kxString("TranCode")));
    EXPECT_TRUE(HasValueName(set, kxString("Empty")));
    EXPECT_FALSE(HasValueName(set, kxString("trancode")));
    EXPECT_FALSE(HasValueName(set, kxString("Tran")));
}

}  // namespace
