// An account number is digits: one that holds a typed escape or a letter, whose check digit would pass if
// those counted by their code, is refused with 004017 and never reaches the processor or the batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

class AccountDigitsTest : public AcceptanceTest {};

TEST_F(AccountDigitsTest, AccountHoldingAnythingButDigitsIsRefusedBeforeAnyMessage) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const std::string sale =
        "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=51|RefNo=51|ExpDate=1225|"
        "Purchase=10.00|AcctNo=";
    const size_t before = sim_->Messages().size();
    for (const std::string account : {"411111111105\\x09", "4111x11111111115"}) {
        SCOPED_TRACE(account);
        const Answer refused = pos->Send(sale + account, false);
        EXPECT_EQ("004017", refused.code) << refused.document;
    }
    EXPECT_EQ(before, sim_->Messages().size());
    EXPECT_EQ(std::vector<std::string>{}, BatchRows(Folder()));
    // The same sale with its number typed right goes through.
    EXPECT_EQ("Approved", pos->Send(sale + kCard).status);
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    EXPECT_EQ(std::string::npos, AllLogText(Folder()).find("\\x09")) << "a typed escape logged as sent";
}

}  // namespace
}  // namespace acceptance
