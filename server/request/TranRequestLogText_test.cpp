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

}  // namespace
