/*
 * Checks how the text of a batch reply is cut out, then drives the dial hand-off and the TLS
 * channel. In the dial tests the exchange runs on a thread of its own while the test plays the
 * other side: it moves a manual clock, sets the stop event, or answers through the queue. The two
 * threads meet in the queued record and its state. The exchange also writes the fixture's request,
 * reply and error, so a test reads these only once the future is done.
 */
#include "processor/batch/BatchChannel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "processor/batch/BatchReply.h"
#include "processor/link/SspiProvider.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"
#include "tests/support/AdvanceUntil.h"
#include "tests/support/FakeDialLine.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tools/SimBatchResponder.h"
#include "tools/SimProcessor.h"

namespace {

using namespace std::chrono_literals;

const std::string kEcho60(60, 'E');

TEST(BatchReplyTest, ResponseTextByRecordKind) {
    struct Case {
        const char* name;
        std::string reply;
        int kind;
        const char* response;
    };
    // The text starts behind the echo, at 60 for a header or detail and at 64 for a trailer, so
    // "0001" is skipped there. It ends after 16 characters or earlier at FS (0x1c) or ETX (0x03).
    // The FS literal is split before FIELD2 because F would be read as one more hex digit of the
    // escape.
    const Case cases[] = {
        {"header", kEcho60 + "READY FOR BATCH ", kBatchRecordHeader, "READY FOR BATCH "},
        {"detail, cut to 16", kEcho60 + "ITEM UPLOADED   MORE", kBatchRecordDetail, "ITEM UPLOADED   "},
        {"trailer echoes 64", kEcho60 + "0001BATCH CLOSED    ", kBatchRecordTrailer, "BATCH CLOSED    "},
        {"field 1 ends at FS",
         kEcho60 + "READY\x1c"
                   "FIELD2",
         kBatchRecordHeader, "READY"},
        {"field 1 ends at ETX", kEcho60 + "UPLOADED\x03", kBatchRecordDetail, "UPLOADED"},
        {"echo alone", kEcho60, kBatchRecordHeader, ""},
        {"empty reply", "", kBatchRecordTrailer, ""},
        {"other kinds from 88", std::string(88, 'E') + "X", 7, "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHostResponse record;
        record.m_HostReply = c.reply;
        // A reply with nothing behind the echo, even an empty one, still parses as TRUE; the three
        // texts are then empty.
        EXPECT_TRUE(ParseBatchReply(record, c.kind));
        EXPECT_EQ(record.m_StatusText, c.response);
        EXPECT_EQ(record.m_AdminResponseText, c.response);
        EXPECT_EQ(record.m_ErrorText, c.response);
    }
}

class DialHandOffTest : public ::testing::Test {
protected:
    DialHandOffTest() {
        std::filesystem::create_directory(kLogFolder);
        CTranRequest close;
        close.m_Kind = kKindBatchClose;
        close.m_RequestClass = kClassExclusive;
        close.m_State = kStateBatchTaken;
        close.m_ClientAddress = "127.0.0.1:0042";
        queue_.EnqueueExclusive(close);
        request_ = close;
    }
    CTranRequest Queued() {
        CTranRequest r;
        // A fresh queue gives its first record the number 1, and the tests that call this queue
        // just that one.
        EXPECT_TRUE(queue_.Find(1, r));
        return r;
    }
    // The channel's exchange on its own thread, while the test moves the clock.
    std::future<bool> ExchangeAsync(const std::string& record) {
        // The record is captured by value because the caller's string may be gone before the
        // thread runs. The future waits in its destructor, so the exchange cannot outlive the
        // fixture.
        return std::async(std::launch::async, [this, record] {
            CDialBatchChannel channel(request_, Context());
            return channel.Exchange(record, true, reply_, error_);
        });
    }
    // The hand-off's queue, stop event and log; nothing says whether a dial backup runs.
    CProcessorContext Context() {
        CProcessorContext context{};
        context.server.queue = &queue_;
        context.server.shutdown = &stop_;
        context.server.log = &testsupport::TestLog();
        return context;
    }

    testsupport::TempDir dir_{true};
    platform::ManualClock clock_;
    // Refers to clock_ and so is declared after it: members are destroyed in reverse order.
    platform::ScopedClock useClock_{clock_};
    platform::Event stop_{true};
    CRequestQueue queue_;
    CTranRequest request_;
    CClientText reply_, error_;
};

TEST_F(DialHandOffTest, AnsweredRecordBringsItsReplyAndLeavesNoCardDataQueued) {
    testsupport::FakeDialLine dial(queue_, [](const std::string& record) { return record + " ANSWER"; });
    auto result = ExchangeAsync("DETAIL 4111111111111111=2712");
    testsupport::AdvanceUntil(clock_, result, 250ms, 5min, [&dial] { return !dial.ServedRecords().empty(); });
    ASSERT_TRUE(result.get());
    EXPECT_EQ(reply_, "DETAIL 4111111111111111=2712 ANSWER\x03");  // the frame start dropped
    ASSERT_EQ(dial.ServedRecords().size(), 1u);
    EXPECT_TRUE(dial.ServedRecords()[0].opening);
    EXPECT_EQ(request_.m_State, kStateDialAnswered);
    EXPECT_EQ(request_.m_BatchMessage, "");
    EXPECT_EQ(Queued().m_BatchMessage, "");
}

// Only a reply that echoes the record's fixed part (its first 60 characters as the dial line carried them)
// answers it; anything else is no answer, and its text is not handed on.
TEST_F(DialHandOffTest, OnlyAnEchoOfTheRecordAnswersIt) {
    const std::string record = std::string(59, 'R') + "\xC9" + "TAIL";
    // Two places differ from the record: the sixth character is '1', and the byte 0xC9 in the
    // sixtieth place is a space. 5 + 1 + 53 + 1 gives the 60 characters that are compared; TAIL
    // lies outside them.
    const std::string line =
        std::string(5, 'R') + '1' + std::string(53, 'R') + ' ';  // as the line carried it
    struct Case {
        const char* name;
        std::string reply;
        bool answers;
    } cases[] = {
        {"its fixed part as the line carried it", line + "RESPONSE", true},
        {"its fixed part with its own sixth character", record.substr(0, 59) + " RESPONSE", true},
        {"another record's fixed part", std::string(59, 'S') + " RESPONSE", false},
        {"its fixed part with the byte from 0x80 kept", record.substr(0, 60) + "RESPONSE", false},
        {"shorter than the fixed part", line.substr(0, 59), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, the queued record is one that an exchange has ended. A copy
        // goes back in as kStateBatchTaken, and request_ follows it so that the next round removes
        // the right number.
        queue_.RemoveExclusive(static_cast<uint32_t>(request_.m_RequestNumber));
        CTranRequest close = request_;
        close.m_State = kStateBatchTaken;
        queue_.EnqueueExclusive(close);
        request_ = close;
        testsupport::FakeDialLine dial(queue_, [&c](const std::string&) { return c.reply; });
        auto result = ExchangeAsync(record);
        testsupport::AdvanceUntil(clock_, result, 250ms, 5min,
                                  [&dial] { return !dial.ServedRecords().empty(); });
        EXPECT_EQ(result.get(), c.answers);
        if (c.answers) {
            // The ETX comes from the fake line's frame around the reply, not from the exchange.
            EXPECT_EQ(reply_, c.reply + "\x03");
        } else {
            // The two accepted replies run first and fill reply_, so an empty text here also shows
            // that the exchange clears what an earlier one left.
            EXPECT_EQ(reply_, "");
            EXPECT_EQ(error_, "No Answer to the Record on the Dial Line.");
        }
    }
}

TEST_F(DialHandOffTest, DialAnswerEndsTheWaitWithoutTheClockMoving) {
    // The queue wakes the hand-off when the dial line answers: its 250 ms look is only a back-stop.
    testsupport::FakeDialLine dial(queue_, [](const std::string& record) { return record + " ANSWER"; });
    auto result = ExchangeAsync("HEADER");
    // wait_for runs on real time while the manual clock stands still, so a ready future proves a
    // wake by the queue. The result is kept before the clock moves, since that may end the
    // exchange as well.
    const bool woken = result.wait_for(20s) == std::future_status::ready;
    testsupport::AdvanceUntil(clock_, result, 250ms);  // ends a hand-off that was not woken
    EXPECT_TRUE(woken);
    EXPECT_TRUE(result.get());
    EXPECT_EQ(reply_, "HEADER ANSWER\x03");
}

TEST_F(DialHandOffTest, FailedRecordKeepsTheDialFailureText) {
    testsupport::FakeDialLine dial(queue_, [](const std::string&) { return std::nullopt; });
    auto result = ExchangeAsync("HEADER");
    testsupport::AdvanceUntil(clock_, result, 250ms, 5min, [&dial] { return !dial.ServedRecords().empty(); });
    EXPECT_FALSE(result.get());
    EXPECT_EQ(error_, "Lost Carrier During Batch Upload.");
    EXPECT_EQ(Queued().m_State, kStateDialFailed);
}

TEST_F(DialHandOffTest, RecordThatLeftTheQueueEndsTheWait) {
    auto result = ExchangeAsync("HEADER");
    while (Queued().m_State != kStateToDial) std::this_thread::yield();
    // Removed only once the hand-off has written kStateToDial, so that it is the wait which meets
    // the missing record. No dial line runs here to claim it first.
    queue_.Remove(1);
    testsupport::AdvanceUntil(clock_, result, 250ms);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(request_.m_State, kStateDialFailed);
}

TEST_F(DialHandOffTest, ProcessorStopEndsTheWaitAndTheRecordIsNotServedAfterwards) {
    auto result = ExchangeAsync("DETAIL 4111111111111111=2712");
    while (Queued().m_State != kStateToDial) std::this_thread::yield();
    // The clock stands still, so the stop event alone can end this wait. Nobody has claimed the
    // record, so it is withdrawn.
    stop_.Set();
    EXPECT_FALSE(result.get());
    const CTranRequest queued = Queued();
    EXPECT_EQ(queued.m_State, kStateDialFailed);
    EXPECT_EQ(queued.m_BatchMessage, "");
}

TEST_F(DialHandOffTest, ProcessorStopWaitsForARecordTheDialThreadClaimedAndTakesItsAnswer) {
    auto result = ExchangeAsync("DETAIL 4111111111111111=2712");
    while (Queued().m_State != kStateToDial) std::this_thread::yield();
    CTranRequest claimed = Queued();
    claimed.m_State = kStateDialClaimed;
    // The test plays the dial thread: the claim is written only over kStateToDial, as the hand-off
    // could have changed the record since it was read.
    ASSERT_TRUE(queue_.UpdateIfState(1, claimed, kStateToDial));
    stop_.Set();
    // The hand-off must neither withdraw nor overwrite the claimed record while the dial thread is in its
    // call.
    clock_.Advance(1000ms);
    EXPECT_EQ(Queued().m_State, kStateDialClaimed);
    CTranRequest answered = claimed;
    answered.m_State = kStateDialAnswered;
    // The frame start stands in a literal of its own, since the D and E after it would be read as
    // hex digits of the escape. No ETX is added here, so none is expected in the reply.
    answered.m_HostResponse.m_HostReply =
        "\x02"
        "DETAIL 4111111111111111=2712 ANSWER";
    ASSERT_TRUE(queue_.UpdateIfState(1, answered, kStateDialClaimed));
    const bool woken = result.wait_for(20s) == std::future_status::ready;
    testsupport::AdvanceUntil(clock_, result, 250ms);
    EXPECT_TRUE(woken) << "the answer wakes it; no clock move";
    ASSERT_TRUE(result.get());
    EXPECT_EQ(reply_, "DETAIL 4111111111111111=2712 ANSWER");
    const CTranRequest queued = Queued();
    EXPECT_EQ(queued.m_State, kStateDialAnswered);
    // The answer was written back with the record's text still in it, so an empty text here is the
    // hand-off's work.
    EXPECT_EQ(queued.m_BatchMessage, "");
}

TEST_F(DialHandOffTest, UnservedDialLineGivesUpAfterItsBoundAndALateAnswerChangesNothing) {
    testsupport::FakeDialLine dial(queue_, [](const std::string&) { return std::string("LATE"); });
    dial.SetSilent(true);
    auto result = ExchangeAsync("DETAIL 4111111111111111=2712");
    const auto moved = testsupport::AdvanceUntil(clock_, result, 5s);
    EXPECT_FALSE(result.get());
    // The limit is 120000 ms and the clock moves 5 s at a time: 24 steps reach it, and the upper
    // bound leaves two more for the threads to meet.
    EXPECT_GE(moved, 120s);
    EXPECT_LE(moved, 130s);
    EXPECT_EQ(error_, "No Answer from the Dial Line.");
    EXPECT_TRUE(
        testsupport::AwaitLogged("Batch record handed to the dial line got no answer within 120 s for "
                                 "127.0.0.1:0042"));
    dial.SetSilent(false);
    // Gives the line time to look at the queue again; without it the checks could pass before it
    // had looked at all.
    dial.WaitForPasses(2);
    const CTranRequest queued = Queued();
    EXPECT_EQ(queued.m_State, kStateDialFailed);
    EXPECT_EQ(queued.m_BatchMessage, "");
    EXPECT_TRUE(dial.ServedRecords().empty());
}

TEST_F(DialHandOffTest, WithoutADialBackupTheRecordEndsAfterTheReplyTime) {
    std::atomic<bool> running{false};
    // Does not use ExchangeAsync, because the context needs the flag. The flag is declared before
    // the future and so outlives the thread that reads it.
    auto result = std::async(std::launch::async, [this, &running] {
        CProcessorContext context = Context();
        context.dialBackupRunning = &running;
        CDialBatchChannel channel(request_, context);
        return channel.Exchange("HEADER", true, reply_, error_);
    });
    const auto moved = testsupport::AdvanceUntil(clock_, result, 1s);
    EXPECT_FALSE(result.get());
    // With the flag down the wait is 35 s, well short of the 120 s limit of the test above.
    EXPECT_GE(moved, 35s);
    EXPECT_LE(moved, 40s);
    EXPECT_EQ(error_, "No reply over the dial line: dial backup is not running.");
}

TEST(TlsBatchChannelTest, CarriesARecordAndItsReply) {
    testsupport::TempDir dir(true);
    std::filesystem::create_directory(kLogFolder);
    tools::SimBatchResponder batch;
    tools::SimProcessorOptions options;
    options.folder = dir.path().string();
    options.responder = batch.Responder();
    tools::SimProcessor sim(options);
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    ::setenv("SSL_CERT_FILE", sim.CaFile().c_str(), 1);
    // Loaded after SSL_CERT_FILE names the simulator's CA file: OpenSSL takes its default trusted
    // certificates from that variable.
    CSspiProvider provider;
    ASSERT_TRUE(provider.Load());
    platform::Event stop(true);
    CParamStore params(testsupport::TestLog(), dir / "KTXQuillon.cfg");

    CProcessorContext context{};
    context.provider = &provider;
    context.server.shutdown = &stop;
    context.server.params = &params;
    context.server.log = &testsupport::TestLog();
    // Declared after all it uses, so the connection closes before the provider, the stop event and
    // the simulator go.
    CTlsBatchChannel channel(context);
    ASSERT_TRUE(channel.Connect("localhost", sim.Port(), 30000)) << channel.GetErrorText();
    const std::string header =
        "LG07A41012345678901234587654321701000162000200N0000261207001CORVTERM0001KELTRIX1";
    CClientText reply, error;
    ASSERT_TRUE(channel.Exchange(header, true, reply, error)) << error.ForTheLog();
    // The header's first 60 characters, ending in 261207001, come back in front of the text: the
    // channel hands on the reply whole and leaves the cutting to ParseBatchReply.
    EXPECT_EQ(reply, header.substr(0, 60) + "READY FOR BATCH ");
    ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
