// A POS client's sale and its BatchClose through the POS port, the processor interface and the database
// thread: the open batch reaches the simulated processor as header, detail and trailer, and the client hears
// the closed batch's number, item count and total.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/MessagePump.h"
#include "processor/db/DBProcessingThread.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"
#include "processor/worker/ReverseWorker.h"
#include "processor/worker/WorldPayInterface.h"
#include "server/ProgramState.h"
#include "server/ServerContext.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/net/ClientTcpServer.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"
#include "tools/SimBatchResponder.h"
#include "tools/SimProcessor.h"

namespace {

constexpr int kReadMs = 20000;

// Lets the requests below write the field separator FS (0x1c) as '|', so no value in them may hold
// a '|'.
std::string Fields(std::string text) {
    for (char& c : text)
        if (c == '|') c = '\x1c';
    return text;
}

class BatchCloseLoopbackTest : public ::testing::Test {
protected:
    // Brings up the server's parts on the program's global objects, each after what it needs: the
    // simulated processor before the host selector, which needs its port, and the database thread
    // and processor interface before the client port opens.
    BatchCloseLoopbackTest() {
        std::filesystem::create_directory(kLogFolder);
        testsupport::UseBatchSchema();
        EXPECT_TRUE(g_CryptoService.Start());
        CParamSettings settings;
        EXPECT_TRUE(
            settings.Parse("3;17;123456789012345;12345678;7;0;N;N;N;;N;N;N;0;1;;18005550100;3;Corner Shop;"));
        EXPECT_TRUE(g_ParamStore.SetParamSettings(settings));
        tools::SimProcessorOptions options;
        options.folder = dir_.path().string();
        // One simulated processor serves both halves of the test: batch_ takes the batch records,
        // and the answering responder passed to it covers the sale.
        options.responder = batch_.Responder(tools::AnsweringResponder());
        sim_ = std::make_unique<tools::SimProcessor>(options);
        EXPECT_TRUE(sim_->IsRunning()) << sim_->Error();
        const CHostEndpoint endpoint("localhost", std::to_string(sim_->Port()));
        // Both endpoints name the same simulator, so it does not matter which one the selector
        // picks.
        g_HostSelector.SetEndpoints(endpoint, endpoint);
        EXPECT_TRUE(g_SspiProvider.Load());
        EXPECT_TRUE(database_.Start()) << database_.GetErrorText();
        EXPECT_TRUE(interface_.Start()) << interface_.GetStatusText();
        // Port 0 lets the system choose a free port, which the test asks for with GetPort.
        EXPECT_EQ(0, server_->Start(0));
    }
    ~BatchCloseLoopbackTest() override {
        // In the order of the server's stop.
        server_->StopAccept();
        interface_.Stop();
        server_->SetGoingOffline(true);
        // Destroyed here and not with the members, so that it is gone before the database thread
        // stops.
        server_.reset();
        database_.Stop();
        g_SspiProvider.Unload();
        g_HostSelector.UseGateway();
        // These objects are global to the program: what stays in them, such as a queued command, a
        // batch number or a set shutdown event, would reach the next test.
        g_RequestQueue.RemoveAll();
        g_CurrentBatchNo.Set("");
        g_ConnectString.Set("");
        g_ShutdownEvent.Reset();
        g_CryptoService.Stop();
        // Flushed here, while dir_ still stands; the members go only after this body.
        GetLogWriter().Flush();
    }

    testsupport::TempDir dir_{true};
    // Declared before sim_, which answers through a responder made from it and must be gone first.
    tools::SimBatchResponder batch_;
    std::unique_ptr<tools::SimProcessor> sim_;
    // The database thread and the interface are both built on the pump, so it comes before them
    // and is destroyed after them.
    platform::QueuePump pump_;
    CDBProcessingThread database_{CDBThreadServices::Program(pump_)};
    CWorldPayInterface interface_{pump_};
    std::unique_ptr<CClientTcpServer> server_ = std::make_unique<CClientTcpServer>(CServerContext::Program());
};

TEST_F(BatchCloseLoopbackTest, SaleThenBatchClose) {
    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(server_->GetPort())));
    ASSERT_TRUE(client.ReadGreeting(kReadMs));
    bool verified = false;
    client.Login("M", "", &verified);
    ASSERT_TRUE(verified);

    ASSERT_TRUE(client.SendRequest(Fields("TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|"
                                          "InvoiceNo=77|RefNo=1001|AcctNo=4111111111111111|ExpDate=1225|"
                                          "Purchase=12.50"),
                                   "lane 1"));
    client.ReadFrame(kReadMs);  // Queued
    auto frame = client.ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    ASSERT_EQ("Approved", testsupport::ReplyOf(client.Document(*frame)).status);
    // Read between the sale and the close: the close moves the global number on, so later it would
    // name the next batch.
    const std::string batchNo = g_CurrentBatchNo.Get();

    ASSERT_TRUE(client.SendRequest(
        Fields("TStream=Admin|MerchantID=M1|TranType=Administrative|TranCode=BatchClose"), "lane 1"));
    client.ReadFrame(kReadMs);  // Queued
    frame = client.ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    const std::string closed = client.Document(*frame);
    EXPECT_EQ("Success", testsupport::ReplyOf(closed).status) << closed;
    EXPECT_EQ("SUCCESS", testsupport::ReplyOf(closed).text) << closed;
    EXPECT_EQ(batchNo, tools::ElementText(closed, "BatchNo").value_or("")) << closed;
    // One sale of 12.50 went in, so the reply must count 1 item and a net total of 12.50.
    EXPECT_EQ("1", tools::ElementText(closed, "BatchItemCount").value_or("")) << closed;
    EXPECT_EQ("12.50", tools::ElementText(closed, "NetBatchTotal").value_or("")) << closed;

    // The same close seen from the processor's side: one batch, the same number, one detail
    // record.
    ASSERT_EQ(1u, batch_.ClosedBatches().size());
    EXPECT_EQ(batchNo, batch_.ClosedBatches()[0].batchNo);
    EXPECT_EQ(1, batch_.ClosedBatches()[0].detailsReceived);
    EXPECT_NE(batchNo, g_CurrentBatchNo.Get());  // the next batch
    // Answered, the command leaves the queue and frees it.
    EXPECT_TRUE(testsupport::PollUntil([] { return !g_RequestQueue.IsExclusive(); }));
}

}  // namespace
