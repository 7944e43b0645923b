/*
 * Table-driven checks of the rule operations: each test pairs call texts with the results expected
 * of one operation. Set builds a value set from name and value pairs, the operation runs on it or
 * on a plain text, and Text turns the result into a std::string for comparison. Cases do not
 * depend on each other, because the operations keep nothing between calls. The tables also record
 * the edge cases of the language, such as absent names, positions past the end and expressions
 * that fail.
 */
#include "localbatch/rules/kxRuleOperations.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "foundation/kxException.h"

namespace {

kxValueSet Set(std::initializer_list<std::pair<const char*, const char*>> values) {
    kxValueSet set;
    for (const auto& [name, value] : values) AddValue(set, kxString(name), kxString(value));
    return set;
}

// Returns a copy by value, so it outlives the temporary result that it was read from, and
// GoogleTest can compare it with a literal and print it on failure.
std::string Text(const kxString& text) {
    return text.Str();
}

TEST(ValueReference, FirstPresentNameAndTransformation) {
    const kxValueSet first = Set({{"Track2", "4111111111111111=2512"},
                                  {"AcctNo", "5500000000000004"},
                                  {"EncryptedBlock", "ab|4000000000000002|2612|9"},
                                  {"Empty", ""}});
    // Holds neither Track2 nor AcctNo, so a reference that lists those first has to fall through
    // to the block.
    const kxValueSet onlyBlock = Set({{"EncryptedBlock", "ab|4000000000000002|2612"}});
    const kxValueSet second = Set({{"AcctNo", "second"}});
    // exists is expected separately from value because a name can be present and still give the
    // empty text, as value(Empty) does.
    struct Case {
        const char* call;
        const kxValueSet* set;
        const char* value;
        bool exists;
    };
    // In the block ab|4000000000000002|2612 the text up to the first bar is dropped and the next
    // bar becomes "=", which gives 4000000000000002=2612. The block in first has one more field,
    // so its result ends in =9. Names are tried from left to right, so Track2 wins over AcctNo
    // when both are present.
    const Case cases[] = {
        {"value(Track2,AcctNo)", &first, "4111111111111111=2512", true},
        {"value(Missing,AcctNo)", &first, "5500000000000004", true},
        {"value(Track2, AcctNo)", &onlyBlock, "", false},
        {"value(Track2,AcctNo,process_value(EncryptedBlock))", &onlyBlock, "4000000000000002=2612", true},
        {"value(process_value(EncryptedBlock))", &first, "4000000000000002=2612=9", true},
        // Only EncryptedBlock has a transformation.
        {"value(process_value(Track2))", &first, "", true},
        // The remembered transformation applies to a later plain name as well.
        {"value(process_value(Nothing),AcctNo)", &first, "", true},
        {"value(Empty)", &first, "", true},
        {"value()", &first, "", false},
        {"value2(AcctNo)", &first, "second", true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that fails to write the flag is
        // caught.
        bool exists = !c.exists;
        // Only cases on first get a second set; those on onlyBlock run with null.
        const kxValueSet* secondSet = c.set == &first ? &second : nullptr;
        EXPECT_EQ(c.value, Text(ResolveValue(kxString(c.call), c.set, secondSet, &exists))) << c.call;
        EXPECT_EQ(c.exists, exists) << c.call;
    }
}

TEST(ValueReference, Value2WithoutSecondSetFindsNothing) {
    const kxValueSet first = Set({{"Purchase", "1.00"}});
    // Starts true, so the call has to clear it. Purchase is present in the first set, which shows
    // that value2 does not fall back to that set.
    bool exists = true;
    EXPECT_EQ("", Text(ResolveValue(kxString("value2(Purchase)"), &first, nullptr, &exists)));
    EXPECT_FALSE(exists);
}

TEST(ValueReference, CreatesOnlyASingleMissingName) {
    kxValueSet set;
    // Creation is asked for, yet with two absent names there is no single one to create, so the
    // set must stay empty.
    EXPECT_EQ(nullptr, FindValue(kxString("value(A,B)"), set, true).entry);
    EXPECT_TRUE(set.empty());
    EXPECT_NE(nullptr, FindValue(kxString("value(A)"), set, true).entry);
    EXPECT_EQ(1u, set.count(kxString("A")));
    // A single absent name alone is not enough; without createMissing it is not added.
    EXPECT_EQ(nullptr, FindValue(kxString("value(B)"), set, false).entry);
}

TEST(ProcessValue, EncryptedBlockOnly) {
    EXPECT_EQ("4111=2512", Text(ProcessValue(41, kxString("x|4111|2512"))));
    EXPECT_EQ("", Text(ProcessValue(41, kxString("no bar"))));
    EXPECT_EQ("", Text(ProcessValue(41, kxString())));
    // The same text under another element id gives nothing, so the id decides and not the bars in
    // the text.
    EXPECT_EQ("", Text(ProcessValue(31, kxString("x|4111|2512"))));
}

TEST(Substr, Cases) {
    struct Case {
        const char* text;
        const char* call;
        const char* result;
    };
    // The order of the arguments matters. In substr(0,'=') the delimiter's position, 16, is the
    // count, so the account number is returned. In substr('=',4) the part starts behind the
    // delimiter, at 17, and takes four characters, 2512. In abcdef=gh the delimiter is at 6, so
    // substr(2,'=') takes six characters from position 2 and runs past the delimiter. The 20-digit
    // start does not fit in 64 bits and must act as a start past the end.
    const Case cases[] = {
        {"4111111111111111=2512101", "substr(0,'=')", "4111111111111111"},
        {"4111111111111111=2512101", "substr('=',4)", "2512"},
        {"4111=25", "substr('=',4)", "25"},         // fewer when the text ends
        {"4111=2512", "substr('=')", "2512"},       // the text after the delimiter
        {"41111111", "substr(0,'=')", "41111111"},  // no delimiter, no count: unchanged
        {"41111111", "substr('=',4)", "4111"},      // not found, a count below the length
        {"411", "substr('=',4)", "411"},
        {"abc", "substr(4)", "abc"},  // start past the end: unchanged
        {"abc", "substr(3)", "abc"},
        {"abcd", "substr(1,2)", "bc"},
        {"abcd", "substr(1)", "bcd"},
        {"abcd", "substr(2,9)", "cd"},
        {"abcdef=gh", "substr(2,'=')", "cdef=g"},  // P characters from the start
        {"ab=cdef", "substr(5,'=')", "ef"},
        {"ab=", "substr(3,'=')", ""},  // a start past the end with a found delimiter
        {"ab=", "substr(99999999999999999999,'=')", ""},
        {"abcd", "substr(1,2,3)", "bcd"},  // a later count replaces the earlier
        {"a=b", "substr('''=''')", "b"},   // all quotes removed
        {"abcd", "substr(x,y)", "abcd"},
        {"", "substr(0,'=')", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, Text(ApplySubstr(kxString(c.text), kxString(c.call)))) << c.text << " " << c.call;
    }
}

TEST(Mask, Cases) {
    // An end expression nested deeper than the evaluator takes fails as any other expression does.
    const std::string tooDeep =
        "mask('#',2," + std::string(65, '(') + "length-6" + std::string(65, ')') + ")";
    // The cases hold bare pointers, so tooDeep has to stay alive until the loop below has
    // finished.
    struct Case {
        const char* text;
        const char* call;
        const char* result;
    };
    // Without a usable end the mask stops before the last character, so 2512 becomes XXX2. For the
    // 16-digit number length-4 is 12, which masks positions 0 to 11. For abc it is -1 and is
    // dropped, so the default end 2 applies and gives XXc. In abcdefgh length-5 is 3, so a start
    // of 1 masks positions 1 and 2.
    const Case cases[] = {
        {"4111111111111111", "mask('X',0,length-4)", "XXXXXXXXXXXX1111"},
        {"abc", "mask('X',0,length-4)", "XXc"},  // a negative end is ignored
        {"2512", "mask('X',length)", "XXXX"},
        {"2512", "mask('X')", "XXX2"},
        {"abcdefgh", "mask('X',4)", "abcdXXXh"},
        {"abcdefgh", "mask('X',0,20)", "abcdefgh"},  // a number is always the first position, never the end
        {"abcdefgh", "mask(3,'*',1,length-5)", "a**defgh"},  // numbers before the mask character are ignored
        {"abcdefgh", "mask('#',1,length*100)", "a######h"},  // past the end: n - 1
        {"abcdefgh", "mask('#',2,(length,1))", "ab#####h"},  // failing expressions leave the end unset
        {"abcdefgh", tooDeep.c_str(), "ab#####h"},
        {"abcdefgh", "mask('#',2,1)", "a######h"},         // a later first position replaces the earlier
        {"abcdefgh", "mask('#',3,length-6)", "abcdefgh"},  // end not above start
        {"abcdefgh", "mask(0,length)", "abcdefgh"},        // no mask character: unchanged
        {"abcdefgh", "mask('',0,length)", "abcdefgh"},
        {"", "mask('X',length)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, Text(ApplyMask(kxString(c.text), kxString(c.call)))) << c.text << " " << c.call;
    }
}

TEST(CreditCardBrand, ByNumberOrWord) {
    struct Case {
        const char* text;
        const char* call;
        const char* result;
    };
    // Only a lone id asks for the flag; id,name gives the code, as an empty list does. A text that
    // matches no card type falls to flag 16, whose code is OTHER, and the empty text does the
    // same.
    const Case cases[] = {
        {"4111111111111111", "creditcard_brand(name)", "VISA"},
        {"4111111111111111", "creditcard_brand(id)", "2"},
        {"5500000000000004", "creditcard_brand()", "M/C"},
        {"378282246310005", "creditcard_brand(name)", "AMEX"},
        {"9999", "creditcard_brand(id)", "16"},
        {"", "creditcard_brand(id)", "16"},
        {"", "creditcard_brand(name)", "OTHER"},
        {"VISA", "creditcard_brand(name)", "VISA"},
        {"visa", "creditcard_brand(id)", "2"},  // the code ignoring case
        {"Debit", "creditcard_brand(name)", "Debit"},
        {"EMVDebit", "creditcard_brand(name)", "Debit"},  // through the tran type
        {"Credit", "creditcard_brand(id)", "16"},         // a tran type without a card type
        {"4111111111111111", "creditcard_brand(id,name)", "VISA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, Text(ApplyCreditCardBrand(kxString(c.text), kxString(c.call))))
            << c.text << " " << c.call;
    }
}

TEST(Lookup, TranCodeTables) {
    const kxValueSet first = Set({{"TranCode", "Sale"}, {"Other", "SaleByRecordNo"}, {"Bad", "Nope"}});
    // Has the same name as the first set but another value, so the value2 case proves which set
    // was read.
    const kxValueSet second = Set({{"TranCode", "ReturnByRecordNo"}});
    // found and result are independent: IsTranCodeByRecNo can answer "true" while found stays
    // false. resolved is the text that was looked up, and it is filled even when the table name is
    // unknown, as with Colour.
    struct Case {
        const char* current;
        const char* call;
        const kxValueSet* first;
        const char* result;
        bool found;
        const char* resolved;
    };
    const Case cases[] = {
        {"", "lookup(value(TranCode),TranCode)", &first, "1", true, "Sale"},
        {"", "lookup(value(Bad),TranCode)", &first, "0", false, "Nope"},
        {"", "lookup(value(Missing),TranCode)", &first, "0", false, ""},
        {"", "lookup(value(TranCode), TranCode)", &first, "1", true, "Sale"},
        {"", "lookup(value(Other),IsTranCodeByRecNo)", &first, "true", false, "SaleByRecordNo"},
        {"", "lookup(value(TranCode),IsTranCodeByRecNo)", &first, "false", false, "Sale"},
        {"", "lookup(value2(TranCode),IsTranCodeByRecNo)", &first, "true", false, "ReturnByRecordNo"},
        {"Sale", "lookup(TranCode)", &first, "0", false, ""},      // no value reference: the empty text
        {"Sale", "lookup(,TranCode)", &first, "1", true, "Sale"},  // empty VALUE: the current text
        {"Sale", "lookup(value(Bad),TranCode)", nullptr, "1", true, "Sale"},  // no set: the current text
        {"", "lookup(value(TranCode),Colour)", &first, "", false, "Sale"},
    };
    for (const Case& c : cases) {
        // Fresh variables for each case, so that no flag or text from an earlier lookup can
        // satisfy a later expectation.
        bool found = false;
        kxWipingString resolved;
        EXPECT_EQ(c.result, Text(ApplyLookup(kxString(c.current), kxString(c.call), c.first, &resolved,
                                             &second, &found)))
            << c.call;
        EXPECT_EQ(c.found, found) << c.call;
        EXPECT_EQ(c.resolved, Text(resolved)) << c.call;
    }
}

TEST(Math, SumsValuesAndCountsOthersAsZero) {
    // Nested and Operator hold expression syntax. Pasted in as they are, they would open
    // parentheses or multiply by 1000, so both have to count as 0.
    const kxValueSet first = Set({{"Purchase", "12.50"},
                                  {"Gratuity", "2.25"},
                                  {"Nested", "((((((1"},
                                  {"Operator", "1)*1000+(1"},
                                  {"Blank", ""}});
    const kxValueSet second = Set({{"Purchase", "100"}});
    struct Case {
        const char* call;
        const char* result;
    };
    // The first case adds 12.50, 2.25 and 0 for the absent CashBack. In 1+2*3 the sum is formed
    // first, and 3 times 3 gives 9. Each number comes back with its sign and 15 decimals.
    const Case cases[] = {
        {"math(value(Purchase)+value(Gratuity)+value(CashBack))", "+14.750000000000000"},
        {"math(value(Purchase)*2)", "+25.000000000000000"},
        {"math(value2(Purchase)-value(Purchase))", "+87.500000000000000"},
        {"math(value(Purchase)+value(Nested))", "+12.500000000000000"},  // text that is no number counts 0
        {"math(value(Purchase)+value(Operator))", "+12.500000000000000"},
        {"math(value(Blank)+1)", "+1.000000000000000"},
        {"math(1+2*3)", "+9.000000000000000"},  // left to right, no precedence
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, Text(EvaluateMath(kxString(c.call), &first, &second))) << c.call;
}

TEST(Math, EvaluationErrorsEscape) {
    const kxValueSet first = Set({{"Zero", "0"}});
    // Returns a text instead of failing at once, so a missing exception shows up as a readable
    // mismatch. Exceptions of another type are not caught and fail the test by themselves.
    const auto message = [&](const char* call) {
        try {
            EvaluateMath(kxString(call), &first, nullptr);
        } catch (const kxException& e) {
            return e.Message().Str();
        }
        return std::string("no exception");
    };
    EXPECT_EQ("Failed to process math statement: divide by zero.", message("math(5/value(Zero))"));
}

TEST(FormatNumber, Arguments) {
    struct Case {
        const char* text;
        const char* call;
        const char* result;
    };
    // Decimals default to none and rounding is on unless switched off, so 1234.567 gives 1,235
    // with an empty list but 1,234.56 with 2,false. In the last case ";" separates the thousands,
    // and the blank before USD is dropped. The third text has the form that math returns, which
    // shows that a math result can be formatted directly.
    const Case cases[] = {
        {"12.5", "format_number(2)", "12.50"},
        {"1234.5", "format_number(2)", "1,234.50"},
        {"+14.750000000000000", "format_number(2)", "14.75"},
        {"", "format_number(2)", "0.00"},
        {"abc", "format_number(2)", "0.00"},
        {"1234.567", "format_number()", "1,235"},
        {"1234.567", "format_number(2,false)", "1,234.56"},
        {"1234.567", "format_number(2,yes,;,$, USD)", "$1;234.57USD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, Text(ApplyFormatNumber(kxString(c.text), kxString(c.call))))
            << c.text << " " << c.call;
    }
}

TEST(TypedLiteral, CheckedAgainstItsTable) {
    struct Case {
        const char* side;
        const char* result;
    };
    // The names in the tables are matched with their case, so 'error' is emptied while 'Error' is
    // kept. Only the outer pair of quotes is removed, so ''quoted'' keeps one pair. Without a
    // complete quoted argument the result is empty.
    const Case cases[] = {
        {"TranType('Credit')", "Credit"},
        {"TranType('Cash')", ""},
        {"CmdStatus('Error')", "Error"},
        {"CmdStatus('error')", ""},
        {"Memo('any text')", "any text"},
        {"Memo(''quoted'')", "'quoted'"},
        {"bare", ""},
        {"Memo('open", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, Text(ResolveTypedLiteral(kxString(c.side)))) << c.side;
}

}  // namespace
