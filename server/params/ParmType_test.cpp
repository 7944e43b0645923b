/*
 * Checks the parameter types and the field built on them: a type is made from a type name with a
 * minimum and a maximum length, judges texts and supplies a default, and a field joins such a type
 * to a label and a current value. Tables pin the edges of the type rules; the last test shows that
 * the type's verdict decides whether a field takes a new value.
 */
#include "server/params/ParmType.h"

#include <gtest/gtest.h>

#include "server/params/ParmField.h"

namespace {

// Limits are inclusive character counts: under {"AN2", 1, 40} a text of 40 passes and one of 41
// fails. DEL (0x7F) passes as printable, while a tab and byte 0x80 do not.
TEST(ParmTypeTest, IsValidByTypeAndLimits) {
    const struct {
        const char* label;
        CParmType type;
        std::string value;
        bool valid;
    } cases[] = {
        {"digits within limits", {"NS1", 8, 8}, "12345678", true},
        {"digits one short", {"NS1", 8, 8}, "1234567", false},
        {"digits one over", {"NS1", 8, 8}, "123456789", false},
        {"digits with a letter", {"NS1", 8, 8}, "1234567A", false},
        {"digits with a sign", {"NS1", 1, 3}, "-1", false},
        {"empty digits without a minimum", {"NS1", 0, 2}, "", true},
        {"Y", {"YN1", 0, 0}, "Y", true},
        {"N", {"YN1", 0, 0}, "N", true},
        {"lower-case y", {"YN1", 0, 0}, "y", false},
        {"YN1 ignores its limits", {"YN1", 5, 9}, "N", true},
        {"YN1 empty", {"YN1", 0, 0}, "", false},
        {"letters and digits", {"AN1", 1, 6}, "aZ09", true},
        {"letters with a blank", {"AN1", 1, 6}, "a Z", false},
        {"printable with DEL", {"AN2", 0, 12}, "pass\x7Fword", true},
        {"printable with a tab", {"AN2", 0, 12}, "pass\tword", false},
        {"printable with byte 0x80", {"AN2", 0, 12}, "caf\x80", false},
        {"printable partner name of 40", {"AN2", 1, 40}, std::string(40, 'p'), true},
        {"printable partner name of 41", {"AN2", 1, 40}, std::string(41, 'p'), false},
        {"printable empty below minimum 1", {"AN2", 1, 40}, "", false},
        {"unknown type", {"XX9", 0, 10}, "1", false},
        {"empty field's type", {}, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type.IsValid(c.value), c.valid) << c.label;
    }
}

// The default repeats '0' up to the minimum, so {"AN1", 3, 5} gives "000". With a minimum of 0,
// NS1 still gives one zero but AN2 gives an empty text.
TEST(ParmTypeTest, DefaultValueAndLengthFlag) {
    const struct {
        const char* label;
        CParmType type;
        const char* value;
        bool hasLength;
    } cases[] = {
        {"digits: minimum count of zeros", {"NS1", 15, 15}, "000000000000000", true},
        {"digits: at least one zero", {"NS1", 0, 2}, "0", true},
        {"letters and digits", {"AN1", 3, 5}, "000", true},
        {"printable without minimum", {"AN2", 0, 12}, "", true},
        {"printable with minimum", {"AN2", 2, 12}, "00", true},
        {"yes/no", {"YN1", 0, 0}, "N", false},
        {"invalid", {}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.type.DefaultValue(), c.value);
        EXPECT_EQ(c.type.HasLength(), c.hasLength);
    }
}

TEST(ParmFieldTest, SetValueKeepsOldValueWhenRefused) {
    CParmField field(CParmType("NS1", 8, 8), "TERMINAL ID", "00000000");
    // Seven digits miss the minimum of 8, so the zeros set at construction must survive.
    EXPECT_FALSE(field.SetValue("1234567"));
    EXPECT_EQ(field.GetValue(), "00000000");
    EXPECT_TRUE(field.SetValue("12345678"));
    EXPECT_EQ(field.GetValue(), "12345678");

    // A field built without arguments has a type that refuses even the empty text.
    const CParmField empty;
    EXPECT_EQ(empty.GetType().GetTypeName(), "INV");
    EXPECT_FALSE(empty.IsValid(""));
}

}  // namespace
