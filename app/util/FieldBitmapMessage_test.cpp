/*
 * Checks the printable presence bitmap and the field values of CFieldBitmapMessage. The table test
 * sets fields on a new message and compares both bitmap halves and the upper part; the second test
 * covers reading back, numbers out of range and Reset.
 */
#include "app/util/FieldBitmapMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(FieldBitmapMessageTest, BitmapAndHighPartAfterSettingFields) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> fields;
        const char* low;
        const char* high;
        const char* highPart;
    };
    // A character starts at '@' (0x40) and gains one bit per present field. Fields 25 and 30 are
    // bits 0 and 5 of the last high character, 0x40 | 0x01 | 0x20 = 0x61 or 'a'; field 48 is bit 5
    // of the first, 0x60 or a backquote. Six fields together give 0x7f. Field 3 shows as 'D' in
    // the low half and its value stays out of the high part.
    const Case cases[] = {
        {"nothing set", {}, "@@@@", "@@@@", "@@@@"},
        {"field 1", {{1, "x"}}, "@@@A", "@@@@", "@@@@"},
        {"fields 1 and 6", {{1, "x"}, {6, "y"}}, "@@@a", "@@@@", "@@@@"},
        {"field 24", {{24, "x"}}, "`@@@", "@@@@", "@@@@"},
        {"field 25", {{25, "abc"}}, "@@@@", "@@@A", "@@@Aabc"},
        {"field 48", {{48, "z"}}, "@@@@", "`@@@", "`@@@z"},
        {"high values in ascending order",
         {{48, "4"}, {30, "3"}, {25, "2"}, {3, "low"}},
         "@@@D",
         "`@@a",
         "`@@a234"},
        {"all six fields of a character",
         {{7, "a"}, {8, "b"}, {9, "c"}, {10, "d"}, {11, "e"}, {12, "f"}},
         "@@\x7f@",
         "@@@@",
         "@@@@"},
        {"a value replaced", {{26, "old"}, {26, "new"}}, "@@@@", "@@@B", "@@@Bnew"},
        {"an empty value is present without a value", {{27, ""}}, "@@@@", "@@@D", "@@@D"},
        {"an empty value clears an earlier one", {{27, "old"}, {27, ""}}, "@@@@", "@@@D", "@@@D"},
        {"numbers outside 1 to 48 change nothing", {{0, "x"}, {49, "y"}, {-1, "z"}}, "@@@@", "@@@@", "@@@@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFieldBitmapMessage message;
        // Pairs are applied in the listed order, so a repeated number tests replacing.
        for (const auto& [number, value] : c.fields) {
            EXPECT_EQ(message.SetField(number, value), number >= 1 && number <= 48);
        }
        EXPECT_EQ(message.GetLowBitmap(), c.low);
        EXPECT_EQ(message.GetHighBitmap(), c.high);
        EXPECT_EQ(message.BuildHighPart(), c.highPart);
    }
}

TEST(FieldBitmapMessageTest, PresenceValuesAndReset) {
    CFieldBitmapMessage message;
    message.SetField(5, "five");
    message.SetField(40, "");
    EXPECT_TRUE(message.IsFieldPresent(5));
    EXPECT_TRUE(message.IsFieldPresent(40));
    EXPECT_FALSE(message.IsFieldPresent(6));
    EXPECT_FALSE(message.IsFieldPresent(0));
    EXPECT_FALSE(message.IsFieldPresent(49));
    EXPECT_EQ(message.GetField(5), "five");
    EXPECT_EQ(message.GetField(40), "");
    EXPECT_EQ(message.GetField(6), "");
    EXPECT_EQ(message.GetField(49), "");

    message.Reset();
    EXPECT_FALSE(message.IsFieldPresent(5));
    EXPECT_EQ(message.GetField(5), "");
    EXPECT_EQ(message.GetLowBitmap(), "@@@@");
    EXPECT_EQ(message.GetHighBitmap(), "@@@@");
}

}  // namespace
