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
#include "tests/support/ServerOutput.h"
#include "tests/support/SimModemLines.h"
#include "tools/SimAnswers.h"
#include "tools/SimModem.h"

namespace processortest {
namespace {

constexpr int kModemPort = 6;

class DialWithWorkersTest : public ProcessorTestBench {
protected:
    ~DialWithWorkersTest() override { StopAll(); }
    void StopAll() {
        interface_.reset();
        dial_.reset();
        device_.reset();
        modem_.reset();
    }

    // The modem answering as the simulated processor does, the dial thread on it, then the interface.
    void Start(const std::string& transport, std::vector<tools::SimFrameAnswer> answers = {},
               tools::SimModemOptions options = {}) {
        StopAll();
        SetParam(kParmTransportMethod, transport);
        SetParam(kParmModemComPort, std::to_string(kModemPort));
        SetParam(kParmNoConnectOnStartup, "Y");
        StartSim(tools::SimFault::kRefuseConnections);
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
    // How many copies of the message with this trace reached the processor.
    size_t Copies(const std::string& trace) const {
        size_t copies = 0;
        for (const auto& message : modem_->Messages()) copies += message.substr(34, 4) == trace;
        return copies;
    }
    CTranRequestList Intake() const {
        CTranRequestList intake;
        reversals_.CopyAll(intake);
        return intake;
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

// What became of the second sale's message on the call the first one set up decides its end: only what the
// processor never took (three NAKs) is sent again, on a new call; whatever it may hold is sent once and
// reversed. The long waits run on the clock, which moves twenty times as fast as real time.
TEST_F(DialWithWorkersTest, WhatIsSentAgainAndWhatIsReversed) {
    using tools::SimFrameAnswer;
    struct Case {
        const char* name;
        std::vector<SimFrameAnswer> answers;  // to the second sale's frames
        ERequestState state;
        size_t copies;  // of the second sale's message
        int dials;
        bool reversed;
    };
    const Case cases[] = {
        {"NAKed three times",
         {SimFrameAnswer::kNak, SimFrameAnswer::kNak, SimFrameAnswer::kNak},
         kStateApproved,
         4,
         2,
         false},
        {"left and ACKed, never answered", {SimFrameAnswer::kAck}, kStateSendError, 1, 1, true},
        {"left, never answered", {SimFrameAnswer::kNothing}, kStateSendError, 1, 1, true},
        {"left, then the carrier dropped", {SimFrameAnswer::kDropCarrier}, kStateSendError, 1, 1, true},
        {"answered with a bad LRC", {SimFrameAnswer::kBadLrcAlways}, kStateSendError, 1, 1, true},
        {"ACKed, then a late reply to the sale before",
         {SimFrameAnswer::kAckLateReply},
         kStateSendError,
         1,
         1,
         true},
    };
    UseManualClock();
    testsupport::ClockDriver driver(clock_, 20ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SimFrameAnswer> answers{SimFrameAnswer::kReply};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        Start("1", answers);
        reversals_.RemoveAll();
        ASSERT_EQ(kStateApproved, Finished(Queue(Record(kKindSale, "1250")), 0ms).m_State);
        ASSERT_TRUE(dialLine_.IsSet());
        const CTranRequest done = Finished(Queue(Record(kKindSale, "1300")), 0ms);
        EXPECT_EQ(c.state, done.m_State) << done.m_HostResponse.m_ErrorText.ForTheLog();
        const std::string trace = done.m_HostResponse.m_OutgoingMessage.substr(34, 4);
        EXPECT_EQ(c.copies, Copies(trace));
        EXPECT_EQ(c.dials, Dials());
        if (c.state == kStateApproved) {
            EXPECT_EQ("AP" + trace, done.m_HostResponse.m_AuthCode);
        }
        const CTranRequestList intake = Intake();
        ASSERT_EQ(c.reversed ? 1u : 0u, intake.size());
        if (c.reversed) {
            EXPECT_EQ(done.m_ItemNumber, intake.front().m_RefNo);
        }
    }
}

// A busy line sends nothing: the sale fails with the modem's answer and nothing is reversed.
TEST_F(DialWithWorkersTest, BusyLineReversesNothing) {
    tools::SimModemOptions options;
    options.dial = tools::SimDialAnswer::kBusy;
    Start("2", {}, options);
    const CTranRequest done = Finished(Queue(Record(kKindSale, "1250")));
    EXPECT_EQ(kStateSendError, done.m_State);
    EXPECT_EQ("BUSY", done.m_HostResponse.m_ErrorText);
    EXPECT_TRUE(modem_->Messages().empty());
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log,
        "Dial exchange failed (BUSY), the processor did not take the message: nothing to reverse: Sale "
        "Acct:XXXXXXXXXXXX1111 Amount:1250 Trace:"));
    EXPECT_TRUE(Intake().empty());
    for (const std::string& line : testsupport::LogLines(program_.log))
        EXPECT_EQ(std::string::npos, line.find("unknown outcome")) << line;
}

// Sales on one call: the first one's reply comes once more in the middle of the second's exchange, and is
// not taken for the second's answer.
TEST_F(DialWithWorkersTest, RepeatedReplyDoesNotAnswerTheNextSale) {
    Start("2", {tools::SimFrameAnswer::kReplyRepeated, tools::SimFrameAnswer::kReply});
    const CTranRequest first = Finished(Queue(Record(kKindSale, "1250")));
    ASSERT_EQ(kStateApproved, first.m_State);
    const CTranRequest second = Finished(Queue(Record(kKindSale, "1300")));
    EXPECT_EQ(kStateApproved, second.m_State) << second.m_HostResponse.m_ErrorText.ForTheLog();
    const std::string trace = second.m_HostResponse.m_OutgoingMessage.substr(34, 4);
    EXPECT_EQ("AP" + trace, second.m_HostResponse.m_AuthCode);
    EXPECT_NE(first.m_HostResponse.m_AuthCode, second.m_HostResponse.m_AuthCode);
    EXPECT_EQ(1, Dials());
}

}  // namespace
}  // namespace processortest
