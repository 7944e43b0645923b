// A BatchClose carried by the dial thread: the database thread's upload hands each record to the dial line,
// the dial thread sends it over the simulated modem on a pseudo-terminal (real serial hardware is out of
// reach here), and the modem answers as the processor answers batch records.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "platform/SerialDevices.h"
#include "processor/dial/DialBackup.h"
#include "server/request/ReturnCodes.h"
#include "tests/support/AdvanceUntil.h"
#include "tests/support/BatchFixture.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/SimModemLines.h"
#include "tests/support/TestLog.h"
#include "tools/SimModem.h"

namespace {

using namespace std::chrono_literals;
using batchtest::Row;
constexpr int kModemPort = 8;

class DialBatchCloseTest : public batchtest::BatchFixture {
protected:
    ~DialBatchCloseTest() override {
        dial_.reset();
        device_.reset();
    }

    // A sale of 10.00 and a return of 5.00 in the open batch; the dial thread on a modem that answers as
    // the processor does, after `answers` for the first records; a dial answered by `dialLine` when given.
    void Start(const std::string& transport, std::vector<tools::SimFrameAnswer> answers = {},
               const std::string& dialLine = "") {
        dial_.reset();
        device_.reset();
        SetTransport(transport);
        AddRow(Row());
        AddRow(Row().With(&Row::tranCode, "Return").With(&Row::purchase, "-5.00").With(&Row::auth, "-5.00"));
        tools::SimModemOptions options;
        options.answers = std::move(answers);
        if (!dialLine.empty()) {
            options.dial = tools::SimDialAnswer::kOwnLine;
            options.dialLine = dialLine;
        }
        options.responder = [this](const std::string& record) { return processor_.Answer(record, 1000); };
        modem_ = std::make_unique<tools::SimModem>(options);
        ASSERT_TRUE(modem_->IsRunning()) << modem_->Error();
        device_ = std::make_unique<platform::ScopedSerialDevice>(kModemPort, modem_->DevicePath(),
                                                                 testsupport::LinesOf(*modem_));
        dial_ = std::make_unique<CDialBackup>(Context());
        ASSERT_TRUE(dial_->Start(kModemPort)) << dial_->GetStartErrorText();
    }
    // The close run on its own thread while the test moves the clock in the hand-off's steps.
    CTranRequest Close() {
        const uint32_t number = QueueCommand(kKindBatchClose);
        auto result = std::async(std::launch::async, [&] { return RunCommand(number); });
        testsupport::AdvanceUntil(clock_, result, 50ms);
        return result.get();
    }
    int Dials() const {
        int dials = 0;
        for (const auto& command : modem_->Commands()) dials += command.rfind("ATDT", 0) == 0;
        return dials;
    }

    std::unique_ptr<tools::SimModem> modem_;
    std::unique_ptr<platform::ScopedSerialDevice> device_;
    std::unique_ptr<CDialBackup> dial_;
};

TEST_F(DialBatchCloseTest, ClosedOverTheDialLine) {
    struct Case {
        const char* name;
        const char* transport;
        bool hostReachable;
    } cases[] = {
        {"dial only", "2", true},
        {"IP with dial backup, host unreachable", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thread_->Db().ExecuteSQL("DELETE FROM BATCH", true);
        batchNo_.Set("261207005");
        batchtest::RefusingPort refusing;
        const std::string port = c.hostReachable ? std::to_string(sim_->Port()) : refusing.Port();
        hosts_.SetEndpoints({"localhost", port}, {"localhost", port});
        const int connections = sim_->AcceptedConnections();
        const size_t closed = processor_.ClosedBatches().size();
        Start(c.transport);

        const CTranRequest r = Close();
        EXPECT_EQ(r.m_State, kStateReplyReady) << r.m_HostResponse.m_ErrorText.ForTheLog();
        EXPECT_EQ(r.m_HostResponse.m_BatchNo, "261207005");
        EXPECT_EQ(r.m_HostResponse.m_BatchItemCount, "2");
        EXPECT_EQ(r.m_HostResponse.m_NetBatchTotal, "5.00");
        EXPECT_EQ(sim_->AcceptedConnections(), connections) << "nothing over TLS";
        EXPECT_EQ(modem_->Messages().size(), 4u) << "header, two details, trailer";
        EXPECT_EQ(Dials(), 1) << "one call of its own";
        ASSERT_EQ(processor_.ClosedBatches().size(), closed + 1);
        EXPECT_EQ(processor_.ClosedBatches().back().detailsReceived, 2);
        EXPECT_EQ(CountRows("IsOpen = 1"), 0);
        EXPECT_EQ(batchNo_.Get(), "261207006");
        queue_.RemoveExclusive(static_cast<uint32_t>(r.m_RequestNumber));
    }
}

TEST_F(DialBatchCloseTest, CarrierLostDuringTheUploadLeavesTheBatchOpen) {
    Start("2", {tools::SimFrameAnswer::kReply, tools::SimFrameAnswer::kDropCarrier});
    const CTranRequest r = Close();
    EXPECT_EQ(r.m_ReturnCode, kRcHostError);
    EXPECT_EQ(r.m_HostResponse.m_ErrorText, "Lost Carrier Waiting for Response.");
    EXPECT_EQ(CountRows("IsOpen = 1"), 2);
    EXPECT_EQ(batchNo_.Get(), "261207005");
    EXPECT_TRUE(processor_.ClosedBatches().empty());
}

// A modem's response line comes over a line nobody authenticates: the client hears it as it came, the
// close-failed line shows it escaped, so it starts no line of the log and the writer erases none of it.
TEST_F(DialBatchCloseTest, ModemLineReachesTheLogOnlyEscaped) {
    const std::string line = "NO CARRIER\x1b[2J\x1eQZ\x1f\\FORGED2";
    Start("2", {}, line);
    const CTranRequest r = Close();
    EXPECT_EQ(r.m_ReturnCode, kRcHostError);
    EXPECT_EQ(r.m_HostResponse.m_ErrorText, line);
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log,
                                 "BatchClose of batch 261207005 failed (4003) "
                                 "[NO CARRIER\\x1B[2J\\x1EQZ\\x1F\\x5CFORGED2] for 127.0.0.1:0042; the "
                                 "batch stays open"));
    EXPECT_EQ(CountRows("IsOpen = 1"), 2);
}

}  // namespace
