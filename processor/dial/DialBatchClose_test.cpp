// A BatchClose carried by the dial thread: the database thread's upload hands each record to the dial line,
// the dial thread sends it over the simulated modem on a pseudo-terminal (real serial hardware is out of
// reach here), and the modem answers as the processor answers batch records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialDevices.h"
#include "processor/batch/BatchCloseNote.h"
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
        options.responder = responder_ ? responder_ : [this](const std::string& record) {
            return processor_.Answer(record, 1000);
        };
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
    // A close whose last record may wait out the dial line's reply time: the clock moves in the hand-off's
    // steps until the modem took `records` records, then stays until `answered` holds (the modem's answer to
    // the last one is through), then moves in seconds.
    CTranRequest CloseWaitingOut(size_t records, const std::function<bool()>& answered) {
        const uint32_t number = QueueCommand(kKindBatchClose);
        auto result = std::async(std::launch::async, [&] { return RunCommand(number); });
        while (modem_->Messages().size() < records && result.wait_for(20ms) != std::future_status::ready)
            if (clock_.AwaitWaiters(1, 20ms)) clock_.Advance(50ms);
        testsupport::AdvanceUntil(clock_, result, 1s, std::chrono::minutes(5), answered);
        return result.get();
    }
    int Dials() const {
        int dials = 0;
        for (const auto& command : modem_->Commands()) dials += command.rfind("ATDT", 0) == 0;
        return dials;
    }

    tools::SimModemResponder responder_;  // how the processor answers; empty: as the processor does
    std::unique_ptr<tools::SimModem> modem_;
    std::unique_ptr<platform::ScopedSerialDevice> device_;
    std::unique_ptr<CDialBackup> dial_;
};

// The log line of a reply set aside that answers the record before `record` (as the line carried it): the
// reply echoes the record's merchant, terminal and lane with the trace one lower.
std::string SetAsideLine(const std::string& record) {
    const std::string trace = record.substr(34, 4);
    char stale[16];
    std::snprintf(stale, sizeof stale, "%04d", std::stoi(trace) - 1);
    const std::string ids = "Merchant:" + record.substr(8, 15) + " Terminal:" + record.substr(23, 8) +
                            " Lane:" + record.substr(32, 2) + " Trace:";
    return "Dial line: a reply that does not echo the batch record was acknowledged and set aside (it "
           "echoes " +
           ids + stale + "; the batch record: " + ids + trace + ") for 127.0.0.1:0042";
}

// Each record is answered by its own reply: a frame that answers another record (a late or repeated one),
// whether it is still on the line when the record goes or arrives before the record's own answer, is set
// aside. The batch goes up once and the next close uploads nothing.
TEST_F(DialBatchCloseTest, ClosedOverTheDialLine) {
    using tools::SimFrameAnswer;
    constexpr int kNoLine = -1;
    struct Case {
        const char* name;
        const char* transport;
        bool hostReachable;
        std::vector<SimFrameAnswer> answers;
        int staleBefore;  // the record (0 header .. 3 trailer) whose own answer a stale frame precedes
    } cases[] = {
        {"dial only", "2", true, {}, kNoLine},
        {"IP with dial backup, host unreachable", "1", false, {}, kNoLine},
        {"a stale frame before the header's answer", "2", true, {SimFrameAnswer::kStaleReply}, 0},
        {"a stale frame before a detail's answer",
         "2",
         true,
         {SimFrameAnswer::kReply, SimFrameAnswer::kStaleReply},
         1},
        {"a stale frame before the trailer's own answer",
         "2",
         true,
         {SimFrameAnswer::kReply, SimFrameAnswer::kReply, SimFrameAnswer::kReply,
          SimFrameAnswer::kStaleReply},
         3},
        // The first detail's answer comes again behind the second's, and is still on the line (or arrives)
        // when the trailer goes.
        {"a detail's answer repeated before the trailer",
         "2",
         true,
         {SimFrameAnswer::kReply, SimFrameAnswer::kReplyRepeated},
         kNoLine},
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
        Start(c.transport, c.answers);

        const CTranRequest r = Close();
        EXPECT_EQ(r.m_State, kStateReplyReady) << r.m_HostResponse.m_ErrorText.ForTheLog();
        EXPECT_EQ(r.m_HostResponse.m_BatchNo, "261207005");
        EXPECT_EQ(r.m_HostResponse.m_BatchItemCount, "2");
        EXPECT_EQ(r.m_HostResponse.m_NetBatchTotal, "5.00");
        EXPECT_EQ(sim_->AcceptedConnections(), connections) << "nothing over TLS";
        EXPECT_EQ(modem_->Messages().size(), 4u) << "header, two details, trailer";
        EXPECT_EQ(Dials(), 1) << "one call of its own";
        EXPECT_EQ(processor_.ClosedBatches().size(), closed + 1);
        if (processor_.ClosedBatches().size() > closed) {
            EXPECT_EQ(processor_.ClosedBatches().back().detailsReceived, 2);
        }
        EXPECT_EQ(CountRows("IsOpen = 1"), 0);
        EXPECT_EQ(batchNo_.Get(), "261207006");
        queue_.RemoveExclusive(static_cast<uint32_t>(r.m_RequestNumber));
        if (c.staleBefore != kNoLine) {
            const std::string line = SetAsideLine(modem_->Messages().at(static_cast<size_t>(c.staleBefore)));
            EXPECT_TRUE(testsupport::AwaitLogged(program_.log, line)) << line;
            const std::vector<std::string> lines = testsupport::LogLines(program_.log);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << "logged once";
        }

        // Nothing is left to upload.
        const CTranRequest again = Close();
        queue_.RemoveExclusive(static_cast<uint32_t>(again.m_RequestNumber));
        EXPECT_EQ(again.m_ReturnCode, kRcNoRecords);
        EXPECT_EQ(modem_->Messages().size(), 4u);
        EXPECT_EQ(processor_.ClosedBatches().size(), closed + 1);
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

// The trailer answered by no frame that echoes it: the processor may hold the batch all the same. The close
// fails and says so, the trailer's mark stays, and the next BatchClose uploads nothing and warns.
TEST_F(DialBatchCloseTest, TrailerWithoutItsOwnAnswerKeepsItsMarkAndTheNextCloseWarns) {
    using tools::SimFrameAnswer;
    const std::vector<SimFrameAnswer> answered = {SimFrameAnswer::kReply, SimFrameAnswer::kReply,
                                                  SimFrameAnswer::kReply};
    // A bare ACK, or a frame answering another record, is no answer: the wait goes on for the trailer's own.
    constexpr char kTimedOut[] = "Timeout on  Response (Dial).";
    struct Case {
        const char* name;
        SimFrameAnswer trailerAnswer;
        bool repeatLastAnswer;  // the trailer's reply frame repeats the last detail's answer
        const char* error;
        std::function<bool(const tools::SimModem&)> answered;  // the modem's answer to the trailer is through
    } cases[] = {
        {"a bare ACK", SimFrameAnswer::kAck, false, kTimedOut,
         [](const tools::SimModem& m) { return m.Sent().ends_with('\x06'); }},
        {"the last detail's answer again", SimFrameAnswer::kReply, true, kTimedOut,
         [](const tools::SimModem& m) { return m.AcksReceived() == 4; }},
        {"nothing", SimFrameAnswer::kNothing, false, kTimedOut, [](const tools::SimModem&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thread_->Db().ExecuteSQL("DELETE FROM BATCH", true);
        batchNo_.Set("261207005");
        CBatchTrailerMark mark(dir_.path().string());
        ASSERT_TRUE(mark.Remove());
        std::string lastAnswer;
        responder_ = [&](const std::string& record) -> std::optional<std::string> {
            std::optional<std::string> answer = processor_.Answer(record, 1000);
            if (c.repeatLastAnswer &&
                tools::SimBatchResponder::KindOf(record) == tools::SimRecordKind::kTrailer)
                return lastAnswer;
            if (answer) lastAnswer = *answer;
            return answer;
        };
        std::vector<SimFrameAnswer> answers = answered;
        answers.push_back(c.trailerAnswer);
        Start("2", answers);
        const std::string logLine =
            "Batch 261207005: the trailer got no answer (" + std::string(c.error) + ").";
        auto logged = [&] {
            int count = 0;
            for (const std::string& line : testsupport::LogLines(program_.log))
                count += line.rfind(logLine, 0) == 0;
            return count;
        };
        const int loggedBefore = logged();

        const CTranRequest lost = CloseWaitingOut(4, [&] { return c.answered(*modem_); });
        EXPECT_EQ(modem_->Messages().size(), 4u) << "header, two details, trailer";
        EXPECT_EQ(lost.m_ReturnCode, kRcHostError);
        EXPECT_EQ(lost.m_HostResponse.m_ErrorText, c.error);
        queue_.RemoveExclusive(static_cast<uint32_t>(lost.m_RequestNumber));
        bool damaged = false;
        EXPECT_EQ(mark.Read(damaged), "261207005");
        EXPECT_EQ(CountRows("IsOpen = 1"), 2);
        EXPECT_EQ(batchNo_.Get(), "261207005");
        EXPECT_EQ(logged(), loggedBefore + 1);

        // The next close sends nothing and warns.
        const int dials = Dials();
        const CTranRequest warned = Close();
        queue_.RemoveExclusive(static_cast<uint32_t>(warned.m_RequestNumber));
        EXPECT_EQ(warned.m_ReturnCode, kRcHostError);
        EXPECT_EQ(warned.m_HostResponse.m_ErrorText,
                  "batch 261207005 may already be closed at the processor: ask it before closing again");
        EXPECT_EQ(modem_->Messages().size(), 4u);
        EXPECT_EQ(Dials(), dials);
        EXPECT_EQ(CountRows("IsOpen = 1"), 2);
        responder_ = nullptr;
        dial_.reset();
    }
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
