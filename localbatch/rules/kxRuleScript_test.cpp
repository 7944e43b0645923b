/*
 * Runs whole scripts through RunScript and checks the text they end with. The first two tests run
 * the ready-made request and update scripts on small value sets, where an empty result means that
 * every check passed. The others build short scripts to pin down jumps, skipped lines, errors and
 * repeated runs. RunLines does the common work: it builds both sets, runs a fresh script and
 * returns its result.
 */
#include "localbatch/rules/kxRuleScript.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/kxException.h"
#include "localbatch/kxRuleConstants.h"

namespace {

using Values = std::vector<std::pair<const char*, const char*>>;

kxValueSet Set(const Values& values) {
    kxValueSet set;
    for (const auto& [name, value] : values) AddValue(set, kxString(name), kxString(value));
    return set;
}

// Without a second argument the script gets an empty second set, not null, so value2 has a set to
// read but finds nothing in it. The result is returned as a copy because script ends with this
// function.
std::string RunLines(const std::vector<kxString>& lines, const Values& first, const Values& second = {}) {
    kxRuleScript script(lines);
    const kxValueSet firstSet = Set(first);
    const kxValueSet secondSet = Set(second);
    RunScript(script, &firstSet, &secondSet);
    return script.Result().Str();
}

std::vector<kxString> Lines(std::initializer_list<const char*> texts) {
    std::vector<kxString> lines;
    for (const char* text : texts) lines.emplace_back(text);
    return lines;
}

TEST(RuleScript, RequestCheckScript) {
    struct Case {
        const char* name;
        Values request;
        const char* result;
    };
    // The first check that fails decides the message, so the cases also fix the order of the
    // checks. The "no account" request lacks Purchase and RefNo too, yet the message is about
    // AcctNo, and "empty purchase" lacks RefNo but reports Purchase. In "empty expiry" nothing
    // follows the "=" of Track2, so the expiry counts as empty, not as absent.
    const Case cases[] = {
        {"track 2 sale passes",
         {{"TranCode", "Sale"},
          {"Track2", "4111111111111111=2512101"},
          {"Purchase", "12.50"},
          {"RefNo", "1"}},
         ""},
        {"keyed sale passes",
         {{"TranCode", "EMVSale"},
          {"AcctNo", "4111111111111111"},
          {"ExpDate", "2512"},
          {"Purchase", "1"},
          {"RefNo", "1"}},
         ""},
        {"encrypted block passes",
         {{"TranCode", "Sale"},
          {"EncryptedBlock", "k|4111111111111111|2512"},
          {"Purchase", "1"},
          {"RefNo", "1"}},
         ""},
        {"no tran code", {{"Purchase", "1"}}, "TranCode is required."},
        {"empty tran code", {{"TranCode", ""}}, "TranCode cannot be empty"},
        {"unknown tran code", {{"TranCode", "Refund"}}, "Unknown TranCode: Refund."},
        {"no account", {{"TranCode", "Sale"}, {"ExpDate", "2512"}}, "AcctNo is required."},
        {"no expiry", {{"TranCode", "Sale"}, {"AcctNo", "4111111111111111"}}, "ExpDate is required."},
        {"empty account",
         {{"TranCode", "Sale"}, {"AcctNo", ""}, {"ExpDate", "2512"}},
         "AcctNo cannot be empty"},
        {"empty expiry", {{"TranCode", "Sale"}, {"Track2", "4111111111111111="}}, "ExpDate cannot be empty"},
        {"no purchase",
         {{"TranCode", "Sale"}, {"Track2", "4111=2512"}, {"RefNo", "1"}},
         "Purchase is required."},
        {"empty purchase",
         {{"TranCode", "Sale"}, {"Track2", "4111=2512"}, {"Purchase", ""}},
         "Purchase cannot be empty"},
        {"zero purchase",
         {{"TranCode", "Sale"}, {"Track2", "4111=2512"}, {"Purchase", "0.00"}, {"RefNo", "1"}},
         "Purchase must be greater than zero."},
        {"no ref no",
         {{"TranCode", "Sale"}, {"Track2", "4111=2512"}, {"Purchase", "5"}},
         "RefNo is required."},
        {"empty ref no",
         {{"TranCode", "Sale"}, {"Track2", "4111=2512"}, {"Purchase", "5"}, {"RefNo", ""}},
         "RefNo cannot be empty"},
        // A by-record-number code jumps over the card checks.
        {"by record number", {{"TranCode", "SaleByRecordNo"}, {"Purchase", "5"}, {"RefNo", "1"}}, ""},
        {"by record number, no purchase",
         {{"TranCode", "VoidSaleByRecordNo"}, {"RefNo", "1"}},
         "Purchase is required."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, RunLines(RequestCheckScript(), c.request)) << c.name;
}

TEST(RuleScript, UpdateCheckScript) {
    struct Case {
        const char* name;
        Values update;
        Values original;
        const char* result;
    };
    // Passed as the second set, which value2 reads, while the update under test is the first set.
    const Values original = {
        {"TranCode", "Sale"}, {"Track2", "4111111111111111=2512101"}, {"Purchase", "12.50"}};
    // The matching case shows what is compared: 2512999 and 2512101 agree in their first four
    // digits, the expiry, and 12.5 equals 12.50 as a number. In the keyed case the account and
    // expiry come as separate values and must match the two halves of the original Track2. In the
    // last case the accounts are not compared, because the original was made by record number.
    const Case cases[] = {
        {"matching", {{"Track2", "4111111111111111=2512999"}, {"Purchase", "12.5"}}, original, ""},
        {"keyed against track 2",
         {{"AcctNo", "4111111111111111"}, {"ExpDate", "2512"}, {"Purchase", "12.50"}},
         original,
         ""},
        {"other account",
         {{"AcctNo", "4111111111111112"}, {"ExpDate", "2512"}, {"Purchase", "12.50"}},
         original,
         "For the original and it's update, the AcctNo values don't match."},
        {"other expiry",
         {{"Track2", "4111111111111111=2612"}, {"Purchase", "12.50"}},
         original,
         "For the original and it's update, the ExpDate values don't match."},
        {"other purchase",
         {{"Track2", "4111111111111111=2512"}, {"Purchase", "13"}},
         original,
         "For the original and it's update, the Purchase values don't match."},
        {"original by record number skips the card",
         {{"AcctNo", "5500000000000004"}, {"Purchase", "12.50"}},
         {{"TranCode", "SaleByRecordNo"}, {"Purchase", "12.50"}},
         ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, RunLines(UpdateCheckScript(), c.update, c.original)) << c.name;
}

TEST(RuleScript, Flow) {
    struct Case {
        const char* name;
        std::vector<kxString> lines;
        const char* result;
    };
    // The lines run against a set with A = 1, so exist is met in each validate and %value% becomes
    // 1. A zero-length line leaves the previous result alone, while a line with one blank is
    // evaluated and replaces return:x with the empty text.
    const Case cases[] = {
        {"backward jump is not taken",
         Lines({"script_label:a", "validate(value(A),exist(goto_label),'a')",
                "validate(value(A),exist(return),'x')"}),
         "return:x"},
        {"missing label keeps the jump result",
         Lines({"validate(value(A),exist(return),'x')", "validate(value(A),exist(goto_label),'nowhere')"}),
         "goto_label:nowhere"},
        {"jump over a throwing line",
         Lines({"validate(value(A),exist(goto_label),'b')", "validate(value(A),exist(throw_error),'skipped')",
                "script_label:b"}),
         ""},
        {"label must match exactly",
         Lines({"validate(value(A),exist(goto_label),'b')", "script_label:bb",
                "validate(value(A),exist(throw_error),'stopped %value%')"}),
         "stopped 1"},
        {"last line returns", Lines({"validate(value(A),exist(return),'true')"}), "return:true"},
        {"zero-length and goto lines skipped",
         Lines({"validate(value(A),exist(return),'x')", "", "goto_label:b"}), "return:x"},
        {"a blank line is evaluated", Lines({"validate(value(A),exist(return),'x')", " "}), ""},
        {"condition result", Lines({"condition(boolean(value(A)=1),add_element,do_nothing)"}), "add_element"},
        {"empty script", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, RunLines(c.lines, {{"A", "1"}})) << c.name;
}

TEST(RuleScript, MathErrorsEscapeWithThePreviousResult) {
    // The second line divides by zero, so the third never runs and the result of the first must
    // survive the exception.
    kxRuleScript script(Lines({"validate(value(A),exist(return),'before')", "generate(math(value(A)/0))",
                               "validate(value(A),exist(return),'after')"}));
    const kxValueSet set = Set({{"A", "1"}});
    EXPECT_THROW(RunScript(script, &set, nullptr), kxException);
    EXPECT_EQ("return:before", script.Result().Str());
}

TEST(RuleScript, RunsAgainFromAnEmptyResult) {
    // One object serves both runs, so the message of the failed first run must not show in the
    // second. Both runs pass null as the second set.
    kxRuleScript script(RequestCheckScript());
    const kxValueSet bad = Set({});
    RunScript(script, &bad, nullptr);
    EXPECT_EQ("TranCode is required.", script.Result().Str());
    const kxValueSet good = Set({{"TranCode", "SaleByRecordNo"}, {"Purchase", "5"}, {"RefNo", "1"}});
    RunScript(script, &good, nullptr);
    EXPECT_EQ("", script.Result().Str());
}

}  // namespace
