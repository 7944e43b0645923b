// A POS client's sale and its void through the POS port, the processor interface, the database thread and the
// reversal worker: the void is settled against the stored sale, and the simulated processor receives the
// reversal of the sale.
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
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"
#include "tools/SimProcessor.h"

namespace {

constexpr int kReadMs = 20000;

// Both requests of the test are built here, so the void repeats the sale's account and purchase
// amount; the look-up of the original binds those two together with the approval code.
std::string Request(const std::string& fields) {
    std::string text =
        "TStream=Transaction|MerchantID=M1|TranType=Credit|InvoiceNo=77|RefNo=1001|"
        "AcctNo=4111111111111111|ExpDate=1225|Purchase=12.50|" +
        fields;
    // Fields are written with a bar for legibility and sent with the ASCII file separator, 0x1C,
    // so a field value passed in must not contain a bar itself.
    for (char& c : text)
        if (c == '|') c = '\x1c';
    return text;
}

class LocalSettlementLoopbackTest : public ::testing::Test {
protected:
    // The checks are EXPECT because gtest's fatal assertions cannot be used in a constructor; a
    // failed step is reported, but the test body still runs. The client server starts last, when
    // the threads that serve its requests have been started.
    LocalSettlementLoopbackTest() {
        std::filesystem::create_directory(kLogFolder);
        testsupport::UseBatchSchema();
        EXPECT_TRUE(g_CryptoService.Start());
        CParamSettings settings;
        EXPECT_TRUE(
            settings.Parse("3;17;123456789012345;12345678;7;0;N;N;N;;N;N;N;0;1;;18005550100;3;Corner Shop;"));
        EXPECT_TRUE(g_ParamStore.SetParamSettings(settings));
        tools::SimProcessorOptions options;
        options.folder = dir_.path().string();
        options.responder = tools::AnsweringResponder();
        sim_ = std::make_unique<tools::SimProcessor>(options);
        EXPECT_TRUE(sim_->IsRunning()) << sim_->Error();
        // Primary and secondary are the same simulator, so whichever endpoint is selected, the
        // message arrives where the test counts it.
        const CHostEndpoint endpoint("localhost", std::to_string(sim_->Port()));
        g_HostSelector.SetEndpoints(endpoint, endpoint);
        EXPECT_TRUE(g_SspiProvider.Load());
        EXPECT_TRUE(reverse_.Start());
        EXPECT_TRUE(database_.Start()) << database_.GetErrorText();
        EXPECT_TRUE(interface_.Start()) << interface_.GetStatusText();
        EXPECT_EQ(0, server_->Start(0));
    }
    ~LocalSettlementLoopbackTest() override {
        // In the order of the server's stop.
        server_->StopAccept();
        reverse_.Stop();
        interface_.Stop();
        server_->SetGoingOffline(true);
        // Held by pointer so that it can be destroyed here, before the database thread stops,
        // rather than with the other members after this body.
        server_.reset();
        database_.Stop();
        g_SspiProvider.Unload();
        g_HostSelector.UseGateway();
        // The queues, batch number, connect string and shutdown event belong to the whole process;
        // what is left in them would carry over into a later test.
        g_RequestQueue.RemoveAll();
        g_ReversalQueue.RemoveAll();
        g_CurrentBatchNo.Set("");
        g_ConnectString.Set("");
        g_ShutdownEvent.Reset();
        g_CryptoService.Stop();
        GetLogWriter().Flush();
    }

    // Runs while database_ is being initialised, so pump_ must be declared above it. The lambda
    // keeps this pointer and touches reverse_ only when a void hands over its reversal.
    CDBThreadServices DatabaseServices() {
        CDBThreadServices services = CDBThreadServices::Program(pump_);
        services.addReversal = [this](const CTranRequest& record, const std::string& reason) {
            reverse_.AddReversal(record, reason);
        };
        return services;
    }

    testsupport::TempDir dir_{true};
    std::unique_ptr<tools::SimProcessor> sim_;
    platform::QueuePump pump_;
    CReverseWorker reverse_{pump_};
    CDBProcessingThread database_{DatabaseServices()};
    CWorldPayInterface interface_{pump_};
    std::unique_ptr<CClientTcpServer> server_ = std::make_unique<CClientTcpServer>(CServerContext::Program());
};

TEST_F(LocalSettlementLoopbackTest, VoidedSaleIsReversedWithTheProcessor) {
    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(server_->GetPort())));
    ASSERT_TRUE(client.ReadGreeting(kReadMs));
    bool verified = false;
    client.Login("M", "", &verified);
    ASSERT_TRUE(verified);

    // The sale, approved by the processor and stored.
    ASSERT_TRUE(client.SendRequest(Request("TranCode=Sale"), "lane 1"));
    // Each request is answered by two frames, the queue notice and then the result; the notice has
    // to be read first or it would be taken for the result.
    EXPECT_EQ("Queued:045:000", testsupport::ReplyOf(client.ReadFrame(kReadMs)).text);
    auto frame = client.ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    const std::string sale = client.Document(*frame);
    ASSERT_EQ("Approved", testsupport::ReplyOf(sale).status) << sale;
    const std::string authCode = tools::ElementText(sale, "AuthCode").value_or("");
    ASSERT_FALSE(authCode.empty()) << sale;
    // Counted before the void is sent, so this number is also the index of the first message that
    // follows.
    const size_t before = sim_->Messages().size();

    // Its void, settled here.
    ASSERT_TRUE(client.SendRequest(Request("TranCode=VoidSale|AuthCode=" + authCode), "lane 1"));
    EXPECT_EQ("Queued:045:000", testsupport::ReplyOf(client.ReadFrame(kReadMs)).text);
    frame = client.ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    const std::string voided = client.Document(*frame);
    EXPECT_EQ("Approved", testsupport::ReplyOf(voided).status) << voided;
    // The void never asks the processor for a code: MarkOriginalVoid copies the one on the stored
    // row into the reply.
    EXPECT_EQ(authCode, tools::ElementText(voided, "AuthCode").value_or("")) << voided;

    // The reversal of the sale reaches the processor.
    ASSERT_TRUE(sim_->WaitForMessages(before + 1, std::chrono::seconds(20)));
    const auto messages = sim_->Messages();
    const tools::SimRecognised reversal = tools::Recognise(messages[before].text);
    EXPECT_EQ(tools::SimKind::kReversal, reversal.kind) << messages[before].text;
    EXPECT_EQ("05", reversal.code);
    // The stored 12.50 becomes 1250 cents, with no gratuity to add, and is sent padded with zeros
    // to eight digits.
    EXPECT_EQ("00001250", reversal.amount);
}

}  // namespace
