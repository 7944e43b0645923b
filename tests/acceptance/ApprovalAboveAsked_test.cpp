// A processor that answers every message with one fixed reply, as the simulated processor's --reply does: a
// partial approval of 999999.99 for a sale of 10.00 that allowed partial approval. An approval is never more
// than was asked: the client is declined, the completion takes the approval back and the batch holds nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"
#include "tests/support/LogWait.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

// Field 1: 64 characters where the message's echo stands, the two approval fields, the approved amount
// (999999.99), the partial approval's code and the status text; then fields 2, 3, 4 and 5.
const std::string kReplyAboveAsked = std::string(64, '0') + "APR123" + "SIMREF" + "99999999" + "0010" +
                                     "PARTIAL APPROVAL" + "\x1c" + "F2DATA" + "\x1c" + "APR123" + "\x1c" +
                                     "\x1c" + "-YM-KLWXYZ---00000000";

class ApprovalAboveAskedTest : public AcceptanceTest {};

TEST_F(ApprovalAboveAskedTest, PartialApprovalAboveTheAmountAskedIsDeclinedTakenBackAndNotStored) {
    sim_->SetResponder([](const tools::SimMessage&) { return std::optional<std::string>(kReplyAboveAsked); });
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const size_t before = sim_->Messages().size();
    const Answer sale = pos->Send(Credit("Sale", "31", "10.00", "|PartialAuth=Allow"));
    EXPECT_EQ("000000", sale.code) << sale.document;
    EXPECT_EQ("Declined", sale.status) << sale.document;
    EXPECT_EQ("10.00", sale.Get("Authorize")) << sale.document;
    EXPECT_EQ("", sale.Get("AuthCode")) << sale.document;
    EXPECT_EQ((Lines{"authorisation 01 00001000", "completion 01 REPLY NOT RECVD"}), Journal(*sim_, before));
    EXPECT_EQ(Lines{}, BatchRows(Folder()));
    EXPECT_TRUE(Eventually([&] {
        return AllLogText(Folder()).find(
                   "Partial approval above the amount asked declined: reconcile with the "
                   "processor -- Acct:XXX...1111 Amt:10.00") != std::string::npos;
    }));

    // Nothing of it reaches the close either.
    const Answer closed = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("004016", closed.code) << closed.document;
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    EXPECT_EQ(Lines{}, BatchRows(Folder()));
}

}  // namespace
}  // namespace acceptance
