#include "tools/SimApprovals.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tools/SimAnswers.h"

namespace tools {
namespace {

const std::string kFs = "\x1c";
constexpr size_t kResponseCode = 84;

// A message laid out as the server writes it: prefix and header, merchant ids, lane, the trace, the code,
// card type, entry mode, the flag, the two merchant codes, "N0000", the batch and item numbers, then `rest`.
std::string Message(const std::string& trace, const std::string& code, const std::string& flag,
                    const std::string& batch, const std::string& item, const std::string& rest) {
    return "LG07A410" + std::string("123456789012345") + "12345678" + "7" + "01" + trace + code + "01" + "0" +
           flag + "01" + "N0000" + batch + item + rest;
}
std::string Sale(const std::string& trace, const std::string& item, const std::string& amount,
                 const std::string& batch = "261212001") {
    return Message(trace, "01", "0", batch, item,
                   "261212101500" + amount + "4111111111111111=2512" + kFs + kFs + kFs + kFs + "0" + kFs +
                       "INV" + kFs + kFs + "7");
}
// A reversal as the server builds it: the RefNo (the sale's item number), 12 characters of AcqRefData from
// its 13th on, the amount, the card, then AcqRefData whole and the approval code.
std::string Reversal(const std::string& item, const std::string& amount, const std::string& acqRefData,
                     const std::string& batch = "261212001") {
    const std::string piece = acqRefData.size() > 12 ? acqRefData.substr(12, 12) : "";
    return Message("0099", "05", "0", batch, item,
                   piece + amount + "4111111111111111=2512" + kFs + acqRefData + kFs + "AP0001" + kFs + kFs +
                       kFs + kFs + kFs + "0" + kFs + "INV" + kFs + kFs + "7");
}
std::string Completion(const std::string& trace, const std::string& item, const std::string& outcome,
                       const std::string& field2) {
    std::string text = outcome;
    text.resize(16, ' ');
    return Message(trace, "01", "6", "261212001", item, text + kFs + "4111111111111111=2512" + kFs + field2);
}
std::string Field2(const std::string& reply) {
    const size_t start = reply.find(kFs) + 1;
    return reply.substr(start, reply.find(kFs, start) - start);
}
std::string Code(const std::optional<std::string>& reply) {
    return reply ? reply->substr(kResponseCode, 4) : "none";
}

class SimApprovalsTest : public ::testing::Test {
protected:
    SimApprovals approvals_{[this](const std::string& line) { logged_.push_back(line); }};
    std::vector<std::string> logged_;
};

TEST_F(SimApprovalsTest, ReversalTakesBackOnlyAnApprovalStillStanding) {
    const std::string first = Field2(*approvals_.Answer(Sale("0001", "0001", "00001000")));
    const std::string second = Field2(*approvals_.Answer(Sale("0002", "0002", "00002000")));
    EXPECT_NE(first, second) << "each approval has a field 2 of its own";
    EXPECT_EQ("none", Code(approvals_.Answer(Sale("0003", "0003", "00003002"))));  // never answered
    EXPECT_EQ(2u, approvals_.Approvals().size());

    struct Case {
        const char* name;
        std::string message;
        const char* code;
    };
    const Case cases[] = {
        {"by field 2", Reversal("0001", "00001000", first), "0000"},
        {"the same again", Reversal("0001", "00001000", first), "0005"},
        {"a field 2 never given", Reversal("0002", "00002000", "SIM9999000777"), "0005"},
        {"without field 2, in another batch", Reversal("0002", "00002000", "", "261212002"), "0005"},
        {"without field 2, another amount", Reversal("0002", "00002500", ""), "0005"},
        {"without field 2, by batch, item and amount", Reversal("0002", "00002000", ""), "0000"},
        {"an approval never given", Reversal("0003", "00003002", ""), "0005"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, Code(approvals_.Answer(c.message))) << c.name;

    const std::vector<SimApproval> given = approvals_.Approvals();
    EXPECT_EQ(SimReversedBy::kField2, given[0].reversedBy);
    EXPECT_EQ(SimReversedBy::kBatchItemAmount, given[1].reversedBy);
    EXPECT_EQ(approvals_.DeclinedReversals(), logged_);
    ASSERT_EQ(5u, logged_.size());
    EXPECT_EQ(
        "Reversal declined: it takes back no approval standing -- batch 261212002 item 0002 amount "
        "00002000 field 2 [] trace 0099",
        logged_[2]);
}

TEST_F(SimApprovalsTest, PartialApprovalIsReversedByItsApprovedAmountAndNotReceivedTakesAnApprovalBack) {
    approvals_.Answer(Sale("0001", "0001", "00001003"));  // approved in part: 5.01
    const std::string second = Field2(*approvals_.Answer(Sale("0002", "0002", "00001000")));
    EXPECT_EQ("00000501", approvals_.Approvals()[0].approved);
    // Without field 2 only the part approved names it: the amount asked was never approved.
    EXPECT_EQ("0005", Code(approvals_.Answer(Reversal("0001", "00001003", ""))));
    EXPECT_EQ("0000", Code(approvals_.Answer(Reversal("0001", "00000501", ""))));

    // The server did not get the reply and said so: the processor takes the approval back itself.
    EXPECT_EQ("0000", Code(approvals_.Answer(Completion("0002", "0002", kSimNotReceived, ""))));
    EXPECT_TRUE(approvals_.Approvals()[1].TakenBack());
    EXPECT_EQ("0005", Code(approvals_.Answer(Reversal("0002", "00001000", second))));
}

TEST_F(SimApprovalsTest, HeldCompletionIsRecordedAtOnceAndAnsweredWhenReleased) {
    const std::string field2 = Field2(*approvals_.Answer(Sale("0001", "0001", "00001000")));
    approvals_.HoldCompletions(true);
    auto answer = std::async(std::launch::async, [&] {
        return approvals_.Answer(Completion("0001", "0001", "COMPLETED", field2));
    });
    ASSERT_TRUE(approvals_.WaitForHeldCompletions(1));
    EXPECT_EQ("COMPLETED", approvals_.Approvals()[0].completion);
    approvals_.HoldCompletions(false);
    EXPECT_EQ("0000", Code(answer.get()));
    EXPECT_EQ(0u, approvals_.HeldCompletions());
}

}  // namespace
}  // namespace tools
