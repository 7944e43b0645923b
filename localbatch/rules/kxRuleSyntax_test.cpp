/*
 * Runs literal rule texts through the syntax functions and compares the numbers or cut texts that
 * come back. Near misses stand beside the accepted forms, so the tests also fix what must be
 * refused. The tests share no state, and the rows of a table do not depend on their order.
 */
#include "localbatch/rules/kxRuleSyntax.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The brackets make empty and untrimmed parts visible: "a,,b" cut at top level shows as
// "[a][][b]", while a list without parts gives "".
std::string Joined(const std::vector<kxString>& parts) {
    std::string out;
    for (const kxString& part : parts) out += "[" + part.Str() + "]";
    return out;
}

TEST(RuleSyntax, StatementKindByFirstCharacters) {
    struct Case {
        const char* text;
        int32_t kind;
    };
    const Case cases[] = {
        {"condition(boolean(value(A)=1),true,false)", kxStatementKind::Condition},
        {"generate(value(A))", kxStatementKind::Generate},
        {"update(value(A),mask('X'))", kxStatementKind::Update},
        {"validate(value(A),exist(return),'x')", kxStatementKind::Validate},
        {"Generate(value(A))", kxStatementKind::None},   // case-sensitive
        {" generate(value(A))", kxStatementKind::None},  // no leading blanks
        {"", kxStatementKind::None},
        {"script_label:label_1", kxStatementKind::None},
    };
    // The text is added to the message because a failure in any row reports the same source line.
    for (const Case& c : cases) EXPECT_EQ(c.kind, GetStatementKind(kxString(c.text))) << c.text;
}

TEST(RuleSyntax, FindsCallsBySearch) {
    struct Case {
        const char* text;
        int32_t operation;
        const char* call;
    };
    // An empty call means that nothing was found. Operation 99 lies beyond the table of names and
    // must give that same empty result instead of indexing past its end.
    const Case cases[] = {
        // The value reference, not the "value(" inside process_value.
        {"generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='))", kxRuleOperation::Value,
         "value(Track2,AcctNo,process_value(EncryptedBlock))"},
        {"generate(value2(Track2,process_value(EncryptedBlock)))", kxRuleOperation::Value,
         "value2(Track2,process_value(EncryptedBlock))"},
        {"generate(xvalue(A))", kxRuleOperation::Value, ""},  // after a letter: no call
        {"generate(value(A),substr(0,'=')", kxRuleOperation::Substr, "substr(0,'=')"},
        {"generate(value(A),substr(0,'='", kxRuleOperation::Substr, ""},       // no balancing parenthesis
        {"generate(mask('X'),value(A))", kxRuleOperation::Mask, "mask('X')"},  // any order
        {"validate(value(A),exist(return),'see mask(x)')", kxRuleOperation::Mask,
         "mask(x)"},  // inside quotes
        {"generate(value(A),2mask('X'))", kxRuleOperation::Mask, ""},
        {"generate(value(A))", kxRuleOperation::Lookup, ""},
        {"generate(value(A))", 99, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call, FindOperationCall(kxString(c.text), c.operation).Str()) << c.text;
}

TEST(RuleSyntax, CutsArguments) {
    struct Case {
        const char* text;
        const char* topLevel;
        const char* list;
    };
    // Each text goes through both cutters, so a row shows where they differ: SplitTopLevel keeps
    // "f(a, b)" whole, while SplitList cuts at the comma inside it and trims the blank away.
    const Case cases[] = {
        {"value(A),not_exist(throw_error),'A is, required'",
         "[value(A)][not_exist(throw_error)]['A is, required']",
         "[value(A)][not_exist(throw_error)]['A is][required']"},
        {"boolean(a) or boolean(b),x", "[boolean(a)][or][boolean(b)][x]", "[boolean(a) or boolean(b)][x]"},
        {"a,,b", "[a][][b]", "[a][b]"},
        {"f(a, b) c", "[f(a, b)][c]", "[f(a][b) c]"},
        {"'a)b',c", "['a)b'][c]", "['a)b'][c]"},  // a parenthesis inside quotes does not nest
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.topLevel, Joined(SplitTopLevel(kxString(c.text)))) << c.text;
        EXPECT_EQ(c.list, Joined(SplitList(kxString(c.text)))) << c.text;
    }
}

TEST(RuleSyntax, ActionAndTestWords) {
    EXPECT_EQ(kxConditionAction::AddLiteral, GetConditionAction(kxString("add_literal('x')")));
    EXPECT_EQ(kxConditionAction::Generate, GetConditionAction(kxString("generate(value(A))")));
    EXPECT_EQ(kxConditionAction::AddElement, GetConditionAction(kxString("add_element")));
    EXPECT_EQ(kxConditionAction::DoDefault, GetConditionAction(kxString("do_default")));
    // One letter too many is a miss, because add_element is compared as a whole text, whereas
    // add_literal above matches with its arguments attached.
    EXPECT_EQ(kxConditionAction::DoNothing, GetConditionAction(kxString("add_elements")));
    EXPECT_EQ(kxValidateTest::NotEmpty, GetValidateTest(kxString("not_empty")));
    // The capital letter alone makes this word unknown.
    EXPECT_EQ(kxValidateTest::None, GetValidateTest(kxString("Exist")));
    EXPECT_EQ(kxValidateAction::Return, GetValidateAction(kxString("return")));
    EXPECT_EQ(kxValidateAction::None, GetValidateAction(kxString("goto")));
}

}  // namespace
