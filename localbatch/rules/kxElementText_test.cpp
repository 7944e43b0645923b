/*
 * Runs the element functions against small XML texts. Reading and math share the reply kReply,
 * which they do not change; the creation test uses a short document of its own, because a
 * successful call may write to it. Results are compared as plain strings, and for creation the
 * document is compared as well as the returned range.
 */
#include "localbatch/rules/kxElementText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Authorize stands here twice, once under RStream and once under Amount, so a path has to pass
// Amount to reach the second. Memo holds only parentheses, which gives the math test a text that
// is not a number.
const char kReply[] =
    "<?xml version=\"1.0\"?><RStream><CmdResponse><CmdStatus>Approved</CmdStatus></CmdResponse>"
    "<Authorize>1.00</Authorize><TranResponse><AcctNo>4111111111111111</AcctNo><ExpDate>2512</ExpDate>"
    "<Memo>((((</Memo><Amount><Purchase>12.50</Purchase><Authorize>14.75</Authorize></Amount>"
    "</TranResponse></RStream>";

// Covers nested paths, fallback to a second path and calls that find nothing. In the two-path case
// Gratuity does not exist, so the text comes from Purchase.
TEST(ElementText, ByPath) {
    struct Case {
        const char* call;
        const char* text;
    };
    const Case cases[] = {
        // The first <Authorize after <Amount, after <TranResponse, after <RStream.
        {"element_text_node(RStream/TranResponse/Amount/Authorize)", "14.75"},
        {"element_text_node(RStream/Authorize)", "1.00"},
        {"element_text_node(RStream/TranResponse/Amount/Gratuity, RStream/TranResponse/Amount/Purchase)",
         "12.50"},
        {"element_text_node( RStream / TranResp / AcctNo )",
         "4111111111111111"},  // a name matches a longer one
        {"element_text_node(Amount)", "<Purchase>12.50</Purchase><Authorize>14.75</Authorize>"},
        {"element_text_node(RStream/Missing)", ""},
        {"element_text_node(RStream/TranResponse/CmdStatus)", ""},  // searched after TranResponse only
        {"element_text_node()", ""},
        {"element_text_node(/)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, GetElementText(kxString(c.call), kxString(kReply)).Str()) << c.call;

    // B is opened, but no "</B" follows, so the path does not count as found.
    EXPECT_EQ("",
              GetElementText(kxString("element_text_node(A/B)"), kxString("<A><B>x</A>")).Str());  // unclosed
    EXPECT_EQ("",
              GetElementText(kxString("element_text_node(A)"), kxString("<A>")).Str());  // nothing after ">"
    // The name matches but no ">" follows, so there is no content to start from.
    EXPECT_EQ("", GetElementText(kxString("element_text_node(A)"), kxString("<A")).Str());
    EXPECT_EQ("", GetElementText(kxString("element_text_node(A)"), kxString()).Str());
}

// Only the first case may change the document. "present" succeeds without an insertion, and the
// remaining cases fail and must leave the text as it was.
TEST(ElementText, CreatesAMissingLastElementInItsParent) {
    struct Case {
        const char* name;
        const char* call;
        bool located;
        const char* document;
    };
    const char* const kDocument = "<R><T><AcctNo>1</AcctNo></T></R>";
    const Case cases[] = {
        {"created", "element_text_node(R/T/ExpDate)", true,
         "<R><T><AcctNo>1</AcctNo><ExpDate></ExpDate></T></R>"},
        {"present", "element_text_node(R/T/AcctNo)", true, kDocument},
        {"two paths", "element_text_node(R/T/ExpDate,R/T/Memo)", false, kDocument},
        {"parent missing", "element_text_node(R/X/ExpDate)", false, kDocument},
        {"no parent", "element_text_node(ExpDate)", false, kDocument},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, since the call may insert into it.
        kxString document(kDocument);
        kxString::size_type start = 0;
        kxString::size_type end = 0;
        EXPECT_EQ(c.located, FindElementText(kxString(c.call), document, true, start, end)) << c.name;
        EXPECT_EQ(c.document, document.Str()) << c.name;
        if (c.located) {
            // The range of a created element is empty, while that of the present one covers its
            // "1".
            EXPECT_EQ(c.name == std::string("created") ? "" : "1", document.Mid(start, end - start).Str())
                << c.name;
        }
    }
    // Without createMissing the call that succeeded above fails and inserts nothing.
    kxString document(kDocument);
    kxString::size_type start = 0;
    kxString::size_type end = 0;
    EXPECT_FALSE(FindElementText(kxString("element_text_node(R/T/ExpDate)"), document, false, start, end));
    EXPECT_EQ(kDocument, document.Str());
}

TEST(ElementText, ParenBalance) {
    struct Case {
        const char* text;
        bool balanced;
    };
    // ")(" has equal counts and fails on order alone; "f(()" has the right order and fails on the
    // counts.
    const Case cases[] = {{"", true},    {"abc", true},  {"f(a)", true}, {"f((a))", true},
                          {")(", false}, {"f(a", false}, {"a)", false},  {"f(()", false}};
    for (const Case& c : cases) EXPECT_EQ(c.balanced, IsParenBalanced(kxString(c.text))) << c.text;
}

// Each path contains "/", which is also the divide sign. The second case has both uses in one
// expression: the path is joined again and its 12.50 is divided by 2, giving 6.25.
TEST(ElementText, MathRejoinsPathsCutAtTheDivideSign) {
    struct Case {
        const char* call;
        const char* result;
    };
    const Case cases[] = {
        {"math(element_text_node(RStream/TranResponse/Amount/Purchase)+"
         "element_text_node(RStream/TranResponse/Amount/Authorize))",
         "+27.250000000000000"},
        {"math(element_text_node(RStream/TranResponse/Amount/Purchase)/2)", "+6.250000000000000"},
        {"math(element_text_node(RStream/TranResponse/Memo)+1)", "+1.000000000000000"},  // no number: 0
        {"math(element_text_node(RStream/Missing)+2)", "+2.000000000000000"},
        {"", ""},
    };
    // The result is compared as text, so the sign and the fifteen decimals are part of what is
    // checked.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, EvaluateXmlMath(kxString(c.call), kxString(kReply)).Str()) << c.call;
}

}  // namespace
