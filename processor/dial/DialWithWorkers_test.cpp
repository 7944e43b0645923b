// The dial thread together with the processor interface and its workers: transactions carried over the
// simulated modem on a pseudo-terminal (real serial hardware is out of reach here), with the simulated TLS
// processor refusing every connection.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/SerialDevices.h"
#include "processor/dial/DialBackup.h"
#include "processor/worker/WorldPayInterface.h"
#include "tests/support/ClockDriver.h"
#include "tests/support/ProcessorTestBench.h"
#include "tests/support/SimModemLines.h"
#include "tools/SimAnswers.h"
#include "tools/SimModem.h"

namespace processortest {
namespace {

constexpr int kModemPort = 6;

class DialWithWorkersTest : public ProcessorTestBench {
protected:
    ~DialWithWorkersTest() override {
        interface_.reset();
        dial_.reset();
        device_.reset();
    }

    // The modem answering as the simulated processor does, the dial thread on it, then the interface.
    void Start(const std::string& transport, std::vector<tools::SimFrameAnswer> answers = {}) {
        SetParam(kParmTransportMethod, transport);
        SetParam(kParmModemComPort, std::to_string(kModemPort));
        SetParam(kParmNoConnectOnStartup, "Y");
        StartSim(tools::SimFault::kRefuseConnections);
        tools::SimModemOptions options;
        options.answers = std::move(answers);
        options.responder = [](const std::string& message) { return tools::Answer(message); };
        modem_ = std::make_unique<tools::SimModem>(options);
        ASSERT_TRUE(modem_->IsRunning()) << modem_->Error();
        device_ = std::make_unique<platform::ScopedSerialDevice>(kModemPort, modem_->DevicePath(),
                                                                 testsupport::LinesOf(*modem_));
        dial_ = std::make_unique<CDialBackup>(Context());
        ASSERT_TRUE(dial_->Start(kModemPort)) << dial_->GetStartErrorText();
        interface_ = std::make_unique<CWorldPayInterface>(pump_, Context());
        ASSERT_TRUE(interface_->Start()) << interface_->GetStatusText();
    }
    int Dials() const {
        int dials = 0;
        for (const auto& command : modem_->Commands()) dials += command.rfind("ATDT", 0) == 0;
        return dials;
    }

    std::unique_ptr<tools::SimModem> modem_;
    std::unique_ptr<platform::ScopedSerialDevice> device_;
    std::unique_ptr<CDialBackup> dial_;
    std::unique_ptr<CWorldPayInterface> interface_;
};

TEST_F(DialWithWorkersTest, SaleApprovedOverDialOnly) {
    Start("2");
    const CTranRequest done = Finished(Queue(Record(kKindSale, "1250")));
    EXPECT_EQ(kStateApproved, done.m_State) << done.m_HostResponse.m_ErrorText.ForTheLog();
    ASSERT_EQ(1u, modem_->Messages().size());
    const std::string trace = modem_->Messages()[0].substr(34, 4);
    EXPECT_EQ("AP" + trace, done.m_HostResponse.m_AuthCode);
    EXPECT_EQ(0, sim_->AcceptedConnections()) << "no TLS attempt, and no completion over dial";
    EXPECT_TRUE(dialLine_.IsSet());
}

TEST_F(DialWithWorkersTest, FallBackToDialWhenTheHostRefuses) {
    Start("1");
    const CTranRequest done = Finished(Queue(Record(kKindSale, "1250")));
    EXPECT_EQ(kStateApproved, done.m_State) << done.m_HostResponse.m_ErrorText.ForTheLog();
    EXPECT_EQ(1u, modem_->Messages().size());
    EXPECT_EQ(0u, done.m_DialRetry);

    // The line is up now: the next sale goes straight to dial, on the same call.
    const CTranRequest next = Finished(Queue(Record(kKindSale, "1300")));
    EXPECT_EQ(kStateApproved, next.m_State) << next.m_HostResponse.m_ErrorText.ForTheLog();
    EXPECT_EQ(2u, modem_->Messages().size());
    EXPECT_EQ(1, Dials());
}

// The second sale's reply is acknowledged, then the carrier drops before the EOT: the sale stands approved
// and the processor receives its message once, not again on a new call.
TEST_F(DialWithWorkersTest, ReplyAcknowledgedBeforeTheCarrierDropIsNotSentAgain) {
    Start("1", {tools::SimFrameAnswer::kReply, tools::SimFrameAnswer::kReplyDropOnAck});
    ASSERT_EQ(kStateApproved, Finished(Queue(Record(kKindSale, "1250"))).m_State);
    const CTranRequest done = Finished(Queue(Record(kKindSale, "1300")));
    EXPECT_EQ(kStateApproved, done.m_State) << done.m_HostResponse.m_ErrorText.ForTheLog();
    EXPECT_EQ(2u, modem_->Messages().size());
    EXPECT_EQ(1, Dials());
}

TEST_F(DialWithWorkersTest, RetryOnlyWhenTheLineWasUp) {
    // The second message loses the carrier: that sale was handed over with the line up, so it is retried on a
    // new call. The fourth loses it again, but its sale found the line down: the failure is final. The
    // hang-ups after the failures take their guard times: the clock runs ten times as fast as real time.
    UseManualClock();
    testsupport::ClockDriver driver(clock_, 10ms);
    Start("1", {tools::SimFrameAnswer::kReply, tools::SimFrameAnswer::kDropCarrier,
                tools::SimFrameAnswer::kReply, tools::SimFrameAnswer::kDropCarrier});
    ASSERT_EQ(kStateApproved, Finished(Queue(Record(kKindSale, "1250")), 0ms).m_State);
    const CTranRequest retried = Finished(Queue(Record(kKindSale, "1300")), 0ms);
    EXPECT_EQ(kStateApproved, retried.m_State) << retried.m_HostResponse.m_ErrorText.ForTheLog();
    EXPECT_EQ(2, Dials());

    modem_->DropCarrier();
    ASSERT_TRUE(Await([&] { return !dialLine_.IsSet(); }, 0ms));
    const CTranRequest failed = Finished(Queue(Record(kKindSale, "1400")), 0ms);
    EXPECT_EQ(kStateSendError, failed.m_State);
    EXPECT_EQ("Lost Carrier Waiting for Response.", failed.m_HostResponse.m_ErrorText);
    EXPECT_EQ(3, Dials());
}

}  // namespace
}  // namespace processortest
