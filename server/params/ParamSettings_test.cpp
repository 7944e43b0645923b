/*
 * Checks the parameter record through its exact stored text and log form, since both are compared
 * character by character. Parse cases feed texts with refused, missing or foreign values and
 * compare what Serialize then writes. The remaining tests cover lookups by number, text-to-number
 * conversion, map comparison and the independence of copies. Nothing is shared between tests but
 * constant text and two small helpers.
 */
#include "server/params/ParamSettings.h"

#include <gtest/gtest.h>

namespace {

// The version, then 18 values. The two empty places are parameter 8, the password, and parameter
// 14, the dial prefix; the last value, the partner name, is a single space.
const std::string kDefaultText = "3;17;000000000000000;00000000;0;0;N;N;N;;N;Y;N;0;1;;18005550100;3; ;";

// The constructor leaves the map empty, so the defaults have to be asked for.
CParamSettings Defaults() {
    CParamSettings settings;
    settings.SetDefaults();
    return settings;
}

// Returns a copy of the parameters, so a test can change it without touching the record.
CParmFieldMap MapOf(const CParamSettings& settings) {
    CParmFieldMap map;
    settings.GetParmMap(map);
    return map;
}

TEST(ParamSettingsTest, DefaultRecordSerialisesToItsExactText) {
    const CParamSettings settings = Defaults();
    EXPECT_EQ(settings.Serialize(), kDefaultText);
    EXPECT_EQ(settings.GetVersion(), "3");
    // Numbers 0 to 17 make 18 entries, one more than the "17" stored in parameter 0.
    EXPECT_EQ(MapOf(settings).GetCount(), 18u);
    EXPECT_EQ(CParamSettings().Serialize(), "3;");  // an empty record holds no values
}

TEST(ParamSettingsTest, DumpShowsEveryParameterInNumberOrder) {
    EXPECT_EQ(Defaults().Dump(),
              "Param Settings:\n"
              "Ver=3\n"
              "No.0 NUMPARMS.NS1.1.2.17\n"
              "No.1 MERCHANT ID.NS1.15.15.000000000000000\n"
              "No.2 TERMINAL ID.NS1.8.8.00000000\n"
              "No.3 CHECK DIGIT.NS1.1.1.0\n"
              "No.4 MERCHANT CATEGORY.NS1.1.2.0\n"
              "No.5 CONTACTLESS CAPABALE.YN1.0.0.N\n"
              "No.6 CUSTOMER ACTIVATED.YN1.0.0.N\n"
              "No.7 USE CORVANE CLIENT/SERVER PASSWORD.YN1.0.0.N\n"
              "No.8 CORVANE CLIENT/SERVER PASSWORD.AN2.0.12.\n"
              "No.9 DO NOT CONNECT TO HOST ON STARTUP.YN1.0.0.N\n"
              "No.10 VERIFY SSL CERTIFICATE.YN1.0.0.Y\n"
              "No.11 GO TO SYSTEM TRAY WHEN MINIMIZED.YN1.0.0.N\n"
              "No.12 TRANSPORT METHOD.NS1.1.2.0\n"
              "No.13 MODEM COM PORT.NS1.1.3.1\n"
              "No.14 DIAL PREFIX.AN2.0.24.\n"
              "No.15 AUTHORIZATION PHONE NUMBER.NS1.1.11.18005550100\n"
              "No.16 IP CONNECT TIMEOUT.NS1.1.2.3\n"
              "No.17 PARTNER NAME.AN2.1.40. \n");
}

TEST(ParamSettingsTest, DumpNeverShowsThePassword) {
    CParamSettings settings;
    // The password is token 9, that is parameter 8. It has 7 characters against a mask of 8, so
    // the length does not show either.
    ASSERT_TRUE(
        settings.Parse("3;17;123456789012345;12345678;7;1;Y;N;Y;s3cret!;N;Y;N;0;1;;18005550100;3;Shop;"));
    const std::string dump = settings.Dump();
    EXPECT_EQ(dump.find("s3cret"), std::string::npos);
    // Looks for the whole masked line, because the check above would also pass if the line were
    // left out.
    EXPECT_NE(dump.find("No.8 CORVANE CLIENT/SERVER PASSWORD.AN2.0.12.XXXXXXXX\n"), std::string::npos)
        << dump;
}

TEST(ParamSettingsTest, ParseGivesBackWhatSerializeWrote) {
    // Apart from parameter 0 the values differ from the defaults, so one that Parse lost would
    // show up as its default. The password holds a space and a tilde, the two ends of printable
    // ASCII.
    const std::string text =
        "3;17;123456789012345;12345678;7;4;Y;Y;Y;pa ss~;Y;N;Y;1;12;9,;19995551234;30;Shop;";
    CParamSettings first;
    ASSERT_TRUE(first.Parse(text));
    EXPECT_EQ(first.Serialize(), text);
    CParamSettings second;
    ASSERT_TRUE(second.Parse(first.Serialize()));
    // Compares names and types as well, which the stored text does not carry.
    EXPECT_TRUE(ParamMapsEqual(MapOf(first), MapOf(second)));
    EXPECT_EQ(first.GetVersion(), second.GetVersion());
}

TEST(ParamSettingsTest, ParseKeepsDefaultsForRefusedValuesAndOtherVersions) {
    const CParmFieldMap defaults = MapOf(Defaults());
    // A refused value costs just its own place: "1234567" is too short for the 8-digit terminal
    // id, yet the "5" behind it becomes the check digit. In "3;;;;;;y;Y;" the "y" is token 6,
    // parameter 5, and is refused, while "Y" is token 7, parameter 6, and is taken.
    const struct {
        const char* label;
        std::string text;
        bool result;
        std::string serialised;
    } cases[] = {
        {"another version", "4;17;123456789012345;", false, kDefaultText},
        {"empty text", "", false, kDefaultText},
        {"no version token", ";17;123456789012345;", false, kDefaultText},
        {"only the version", "3;", true, kDefaultText},
        {"terminal id of 7 digits, others taken", "3;17;123456789012345;1234567;5;", true,
         "3;17;123456789012345;00000000;5;0;N;N;N;;N;Y;N;0;1;;18005550100;3; ;"},
        {"terminal id of 9 digits", "3;17;;123456789;", true, kDefaultText},
        {"terminal id with a letter", "3;17;;1234567A;", true, kDefaultText},
        {"lower-case y refused, Y taken", "3;;;;;;y;Y;", true,
         "3;17;000000000000000;00000000;0;0;N;Y;N;;N;Y;N;0;1;;18005550100;3; ;"},
        {"partner name of 41 refused", "3;17;;;;;;;;;;;;;;;;;" + std::string(41, 'p') + ";", true,
         kDefaultText},
        {"empty partner name refused", "3;17;;;;;;;;;;;;;;;;;;", true, kDefaultText},
        {"text without a final separator", "3;17;;;;;;;;;;;;;;;;;Shop", true,
         "3;17;000000000000000;00000000;0;0;N;N;N;;N;Y;N;0;1;;18005550100;3;Shop;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CParamSettings settings;
        EXPECT_EQ(settings.Parse(c.text), c.result);
        EXPECT_EQ(settings.Serialize(), c.serialised);
        // Holds for rejected texts too: Parse does not keep the version token it read.
        EXPECT_EQ(settings.GetVersion(), "3");
        // Equal text does not prove equal names, types and lengths, so the maps are compared as
        // well.
        if (c.serialised == kDefaultText) {
            EXPECT_TRUE(ParamMapsEqual(MapOf(settings), defaults));
        }
    }
}

TEST(ParamSettingsTest, ReadersLookUpByNumber) {
    const CParmFieldMap map = MapOf(Defaults());
    EXPECT_EQ(map.GetIntValue(kParmIpConnectTimeout), 3);
    EXPECT_EQ(map.GetValueText(kParmVerifySslCertificate), "Y");
    // 18 and -1 lie just outside the known numbers. A missing parameter reads as empty text or 0,
    // so a reader cannot tell it from a stored empty value.
    EXPECT_EQ(map.GetValueText(18), "");
    EXPECT_EQ(map.GetValueText(-1), "");
    EXPECT_EQ(map.GetIntValue(18), 0);
}

TEST(ParamSettingsTest, TextToIntReadsLikeTheCLibrary) {
    // Leading spaces and one sign are accepted and reading stops at the first character that is
    // not a digit, so "  42x" gives 42 and "x1" gives 0. Values beyond 32 bits stop at the nearest
    // limit.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"3", 3},
        {"  42x", 42},
        {"-7", -7},
        {"+5", 5},
        {"x1", 0},
        {"", 0},
        {"01", 1},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParmTextToInt(c.text), c.value) << c.text;
}

TEST(ParamSettingsTest, MapsEqualIgnoresOrderButNotAnyDetail) {
    const CParmType digits("NS1", 1, 2);
    CParmFieldMap a;
    a.SetAt(1, CParmField(digits, "ONE", "1"));
    a.SetAt(2, CParmField(digits, "TWO", "2"));
    CParmFieldMap b;
    // Added in the opposite order to the first map, so a comparison that depended on insertion
    // order would fail here.
    b.SetAt(2, CParmField(digits, "TWO", "2"));
    b.SetAt(1, CParmField(digits, "ONE", "1"));
    EXPECT_TRUE(ParamMapsEqual(a, b));

    CParmFieldMap otherValue = b;
    otherValue.SetAt(2, CParmField(digits, "TWO", "3"));
    EXPECT_FALSE(ParamMapsEqual(a, otherValue));
    CParmFieldMap otherMinimum = b;
    // The value "2" fits both types, so the minimum length is the one difference. Each variant
    // starts from an equal map and changes one detail, so a failure points at that detail.
    otherMinimum.SetAt(2, CParmField(CParmType("NS1", 0, 2), "TWO", "2"));
    EXPECT_FALSE(ParamMapsEqual(a, otherMinimum));
    CParmFieldMap otherName = b;
    otherName.SetAt(2, CParmField(digits, "two", "2"));
    EXPECT_FALSE(ParamMapsEqual(a, otherName));
    CParmFieldMap fewer = b;
    fewer.RemoveAll();
    fewer.SetAt(1, CParmField(digits, "ONE", "1"));
    EXPECT_FALSE(ParamMapsEqual(a, fewer));
    // Checked both ways round: a comparison that walked just its first argument would find each
    // entry of the smaller map in the larger one and call them equal.
    EXPECT_FALSE(ParamMapsEqual(fewer, a));
}

TEST(ParamSettingsTest, CopiesOwnTheirFields) {
    CParamSettings original = Defaults();
    CParamSettings copy = original;
    CParmFieldMap map = MapOf(copy);
    // Lookup gives access to the field inside this map, so the change reaches the record when
    // SetParmMap copies the map back.
    map.Lookup(kParmTerminalId)->SetValue("12345678");
    copy.SetParmMap(map);
    // The first record keeps its default, so copying a record does not leave the two sharing
    // fields.
    EXPECT_EQ(MapOf(original).GetValueText(kParmTerminalId), "00000000");
    EXPECT_EQ(MapOf(copy).GetValueText(kParmTerminalId), "12345678");
}

}  // namespace
