#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/request/TranRequest.h"

namespace {

#define FS "\x1c"

// The request line's text is decided by the fields as the parser reads them (the last of a repeated key),
// never by a client's words in another field's value.
TEST(RequestTextForTheLogTest, TheStreamAndTranTypeRulesReadTheParsedFields) {
    struct Case {
        const char* name;
        std::string fields;
        std::optional<std::string> logged;
    };
    const Case cases[] = {
        {"AdministrativeFieldRemovedWithItsSeparator",
         "TStream=Admin" FS "TranType=Administrative" FS "TranCode=BatchClose",
         "TStream=Admin" FS "TranCode=BatchClose"},
        {"AdministrativeFieldAtTheEnd", "TStream=Admin" FS "TranType=Administrative", "TStream=Admin"},
        {"TheParsedTranTypeIsTheLast", "TranType=Administrative" FS "TranType=Credit" FS "Memo=x",
         "TranType=Administrative" FS "TranType=Credit" FS "Memo=x"},
        {"OnlyTheParsedFieldGoes", "Memo=TranType=Administrative" FS "TranType=Administrative" FS "A=1",
         "Memo=TranType=Administrative" FS "A=1"},
        {"WordsInAMemoStay", "TranType=Credit" FS "Memo=TranType=Administrative4532015112830366",
         "TranType=Credit" FS "Memo=TranType=Administrative4532015112830366"},
        {"TheUnloggedStream", "TStream=Keltrix" FS "TranCode=Sale", std::nullopt},
        {"TheUnloggedStreamsWordsInAMemo", "TStream=Transaction" FS "Memo=TStream=Keltrix 4532",
         "TStream=Transaction" FS "Memo=TStream=Keltrix 4532"},
        {"TheParsedStreamIsTheLast", "TStream=Keltrix" FS "TStream=Transaction",
         "TStream=Keltrix" FS "TStream=Transaction"},
        {"CardFieldsMasked", "AcctNo=4532015112830366" FS "ExpDate=1225",
         "AcctNo=XXXXXXXXXXXX0366" FS "ExpDate=XXXX"},
    };
    for (const Case& c : cases) {
        CTranRequest request;
        request.m_RequestText = c.fields;
        request.m_ClearFields = true;
        EXPECT_EQ(c.logged, request.RequestTextForTheLog()) << c.name;
    }
}

// An envelope that was not decrypted is logged without its key blob, whatever its form, and a DC1..DC2 in the
// trace in front of it is the client's text: it stays, escaped, and the blob after it still goes.
TEST(RequestTextForTheLogTest, AnEnvelopesKeyBlobIsNeverLogged) {
    struct Case {
        const char* name;
        std::string envelope, logged;
    };
    // clang-format off
    const Case cases[] = {
        {"Abort", "lane 1" FS "A00\x02\x11" "0102A4B5\x12" "C0FFEE\x03", "lane 1\\x1CA00\\x02C0FFEE\\x03"},
        {"OldClient", "lane 1" FS "100\x02\x11" "0102A4B5\x12" "C0FFEE", "lane 1\\x1C100\\x02C0FFEE"},
        {"UnknownForm", "lane 1" FS "Q00\x02\x11" "0102A4B5\x12" "C0FFEE", "lane 1\\x1CQ00\\x02C0FFEE"},
        {"DC1AndDC2InTheTrace", "Card\x11" "0366\x12" "W" FS "200\x02\x11" "0102A4B5\x12" "C0FFEE",
         "Card\\x110366\\x12W\\x1C200\\x02C0FFEE"},
        {"DC1InTheTraceOnly", "lane\x11" FS "E00\x02\x11" "0102A4B5\x12" "C0FFEE",
         "lane\\x11\\x1CE00\\x02C0FFEE"},
    };
    // clang-format on
    for (const Case& c : cases) {
        CTranRequest request;
        request.m_RequestText = c.envelope;
        EXPECT_EQ(c.logged, request.RequestTextForTheLog()) << c.name;
    }
}

}  // namespace
