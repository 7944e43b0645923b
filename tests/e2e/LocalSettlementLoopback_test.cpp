// A POS client's sale and its void through the POS port, the processor interface, the database thread and the
// reversal worker: the void is settled against the stored sale, and the simulated processor receives the
// reversal of the sale.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/LoopbackProgram.h"
#include "tests/support/ServerOutput.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"

namespace {

constexpr int kReadMs = testsupport::kLoopbackReadMs;

std::string Request(const std::string& fields) {
    return testsupport::WithFieldSeparators(
        "TStream=Transaction|MerchantID=M1|TranType=Credit|InvoiceNo=77|RefNo=1001|"
        "AcctNo=4111111111111111|ExpDate=1225|Purchase=12.50|" +
        fields);
}

class LocalSettlementLoopbackTest : public ::testing::Test {
protected:
    testsupport::LoopbackProgram program_{[] {
        testsupport::LoopbackOptions options;
        options.database = true;
        options.reversals = true;
        return options;
    }()};
};

TEST_F(LocalSettlementLoopbackTest, VoidedSaleIsReversedWithTheProcessor) {
    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_NO_FATAL_FAILURE(program_.Login(client));

    // The sale, approved by the processor and stored.
    ASSERT_TRUE(client.SendRequest(Request("TranCode=Sale"), "lane 1"));
    EXPECT_EQ("Queued:045:000", testsupport::ReplyOf(client.ReadFrame(kReadMs)).text);
    auto frame = client.ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    const std::string sale = client.Document(*frame);
    ASSERT_EQ("Approved", testsupport::ReplyOf(sale).status) << sale;
    const std::string authCode = tools::ElementText(sale, "AuthCode").value_or("");
    ASSERT_FALSE(authCode.empty()) << sale;
    const size_t before = program_.Sim().Messages().size();

    // Its void, settled here.
    ASSERT_TRUE(client.SendRequest(Request("TranCode=VoidSale|AuthCode=" + authCode), "lane 1"));
    EXPECT_EQ("Queued:045:000", testsupport::ReplyOf(client.ReadFrame(kReadMs)).text);
    frame = client.ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    const std::string voided = client.Document(*frame);
    EXPECT_EQ("Approved", testsupport::ReplyOf(voided).status) << voided;
    EXPECT_EQ(authCode, tools::ElementText(voided, "AuthCode").value_or("")) << voided;

    // The reversal of the sale reaches the processor.
    ASSERT_TRUE(program_.Sim().WaitForMessages(before + 1, std::chrono::seconds(20)));
    const auto messages = program_.Sim().Messages();
    const tools::SimRecognised reversal = tools::Recognise(messages[before].text);
    EXPECT_EQ(tools::SimKind::kReversal, reversal.kind) << messages[before].text;
    EXPECT_EQ("05", reversal.code);
    EXPECT_EQ("00001250", reversal.amount);
}

}  // namespace
