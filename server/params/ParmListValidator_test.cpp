/*
 * Tests the list validator against a store loaded in a temporary directory. Each test starts from
 * the same complete list, changes single entries where needed, joins them into a message and hands
 * that to a new validator. The refusal cases compare the whole error text, so they also fix which
 * check answers first. The remaining tests cover accepted lists, the edges of the two numeric
 * ranges, and that the store stays unchanged.
 */
#include "server/params/ParmListValidator.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

// A complete, valid list: number -> "name|type|min|max|value".
std::map<std::string, std::string> ValidEntries() {
    // Types and limits have to match the live record of the freshly loaded store, or each test
    // that expects acceptance fails. The keys are texts, so the map yields "0", "1", "10", "11"
    // before "2", and the messages reach the validator out of number order.
    return {
        {"0", "NUMPARMS|NS1|1|2|17"},
        {"1", "MERCHANT ID|NS1|15|15|123456789012345"},
        {"2", "TERMINAL ID|NS1|8|8|12345678"},
        {"3", "CHECK DIGIT|NS1|1|1|7"},
        {"4", "MERCHANT CATEGORY|NS1|1|2|1"},
        {"5", "CONTACTLESS CAPABALE|YN1|0|0|Y"},
        {"6", "CUSTOMER ACTIVATED|YN1|0|0|N"},
        {"7", "USE CORVANE CLIENT/SERVER PASSWORD|YN1|0|0|Y"},
        {"8", "CORVANE CLIENT/SERVER PASSWORD|AN2|0|12|pw"},
        {"9", "DO NOT CONNECT TO HOST ON STARTUP|YN1|0|0|N"},
        {"10", "VERIFY SSL CERTIFICATE|YN1|0|0|Y"},
        {"11", "GO TO SYSTEM TRAY WHEN MINIMIZED|YN1|0|0|N"},
        {"12", "TRANSPORT METHOD|NS1|1|2|1"},
        {"13", "MODEM COM PORT|NS1|1|3|2"},
        {"14", "DIAL PREFIX|AN2|0|24|9"},
        {"15", "AUTHORIZATION PHONE NUMBER|NS1|1|11|19995551234"},
        {"16", "IP CONNECT TIMEOUT|NS1|1|2|30"},
        {"17", "PARTNER NAME|AN2|1|40|Corner Shop"},
    };
}

std::string Message(const std::map<std::string, std::string>& entries) {
    std::string message;
    // The separator stands in a literal of its own because a \x escape takes in every hex digit
    // that follows it. Each entry ends with one, the last included.
    for (const auto& [key, value] : entries) message += key + "=" + value + "\x1C";
    return message;
}

class ParmListValidatorTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running against a store that failed to load.
    void SetUp() override { ASSERT_TRUE(store_.Load()); }

    // Declared before store_, whose path is built from it; it is also destroyed after the store.
    testsupport::TempDir dir_;
    CParamStore store_{testsupport::TestLog(), dir_ / "params.cfg"};
};

TEST_F(ParmListValidatorTest, AcceptsACompleteListWithLiveNamesAndTypes) {
    auto entries = ValidEntries();
    // The changed name must not matter, and the ';' inside the value must come back as ','.
    entries["17"] = "whatever the sender calls it|AN2|1|40|Corner; Shop";  // token 1 is not examined
    CParmListValidator validator(store_);
    CParmFieldMap result;
    ASSERT_TRUE(validator.Validate(Message(entries), result)) << validator.GetErrorText();
    EXPECT_EQ(result.GetCount(), 18u);
    EXPECT_EQ(result.GetValueText(kParmMerchantId), "123456789012345");
    EXPECT_EQ(result.GetValueText(kParmPartnerName), "Corner, Shop");
    // The name comes from the live record, not from the entry sent above.
    EXPECT_EQ(result.Lookup(kParmPartnerName)->GetName(), "PARTNER NAME");
    EXPECT_EQ(result.Lookup(kParmPartnerName)->GetType().GetMaxLength(), 40);
    EXPECT_EQ(validator.GetErrorText(), "");

    // A message without a final FS and with ignored entries (no '=') passes too.
    std::string message = Message(ValidEntries());
    message.pop_back();
    // The leading entry has no '=', so it is dropped and the count stays at 18.
    ASSERT_TRUE(validator.Validate("no equals sign\x1C" + message, result)) << validator.GetErrorText();
}

TEST_F(ParmListValidatorTest, RefusalsNameTheParameterAndLeaveTheResultEmpty) {
    // Each case is built to pass all checks before the one it aims at. Cases that add an entry
    // under a new number or spelling also remove "16", which keeps the count at 18; without that,
    // the count check would answer first. The password case has 11 characters, within its limit of
    // 12, so only the tab refuses it. Category 5 and transport 3 are valid digits of valid length
    // and so get as far as the range checks.
    const struct {
        const char* label;
        std::map<std::string, std::string> change;  // replaces or adds entries; an empty value removes one
        const char* error;
    } cases[] = {
        {"17 entries", {{"16", ""}}, "Expected 18 Parms Got 17"},
        {"19 entries", {{"18", "EXTRA|NS1|1|2|1"}}, "Expected 18 Parms Got 19"},
        {"number above 17", {{"16", ""}, {"18", "EXTRA|NS1|1|2|1"}}, "Parm#: 18 is out of bounds."},
        {"negative number", {{"16", ""}, {"-1", "EXTRA|NS1|1|2|1"}}, "Parm#: -1 is out of bounds."},
        {"same number twice",
         {{"16", ""}, {"01", "MERCHANT ID|NS1|15|15|123456789012345"}},
         "Parm#: 1 is given more than once."},
        {"key without digits reads as 0",
         {{"16", ""}, {"X", "NUMPARMS|NS1|1|2|17"}},
         "Parm#: 0 is given more than once."},
        {"wrong type",
         {{"10", "VERIFY SSL CERTIFICATE|AN1|0|0|Y"}},
         "Parm#: 10 [VERIFY SSL CERTIFICATE] Receive Data Type: [AN1] is incorrect expecting: [YN1]."},
        {"missing type",
         {{"10", "VERIFY SSL CERTIFICATE"}},
         "Parm#: 10 [VERIFY SSL CERTIFICATE] Receive Data Type: [] is incorrect expecting: [YN1]."},
        {"wrong minimum", {{"2", "TERMINAL ID|NS1|7|8|12345678"}}, "Parm#: 2 MinLen 7 is incorrect [8]."},
        {"wrong maximum", {{"2", "TERMINAL ID|NS1|8|9x|12345678"}}, "Parm#: 2 MaxLen 9x is incorrect [8]."},
        {"value refused by its type",
         {{"2", "TERMINAL ID|NS1|8|8|1234567"}},
         "Parm#: 2 failed to Validate (1) [TERMINAL ID|NS1|8|8|1234567]"},
        {"lower-case y",
         {{"5", "CONTACTLESS CAPABALE|YN1|0|0|y"}},
         "Parm#: 5 failed to Validate (1) [CONTACTLESS CAPABALE|YN1|0|0|y]"},
        {"password is masked",
         {{"8", "CORVANE CLIENT/SERVER PASSWORD|AN2|0|12|secret\tpass"}},
         "Parm#: 8 failed to Validate (1) [CORVANE CLIENT/SERVER PASSWORD|AN2|0|12|XXXXXXXX]"},
        {"merchant category 5",
         {{"4", "MERCHANT CATEGORY|NS1|1|2|5"}},
         "Parm#: 4 failed to Validate (2) [MERCHANT CATEGORY|NS1|1|2|5]"},
        {"transport method 3",
         {{"12", "TRANSPORT METHOD|NS1|1|2|3"}},
         "Parm#: 12 failed to Validate (3) [TRANSPORT METHOD|NS1|1|2|3]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new copy for each case, so no change carries over into the next.
        auto entries = ValidEntries();
        for (const auto& [key, value] : c.change) {
            // Removal must use the original key text: "16" is erased, while "01" is added beside
            // "1" instead of replacing it.
            if (value.empty()) {
                entries.erase(key);
            } else {
                entries[key] = value;
            }
        }
        CParmListValidator validator(store_);
        CParmFieldMap result;
        // A leftover field under a number outside the list shows that a refusal clears the map
        // instead of leaving old content behind.
        result.SetAt(99, CParmField());  // must be emptied
        EXPECT_FALSE(validator.Validate(Message(entries), result));
        EXPECT_EQ(validator.GetErrorText(), c.error);
        EXPECT_EQ(result.GetCount(), 0u);
    }
}

TEST_F(ParmListValidatorTest, BoundaryValuesOfCategoryAndTransportPass) {
    // Runs all four pairs of lowest and highest accepted values; the refusal cases hold the first
    // values above, 5 and 3.
    for (const char* category : {"0", "4"}) {
        for (const char* transport : {"0", "2"}) {
            auto entries = ValidEntries();
            entries["4"] = std::string("MERCHANT CATEGORY|NS1|1|2|") + category;
            entries["12"] = std::string("TRANSPORT METHOD|NS1|1|2|") + transport;
            CParmListValidator validator(store_);
            CParmFieldMap result;
            EXPECT_TRUE(validator.Validate(Message(entries), result)) << validator.GetErrorText();
        }
    }
}

TEST_F(ParmListValidatorTest, NeverChangesTheStore) {
    // Comparing the serialized text covers all that Serialize writes, without listing the fields
    // here.
    const std::string before = store_.GetParamSettings().Serialize();
    CParmListValidator validator(store_);
    CParmFieldMap result;
    ASSERT_TRUE(validator.Validate(Message(ValidEntries()), result));
    EXPECT_EQ(store_.GetParamSettings().Serialize(), before);
}

}  // namespace
