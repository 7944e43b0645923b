#include "server/log/LogMasking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "server/protocol/CardBrands.h"

namespace {

#define FS "\x1c"

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EncryptedMessageMask : public ::testing::TestWithParam<Case> {};

TEST_P(EncryptedMessageMask, RewritesTheLine) {
    std::string line = GetParam().in;
    MaskEncryptedMessage(line);
    EXPECT_EQ(GetParam().out, line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EncryptedMessageMask,
    ::testing::Values(Case{"Fs2SentTo", "[10:15:00][" FS "2A1B2C3D] sent to 10.1.2.3",
                           "[10:15:00][ Encrypted Msg ] sent to 10.1.2.3"},
                      Case{"Fs1ReceivedFrom", "[" FS "1FFEE] received from 10.1.2.3",
                           "[ Encrypted Msg ] received from 10.1.2.3"},
                      Case{"Fs1BeforeFs2", "a" FS "2xx b" FS "1yy sent to z",
                           "a" FS "2xx b Encrypted Msg ] sent to z"},
                      Case{"SentToWinsOverReceivedFrom", "[" FS "2AB] received from q sent to z",
                           "[ Encrypted Msg ] sent to z"},
                      // clang-format off
        Case{"Fs2WithoutWordStaysWhole", "[" FS "2AB\x11k\x12\x1e" "c\x1f]", "[" FS "2AB\x11k\x12\x1e" "c\x1f]"},
        Case{"ClearFrameLosesKeyAndChallenge", "x\x11" "KEY\x12y\x1e" "CH\x1fz", "xyz"},
        Case{"OnlyFirstKeySpan", "\x11" "a\x12-\x11" "b\x12", "-\x11" "b\x12"},
        Case{"Dc1WithoutDc2Kept", "a\x11" "b \x1e" "c\x1f d", "a\x11" "b  d"},
        Case{"Dc2BeforeDc1Kept", "a\x12" "b\x11" "c", "a\x12" "b\x11" "c"},
                      // clang-format on
                      Case{"Fs0IsClear", FS "000\x02<x/>\x03 sent to z", FS "000\x02<x/>\x03 sent to z"},
                      // A word before the message (a client's text may hold it) cuts nothing.
                      Case{"WordBeforeTheMessageCutsNothing", "sent to [" FS "2AB]", "sent to [" FS "2AB]"},
                      Case{"WordBeforeAndAfter", "sent to x [" FS "2AB] received from y",
                           "sent to x [ Encrypted Msg ] received from y"}),
    [](const auto& info) { return std::string(info.param.name); });

class RequestTextMask : public ::testing::TestWithParam<Case> {};

TEST_P(RequestTextMask, MasksCardData) {
    std::string text = GetParam().in;
    MaskRequestText(text);
    EXPECT_EQ(GetParam().out, text);
    EXPECT_EQ(GetParam().in.size(), text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTextMask,
    ::testing::Values(
        Case{"Track2KeepsEqualsAndFourBefore",
             "TranCode=Sale" FS "Track2=;4111111111111111=2512101123?" FS "Purchase=1.00",
             "TranCode=Sale" FS "Track2=XXXXXXXXXXXXX1111=XXXXXXXXXXX" FS "Purchase=1.00"},
        Case{"Track2SeveralEquals", "Track2=12345678=99=88" FS, "Track2=XXXX5678=XX=XX" FS},
        Case{"Track2WithoutEquals", "Track2=4111111111111111" FS "x=1", "Track2=XXXXXXXXXXXX1111" FS "x=1"},
        Case{"Track2ShortBeforeEquals", "Track2=12=345" FS, "Track2=12=XXX" FS},
        Case{"Track2LastField", "a=1" FS "Track2=4111111111111111=2512",
             "a=1" FS "Track2=XXXXXXXXXXXX1111=XXXX"},
        Case{"Track2WithAcctNoAndExpDate",
             "Track2=4111111111111111=2512" FS "AcctNo=4111111111111111" FS "ExpDate=1225",
             "Track2=XXXXXXXXXXXX1111=XXXX" FS "AcctNo=XXXXXXXXXXXX1111" FS "ExpDate=XXXX"},
        Case{"AcctNoKeepsLastFour", "AcctNo=4111111111111111" FS "ExpDate=1225" FS "Purchase=1.00",
             "AcctNo=XXXXXXXXXXXX1111" FS "ExpDate=XXXX" FS "Purchase=1.00"},
        Case{"AcctNoLastField", "Purchase=1.00" FS "AcctNo=4111111111111111",
             "Purchase=1.00" FS "AcctNo=XXXXXXXXXXXX1111"},
        Case{"AcctNoShortKept", "AcctNo=123" FS, "AcctNo=123" FS},
        Case{"ExpDateLastField", "AcctNo=5500000000000004" FS "ExpDate=0926",
             "AcctNo=XXXXXXXXXXXX0004" FS "ExpDate=XXXX"},
        Case{"CvvAndPinAllX", "CVVData=123" FS "PINBlock=ABCDEF0123456789" FS "z=1",
             "CVVData=XXX" FS "PINBlock=XXXXXXXXXXXXXXXX" FS "z=1"},
        Case{"PinLastField", "CVVData=123" FS "PINBlock=ABCD", "CVVData=XXX" FS "PINBlock=XXXX"},
        Case{"RepeatedKeysAllMasked",
             "AcctNo=4111111111111111" FS "AcctNo=5500000000000004" FS "CVVData=1" FS "CVVData=22",
             "AcctNo=XXXXXXXXXXXX1111" FS "AcctNo=XXXXXXXXXXXX0004" FS "CVVData=X" FS "CVVData=XX"},
        Case{"EmptyValues", "AcctNo=" FS "Track2=" FS "ExpDate=", "AcctNo=" FS "Track2=" FS "ExpDate="},
        Case{"NoCardData", "TranCode=Sale" FS "Purchase=1.00", "TranCode=Sale" FS "Purchase=1.00"},
        Case{"KeysAreCaseSensitive", "acctno=4111111111111111", "acctno=4111111111111111"},
        // A card field's name inside another field's value is the client's words: only fields mask.
        Case{"AcctNoInAMemo", "Memo=see AcctNo=1234 thanks" FS "AcctNo=4111111111111111",
             "Memo=see AcctNo=1234 thanks" FS "AcctNo=XXXXXXXXXXXX1111"},
        Case{"Track2InAMemo", "Memo=Track2=5 cups" FS "x=1", "Memo=Track2=5 cups" FS "x=1"},
        Case{"PinBlockInAMemo", "Memo=PINBlock=ok done", "Memo=PINBlock=ok done"},
        Case{"ExpDateInAnAddress", "Address=ExpDate=1230 apt 5" FS "ExpDate=1225",
             "Address=ExpDate=1230 apt 5" FS "ExpDate=XXXX"},
        Case{"CvvDataInAMemo", "CVVData=123" FS "Memo=CVVData=999 rear",
             "CVVData=XXX" FS "Memo=CVVData=999 rear"},
        Case{"FirstField", "AcctNo=4111111111111111", "AcctNo=XXXXXXXXXXXX1111"}),
    [](const auto& info) { return std::string(info.param.name); });

// A client's text within one log line: every control byte and every backslash escaped, so each escape of the
// line is the log's own; nothing of the text dropped, and nothing masked here (the writer masks each line
// once, reading the escapes). A request's field separators stay.
TEST(ShowClientTextTest, EscapesEveryControlByteAndBackslashAndMasksNothing) {
    // clang-format off
    const Case cases[] = {
        {"CrLf", "Memo=a\r\nb", "Memo=a\\x0D\\x0Ab"},
        {"LoneCrAndLf", "\ra\n", "\\x0Da\\x0A"},
        {"CardJoinedByCrLf", "4532\r\n0173\r\n9586\r\n0409 x",
         "4532\\x0D\\x0A0173\\x0D\\x0A9586\\x0D\\x0A0409 x"},
        // A login's key blob and challenge are framed by these bytes: a client's own are kept, escaped.
        {"RsUsSpanKept", "Card 4532 0151 1283\x1e" "0366\x1f" "WORDA", "Card 4532 0151 1283\\x1E0366\\x1FWORDA"},
        {"Dc1Dc2SpanKept", "Card 4532 0151 1283\x11" "0366\x12" "WORDB", "Card 4532 0151 1283\\x110366\\x12WORDB"},
        {"TextBetweenSpanBytesKept", "Hidden\x1e" "NOTE1\x1f" "end", "Hidden\\x1ENOTE1\\x1Fend"},
        {"EncryptedFrameLookalike", "x" FS "1AB sent to y", "x\\x1C1AB sent to y"},
        {"TabAndDel", "a\tb\x7f", "a\\x09b\\x7F"},
        // A client's own "\x45" is no escape of the log's.
        {"TypedEscape", "\\x4532015112830366", "\\x5Cx4532015112830366"},
        {"LoneBackslash", "C:\\POS\\", "C:\\x5CPOS\\x5C"},
        {"NoControlByteNorBackslashLeftAsItIs", "4532 0173 9586 0409", "4532 0173 9586 0409"},
        {"Empty", "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string text = c.in;
        ShowClientText(text);
        EXPECT_EQ(c.out, text) << c.name;
        EXPECT_EQ(c.in == c.out, ShownAsSent(c.in)) << c.name;
    }
    // clang-format off
    std::string request = "TStream=Transaction" FS "Memo=a\x1e" "4532 0151 1283 0366\x1f" FS "1x=sent to\\" FS;
    ShowClientRequestText(request);
    EXPECT_EQ("TStream=Transaction" FS "Memo=a\\x1E4532 0151 1283 0366\\x1F\\x1C1x=sent to\\x5C\\x1C", request);
    // clang-format on
}

class CardNumberMask : public ::testing::TestWithParam<Case> {};

TEST_P(CardNumberMask, KeepsOnlyTheLastFourDigitsOfLuhnValidRuns) {
    std::string line = GetParam().in;
    MaskCardNumbers(line);
    EXPECT_EQ(GetParam().out, line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CardNumberMask,
    ::testing::Values(
        Case{"Plain", "Memo=4111111111111111" FS "x=1", "Memo=XXXXXXXXXXXX1111" FS "x=1"},
        Case{"BlanksBetweenGroups", "[4111 1111 1111 1111]", "[XXXX XXXX XXXX 1111]"},
        Case{"DashesBetweenGroups", "t=5454-5454-5454-5454-", "t=XXXX-XXXX-XXXX-5454-"},
        Case{"Track1Style", "%B4111111111111111^DOE/JOHN^2512101?", "%BXXXXXXXXXXXX1111^DOE/JOHN^2512101?"},
        Case{"ThirteenAndNineteenDigits", "4111111111119 or 4111111111111111110",
             "XXXXXXXXX1119 or XXXXXXXXXXXXXXX1110"},
        Case{"Amex", "<RefNo>378282246310005</RefNo>", "<RefNo>XXXXXXXXXXX0005</RefNo>"},
        Case{"NumberInFrontOfTheCard", "Table 5 4111111111111111", "Table 5 XXXXXXXXXXXX1111"},
        Case{"TwoCards", "4111111111111111=2512 and 6011000990139424",
             "XXXXXXXXXXXX1111=2512 and XXXXXXXXXXXX9424"},
        // clang-format off
        Case{"BetweenNonAsciiBytes", "\xc3\xa9\xff\x80" "4111111111111111\xc3\xa9", "\xc3\xa9\xff\x80" "XXXXXXXXXXXX1111\xc3\xa9"},
        // clang-format on
        Case{"CheckDigitFails", "4111111111111112", "4111111111111112"},
        Case{"TwelveDigits", "411111111111", "411111111111"},
        Case{"AlreadyMasked", "AcctNo=XXXXXXXXXXXX1111", "AcctNo=XXXXXXXXXXXX1111"},
        Case{"TimesAndAmounts", "[14:03:27]Queued:045:003 Amt:12.50 10.0.0.1:0042",
             "[14:03:27]Queued:045:003 Amt:12.50 10.0.0.1:0042"},
        // The log's escape of a control byte is the space it stands for: its hex digits are
        // never read with a number beside it, nor masked.
        Case{"EscapeBeforeElevenDigits", "Ref\\x0914056086574", "Ref\\x0914056086574"},
        Case{"EscapeBeforeTwelveDigits", "R\\x01104056086571", "R\\x01104056086571"},
        Case{"CardJoinedByEscapes", "4532\\x1E0151\\x1E1283\\x1E0366", "XXXX\\x1EXXXX\\x1EXXXX\\x1E0366"},
        Case{"CardAfterAnEscape", "\\x094532015112830366\\x0A", "\\x09XXXXXXXXXXXX0366\\x0A"},
        // A client's backslash is shown \x5C: its own "\x45" before, inside or after a card hides no digit.
        Case{"TypedEscapeBeforeACard", "Memo=\\x5Cx4532015112830366", "Memo=\\x5CxXXXXXXXXXXXX0366"},
        Case{"TypedEscapeInsideACard", "4532 0151\\x5Cx45 1283 0366", "4532 0151\\x5Cx45 1283 0366"},
        Case{"TypedEscapeAfterACard", "4532015112830366\\x5Cx45", "XXXXXXXXXXXX0366\\x5Cx45"},
        // An escape the log never writes is none of its own: digits after it are digits.
        Case{"AnEscapeNotTheLogsBeforeACard", "Memo=\\x4532015112830366", "Memo=\\xXXXXXXXXXXXX0366"},
        Case{"BackslashesJoinAsMarks", "4532\\x5C0151\\x5C1283\\x5C0366", "XXXX\\x5CXXXX\\x5CXXXX\\x5C0366"},
        // Each escape read once as the byte it stands for: the number after a card stays whole.
        Case{"CardThenATabThenANumber", "Memo=4532015112830366\\x09123456787",
             "Memo=XXXXXXXXXXXX0366\\x09123456787"},
        Case{"CardThenCrLfThenANumber", "Memo=4532015112830366\\x0D\\x0A123456787",
             "Memo=XXXXXXXXXXXX0366\\x0D\\x0A123456787"}),
    [](const auto& info) { return std::string(info.param.name); });

class DigitRunMask : public ::testing::TestWithParam<Case> {};

TEST_P(DigitRunMask, KeepsOnlyTheLastFourDigitsOfEveryLongRun) {
    EXPECT_EQ(GetParam().out, MaskFreeText(GetParam().in));
}

INSTANTIATE_TEST_SUITE_P(
    StoredText, DigitRunMask,
    ::testing::Values(Case{"CardInTraceText", "MP13 card 4111111111111111", "MP13 card XXXXXXXXXXXX1111"},
                      Case{"CheckDigitFails", "4111111111111112", "XXXXXXXXXXXX1112"},
                      Case{"FifteenDigitsOfACutMemo", "card 411111111111111", "card XXXXXXXXXXX1111"},
                      Case{"ThirteenDigits", "1234567890123", "XXXXXXXXX0123"},
                      Case{"TwelveDigitsStay", "123456789012 and 1234-5678-9012",
                           "123456789012 and 1234-5678-9012"},
                      Case{"LongerThanACard", "12345678901234567890123", "XXXXXXXXXXXXXXXXXXX0123"},
                      Case{"BlanksAndDashesStay", "4111 1111-1111 1112.", "XXXX XXXX-XXXX 1112."},
                      Case{"EveryRun", "a 4111111111111111 b 5500000000000005 c",
                           "a XXXXXXXXXXXX1111 b XXXXXXXXXXXX0005 c"},
                      Case{"FourBlanksDoNotJoin", "1234567    890123456", "1234567    890123456"},
                      // Raw text holds no escape of the log's: a backslash is a backslash.
                      Case{"TypedEscapeBeforeACard", "\\x4532015112830366", "\\xXXXXXXXXXXXX0366"},
                      Case{"TypedEscapeBeforeTwelveDigits", "\\x09123456789012", "\\xXXXXXXXXXX9012"},
                      Case{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The one joining rule, as both masks apply it: what the stored-text mask (MaskFreeText) and the log's mask
// make of the same text, whether it stands in Memo, Address or the trace text. The reply's Memo is echoed
// after the stored-text mask, so it reads as the first column. The log also wants the same join throughout a
// card, spaces of every kind left out, and the Luhn check; it reads no X as a digit.
struct JoinCase {
    const char* name;
    std::string in;
    std::string stored;
    std::string logged;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name;
}

class JoinedGroups : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinedGroups, AreMaskedByBothMasksAlike) {
    EXPECT_EQ(GetParam().stored, MaskFreeText(GetParam().in));
    std::string line = GetParam().in;
    MaskCardNumbers(line);
    EXPECT_EQ(GetParam().logged, line);
}

INSTANTIATE_TEST_SUITE_P(
    BothMasks, JoinedGroups,
    ::testing::Values(
        JoinCase{"Dots", "4111.1111.1111.1111", "XXXX.XXXX.XXXX.1111", "XXXX.XXXX.XXXX.1111"},
        JoinCase{"Slashes", "4111/1111/1111/1111", "XXXX/XXXX/XXXX/1111", "XXXX/XXXX/XXXX/1111"},
        JoinCase{"Underscores", "4111_1111_1111_1111", "XXXX_XXXX_XXXX_1111", "XXXX_XXXX_XXXX_1111"},
        JoinCase{"DashesBetweenBlanks", "4111 - 1111 - 1111 - 1111", "XXXX - XXXX - XXXX - 1111",
                 "XXXX - XXXX - XXXX - 1111"},
        JoinCase{"OneBlankOnEitherSide", "4111 .1111. 1111.1111", "XXXX .XXXX. XXXX.1111",
                 "XXXX .XXXX. XXXX.1111"},
        JoinCase{"DoubledBlanks", "Memo=4111  1111  1111 1111", "Memo=XXXX  XXXX  XXXX 1111",
                 "Memo=XXXX  XXXX  XXXX 1111"},
        JoinCase{"FourBlanksInARowDoNotJoin", "4111    1111    1111    1111", "4111    1111    1111    1111",
                 "4111    1111    1111    1111"},
        JoinCase{"SixBytesDoNotJoin", "4111 -- - 1111 -- - 1111 -- - 1111",
                 "4111 -- - 1111 -- - 1111 -- - 1111", "4111 -- - 1111 -- - 1111 -- - 1111"},
        JoinCase{"ALetterDoesNotJoin", "4111 o 1111 o 1111 o 1111", "4111 o 1111 o 1111 o 1111",
                 "4111 o 1111 o 1111 o 1111"},
        JoinCase{"MixedJoinersStoredTextOnly", "4111.1111-1111 1111", "XXXX.XXXX-XXXX 1111",
                 "4111.1111-1111 1111"},
        JoinCase{"CardThenExpiry", "4111 1111 1111 1111 12/25", "XXXX XXXX XXXX XXXX 12/25",
                 "XXXX XXXX XXXX 1111 12/25"},
        JoinCase{"BehindALabelOfEight", "Card no 4111.1111.1111.1111", "Card no XXXX.XXXX.XXXX.1111",
                 "Card no XXXX.XXXX.XXXX.1111"},
        JoinCase{"CutAtTwentyCharacters", "Card no 411111111111", "Card no 411111111111",
                 "Card no 411111111111"},
        JoinCase{"NearCardFailsLuhn", "4111.1111.1111.1112", "XXXX.XXXX.XXXX.1112", "4111.1111.1111.1112"},
        JoinCase{"TwelveDigitsStay", "4111.1111.1111", "4111.1111.1111", "4111.1111.1111"},
        JoinCase{"AddressAndPort", "from 192.168.1.20:0042", "from XXX.XXX.X.XX:0042",
                 "from 192.168.1.20:0042"},
        JoinCase{"DateAndTime", "03/07/2018 14:03:27", "XX/XX/XXXX XX:03:27", "03/07/2018 14:03:27"},
        JoinCase{"AmountList", "12.50, 100.00, 7.25, 3.10", "XX.XX, XXX.XX, X.X5, 3.10",
                 "12.50, 100.00, 7.25, 3.10"},
        // As POS programs on other platforms send them: pasted numbers, a word processor's dashes.
        // clang-format off
        JoinCase{"Latin1NoBreakSpace", "Memo=4532\xa0" "0173\xa0" "9586\xa0" "0409",
                 "Memo=XXXX\xa0" "XXXX\xa0" "XXXX\xa0" "0409", "Memo=XXXX\xa0" "XXXX\xa0" "XXXX\xa0" "0409"},
        JoinCase{"Utf8NoBreakSpace", "4532\xc2\xa0" "0173\xc2\xa0" "9586\xc2\xa0" "0409",
                 "XXXX\xc2\xa0" "XXXX\xc2\xa0" "XXXX\xc2\xa0" "0409",
                 "XXXX\xc2\xa0" "XXXX\xc2\xa0" "XXXX\xc2\xa0" "0409"},
        JoinCase{"Windows1252EnDash", "4532\x96" "0173\x96" "9586\x96" "0409",
                 "XXXX\x96" "XXXX\x96" "XXXX\x96" "0409", "XXXX\x96" "XXXX\x96" "XXXX\x96" "0409"},
        JoinCase{"Utf8EnDashBetweenBlanks", "4532 \xe2\x80\x93 0173 \xe2\x80\x93 9586 \xe2\x80\x93 0409",
                 "XXXX \xe2\x80\x93 XXXX \xe2\x80\x93 XXXX \xe2\x80\x93 0409",
                 "XXXX \xe2\x80\x93 XXXX \xe2\x80\x93 XXXX \xe2\x80\x93 0409"},
        JoinCase{"MiddleDot", "4532\xc2\xb7" "0173\xc2\xb7" "9586\xc2\xb7" "0409",
                 "XXXX\xc2\xb7" "XXXX\xc2\xb7" "XXXX\xc2\xb7" "0409",
                 "XXXX\xc2\xb7" "XXXX\xc2\xb7" "XXXX\xc2\xb7" "0409"},
        // clang-format on
        JoinCase{"TwoDashes", "4532--0173--9586--0409", "XXXX--XXXX--XXXX--0409", "XXXX--XXXX--XXXX--0409"},
        JoinCase{"ThreeBlanks", "Address=4532   0173   9586   0409", "Address=XXXX   XXXX   XXXX   0409",
                 "Address=XXXX   XXXX   XXXX   0409"},
        JoinCase{"DashBetweenTwoBlanks", "4532  -  0173  -  9586  -  0409", "XXXX  -  XXXX  -  XXXX  -  0409",
                 "XXXX  -  XXXX  -  XXXX  -  0409"},
        JoinCase{"CrLf", "lane 1 4532\r\n0173\r\n9586\r\n0409", "lane X XXXX\r\nXXXX\r\nXXXX\r\n0409",
                 "lane 1 XXXX\r\nXXXX\r\nXXXX\r\n0409"},
        JoinCase{"TwoDotsThroughout", "4111..1111..1111..1111", "XXXX..XXXX..XXXX..1111",
                 "XXXX..XXXX..XXXX..1111"},
        JoinCase{"DotsAndDoubledDotsMixed", "4111..1111.1111..1111", "XXXX..XXXX.XXXX..1111",
                 "4111..1111.1111..1111"},
        // Joins that differ only in their spaces are one join: a Memo wrapped over two lines, a number pasted
        // with TABs or no-break spaces beside blanks.
        // clang-format off
        JoinCase{"BlanksAndACrLf", "Card 4532 0173 9586\r\n0409", "Card XXXX XXXX XXXX\r\n0409",
                 "Card XXXX XXXX XXXX\r\n0409"},
        JoinCase{"TabsAndABlank", "4532\t0173 9586\t0409", "XXXX\tXXXX XXXX\t0409", "XXXX\tXXXX XXXX\t0409"},
        JoinCase{"Latin1NoBreakSpacesAndABlank", "4532\xa0" "0173 9586\xa0" "0409",
                 "XXXX\xa0" "XXXX XXXX\xa0" "0409", "XXXX\xa0" "XXXX XXXX\xa0" "0409"},
        JoinCase{"Utf8NoBreakSpaceAndBlanks", "4532 0173\xc2\xa0" "9586 0409",
                 "XXXX XXXX\xc2\xa0" "XXXX 0409", "XXXX XXXX\xc2\xa0" "XXXX 0409"},
        JoinCase{"DashesBetweenSpacesOfEveryKind",
                 "4532 - 0173\t-\t9586\xe2\x80\xaf-\xe3\x80\x80" "0409",
                 "XXXX - XXXX\t-\tXXXX\xe2\x80\xaf-\xe3\x80\x80" "0409",
                 "XXXX - XXXX\t-\tXXXX\xe2\x80\xaf-\xe3\x80\x80" "0409"},
        // A join of a few characters that takes more than five bytes: an en dash between UTF-8 no-break
        // spaces (HTML pasted from a web page), a word processor's en dash between two blanks each side.
        JoinCase{"Utf8EnDashBetweenNoBreakSpaces",
                 "4532\xc2\xa0\xe2\x80\x93\xc2\xa0" "0173\xc2\xa0\xe2\x80\x93\xc2\xa0"
                 "9586\xc2\xa0\xe2\x80\x93\xc2\xa0" "0409",
                 "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0"
                 "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "0409",
                 "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0"
                 "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "0409"},
        JoinCase{"Utf8EnDashBetweenTwoBlanks",
                 "4532  \xe2\x80\x93  0173  \xe2\x80\x93  9586  \xe2\x80\x93  0409",
                 "XXXX  \xe2\x80\x93  XXXX  \xe2\x80\x93  XXXX  \xe2\x80\x93  0409",
                 "XXXX  \xe2\x80\x93  XXXX  \xe2\x80\x93  XXXX  \xe2\x80\x93  0409"},
        JoinCase{"SixCharactersDoNotJoin",
                 "4532 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 0173 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 "
                 "9586 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 0409",
                 "4532 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 0173 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 "
                 "9586 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 0409",
                 "4532 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 0173 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 "
                 "9586 \xe2\x80\x94\xe2\x80\x94 \xe2\x80\x94 0409"},
        // clang-format on
        // Marks still tell apart what only its spaces do not: a dash beside a join of spaces alone, a date
        // with its time after a TAB, an address with its port after a line break.
        JoinCase{"ADashAndSpacesMixed", "4532-0173\t9586 0409", "XXXX-XXXX\tXXXX 0409",
                 "4532-0173\t9586 0409"},
        JoinCase{"DateTabTime", "2018-03-07\t14:03:27.5", "XXXX-XX-XX\tXX:X3:27.5", "2018-03-07\t14:03:27.5"},
        JoinCase{"AddressAndPortAfterALineBreak", "peer\r\n192.168.100.200:9000",
                 "peer\r\nXXX.XXX.XXX.XXX:9000", "peer\r\n192.168.100.200:9000"},
        JoinCase{"AmountListWithTabs", "12.50,\t100.00,\t7.25,\t3.10", "XX.XX,\tXXX.XX,\tX.X5,\t3.10",
                 "12.50,\t100.00,\t7.25,\t3.10"},
        // A control byte beside blanks is one more space; dashes and hyphens of every kind are one mark, and
        // the dots and bullets of other code pages join as ASCII marks do.
        // clang-format off
        JoinCase{"EscBesideBlanks", "Card 4532 0151 1283\x1b" "0366", "Card XXXX XXXX XXXX\x1b" "0366",
                 "Card XXXX XXXX XXXX\x1b" "0366"},
        JoinCase{"RsAndUsBesideBlanks", "4532 0151\x1e" "1283 \x1f" "0366", "XXXX XXXX\x1e" "XXXX \x1f" "0366",
                 "XXXX XXXX\x1e" "XXXX \x1f" "0366"},
        JoinCase{"DashesOfMixedKinds", "4532-0151\xe2\x80\x93" "1283\x96" "0366",
                 "XXXX-XXXX\xe2\x80\x93" "XXXX\x96" "0366", "XXXX-XXXX\xe2\x80\x93" "XXXX\x96" "0366"},
        JoinCase{"MinusFullWidthHyphenAndSoftHyphen",
                 "4532 \xe2\x88\x92 0151 \xef\xbc\x8d 1283 \xc2\xad 0366 \xe2\x80\x90 x",
                 "XXXX \xe2\x88\x92 XXXX \xef\xbc\x8d XXXX \xc2\xad 0366 \xe2\x80\x90 x",
                 "XXXX \xe2\x88\x92 XXXX \xef\xbc\x8d XXXX \xc2\xad 0366 \xe2\x80\x90 x"},
        JoinCase{"Utf8Bullets", "4532\xe2\x80\xa2" "0151\xe2\x80\xa2" "1283\xe2\x80\xa2" "0366",
                 "XXXX\xe2\x80\xa2" "XXXX\xe2\x80\xa2" "XXXX\xe2\x80\xa2" "0366",
                 "XXXX\xe2\x80\xa2" "XXXX\xe2\x80\xa2" "XXXX\xe2\x80\xa2" "0366"},
        JoinCase{"Windows1252Bullets", "4532\x95" "0151\x95" "1283\x95" "0366", "XXXX\x95" "XXXX\x95" "XXXX\x95" "0366",
                 "XXXX\x95" "XXXX\x95" "XXXX\x95" "0366"},
        JoinCase{"ADotIsNoDash", "4532-0151\xc2\xb7" "1283-0366", "XXXX-XXXX\xc2\xb7" "XXXX-0366",
                 "4532-0151\xc2\xb7" "1283-0366"},
        // A short word of another script between two numbers joins nothing, in UTF-8 and in Windows-1252.
        JoinCase{"CyrillicWord", "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 1234567 \xd0\xbe\xd1\x82 20240115",
                 "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 1234567 \xd0\xbe\xd1\x82 20240115",
                 "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 1234567 \xd0\xbe\xd1\x82 20240115"},
        JoinCase{"CyrillicLetter", "\xd0\xa1\xd1\x87 1234567 \xd0\xb8 7654321",
                 "\xd0\xa1\xd1\x87 1234567 \xd0\xb8 7654321", "\xd0\xa1\xd1\x87 1234567 \xd0\xb8 7654321"},
        JoinCase{"GreekWord", "\xce\xa0\xce\xb1\xcf\x81 1234567 \xce\xba\xce\xb1\xce\xb9 20240115",
                 "\xce\xa0\xce\xb1\xcf\x81 1234567 \xce\xba\xce\xb1\xce\xb9 20240115",
                 "\xce\xa0\xce\xb1\xcf\x81 1234567 \xce\xba\xce\xb1\xce\xb9 20240115"},
        JoinCase{"Utf8AccentedLetter", "R\xc3\xa9" "f 1234567 \xc3\xa0 20240115",
                 "R\xc3\xa9" "f 1234567 \xc3\xa0 20240115", "R\xc3\xa9" "f 1234567 \xc3\xa0 20240115"},
        JoinCase{"Windows1252AccentedLetter", "R\xe9" "f 1234567 \xe0 20240115", "R\xe9" "f 1234567 \xe0 20240115",
                 "R\xe9" "f 1234567 \xe0 20240115"},
        JoinCase{"Windows1252Letters", "N\xba 1234567 \xf1 7654321", "N\xba 1234567 \xf1 7654321",
                 "N\xba 1234567 \xf1 7654321"},
        // A POS's own mask and an X between numbers: no run of 13 digits, so neither mask changes them.
        JoinCase{"APosMaskedCardThenANumber", "VISA XXXXXXXXXXXX0366 000123", "VISA XXXXXXXXXXXX0366 000123",
                 "VISA XXXXXXXXXXXX0366 000123"},
        JoinCase{"APosMaskedCardThenATicket", "XXXX-XXXX-XXXX-0366 #4711", "XXXX-XXXX-XXXX-0366 #4711",
                 "XXXX-XXXX-XXXX-0366 #4711"},
        JoinCase{"DimensionsWithALoneX", "1200 X 1000 X 1500", "1200 X 1000 X 1500", "1200 X 1000 X 1500"},
        JoinCase{"DimensionsJoinedByX", "Pallet 1200X1000X1500", "Pallet 1200X1000X1500",
                 "Pallet 1200X1000X1500"},
        // A POS's own mask ends at its four digits, in groups or not, and they begin no run with the number
        // after it, whatever the Luhn check says of them together (0366123456787 and 0366202412150005 pass
        // it): stored and echoed as sent. The log, which reads no X as a digit, masks such a run as a card.
        JoinCase{"AShortPosMaskThenANumber", "XXXX0366 123456787", "XXXX0366 123456787",
                 "XXXXXXXX XXXXX6787"},
        JoinCase{"APosMaskThenANumber", "VISA XXXXXXXXXXXX0366 123456787", "VISA XXXXXXXXXXXX0366 123456787",
                 "VISA XXXXXXXXXXXXXXXX XXXXX6787"},
        JoinCase{"APosMaskThenADateAndANumber", "VISA XXXXXXXXXXXX0366 20241215 0005",
                 "VISA XXXXXXXXXXXX0366 20241215 0005", "VISA XXXXXXXXXXXXXXXX XXXXXXXX 0005"},
        JoinCase{"APosMaskInGroupsThenANumber", "XXXX XXXX XXXX 0366 123456787", "XXXX XXXX XXXX 0366 123456787",
                 "XXXX XXXX XXXX XXXX XXXXX6787"},
        JoinCase{"APosMaskThenACard", "XXXX0366 4532015112830366", "XXXX0366 XXXXXXXXXXXX0366",
                 "XXXX0366 XXXXXXXXXXXX0366"},
        JoinCase{"APosMaskANumberThenACard", "XXXX0366 123456787 card 4532 0151 1283 0366",
                 "XXXX0366 123456787 card XXXX XXXX XXXX 0366", "XXXXXXXX XXXXX6787 card XXXX XXXX XXXX 0366"},
        // X in front of a card typed in groups: the card is masked, at storage as in the log.
        JoinCase{"XBeforeACardInGroups", "XXXX 4532 0151 1283 0366", "XXXX XXXX XXXX XXXX 0366",
                 "XXXX XXXX XXXX XXXX 0366"},
        // A card's clear head beside a POS's masked tail: stored with no clear digit of the head.
        JoinCase{"AClearHeadBesideAMaskedTail", "POS 4532 0151 1283 XXXX", "POS XXXX XXXX XXXX XXXX",
                 "POS 4532 0151 1283 XXXX"},
        // A card typed after a run of X, in groups of any size, joins the X: the four digits after them begin
        // a card (a brand's prefix and 13 digits or more, mistyped or not, or a Luhn-valid number).
        JoinCase{"XThenACardInGroupsOfFourAndTwelve", "XX 4532 015112830366", "XX XXXX XXXXXXXX0366",
                 "XX XXXX XXXXXXXX0366"},
        JoinCase{"XThenACardJoinedByDashes", "XXXXXXX-4750-398023338645", "XXXXXXX-XXXX-XXXXXXXX8645",
                 "XXXXXXX-XXXX-XXXXXXXX8645"},
        JoinCase{"XThenACardInGroupsOfFourAndTwelveAfterTheX", "XXX3528 916111953653", "XXXXXXX XXXXXXXX3653",
                 "XXXXXXX XXXXXXXX3653"},
        JoinCase{"XThenACardInGroupsOfFiveFiveAndSix", "XXXX 45320 15112 830366", "XXXX XXXXX XXXXX XX0366",
                 "XXXX XXXXX XXXXX XX0366"},
        JoinCase{"XThenACardInOneGroup", "XX4532015112830366", "XXXXXXXXXXXXXX0366", "XXXXXXXXXXXXXX0366"},
        JoinCase{"XThenAShortNumberThenACard", "XXXX 12 4532 0151 1283 0366", "XXXX XX XXXX XXXX XXXX 0366",
                 "XXXX 12 XXXX XXXX XXXX 0366"},
        // A mistyped card is still a card where it is stored; the log, which wants the Luhn check, keeps it.
        JoinCase{"XThenAMistypedCard", "XXXX 4111 1111 1111 1112", "XXXX XXXX XXXX XXXX 1112",
                 "XXXX 4111 1111 1111 1112"},
        // After a POS's mask, what begins no card stays as sent, however long the run.
        JoinCase{"XThenANumberThatIsNoCard", "XXXX 123456789", "XXXX 123456789", "XXXX 123456789"},
        JoinCase{"APosMaskThenAPhoneNumber", "XXXX0366 555 123 4567", "XXXX0366 555 123 4567",
                 "XXXXXXXX XXX XXX 4567"},
        // A card of a brand outside the table after X, or a card of the table with a digit left out: a card
        // all the same (Luhn-valid, or a brand's prefix and 13 digits or more). The log shows a request's
        // free text as the store's mask writes it; its own mask, a second net, wants the Luhn check.
        JoinCase{"XThenACardOf300To305", "XXXX 3056 9309 0259 04", "XXXX XXXX XXXX XX59 04",
                 "XXXX XXXX XXXX XX59 04"},
        JoinCase{"XThenACardOf38", "XXXX 3852 0000 0232 37", "XXXX XXXX XXXX XX32 37", "XXXX XXXX XXXX XX32 37"},
        JoinCase{"XThenA6759CardThenWords", "XX 6759 1234 5678 9015 lane 4", "XX XXXX XXXX XXXX 9015 lane 4",
                 "XX XXXX XXXX XXXX 9015 lane 4"},
        JoinCase{"XThenATableCardWithADigitLeftOut", "XXXX 5555 5555 5555 444", "XXXX XXXX XXXX XXX5 444",
                 "XXXX 5555 5555 5555 444"},
        // A POS's four that begin a brand with 13 digits or more from there: taken for a card.
        JoinCase{"AFourThatBeginsABrandThenAPhoneNumber", "XXXX4366 555 123 4567", "XXXXXXXX XXX XXX 4567",
                 "XXXX4366 555 123 4567"},
        JoinCase{"AFourThatBeginsABrandThenADateAndANumber", "VISA XXXXXXXXXXXX4299 20241215 0005",
                 "VISA XXXXXXXXXXXXXXXX XXXXXXXX 0005", "VISA XXXXXXXXXXXX4299 20241215 0005"}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// What the generated tests draw from: numbers in a range, digits, and the Luhn check digit of a card. The
// same draw on every run of a given seed.
class Draws {
protected:
    explicit Draws(uint32_t seed) : random_(seed) {}

    size_t Pick(size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(random_); }

    std::string Digits(size_t count) {
        std::string digits;
        for (size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + Pick(0, 9));
        return digits;
    }

    // The digit that makes `digits` followed by it pass the Luhn check.
    static char CheckDigit(const std::string& digits) {
        int total = 0;  // the Luhn sum, the check digit to come counted at the right
        for (size_t i = 0; i < digits.size(); ++i) {
            int value = digits[digits.size() - 1 - i] - '0';
            if (i % 2 == 0) value = value * 2 > 9 ? value * 2 - 9 : value * 2;
            total += value;
        }
        return static_cast<char>('0' + (10 - total % 10) % 10);
    }

private:
    std::mt19937 random_;
};

// Cards of 13 to 19 digits split into groups, joined in every way the scan takes: one to five characters
// drawn from blanks, TAB, CR, LF and other control bytes, ASCII marks, no-break spaces, dashes and hyphens of
// every code page (of mixed kinds within one card), bullets, a backslash and UTF-8 spaces, no more than three
// blanks in a row, the joins of one card differing only in their spaces and the kind of their dashes. The
// same draw on every run; whatever the join, the stored-text mask and the writer (on the text as a client's
// text is logged: escaped, then masked once) leave the card's last four digits and no other. Beside them, two
// numbers with a short word of another script between them, which neither changes.
class GeneratedCards : public Draws {
public:
    GeneratedCards() : Draws(20261214) {}

    struct Card {
        std::string digits;
        std::string text;
    };

    Card Next() {
        Card card;
        card.digits = LuhnValidDigits(Pick(13, 19));
        const std::vector<std::string> mark = Mark();
        card.text = "Card ";
        for (size_t at = 0; at < card.digits.size();) {
            const size_t group = std::min<size_t>(Pick(1, 6), card.digits.size() - at);
            if (at > 0) card.text += Join(mark);
            card.text += card.digits.substr(at, group);
            at += group;
        }
        card.text += " ok";
        return card;
    }

    // Two numbers of 6 to 12 digits, 13 or more together, with a word of one to three letters of another
    // script (UTF-8 or Windows-1252) between them, a blank or none on either side: "Nr 1234567 от 20240115".
    std::string NextTwoNumbers() {
        static const std::vector<std::string> letters = {"\xd0\xbe", "\xd1\x82", "\xd0\xb8", "\xd0\x97",
                                                         "\xce\xb1", "\xce\xb9", "\xcf\x81", "\xc3\xa0",
                                                         "\xc3\xa9", "\xc3\xb1", "\xc2\xba", "\xe5\x8f\xb7",
                                                         "\xe0",     "\xe9",     "\xf1",     "\xba"};
        std::string text = "Nr " + Digits(Pick(6, 12)) + (Pick(0, 1) == 1 ? " " : "");
        for (size_t i = Pick(1, 3); i > 0; --i) text += letters[Pick(0, letters.size() - 1)];
        return text + (Pick(0, 1) == 1 ? " " : "") + Digits(Pick(7, 12));
    }

private:
    std::string LuhnValidDigits(size_t count) {
        std::string digits = Digits(count - 1);
        return digits + CheckDigit(digits);
    }

    // The characters of a join's marks: empty (a join of spaces alone), or one or two marks; "-" stands for a
    // dash or hyphen of any kind, drawn anew in every join.
    std::vector<std::string> Mark() {
        static const std::vector<std::string> marks = {
            "-",           "-", "-",  ".",        "/",    "_",    ",",
            "*",           "#", "\\", "\xc2\xb7", "\xb7", "\x95", "\xe2\x80\xa2",
            "\xe3\x83\xbb"};
        std::vector<std::string> chosen;
        const size_t count = Pick(0, 2);
        for (size_t i = 0; i < count; ++i) chosen.push_back(marks[Pick(0, marks.size() - 1)]);
        return chosen;
    }
    // The marks with spaces before, between and after them, one to five characters in all.
    std::string Join(const std::vector<std::string>& mark) {
        static const std::vector<std::string> spaces = {
            " ",    " ",    " ",    "\t",       "\r",           "\n",           "\x1b",
            "\x1e", "\x11", "\xa0", "\xc2\xa0", "\xe2\x80\x83", "\xe2\x80\xaf", "\xe3\x80\x80"};
        static const std::vector<std::string> dashes = {"-",
                                                        "\x96",
                                                        "\x97",
                                                        "\xad",
                                                        "\xc2\xad",
                                                        "\xe2\x80\x90",
                                                        "\xe2\x80\x91",
                                                        "\xe2\x80\x93",
                                                        "\xe2\x80\x94",
                                                        "\xe2\x80\x95",
                                                        "\xe2\x88\x92",
                                                        "\xef\xbc\x8d"};
        while (true) {
            std::vector<std::string> chars;
            const size_t total = Pick(std::max<size_t>(1, mark.size()), 5);
            size_t marksLeft = mark.size();
            for (size_t i = 0; i < total; ++i) {
                // A mark where the draw puts it, or where only the marks' places are left.
                const bool markHere = marksLeft > 0 && (total - i == marksLeft || Pick(0, 1) == 1);
                if (markHere) {
                    const std::string& next = mark[mark.size() - marksLeft--];
                    chars.push_back(next == "-" ? dashes[Pick(0, dashes.size() - 1)] : next);
                } else {
                    chars.push_back(spaces[Pick(0, spaces.size() - 1)]);
                }
            }
            size_t blanks = 0, most = 0;
            for (const std::string& c : chars) most = std::max(most, blanks = c == " " ? blanks + 1 : 0);
            if (most > 3) continue;
            std::string join;
            for (const std::string& c : chars) join += c;
            return join;
        }
    }
};

std::string DigitsOf(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

// A client's text as the writer writes it: shown (ShowClientText), then masked; its escapes read back as the
// bytes they stand for, so that their hex digits count as none of the text's.
std::string LoggedAndReadBack(const std::string& text) {
    std::string logged = ClientTextShown(text);
    MaskCardNumbers(logged);
    std::string read;
    for (size_t at = 0; at < logged.size(); ++at) {
        if (logged.compare(at, 2, "\\x") == 0 && at + 4 <= logged.size()) {
            read += static_cast<char>(std::stoi(logged.substr(at + 2, 2), nullptr, 16));
            at += 3;
        } else {
            read += logged[at];
        }
    }
    return read;
}

TEST(GeneratedCardsTest, NoJoinLeavesADigitOfTheCardButItsLastFour) {
    GeneratedCards cards;
    for (int i = 0; i < 20000; ++i) {
        const GeneratedCards::Card card = cards.Next();
        const std::string lastFour = card.digits.substr(card.digits.size() - 4);
        EXPECT_EQ(lastFour, DigitsOf(MaskFreeText(card.text)))
            << "stored: " << ::testing::PrintToString(card.text);
        EXPECT_EQ(lastFour, DigitsOf(LoggedAndReadBack(card.text)))
            << "logged: " << ::testing::PrintToString(card.text);
        const std::string numbers = cards.NextTwoNumbers();
        EXPECT_EQ(numbers, MaskFreeText(numbers)) << "stored: " << ::testing::PrintToString(numbers);
        EXPECT_EQ(numbers, LoggedAndReadBack(numbers)) << "logged: " << ::testing::PrintToString(numbers);
        if (HasFailure()) break;
    }
}

// Cards as a POS may send them: of any prefix and any length from 13 to 19 that passes the Luhn check, and
// cards of every brand the server takes, of each length the brand allows, three in ten of those mistyped (a
// wrong digit or one left out behind their prefix); in groups of 1 to 15 digits joined by one join
// throughout, after every kind of text: letters, a run of 2 to 12 X, a POS's own mask, a number, a join
// alone. Swipes typed into the text: track 2 after ';', track 1 after "%B" with the cardholder's name,
// the account in groups or with a blank before the separator, a chip card's track 2 with its 'D'. The same
// draw on every run. The stored-text mask leaves none of the card's digits clear but its last four, and
// nothing of a swipe's data or name; the log, which shows the text as the store's mask writes it and masks
// every line again, shows no more. Beside them, a POS's mask followed by a number that begins no card (its
// clear digits begin with 0, or hold fewer than 13) is stored as sent.
class GeneratedTexts : public Draws {
public:
    GeneratedTexts() : Draws(20261216) {}

    struct Card {
        std::string digits;
        std::string text;  // the text before it, then the card in groups
        size_t at = 0;     // where the card begins in text
    };

    Card Next() {
        Card card;
        card.digits = Pick(0, 1) == 1 ? AnyCard() : TableCard();
        static const std::vector<std::string> joins = {"", " ", "-", ".", "  ", " - "};
        const std::string& join = joins[Pick(0, joins.size() - 1)];
        card.text = Before();
        card.at = card.text.size();
        for (size_t at = 0; at < card.digits.size();) {
            const size_t group = std::min<size_t>(Pick(1, 15), card.digits.size() - at);
            if (at > 0) card.text += join;
            card.text += card.digits.substr(at, group);
            at += group;
        }
        if (Pick(0, 1) == 1) card.text += Pick(0, 1) == 1 ? " ok" : " lane 4";
        return card;
    }

    // A POS's mask whose clear digits begin no card: its four digits begin with 0 and a number of 1 to 12
    // digits follows, or they begin with any digit and a number of 1 to 8 follows.
    std::string NextPosMaskAndNumber() {
        static const std::vector<std::string> joins = {"", " ", "-", " - "};
        std::string text = Pick(0, 1) == 1 ? "VISA " : "";
        text += std::string(Pick(2, 12), 'X') + joins[Pick(1, joins.size() - 1)];
        const bool zero = Pick(0, 1) == 1;
        text += zero ? '0' : static_cast<char>('0' + Pick(0, 9));
        text += Digits(3) + joins[Pick(1, joins.size() - 1)] + Digits(Pick(1, zero ? 12 : 8));
        return text;
    }

    // A swipe typed into a free text after any text: the account's digits, its name and its data, and where
    // each stands in text.
    struct Swipe {
        std::string text;
        std::string account;
        size_t at = 0;         // where the account begins
        std::string secret;    // what must show nowhere: the data after the account, the name
        size_t secretAt = 0;   // where the separator stands
        size_t secretEnd = 0;  // where the end sentinel stands
    };

    Swipe NextSwipe() {
        Swipe swipe;
        swipe.account = Pick(0, 1) == 1 ? AnyCard() : TableCard();
        const std::string data = Digits(4) + Digits(3) + Digits(Pick(4, 12));
        static const std::vector<std::string> names = {"SMITH/ANNA", "DOE/JOHN Q", "ROE/RICHARD",
                                                       "AMEX/CARD HOLDER", "O'NEIL/MARY-KATE"};
        swipe.text = Before() + (Pick(0, 1) == 1 ? " " : "");
        std::string account = swipe.account;
        std::string separator;
        switch (Pick(0, 3)) {
            case 0:  // track 2
                swipe.text += ";";
                separator = "=";
                break;
            case 1:  // a chip card's track 2
                swipe.text += ";";
                separator = "D";
                break;
            default: {  // track 1, the account in groups joined by single blanks or not, a blank before '^'
                swipe.text += "%B";
                if (Pick(0, 1) == 1) {
                    account.clear();
                    for (size_t at = 0; at < swipe.account.size();) {
                        const size_t group = std::min<size_t>(Pick(3, 6), swipe.account.size() - at);
                        if (at > 0) account += " ";
                        account += swipe.account.substr(at, group);
                        at += group;
                    }
                }
                separator = Pick(0, 1) == 1 ? " ^" : "^";
                separator += names[Pick(0, names.size() - 1)] + "^";
                break;
            }
        }
        swipe.at = swipe.text.size();
        swipe.text += account;
        swipe.secretAt = swipe.text.size();
        swipe.text += separator + data;
        swipe.secretEnd = swipe.text.size();
        swipe.text += "?";
        if (Pick(0, 1) == 1) swipe.text += " ok";
        swipe.secret = separator + data;
        return swipe;
    }

private:
    // Luhn-valid digits of any prefix but 0 and any length from 13 to 19.
    std::string AnyCard() {
        const size_t length = Pick(13, 19);
        std::string digits = static_cast<char>('1' + Pick(0, 8)) + Digits(length - 2);
        return digits + CheckDigit(digits);
    }

    // A card of the brand table, three in ten mistyped behind its prefix: a wrong digit, or one left out
    // when 13 or more stay.
    std::string TableCard() {
        const CardBrandRange& range = kCardBrandRanges[Pick(0, std::size(kCardBrandRanges) - 1)];
        std::vector<size_t> lengths;
        for (size_t n = 13; n <= 19; ++n)
            if ((range.lengths >> n & 1u) != 0) lengths.push_back(n);
        const size_t length = lengths[Pick(0, lengths.size() - 1)];
        std::string prefix = std::to_string(Pick(range.low, range.high));
        prefix.insert(0, range.prefixDigits - prefix.size(), '0');
        std::string digits = prefix + Digits(length - prefix.size() - 1);
        digits += CheckDigit(digits);
        if (Pick(1, 10) <= 3) {
            const size_t at = Pick(6, digits.size() - 1);
            if (digits.size() > 13 && Pick(0, 1) == 1) {
                digits.erase(at, 1);
            } else {
                digits[at] = static_cast<char>('0' + (digits[at] - '0' + Pick(1, 9)) % 10);
            }
        }
        return digits;
    }

    // What stands before the card.
    std::string Before() {
        static const std::vector<std::string> joins = {"", " ", "-", ": ", " # "};
        const std::string& join = joins[Pick(0, joins.size() - 1)];
        switch (Pick(0, 5)) {
            case 0:
                return "Card" + std::string(join.empty() ? " " : join);
            case 1:
                return std::string(Pick(2, 12), 'X') + join;
            case 2:
                return (Pick(0, 1) == 1 ? "VISA " : "") + std::string(Pick(4, 12), 'X') + Digits(4) + join;
            case 3:
                return Digits(Pick(1, 12)) + (join.empty() ? " " : join);
            case 4:  // a run of X, one to three stray digits and a blank
                return std::string(Pick(2, 12), 'X') + Digits(Pick(1, 3)) + " ";
            default:
                return join;
        }
    }
};

// How many of the `count` digits of a card that begins at `at` in `text`, before its last four, `masked` (a
// copy of text) leaves clear.
size_t ClearDigitsBeforeTheLastFour(const std::string& text, size_t at, size_t count,
                                    const std::string& masked) {
    size_t clear = 0;
    for (size_t seen = 0; at < masked.size() && seen + 4 < count; ++at) {
        if (text[at] < '0' || text[at] > '9') continue;
        ++seen;
        if (masked[at] != 'X') ++clear;
    }
    return clear;
}

size_t ClearDigitsOfTheCard(const GeneratedTexts::Card& card, const std::string& masked) {
    return ClearDigitsBeforeTheLastFour(card.text, card.at, card.digits.size(), masked);
}

// How many characters of a swipe `masked` (a copy of swipe.text) leaves clear: the account's digits before
// its last four, and the data and name after it but the separators '=' and '^'.
size_t ClearCharsOfTheSwipe(const GeneratedTexts::Swipe& swipe, const std::string& masked) {
    size_t clear = ClearDigitsBeforeTheLastFour(swipe.text, swipe.at, swipe.account.size(), masked);
    for (size_t at = swipe.secretAt; at < swipe.secretEnd; ++at) {
        const char c = swipe.text[at];
        const bool chipSeparator = at == swipe.secretAt && c == 'D';
        if (c != ' ' && c != '=' && c != '^' && !chipSeparator && masked[at] != 'X') ++clear;
    }
    return clear;
}

TEST(GeneratedTextsTest, EveryCardAndSwipeAfterAnyTextIsMaskedAndAPosMaskWithANumberStaysAsSent) {
    GeneratedTexts texts;
    for (int i = 0; i < 20000; ++i) {
        const GeneratedTexts::Card card = texts.Next();
        const std::string stored = MaskFreeText(card.text);
        EXPECT_EQ(0u, ClearDigitsOfTheCard(card, stored)) << "stored: " << ::testing::PrintToString(card.text)
                                                          << " as " << ::testing::PrintToString(stored);
        EXPECT_EQ(0u, ClearDigitsOfTheCard(card, LoggedAndReadBack(stored)))
            << "logged: " << ::testing::PrintToString(card.text);
        const GeneratedTexts::Swipe swipe = texts.NextSwipe();
        const std::string swiped = MaskFreeText(swipe.text);
        EXPECT_EQ(0u, ClearCharsOfTheSwipe(swipe, swiped))
            << "stored: " << ::testing::PrintToString(swipe.text) << " as "
            << ::testing::PrintToString(swiped);
        EXPECT_EQ(swiped, MaskFreeText(swiped)) << "masked again: " << ::testing::PrintToString(swiped);
        std::string anywhere = swipe.text;
        MaskCardFieldsAnywhere(anywhere);
        EXPECT_EQ(0u, ClearCharsOfTheSwipe(swipe, anywhere))
            << "in no envelope: " << ::testing::PrintToString(swipe.text);
        const std::string number = texts.NextPosMaskAndNumber();
        EXPECT_EQ(number, MaskFreeText(number)) << "stored: " << ::testing::PrintToString(number);
        if (HasFailure()) break;
    }
}

}  // namespace

namespace {

// What an earlier mask wrote counts as the digits it stood for; an X beside a letter, and a lone X, are
// letters.
TEST(MaskedRunsAsDigitsTest, ReadsAnEarlierMasksXAsDigitsOnlyWhereNoLetterIsBeside) {
    // clang-format off
    const Case cases[] = {
        {"MaskedCard", "Card XXXXXXXXXXXX8604", "Card 0000000000008604"},
        {"MaskedTailAndExpiry", "4532 0151 1283 XXXX XX/XX", "4532 0151 1283 0000 00/00"},
        {"BesideDigits", "XXXX1234XX", "0000123400"},
        {"BehindANoBreakSpace", "No\xc2\xa0XXXX", "No\xc2\xa0" "0000"},
        {"BoxNumber", "1 MAIN ST BOX 123456", "1 MAIN ST BOX 123456"},
        {"FaxNumber", "Order via FAX 123456", "Order via FAX 123456"},
        {"WordsOfX", "XL XXL aX Xa", "XL XXL aX Xa"},
        {"BesideALetterOfAnotherScript", "\xd0\xbeXXXX XXXX\xce\xb1 XXXX\xe9", "\xd0\xbeXXXX XXXX\xce\xb1 XXXX\xe9"},
        {"LowerCaseStays", "xxxx 1234", "xxxx 1234"},
        {"Empty", "", ""},
        {"MaskedCardThenANumber", "VISA XXXXXXXXXXXX0366 000123", "VISA 0000000000000366 000123"},
        {"MaskedCardThenALetter", "XXXXXXXXXXXX0366VISA", "0000000000000366VISA"},
        {"LoneXBetweenBlanks", "1200 X 1000 X 1500", "1200 X 1000 X 1500"},
        {"LoneXBetweenDigits", "Pallet 1200X1000X1500", "Pallet 1200X1000X1500"},
        {"TailBehindClearDigits", "POS 4532 0151 1283 XXXX", "POS 4532 0151 1283 0000"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(c.out, MaskedRunsAsDigits(c.in)) << c.name;
}

// A POS's own mask ends at the four digits after its X, however short it is, and what follows stays as sent,
// unless a card begins at those digits: then the card joins the X and keeps only its last four.
TEST(MaskFreeTextTest, APosMaskEndsAtItsFourDigitsUnlessACardBeginsThere) {
    struct PosCase {
        const char* name;
        std::string in;
        size_t cutRunDigitsMin;
        std::string stored;
    };
    // clang-format off
    const PosCase cases[] = {
        {"MaskedCardThenATicket", "VISA XXXXXXXXXXXX0366 000123", 0, "VISA XXXXXXXXXXXX0366 000123"},
        {"MaskedCardInGroupsThenATicket", "XXXX-XXXX-XXXX-0366 #4711", 0, "XXXX-XXXX-XXXX-0366 #4711"},
        {"MaskedCardBehindItsClearHead", "453201XXXXXX0366 000123", 0, "XXXXXXXXXXXX0366 000123"},
        {"MaskedCardCutBehindABlank", "Card XXXXXXXXXX0366 ", 7, "Card XXXXXXXXXX0366 "},
        {"MaskedCardThenANoBreakSpace", "XXXXXXXXXXXX0366\xc2\xa0" "12", 0, "XXXXXXXXXXXX0366\xc2\xa0" "12"},
        {"ShortMaskThenADate", "XXXX XXXX 0366 20241215", 0, "XXXX XXXX 0366 20241215"},
        {"TwelveDigitMaskThenANumber", "VISA XXXXXXXX0366 000123", 0, "VISA XXXXXXXX0366 000123"},
        {"MaskedCardThenADateAndANumber", "VISA XXXXXXXXXXXX0366 20241215 0005", 0,
         "VISA XXXXXXXXXXXX0366 20241215 0005"},
        {"MaskedCardInGroupsThenANumber", "XXXX XXXX XXXX 0366 123456787", 0, "XXXX XXXX XXXX 0366 123456787"},
        {"XThenGroupsThatBeginNoCard", "XXXX 1234 5678 9012 3456", 0, "XXXX 1234 5678 9012 3456"},
        {"XThenANumberInOneGroup", "XXXX123456789012345", 0, "XXXX123456789012345"},
        {"FiveDigitsBehindTheX", "XXXXXXXXXXX30366 1", 0, "XXXXXXXXXXX30366 1"},
        {"MaskedCardThenACard", "XXXX0366 4111 1111 1111 1111", 0, "XXXX0366 XXXX XXXX XXXX 1111"},
        {"MaskedCardThenANumberThenACard", "XXXX0366 12 4111111111111111", 0, "XXXX0366 XX XXXXXXXXXXXX1111"},
        // A card after X is a card whatever the brand: American Express, Diners, Discover, Mastercard's 2-series.
        {"XThenAnAmex", "XXXX 3782 822463 10005", 0, "XXXX XXXX XXXXXX X0005"},
        {"XThenADiners", "XX-3622-720627-1667", 0, "XX-XXXX-XXXXXX-1667"},
        {"XThenADiscover", "XXXX6011 1111 1111 1117", 0, "XXXXXXXX XXXX XXXX 1117"},
        {"XThenAMastercard2Series", "XXXX 2221 0012 3412 3456", 0, "XXXX XXXX XXXX XXXX 3456"},
        {"XThenATableCardWithADigitLeftOut", "XXXX 3782 822463 1000", 0, "XXXX XXXX XXXXXX 1000"},
        {"XThenALuhnValidCardOfAnyPrefix", "XXXX 1234 5678 9012 3452", 0, "XXXX XXXX XXXX XXXX 3452"},
        {"XThenStrayDigitsThenACard", "XXXXX7 30569309025904", 0, "XXXXXX XXXXXXXXXX5904"},
        {"XThenACardOfAnyPrefixThenMoreDigits", "XX 6759 1234 5678 9015 12", 0, "XX XXXX XXXX XXXX XX15 12"},
        {"XThenANumberBeginningWithZero", "XXXX 0234 5678 9012 3452", 0, "XXXX 0234 5678 9012 3452"},
        {"XThenTwelveDigitsOfATable", "XXXX 4532 0151 1283", 0, "XXXX 4532 0151 1283"},
        // Cut at its column's width: digits that reach the cut and may begin a card of any brand.
        {"XThenACardOfAnyBrandCut", "Memo XX 3056 9309 02", 7, "Memo XX XXXX XXXX XX"},
        {"XThenANumberBeginningWithZeroCut", "Memo XX 0366 9309 02", 7, "Memo XX 0366 9309 02"},
        // Track data a card reader typed: the account keeps its last four, its data and the cardholder's name
        // go but the separators, in every shape a swipe takes; what an earlier rule stored is passed alike.
        {"ATrack2", ";4532015112830366=27121015550123456?", 0, ";XXXXXXXXXXXX0366=XXXXXXXXXXXXXXXXX?"},
        {"ATrack1", "%B5555555555554444^SMITH/ANNA^2712101777777777?", 0,
         "%BXXXXXXXXXXXX4444^XXXXXXXXXX^XXXXXXXXXXXXXXXX?"},
        {"Tracks1And2", "%B4111111111111111^DOE/JOHN Q^27121018888888?;4111111111111111=2712101999999999?", 0,
         "%BXXXXXXXXXXXX1111^XXXXXXXXXX^XXXXXXXXXXXXXX?;XXXXXXXXXXXX1111=XXXXXXXXXXXXXXXX?"},
        {"AnEarlierRulesCutTrack1", "%BXXXXXXXXXXXX1111^DOE/JOHN Q^XXXXXXXXXXXXXX?;XXXX", 7,
         "%BXXXXXXXXXXXX1111^XXXXXXXXXX^XXXXXXXXXXXXXX?;XXXX"},
        {"AnAccountInGroups", "%B3782 822463 10005^AMEX/CARD HOLDER^2612101777777777?", 0,
         "%BXXXX XXXXXX X0005^XXXXXXXXXXXXXXXX^XXXXXXXXXXXXXXXX?"},
        {"ABlankBeforeTheSeparator", "%B4111 1111 1111 1111 ^ROE/RICHARD^26121014444444?", 0,
         "%BXXXX XXXX XXXX 1111 ^XXXXXXXXXXX^XXXXXXXXXXXXXX?"},
        {"AChipCardsTrack2", ";4111111111111111D2612101555012346?", 0, ";XXXXXXXXXXXX1111DXXXXXXXXXXXXXXXX?"},
        {"ATrackCutAtTheWidth", "paid ;4111111111111111=2612101", 7, "paid ;XXXXXXXXXXXX1111=XXXXXXX"},
        {"TooShortForAnAccount", "Ref 123456789012=ok ^ D4", 0, "Ref 123456789012=ok ^ D4"},
        {"ADAfterACardThatIsNoSeparator", "Ref 4111111111111111Due", 0, "Ref XXXXXXXXXXXX1111Due"},
        // A card cut behind the X at its column's width is masked whole.
        {"XThenACardCut", "Memo XX 4532 0151 12", 7, "Memo XX XXXX XXXX XX"},
    };
    // clang-format on
    for (const PosCase& c : cases) EXPECT_EQ(c.stored, MaskFreeText(c.in, c.cutRunDigitsMin)) << c.name;
}

}  // namespace
