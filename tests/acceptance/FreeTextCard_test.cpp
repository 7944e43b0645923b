// A card number that a clerk wraps over two lines or pastes into the free text of a sale, joined by spaces of
// several kinds or by a few multi-byte characters: on the real program, no seven of its first twelve digits
// in order stand in the batch, in the reply's Memo or on any line of the log, while the trace text comes back
// as sent.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

constexpr char kCardFirstTwelve[] = "453201739586";

class FreeTextCardTest : public AcceptanceTest {};

TEST_F(FreeTextCardTest, ACardJoinedByMixedSpacesOrMultiByteCharactersIsMaskedEverywhere) {
    struct Form {
        const char* name;
        std::string text;
    };
    // clang-format off
    const std::string noBreakDash = "\xC2\xA0\xE2\x80\x93\xC2\xA0";
    const Form forms[] = {
        {"wrapped over two lines", "Card 4532 0173 9586\r\n0409"},
        {"pasted with TABs", "4532\t0173 9586\t0409"},
        {"Latin-1 no-break spaces", "4532\xA0" "0173 9586\xA0" "0409"},
        {"a UTF-8 no-break space", "4532 0173\xC2\xA0" "9586 0409"},
        {"en dashes between UTF-8 no-break spaces",
         "4532" + noBreakDash + "0173" + noBreakDash + "9586" + noBreakDash + "0409"},
        {"en dashes between two blanks", "4532  \xE2\x80\x93  0173  \xE2\x80\x93  9586  \xE2\x80\x93  0409"},
    };
    // clang-format on
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    int invoice = 10;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string n = std::to_string(++invoice);
        const std::string request =
            "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=" + n + "|RefNo=" + n +
            "|AcctNo=4532017395860409|ExpDate=1225|Purchase=1.00" + "|Memo=" + form.text +
            "|Address=" + form.text;
        const std::string trace = "lane " + form.text;
        const Answer answer = pos->Send(request, true, false, trace);
        ASSERT_EQ("000000", answer.code) << answer.document;
        EXPECT_EQ("XXXXXXXXXXXX0409", answer.Get("AcctNo"));
        EXPECT_FALSE(HoldsSevenDigitsOf(answer.Get("Memo"), kCardFirstTwelve)) << answer.document;
        EXPECT_FALSE(HoldsSevenDigitsOf(answer.Get("Address"), kCardFirstTwelve)) << answer.document;
        EXPECT_EQ(trace, answer.Get("UserTraceData")) << "the trace comes back as sent";
    }
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    EXPECT_EQ("6", BatchValue(Folder(), "SELECT count(*) FROM BATCH"));
    for (const char* column : {"TraceData", "Memo", "Address"}) {
        const std::string texts =
            BatchValue(Folder(), std::string("SELECT group_concat(") + column + ", ' row ') FROM BATCH");
        EXPECT_FALSE(texts.empty()) << column;
        EXPECT_FALSE(HoldsSevenDigitsOf(texts, kCardFirstTwelve)) << column << ": " << texts;
    }
    std::istringstream log(AllLogText(Folder()));
    for (std::string line; std::getline(log, line);)
        EXPECT_FALSE(HoldsSevenDigitsOf(line, kCardFirstTwelve)) << line;
}

}  // namespace
}  // namespace acceptance
