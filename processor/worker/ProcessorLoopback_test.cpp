// A POS client's sale through the POS port, the request queue, the processor interface and the simulated
// processor, and back to the client decrypted. The fake back end plays the database thread: it answers the
// write test and stores the approval.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/MessagePump.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"
#include "processor/worker/WorldPayInterface.h"
#include "server/ProgramState.h"
#include "server/ServerContext.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/net/ClientTcpServer.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"
#include "tests/support/FakeBackEnd.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"
#include "tools/SimProcessor.h"

namespace {

// Milliseconds allowed for one read; the answer frame comes only after the sale has gone through
// the queue, the interface and the simulator.
constexpr int kReadMs = 20000;

// The field text is written with '|' for readability and each one becomes the separator byte 0x1C,
// so `purchase` must not contain a '|' of its own.
std::string Sale(const std::string& purchase) {
    std::string text =
        "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=77|RefNo=1001|"
        "AcctNo=4111111111111111|ExpDate=1225|Purchase=" +
        purchase;
    for (char& c : text)
        if (c == '|') c = '\x1c';
    return text;
}

// Sets up the program's globals for each test and puts them back afterwards, because server,
// interface and fake back end work on the same ones. The interface and server objects exist before
// the constructor body runs, but are started only at its end, once crypto, parameters, batch
// number, endpoints and TLS provider are in place. Setup uses EXPECT since a fatal assertion
// cannot return from a constructor.
class ProcessorLoopbackTest : public ::testing::Test {
protected:
    ProcessorLoopbackTest() {
        std::filesystem::create_directory(kLogFolder);
        EXPECT_TRUE(g_CryptoService.Start());
        CParamSettings settings;
        EXPECT_TRUE(
            settings.Parse("3;17;123456789012345;12345678;7;0;N;N;N;;N;N;N;0;1;;18005550100;3;Corner Shop;"));
        EXPECT_TRUE(g_ParamStore.SetParamSettings(settings));
        g_CurrentBatchNo.Set("121226001");
        tools::SimProcessorOptions options;
        options.folder = dir_.path().string();
        options.responder = tools::AnsweringResponder();
        sim_ = std::make_unique<tools::SimProcessor>(options);
        EXPECT_TRUE(sim_->IsRunning()) << sim_->Error();
        // The simulator's port is known only once it runs. Both endpoints are the same, so a
        // fail-over still reaches the simulator.
        const CHostEndpoint endpoint("localhost", std::to_string(sim_->Port()));
        g_HostSelector.SetEndpoints(endpoint, endpoint);
        EXPECT_TRUE(g_SspiProvider.Load());
        EXPECT_TRUE(interface_->Start()) << interface_->GetStatusText();
        // Port 0 lets the system choose a free port; the test asks GetPort for it.
        EXPECT_EQ(0, server_->Start(0));
    }
    ~ProcessorLoopbackTest() override {
        // In the order of the server's stop: no new clients, the processor interface, then the clients.
        server_->StopAccept();
        interface_.reset();
        server_->SetGoingOffline(true);
        server_.reset();
        g_SspiProvider.Unload();
        g_HostSelector.UseGateway();
        g_RequestQueue.RemoveAll();
        g_CurrentBatchNo.Set("");
        // The event is a global, so if it stayed set the next test's threads would see a stop at
        // once.
        g_ShutdownEvent.Reset();
        g_CryptoService.Stop();
        GetLogWriter().Flush();
    }

    // Members are destroyed in reverse order after the destructor body, so the simulator goes
    // before the folder it was given, and the pump outlives the interface built on it.
    testsupport::TempDir dir_{true};
    std::unique_ptr<tools::SimProcessor> sim_;
    testsupport::FakeBackEnd backEnd_{CServerContext::Program(), /*playsProcessorToo=*/false};
    platform::QueuePump pump_;
    std::unique_ptr<CWorldPayInterface> interface_ = std::make_unique<CWorldPayInterface>(pump_);
    std::unique_ptr<CClientTcpServer> server_ = std::make_unique<CClientTcpServer>(CServerContext::Program());
};

// Both cases run over one connection and one login, so the second also shows that the session
// still works after a complete sale.
TEST_F(ProcessorLoopbackTest, EncryptedSaleIsAnsweredWithWhatTheProcessorSent) {
    struct Case {
        const char* name;
        const char* purchase;
        const char* status;
        const char* text;  // the processor's status text
    };
    const Case cases[] = {
        {"approved", "12.50", "Approved", "APPROVED        "},
        {"declined", "12.01", "Declined", "DECLINED        "},
    };
    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(server_->GetPort())));
    ASSERT_TRUE(client.ReadGreeting(kReadMs));
    bool verified = false;
    client.Login("M", "", &verified);
    ASSERT_TRUE(verified);
    for (const Case& c : cases) {
        // The simulator's list grows across the cases, so each case finds its own messages
        // relative to this count.
        const size_t before = sim_->Messages().size();
        ASSERT_TRUE(client.SendRequest(Sale(c.purchase), "lane 1")) << c.name;
        // The first frame only confirms queueing and is read as it stands; the outcome follows in
        // a second frame, which must be decrypted.
        EXPECT_EQ("Queued:045:000", testsupport::ReplyOf(client.ReadFrame(kReadMs)).text) << c.name;
        auto frame = client.ReadFrame(kReadMs);
        ASSERT_TRUE(frame) << c.name;
        EXPECT_EQ('2', frame->type) << c.name << ": encrypted";
        const std::string document = client.Document(*frame);
        EXPECT_EQ(c.status, testsupport::ReplyOf(document).status) << document;
        // The status text keeps its padding to 16 characters.
        EXPECT_EQ(c.text, testsupport::ReplyOf(document).text) << document;

        // What the simulator received and answered.
        const auto messages = sim_->Messages();
        ASSERT_EQ(before + 2, messages.size()) << c.name << ": the authorisation and its completion";
        const std::string& auth = messages[before].text;
        // The four-character trace sent in the authorisation; an approval's AuthCode must repeat
        // it after "AP", which ties the client's answer to this very message.
        const std::string trace = auth.substr(34, 4);
        std::string cents = c.purchase;
        cents.erase(cents.find('.'), 1);
        // The amount goes out as eight digits in cents: "12.50" loses its point to give "1250" and
        // is expected as "00001250". The fixed "0000" fits only purchases of four digits.
        EXPECT_EQ("0000" + cents, auth.substr(76, 8)) << c.name;
        // A missing element becomes "?" and fails the comparison instead of reading an empty
        // optional.
        EXPECT_EQ(c.purchase, tools::ElementText(document, "Purchase").value_or("?")) << document;
        EXPECT_EQ(c.purchase, tools::ElementText(document, "Authorize").value_or("?")) << document;
        if (std::string(c.status) == "Approved") {
            EXPECT_EQ("AP" + trace, tools::ElementText(document, "AuthCode").value_or("?")) << document;
            EXPECT_EQ("COMPLETED       ", messages[before + 1].text.substr(64, 16)) << c.name;
        }
    }
}

}  // namespace
