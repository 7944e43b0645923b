// A POS client's sale and its BatchClose through the POS port, the processor interface and the database
// thread: the open batch reaches the simulated processor as header, detail and trailer, and the client hears
// the closed batch's number, item count and total.
#include <gtest/gtest.h>

#include <string>

#include "server/request/RequestQueue.h"
#include "tests/support/LoopbackProgram.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerOutput.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"
#include "tools/SimBatchResponder.h"

namespace {

constexpr int kReadMs = testsupport::kLoopbackReadMs;

class BatchCloseLoopbackTest : public ::testing::Test {
protected:
    tools::SimBatchResponder batch_;
    testsupport::LoopbackProgram program_{[this] {
        testsupport::LoopbackOptions options;
        options.responder = batch_.Responder(tools::AnsweringResponder());
        options.database = true;
        return options;
    }()};
};

TEST_F(BatchCloseLoopbackTest, SaleThenBatchClose) {
    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_NO_FATAL_FAILURE(program_.Login(client));

    ASSERT_TRUE(client.SendRequest(
        testsupport::WithFieldSeparators("TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|"
                                         "InvoiceNo=77|RefNo=1001|AcctNo=4111111111111111|ExpDate=1225|"
                                         "Purchase=12.50"),
        "lane 1"));
    client.ReadFrame(kReadMs);  // Queued
    auto frame = client.ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    ASSERT_EQ("Approved", testsupport::ReplyOf(client.Document(*frame)).status);
    const std::string batchNo = program_.Objects().currentBatchNo.Get();

    ASSERT_TRUE(
        client.SendRequest(testsupport::WithFieldSeparators(
                               "TStream=Admin|MerchantID=M1|TranType=Administrative|TranCode=BatchClose"),
                           "lane 1"));
    client.ReadFrame(kReadMs);  // Queued
    frame = client.ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    const std::string closed = client.Document(*frame);
    EXPECT_EQ("Success", testsupport::ReplyOf(closed).status) << closed;
    EXPECT_EQ("SUCCESS", testsupport::ReplyOf(closed).text) << closed;
    EXPECT_EQ(batchNo, tools::ElementText(closed, "BatchNo").value_or("")) << closed;
    EXPECT_EQ("1", tools::ElementText(closed, "BatchItemCount").value_or("")) << closed;
    EXPECT_EQ("12.50", tools::ElementText(closed, "NetBatchTotal").value_or("")) << closed;

    ASSERT_EQ(1u, batch_.ClosedBatches().size());
    EXPECT_EQ(batchNo, batch_.ClosedBatches()[0].batchNo);
    EXPECT_EQ(1, batch_.ClosedBatches()[0].detailsReceived);
    EXPECT_NE(batchNo, program_.Objects().currentBatchNo.Get());  // the next batch
    // Answered, the command leaves the queue and frees it.
    EXPECT_TRUE(testsupport::PollUntil([this] { return !program_.Objects().requestQueue.IsExclusive(); }));
}

}  // namespace
