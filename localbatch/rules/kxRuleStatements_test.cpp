/*
 * Runs tables of rule statements through the evaluation and update functions and compares the
 * outcomes with literal expected texts. A row's name and value pairs become a value set in Set,
 * and Evaluate passes that set to EvaluateStatement and turns a raised validation into text, so
 * results and errors share one expected column. The update tests call ApplyUpdate and
 * ApplyXmlUpdate instead and then read the changed set or document back. Because those calls
 * modify their argument, each such row starts from a fresh set or document, and no row depends on
 * the one before it.
 */
#include "localbatch/rules/kxRuleStatements.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/kxException.h"
#include "localbatch/kxRuleConstants.h"

namespace {

using Values = std::vector<std::pair<const char*, const char*>>;

// Adds the pairs in the order they are listed. An empty list gives an empty set, which is how the
// rows express missing values.
kxValueSet Set(const Values& values) {
    kxValueSet set;
    for (const auto& [name, value] : values) AddValue(set, kxString(name), kxString(value));
    return set;
}

// The statement's result, or "error: MESSAGE" for a raised validation.
std::string Evaluate(const char* statement, const Values& values, bool raw = false,
                     const Values& second = {}) {
    // Both sets are locals because EvaluateStatement takes them by address. Without a second list,
    // other is an empty set and not a null pointer, so the null case needs its own test,
    // Value2WithoutSecondSet.
    const kxValueSet first = Set(values);
    const kxValueSet other = Set(second);
    try {
        return EvaluateStatement(kxString(statement), raw, &first, &other).Str();
    } catch (const kxValidationException& e) {
        // The prefix keeps a raised message apart from an ordinary result with the same words.
        // Only kxValidationException is turned into text here; a math error leaves as kxException
        // and would end the calling test before its remaining rows.
        return "error: " + e.Message().Str();
    }
}

// Looks the name up with find, so reading never inserts an entry. The "(absent)" marker separates
// a name the set does not hold from one that holds an empty text.
std::string Value(const kxValueSet& set, const char* name) {
    const auto it = set.find(kxString(name));
    return it == set.end() ? "(absent)" : it->second.GetText().Str();
}

// The expected result is the action text the condition chooses, not that action's own value: the
// row that stops at "or" expects "generate(value(X))" literally.
TEST(RuleStatements, Conditions) {
    struct Case {
        const char* name;
        const char* statement;
        Values values;
        const char* result;
    };
    // "0.00" is not a plain digit string, so it is compared with 0 as a floating-point number and
    // is equal; a byte-wise comparison would call the two different.
    const char* const kIsZero = "condition(boolean(value(Purchase)=0),true,false)";
    // Shared by rows that reach different ways of comparing: 5 and 05 match as digit strings by
    // value, 12.5 and 12.50 match as floating-point numbers, and abc and ABC differ byte-wise.
    const char* const kSame = "condition(boolean(value(A)=value(B)),true,false)";
    const char* const kGreater = "condition(boolean(value(A)>value(B)),true,false)";
    // The second comparison divides by zero when it is evaluated.
    const char* const kOrShortCut =
        "condition(compound_boolean(boolean(value(T)='a') or "
        "boolean(generate(math(1/0))=1)),generate(value(X)),"
        "do_nothing)";
    // Several rows expect "true" because a comparison that cannot be evaluated keeps the running
    // truth, which starts true. With A at 5, "value(A) = 1" gives true only because the blanks
    // prevent its evaluation; 5=1 itself would be false. The 20-digit rows need exact digit
    // comparison: both numbers exceed 64 bits and round to the same double. In the row with
    // 0999999999999999999 the leading zero does not count towards the length.
    const Case cases[] = {
        {"12.50 is not zero", kIsZero, {{"Purchase", "12.50"}}, "false"},
        {"0.00 is zero", kIsZero, {{"Purchase", "0.00"}}, "true"},
        {"or stops at the first holding comparison", kOrShortCut, {{"T", "a"}}, "generate(value(X))"},
        {"and: the last outcome counts",
         "condition(compound_boolean(boolean(value(A)=9) and boolean(value(A)=1)),true,false)",
         {{"A", "1"}},
         "true"},
        {"and: false after true",
         "condition(compound_boolean(boolean(value(A)=1) and boolean(value(A)=9)),add_element,"
         "do_nothing)",
         {{"A", "1"}},
         "do_nothing"},
        {"unknown operator", "condition(boolean(value(A)=>1),true,false)", {{"A", "5"}}, "true"},
        {"empty side", "condition(boolean(value(A)=),true,false)", {{"A", "5"}}, "true"},
        {"blanks around the operator", "condition(boolean(value(A) = 1),true,false)", {{"A", "5"}}, "true"},
        {"number as left side",
         "condition(boolean(0=value(Purchase)),true,false)",
         {{"Purchase", "5"}},
         "true"},
        {"5 equals 05", kSame, {{"A", "5"}, {"B", "05"}}, "true"},
        {"abc differs from ABC", kSame, {{"A", "abc"}, {"B", "ABC"}}, "false"},
        {"20 digits compared exactly",
         kSame,
         {{"A", "99999999999999999999"}, {"B", "99999999999999999998"}},
         "false"},
        {"20 digits ordered",
         kGreater,
         {{"A", "99999999999999999999"}, {"B", "99999999999999999998"}},
         "true"},
        {"longer digit string is greater",
         kGreater,
         {{"A", "4111111111111111111"}, {"B", "0999999999999999999"}},
         "true"},
        {"leading zeros", kGreater, {{"A", "0005"}, {"B", "40"}}, "false"},
        {"floating point", kSame, {{"A", "12.5"}, {"B", "12.50"}}, "true"},
        {"text order", kGreater, {{"A", "b"}, {"B", "a1"}}, "true"},
        {"both missing", kSame, {}, "true"},
        {"bare word is empty", "condition(boolean(value(Missing)=bare),true,false)", {}, "true"},
        {"quoted literal", "condition(boolean(value(A)<>'x y'),true,false)", {{"A", "x y"}}, "false"},
        {"typed literal",
         "condition(boolean(value(CmdStatus)<>CmdStatus('Error')),add_element,do_nothing)",
         {{"CmdStatus", "Error"}},
         "do_nothing"},
        {"generate side",
         "condition(boolean(generate(value(Track2),substr(0,'='))=value(AcctNo)),true,false)",
         {{"Track2", "4111=2512"}, {"AcctNo", "4111"}},
         "true"},
        {"compound_boolean later is ignored",
         "condition(boolean(value(A)=1),compound_boolean(boolean(value(A)=2)),"
         "true,false)",
         {{"A", "1"}},
         "true"},
        {"missing action", "condition(boolean(value(A)=1),true)", {{"A", "1"}}, ""},
        {"no comparison", "condition(true,false)", {}, ""},
        {"unbalanced", "condition(boolean(value(A)=1),true,false", {{"A", "1"}}, ""},
        {"add_literal by prefix",
         "condition(boolean(value(A)=1),add_literal('one, two'),do_default)",
         {{"A", "1"}},
         "add_literal('one, two')"},
        {"kind 0", "Condition(boolean(value(A)=1),true,false)", {{"A", "1"}}, ""},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed name tells which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(c.result, Evaluate(c.statement, c.values)) << c.name;

    // With T at "b" the first comparison fails, so "or" goes on to the second one and math(1/0)
    // throws. This proves that the row with T at "a" passes because the second comparison is
    // skipped, not because the division is harmless.
    const kxValueSet other = Set({{"T", "b"}});
    EXPECT_THROW(EvaluateStatement(kxString(kOrShortCut), false, &other, nullptr), kxException);
}

// Covers how a value is picked, cut, masked, formatted or looked up, and what those steps make of
// a missing value.
TEST(RuleStatements, Generate) {
    struct Case {
        const char* name;
        const char* statement;
        Values values;
        const char* result;
    };
    // The account number stands before the "=" and the expiry right after it, so the rows can cut
    // out either part. TranType serves the last row, whose condition tests it.
    const Values track2 = {{"Track2", "4111111111111111=2512101"}, {"TranType", "Credit"}};
    // The cut leaves 16 digits and mask('X',0,length-4) covers 12 of them, giving
    // XXXXXXXXXXXX1111. The second row lists the mask first and expects the same: masking the full
    // 24 characters first would cover 20, including the "=" the cut looks for. A missing value
    // stays empty under mask but becomes 0.00 under format_number, and counts as zero in a sum:
    // 1000 + 234.5 gives 1,234.50. In lookup(,TranCode) the empty argument stands for the value
    // found so far.
    const Case cases[] = {
        {"masked account number",
         "generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='),"
         "mask('X',0,length-4))",
         track2, "XXXXXXXXXXXX1111"},
        {"cut before mask whatever the order",
         "generate(value(Track2,AcctNo,process_value(EncryptedBlock)),"
         "mask('X',0,length-4),substr(0,'='))",
         track2, "XXXXXXXXXXXX1111"},
        {"expiry from the encrypted block",
         "generate(value(Track2,ExpDate,process_value(EncryptedBlock)),"
         "substr('=',4),mask('X',length))",
         {{"EncryptedBlock", "k|4111111111111111|2512"}},
         "XXXX"},
        {"missing value formatted", "generate(value(Missing),format_number(2))", {}, "0.00"},
        {"missing value", "generate(value(Missing),mask('X'))", {}, ""},
        {"sum with a missing part",
         "generate(math(value(Purchase)+value(Gratuity)+value(CashBack)),"
         "format_number(2))",
         {{"Purchase", "1000"}, {"Gratuity", "234.5"}},
         "1,234.50"},
        {"math without format",
         "generate(math(value(Purchase)*2))",
         {{"Purchase", "1.5"}},
         "+3.000000000000000"},
        {"brand name", "generate(value(Track2),substr(0,'='),creditcard_brand(name))", track2, "VISA"},
        {"lookup after the value",
         "generate(value(TranCode),lookup(,TranCode))",
         {{"TranCode", "Sale"}},
         "1"},
        {"no parenthesis", "generate", {}, ""},
        {"card type of the tran type",
         "condition(compound_boolean(boolean(value(TranType)=TranType('Credit')) or "
         "boolean(value(TranType)=TranType('EMVCredit'))),generate(value(Track2,AcctNo,"
         "process_value(EncryptedBlock)),substr(0,'='),creditcard_brand(name)),generate(value(CardType,"
         "TranType),"
         "creditcard_brand(name)))",
         track2,
         "generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='),creditcard_brand(name))"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, Evaluate(c.statement, c.values)) << c.name;
}

// The raw column decides whether the action prefix stays in the result and whether throw_error
// comes back as text or is raised.
TEST(RuleStatements, Validate) {
    struct Case {
        const char* name;
        const char* statement;
        Values values;
        bool raw;
        const char* result;
    };
    // The empty test is met both by a name the set lacks and by one holding an empty text; the
    // first two rows pin that down.
    const char* const kRefNo = "validate(value(RefNo),empty(throw_error),'RefNo cannot be empty')";
    // exist is met by a present value, so EMVData "x" gives "return:true" raw and "true"
    // otherwise. When the test is not met the result is empty in either mode.
    const char* const kEmv = "validate(value(EMVData),exist(return),'true')";
    // The test looks at the outcome of the lookup, while %value% stands for the text that was
    // looked up: "Nope" is not found, so the message reads "Unknown TranCode: Nope."
    const char* const kUnknown =
        "validate(lookup(value(TranCode),TranCode),not_exist(throw_error),'Unknown TranCode: %value%.')";
    // Without raw, the text up to the first colon is dropped, so "a:b:c" becomes "b:c", while "a:"
    // stays whole because its colon is the last character. A goto_label result then shrinks to
    // "label_1", so a caller that must tell a jump from a returned text needs raw. A blank before
    // the test name or an unknown test such as exists yields the empty text instead of an error.
    // The message keeps inner quotes, commas, parentheses and "%s" as written; only %value% is
    // replaced.
    const Case cases[] = {
        {"missing value is empty", kRefNo, {}, false, "error: RefNo cannot be empty"},
        {"empty value", kRefNo, {{"RefNo", ""}}, false, "error: RefNo cannot be empty"},
        {"present value", kRefNo, {{"RefNo", "7"}}, false, ""},
        {"raw keeps the prefix", kRefNo, {}, true, "throw_error:RefNo cannot be empty"},
        {"return", kEmv, {{"EMVData", "x"}}, false, "true"},
        {"return raw", kEmv, {{"EMVData", "x"}}, true, "return:true"},
        {"not met", kEmv, {}, true, ""},
        {"blank after the first argument",
         "validate(value(EMVData), exist(return),'true')",
         {{"EMVData", "x"}},
         true,
         ""},
        {"unknown action with a colon",
         "validate(value(A),exist(other),'a:b:c')",
         {{"A", "1"}},
         false,
         "b:c"},
        {"unknown action raw", "validate(value(A),exist(other),'a:b')", {{"A", "1"}}, true, "a:b"},
        {"colon last", "validate(value(A),exist(other),'a:')", {{"A", "1"}}, false, "a:"},
        {"unknown tran code", kUnknown, {{"TranCode", "Nope"}}, false, "error: Unknown TranCode: Nope."},
        {"known tran code", kUnknown, {{"TranCode", "Sale"}}, false, ""},
        {"goto",
         "validate(lookup(value(TranCode),IsTranCodeByRecNo),true(goto_label),'label_1')",
         {{"TranCode", "SaleByRecordNo"}},
         true,
         "goto_label:label_1"},
        {"goto evaluated alone",
         "validate(lookup(value(TranCode),IsTranCodeByRecNo),true(goto_label),'label_1')",
         {{"TranCode", "SaleByRecordNo"}},
         false,
         "label_1"},
        {"subject in the message",
         "validate(value(A),not_empty(throw_error),'Bad %value%, %value%')",
         {{"A", "x"}},
         false,
         "error: Bad x, x"},
        {"message as written",
         "validate(value(A),exist(throw_error),'it's 100%s, (really)')",
         {{"A", "x"}},
         false,
         "error: it's 100%s, (really)"},
        {"condition subject",
         "validate(condition(boolean(value(Purchase)=0),true,false),true(throw_error),"
         "'Purchase must be greater than zero.')",
         {{"Purchase", "0"}},
         false,
         "error: Purchase must be greater than zero."},
        {"condition subject never exists",
         "validate(condition(boolean(value(A)=1),true,false),exist(return),'x')",
         {{"A", "1"}},
         true,
         ""},
        {"generate subject",
         "validate(generate(value(Track2),substr(0,'=')),empty(throw_error),'AcctNo cannot be "
         "empty')",
         {{"Track2", "=2512"}},
         false,
         "error: AcctNo cannot be empty"},
        {"unknown test", "validate(value(A),exists(return),'x')", {{"A", "1"}}, true, ""},
        {"no second argument", "validate(value(A))", {{"A", "1"}}, true, ""},
        {"no message", "validate(value(A),exist(return))", {{"A", "1"}}, true, "return:"},
        {"false test", "validate(value(A),false(return),'f')", {{"A", "false"}}, true, "return:f"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, Evaluate(c.statement, c.values, c.raw)) << c.name;
}

// The kind is recognised from the very start of the text, so one leading blank is enough to turn a
// generate statement into an unknown one. An update statement gives the empty text here as well;
// it takes effect through ApplyUpdate.
TEST(RuleStatements, OtherKindsGiveNothing) {
    EXPECT_EQ("", Evaluate("update(value(A),mask('X'))", {{"A", "abc"}}));
    EXPECT_EQ("", Evaluate(" generate(value(A))", {{"A", "abc"}}));
    EXPECT_EQ("", Evaluate("", {}));
}

TEST(RuleStatements, Value2WithoutSecondSet) {
    const kxValueSet first = Set({{"Purchase", "1"}});
    // "false" shows that the comparison was really evaluated, as "1" against the empty text. Had
    // the null set made it impossible to evaluate, the starting truth value would have given
    // "true".
    EXPECT_EQ("false",
              EvaluateStatement(kxString("condition(boolean(value(Purchase)=value2(Purchase)),true,false)"),
                                false, &first, nullptr)
                  .Str());
    // A value2 name counts as not existing without a second set, so the test is not met and even
    // the raw result is empty.
    EXPECT_EQ(
        "", EvaluateStatement(kxString("validate(value2(Purchase),exist(return),'x')"), true, &first, nullptr)
                .Str());
}

// An update computes its text as a generate statement would, then puts it back in place of the
// part that was cut out. The rows check that the surrounding text survives.
TEST(RuleStatements, ApplyUpdateRewritesTheValue) {
    struct Case {
        const char* name;
        kxBuiltInStatement statement;
        Values values;
        const char* valueName;
        const char* updated;
    };
    // One account statement serves three sources and writes back to the one that supplied the
    // value. In Track2 the 16 digits before the "=" become XXXXXXXXXXXX1111 and "=2512101" stays;
    // in the encrypted block the fields on both sides of the account stay. The expiry row replaces
    // only the four characters after the "=", so "101" remains.
    const Case cases[] = {
        {"account in Track2",
         kxBuiltInStatement::AcctNoUpdate,
         {{"Track2", "4111111111111111=2512101"}},
         "Track2",
         "XXXXXXXXXXXX1111=2512101"},
        {"account in AcctNo",
         kxBuiltInStatement::AcctNoUpdate,
         {{"AcctNo", "5500000000000004"}},
         "AcctNo",
         "XXXXXXXXXXXX0004"},
        {"account in the encrypted block",
         kxBuiltInStatement::AcctNoUpdate,
         {{"EncryptedBlock", "key|4111111111111111|2512"}},
         "EncryptedBlock",
         "key|XXXXXXXXXXXX1111|2512"},
        {"expiry in Track2",
         kxBuiltInStatement::ExpDateUpdate,
         {{"Track2", "4111111111111111=2512101"}},
         "Track2",
         "4111111111111111=XXXX101"},
    };
    for (const Case& c : cases) {
        kxValueSet set = Set(c.values);
        // createMissing is false here, which shows that rewriting a value already in the set does
        // not depend on it.
        EXPECT_TRUE(ApplyUpdate(BuiltInStatement(c.statement), set, false)) << c.name;
        EXPECT_EQ(c.updated, Value(set, c.valueName)) << c.name;
    }

    // Every occurrence of the cut part is replaced.
    kxValueSet twice = Set({{"A", "12=12"}});
    // The cut part is "12" and its masked form "X2". Replacement goes by text and not by position,
    // so the "12" after the "=" changes too.
    EXPECT_TRUE(ApplyUpdate(kxString("update(value(A),substr(0,'='),mask('X'))"), twice, false));
    EXPECT_EQ("X2=X2", Value(twice, "A"));

    // Nothing generated: false and unchanged.
    kxValueSet empty;
    // Passing true for createMissing shows that the flag alone adds no entry: with none of the
    // source values present there is no text to store.
    EXPECT_FALSE(ApplyUpdate(BuiltInStatement(kxBuiltInStatement::AcctNoUpdate), empty, true));
    EXPECT_TRUE(empty.empty());

    // A missing single value is created only when asked; the outcome follows the generated text.
    const kxString total("update(value(Total),format_number(2))");
    kxValueSet created;
    EXPECT_TRUE(ApplyUpdate(total, created, true));
    EXPECT_EQ("0.00", Value(created, "Total"));
    kxValueSet notCreated;
    // The return value is true although the set stays empty, so a caller cannot take true as proof
    // that a value was stored.
    EXPECT_TRUE(ApplyUpdate(total, notCreated, false));
    EXPECT_TRUE(notCreated.empty());

    kxValueSet other = Set({{"A", "abc"}});
    // The mask would alter "abc" if it were applied, so the unchanged value proves that a generate
    // statement is refused before anything is written.
    EXPECT_FALSE(ApplyUpdate(kxString("generate(value(A),mask('X'))"), other, false));
    EXPECT_EQ("abc", Value(other, "A"));
}

// Wraps plain text for the functions that take a secured document. Called once per row in the
// update test, it gives that row its own copy to modify.
kxSecuredString Secured(const char* text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text);
    return secured;
}

// Expected documents repeat this text in full, so a change here must be carried into them. The
// rows also rely on it having no Gratuity and no Missing element, and on Authorize having a single
// decimal, which makes the formatting to 1,234.50 visible.
const char kReply[] =
    "<RStream><TranResponse><TranCode>Sale</TranCode><AcctNo>4111111111111111</AcctNo><ExpDate>2512</ExpDate>"
    "<Amount><Purchase>1000</Purchase><Authorize>1234.5</Authorize></Amount></TranResponse></RStream>";

// The same update rules applied to an element named by its path. Unlike ApplyUpdate, an element
// that is missing and not created gives false even though a text was generated.
TEST(RuleStatements, ApplyXmlUpdateRewritesTheDocument) {
    struct Case {
        const char* name;
        kxString statement;
        bool create;
        bool updated;
        const char* document;
    };
    // The created Gratuity becomes the last child of TranResponse, after Amount, with the 0.00
    // that formatting makes of a missing value. For RStream/Missing the mask generates nothing, so
    // the result is false and no element appears even with create set. In the cut row, substr(0,4)
    // takes "4111", which becomes "****" while the other twelve digits stay.
    const Case cases[] = {
        {"account", BuiltInStatement(kxBuiltInStatement::AcctNoXmlUpdate), false, true,
         "<RStream><TranResponse><TranCode>Sale</TranCode><AcctNo>XXXXXXXXXXXX1111</AcctNo><ExpDate>2512</"
         "ExpDate>"
         "<Amount><Purchase>1000</Purchase><Authorize>1234.5</Authorize></Amount></TranResponse></RStream>"},
        {"expiry", BuiltInStatement(kxBuiltInStatement::ExpDateXmlUpdate), false, true,
         "<RStream><TranResponse><TranCode>Sale</TranCode><AcctNo>4111111111111111</AcctNo><ExpDate>XXXX</"
         "ExpDate>"
         "<Amount><Purchase>1000</Purchase><Authorize>1234.5</Authorize></Amount></TranResponse></RStream>"},
        {"created", kxString("update(element_text_node(RStream/TranResponse/Gratuity),format_number(2))"),
         true, true,
         "<RStream><TranResponse><TranCode>Sale</TranCode><AcctNo>4111111111111111</AcctNo><ExpDate>2512</"
         "ExpDate>"
         "<Amount><Purchase>1000</Purchase><Authorize>1234.5</Authorize></Amount><Gratuity>0.00</Gratuity>"
         "</TranResponse></RStream>"},
        {"not created", kxString("update(element_text_node(RStream/TranResponse/Gratuity),format_number(2))"),
         false, false, kReply},
        {"cut part replaced",
         kxString("update(element_text_node(RStream/TranResponse/AcctNo),substr(0,4),"
                  "mask('*',length))"),
         false, true,
         "<RStream><TranResponse><TranCode>Sale</TranCode><AcctNo>****111111111111</AcctNo><ExpDate>2512</"
         "ExpDate>"
         "<Amount><Purchase>1000</Purchase><Authorize>1234.5</Authorize></Amount></TranResponse></RStream>"},
        {"nothing generated", kxString("update(element_text_node(RStream/Missing),mask('X'))"), true, false,
         kReply},
        {"not an update", kxString("generate(element_text_node(RStream/TranResponse/AcctNo),mask('X'))"),
         false, false, kReply},
    };
    for (const Case& c : cases) {
        kxSecuredString document = Secured(kReply);
        EXPECT_EQ(c.updated, ApplyXmlUpdate(c.statement, document, c.create)) << c.name;
        // The whole document is compared, not just the named element, so a stray change elsewhere
        // fails the row. Rows expecting false also expect kReply back unchanged.
        EXPECT_EQ(c.document, document.GetText().Str()) << c.name;
    }
}

// Element paths take the place of value names, both as the source and as math operands: 1000 +
// 1234.5 gives 2,234.50.
TEST(RuleStatements, GenerateFromXml) {
    struct Case {
        const char* statement;
        const char* result;
    };
    // The account holds no "=", so substr(0,'=') leaves it whole and the mask covers 12 of its 16
    // digits. lookup has no effect over a document and "Sale" comes back as it is, whereas over a
    // value set the same step gives "1". A missing element and a validate statement both yield the
    // empty text.
    const Case cases[] = {
        {"generate(element_text_node(RStream/TranResponse/Amount/Authorize),format_number(2))", "1,234.50"},
        {"generate(element_text_node(RStream/TranResponse/AcctNo),substr(0,'='),mask('X',0,length-4))",
         "XXXXXXXXXXXX1111"},
        {"generate(element_text_node(RStream/TranResponse/AcctNo),creditcard_brand(id))", "2"},
        {"generate(math(element_text_node(RStream/TranResponse/Amount/Purchase)+"
         "element_text_node(RStream/TranResponse/Amount/Authorize)),format_number(2))",
         "2,234.50"},
        {"generate(element_text_node(RStream/TranResponse/TranCode),lookup(,TranCode))",
         "Sale"},  // no lookup
        {"generate(element_text_node(RStream/Missing))", ""},
        {"validate(element_text_node(RStream/TranResponse/AcctNo),exist(return),'x')", ""},
    };
    // One document serves the whole table because GenerateFromXml takes it as const.
    const kxSecuredString document = Secured(kReply);
    for (const Case& c : cases)
        EXPECT_EQ(c.result, GenerateFromXml(kxString(c.statement), document).Str()) << c.statement;
}

}  // namespace
