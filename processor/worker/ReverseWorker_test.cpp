// The reversal worker's steps, with the test playing the processor path on the request queue.
#include "processor/worker/ReverseWorker.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "tests/support/ProcessorTestBench.h"
#include "tests/support/ServerOutput.h"

namespace processortest {
namespace {

class ReverseWorkerTest : public ProcessorTestBench {
protected:
    // A void of a stored sale, as the database thread hands it over.
    static CTranRequest Void() {
        CTranRequest r = Record(kKindVoidSale, "1250");
        r.m_TargetKind = kKindSale;
        r.m_ApprovalCode = "AP0001";
        r.m_HostResponse.m_Approved = true;
        r.m_HostResponse.m_AuthCode = "AP0001";
        r.m_HostResponse.m_OutgoingMessage = "the void's own message";
        return r;
    }
    // One cycle in which the processor path gives every reversal in flight `state` (and `code`).
    void Cycle(ERequestState state, int32_t code = 1000, const std::string& errorText = "") {
        reverse_.MoveIntake();
        CTranRequestList records;
        queue_.CopyAll(records);
        for (CTranRequest& r : records) {
            if (r.m_State == kStateQueued && !IsTransitionAllowed(kStateQueued, state)) {
                r.m_State = kStateDispatched;  // taken by a worker first
                queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
            }
            r.m_State = state;
            r.m_ReturnCode = code;
            r.m_HostResponse.m_ErrorText = errorText;
            queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
        }
        reverse_.FollowUp();
        reverse_.DropFinished();
    }
    std::vector<int32_t> IntakeAttempts() const {
        CTranRequestList intake;
        reversals_.CopyAll(intake);
        std::vector<int32_t> attempts;
        for (auto& r : intake) attempts.push_back(r.m_ReversalAttempts);
        return attempts;
    }

    CReverseWorker reverse_{pump_, Context()};
};

TEST_F(ReverseWorkerTest, AddReversalMakesTheNextAttempt) {
    reverse_.AddReversal(Void(), "Voided Transaction");
    CTranRequestList intake;
    reversals_.CopyAll(intake);
    ASSERT_EQ(1u, intake.size());
    const CTranRequest& r = intake.front();
    EXPECT_EQ(kKindReversal, r.m_Kind);
    EXPECT_EQ(kStateQueued, r.m_State);
    EXPECT_EQ(kClassEncrypted, r.m_RequestClass);
    EXPECT_EQ("Reversal", r.m_KindName);
    EXPECT_EQ(1, r.m_ReversalAttempts);
    EXPECT_EQ(kKindSale, r.m_TargetKind);
    EXPECT_EQ("AP0001", r.m_ApprovalCode);
    EXPECT_FALSE(r.m_HostResponse.m_Approved);
    EXPECT_EQ("", r.m_HostResponse.m_AuthCode);
    EXPECT_EQ("the void's own message", r.m_HostResponse.m_OutgoingMessage);
    EXPECT_TRUE(testsupport::AwaitLogged(program_.log,
                                         "Adding Reversal (Attempt# 1) for this Transaction Acct:XXX...1111 "
                                         "PurchAmt:1250 -- because Voided Transaction"));
}

TEST_F(ReverseWorkerTest, AnsweredReversalIsMovedFollowedAndRemoved) {
    reverse_.AddReversal(Void(), "Voided Transaction");
    reverse_.MoveIntake();
    EXPECT_EQ(0, reversals_.GetCount());
    ASSERT_EQ(1u, reverse_.FollowedNumbers().size());
    CTranRequest moved;
    ASSERT_TRUE(queue_.Find(reverse_.FollowedNumbers()[0], moved));
    EXPECT_EQ(kKindReversal, moved.m_Kind);
    reverse_.FollowUp();
    reverse_.DropFinished();
    EXPECT_EQ(1, queue_.GetCount()) << "still at the processor";
    Cycle(kStateApproved);
    EXPECT_EQ(0, queue_.GetCount());
    EXPECT_TRUE(reverse_.FollowedNumbers().empty());
    EXPECT_TRUE(IntakeAttempts().empty());
}

TEST_F(ReverseWorkerTest, FailedAttemptsUpToThree) {
    struct Case {
        const char* name;
        ERequestState state;
        int32_t code;
        bool retried;
        const char* returnCode;  // in the logged error reply
    };
    const Case cases[] = {
        {"no reply", kStateNoReply, 1000, true, "001007"},
        {"connect or send error", kStateSendError, 1000, true, "004003"},
        {"refused", kStateRefused, 4027, true, "004027"},
        {"declined", kStateDeclined, 1000, false, nullptr},
        {"aborted", kStateAborted, 1000, false, "001010"},
    };
    for (const Case& c : cases) {
        reverse_.AddReversal(Void(), "Voided Transaction");
        for (int attempt = 1; attempt <= 3; ++attempt) {
            Cycle(c.state, c.code);
            EXPECT_EQ(0, queue_.GetCount()) << c.name;
            const std::vector<int32_t> expected =
                c.retried && attempt < 3 ? std::vector<int32_t>{attempt + 1} : std::vector<int32_t>{};
            EXPECT_EQ(expected, IntakeAttempts()) << c.name << " after attempt " << attempt;
            if (!c.retried) break;
        }
        if (c.returnCode) {
            bool logged = false;
            for (const std::string& line : testsupport::LogLines(program_.log))
                logged |= line.find(std::string("<KTXXReturnCode>") + c.returnCode) != std::string::npos;
            EXPECT_TRUE(logged) << c.name;
        }
    }
    for (int attempt : {2, 3})
        EXPECT_TRUE(testsupport::AwaitLogged(
            program_.log, "Adding Reversal (Attempt# " + std::to_string(attempt) +
                              ") for this Transaction Acct:XXX...1111 PurchAmt:1250 -- because "
                              "PreviousReversalFailed"));
    EXPECT_FALSE(testsupport::Logged(
        program_.log,
        "Adding Reversal (Attempt# 4) for this Transaction Acct:XXX...1111 PurchAmt:1250 -- because "
        "PreviousReversalFailed"));
}

// What a reversal carries of its void's client (an earlier version stored it unrefused, or a trace text the
// client chose) reaches the log on every road the reversal takes (its adding lines, its error replies, the
// kept reversal's reconciliation line) masked, each control byte written \xNN: nothing starts a line of the
// log, nothing of it is erased, and the writer's own words in it set off nothing.
TEST_F(ReverseWorkerTest, AVoidsClientTextIsLoggedEscapedOnEveryRoadOfItsReversal) {
    CTranRequest record = Void();
    record.m_TraceText = "V\r\nFORGEDREV\r\n----";
    record.m_ApprovalCode = "A\r\nFAK";
    record.m_RefNo =
        "R\x1e"
        "EF\x1f"
        "9";
    record.m_InvoiceNo = "TranType=Administrative4532015112830366\x03";
    record.m_AcctNo =
        "453201511283\x03"
        "366";
    record.m_Purchase = "1\nFORGED\t00";
    reverse_.AddReversal(record, "Voided Transaction");
    for (int attempt = 1; attempt <= 3; ++attempt) Cycle(kStateSendError);

    const std::vector<std::string> lines = testsupport::LogLines(program_.log);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    for (const char* shown : {"V\\x0D\\x0AFORGEDREV\\x0D\\x0A----</UserTraceData>", "AuthCode:A\\x0D\\x0AFAK",
                              "RefNo:R\\x1EEF\\x1F9", "Invoice:TranType=AdministrativeXXXXXXXXXXXX0366\\x03",
                              "Acct:XXX...\\x03366 PurchAmt:1\\x0AFORGED\\x0900"})
        EXPECT_NE(std::string::npos, all.find(shown)) << shown << "\n" << all;
    // The reply's own frame (FS "000" STX ... ETX) is the server's; any other control byte would be the
    // client's.
    for (const std::string& frame : {std::string("\x1c"
                                                 "000\x02"),
                                     std::string("\n\x03\n")})
        for (size_t at; (at = all.find(frame)) != std::string::npos;) all.replace(at, frame.size(), "\n");
    std::istringstream physical(all);
    for (std::string line; std::getline(physical, line);) {
        for (const char* start : {"FORGED", "FAK", "----"}) EXPECT_NE(0u, line.rfind(start, 0)) << line;
        for (const char c : line)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t')
                << "a raw control byte in: " << line;
    }
}

// The text a failed attempt carries from the modem, the processor or the link reaches the log through its
// door on each of the three attempts' error replies: its CR, LF, RS..US span and backslash are written
// escaped, so the writer erases none of it and the log shows no escape it did not write.
TEST_F(ReverseWorkerTest, AFailuresTextIsLoggedEscapedOnEveryAttempt) {
    reverse_.AddReversal(Void(), "Voided Transaction");
    const std::string failure =
        "BUSY \\x0AFORGED\r\nLINE \x1e"
        "HIDDEN\x1f"
        " END";
    for (int attempt = 1; attempt <= 3; ++attempt) Cycle(kStateSendError, 1000, failure);

    const std::string shown = "BUSY \\x5Cx0AFORGED\\x0D\\x0ALINE \\x1EHIDDEN\\x1F END</TextResponse>";
    size_t count = 0;
    for (const std::string& line : testsupport::LogLines(program_.log)) {
        if (line.find("<TextResponse>") == std::string::npos || line.find("BUSY") == std::string::npos)
            continue;
        EXPECT_NE(std::string::npos, line.find(shown)) << line;
        ++count;
    }
    EXPECT_EQ(3u, count);
}

// A reversal whose three attempts failed is kept and goes again within the run, with three new attempts: once
// the processor has answered any exchange since (but not within the pause), else after the longer wait; at
// the thread's end a kept one waits in the intake queue as a first attempt.
TEST_F(ReverseWorkerTest, KeptReversalGoesAgainAfterTheProcessorsNextAnswerOrTheLongerWait) {
    UseManualClock();
    auto failThreeTimes = [&] {
        for (int attempt = 1; attempt <= CReverseWorker::kMaxAttempts; ++attempt) Cycle(kStateSendError);
        EXPECT_EQ(1u, reverse_.KeptCount());
        EXPECT_TRUE(IntakeAttempts().empty());
    };
    const std::string again =
        "Adding Reversal (Attempt# 1) for this Transaction Acct:XXX...1111 PurchAmt:1250 -- because Kept "
        "Reversal Sent Again";
    reverse_.AddReversal(Void(), "Voided Transaction");
    failThreeTimes();
    EXPECT_TRUE(
        testsupport::AwaitLoggedStartingWith(program_.log,
                                             "Reversal not carried out (Attempt# 3), kept: sent again "
                                             "after the processor's next answer or within 5 "
                                             "minutes: Acct:XXXXXXXXXXXX1111 Amount:1250"));

    // An answer within the pause does not send it yet; once the pause has passed, it does.
    ++program_.processorAnswers;
    reverse_.RetryKept();
    EXPECT_TRUE(IntakeAttempts().empty());
    clock_.Advance(std::chrono::milliseconds(CReverseWorker::kKeptPauseMs));
    reverse_.RetryKept();
    EXPECT_EQ(std::vector<int32_t>{1}, IntakeAttempts());
    EXPECT_EQ(0u, reverse_.KeptCount());
    EXPECT_TRUE(testsupport::AwaitLogged(program_.log, again));

    // Without an answer it waits for the longer wait.
    failThreeTimes();
    clock_.Advance(std::chrono::milliseconds(CReverseWorker::kKeptRetryMs - 1));
    reverse_.RetryKept();
    EXPECT_TRUE(IntakeAttempts().empty());
    clock_.Advance(1ms);
    reverse_.RetryKept();
    EXPECT_EQ(std::vector<int32_t>{1}, IntakeAttempts());

    // Kept when the thread ends: back in the intake queue, to be sent by the next start.
    failThreeTimes();
    reverse_.ReturnKeptToIntake();
    EXPECT_EQ(0u, reverse_.KeptCount());
    CTranRequestList intake;
    reversals_.CopyAll(intake);
    ASSERT_EQ(1u, intake.size());
    EXPECT_EQ(1, intake.front().m_ReversalAttempts);
    EXPECT_EQ(kStateQueued, intake.front().m_State);
    EXPECT_EQ(kKindReversal, intake.front().m_Kind);
}

TEST_F(ReverseWorkerTest, ReversalWaitsInTheIntakeWhileABatchCommandHoldsTheQueue) {
    CTranRequest batch = Record(kKindBatchClose, "");
    batch.m_RequestClass = kClassExclusive;
    ASSERT_EQ(CRequestQueue::kEnqueued, queue_.EnqueueExclusive(batch));
    reverse_.AddReversal(Void(), "Voided Transaction");
    reverse_.AddReversal(Void(), "Voided Transaction");
    reverse_.MoveIntake();
    EXPECT_EQ(2, reversals_.GetCount());
    EXPECT_TRUE(reverse_.FollowedNumbers().empty());
    ASSERT_TRUE(queue_.RemoveExclusive(static_cast<uint32_t>(batch.m_RequestNumber)));
    reverse_.MoveIntake();
    EXPECT_EQ(0, reversals_.GetCount());
    EXPECT_EQ(2u, reverse_.FollowedNumbers().size());
    EXPECT_EQ(2, queue_.GetCount());
}

TEST_F(ReverseWorkerTest, ThreadMovesWithinACycleAndStopsWithinOneWait) {
    UseManualClock();
    ASSERT_TRUE(reverse_.Start());
    reverse_.AddReversal(Void(), "Voided Transaction");
    ASSERT_TRUE(Await([&] { return queue_.GetCount() == 1; }, 150ms));
    auto stopped = std::async(std::launch::async, [&] { return reverse_.Stop(); });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(10s)) << "without the clock moving";
    EXPECT_TRUE(stopped.get());
}

// What is left once every thread that adds, sends or answers reversals has stopped: one added by the database
// thread after the worker's stop (intake), one whose attempt the processor left unanswered (request queue,
// state 7) and one never dispatched (state 1) are listed and wait in the intake queue; an answered reversal
// and other records stay where they are.
TEST_F(ReverseWorkerTest, ReversalsNotCarriedOutAreListedAndKeptInTheIntake) {
    ASSERT_TRUE(reverse_.Start());
    reverse_.Stop();
    reverse_.AddReversal(Void(), "Voided Transaction");
    auto queued = [&](int32_t kind, ERequestState state, int32_t attempts, const char* cents) {
        CTranRequest r = Record(kind, cents);
        r.m_State = state;
        r.m_ReversalAttempts = attempts;
        r.m_ApprovalCode = "AP0002";
        r.m_HostResponse.m_ErrorText = "Socket Error Trying to Connect Error 3006";
        return Queue(r);
    };
    queued(kKindReversal, kStateNoReply, 2, "700");
    queued(kKindReversal, kStateQueued, 1, "100");
    const uint32_t answered = queued(kKindReversal, kStateApproved, 1, "300");
    const uint32_t sale = queued(kKindSale, kStateQueued, 0, "900");

    ListReversalsNotCarriedOut(Context().server);

    EXPECT_EQ((std::vector<int32_t>{1, 2, 1}), IntakeAttempts());
    CTranRequestList intake;
    reversals_.CopyAll(intake);
    for (const CTranRequest& r : intake) {
        EXPECT_EQ(kStateQueued, r.m_State);
        EXPECT_EQ("", r.m_HostResponse.m_ErrorText);
    }
    EXPECT_EQ(2, queue_.GetCount());
    EXPECT_EQ(kStateApproved, Queued(answered).m_State);
    EXPECT_EQ(kStateQueued, Queued(sale).m_State);
    for (const char* line :
         {"Reversal not carried out before the stop (Attempt# 1) Acct:XXX...1111 PurchAmt:1250 "
          "AuthCode:AP0001",
          "Reversal not carried out before the stop (Attempt# 2) Acct:XXX...1111 PurchAmt:700 "
          "AuthCode:AP0002",
          "Reversal not carried out before the stop (Attempt# 1) Acct:XXX...1111 PurchAmt:100 "
          "AuthCode:AP0002"})
        EXPECT_TRUE(testsupport::AwaitLogged(program_.log, line)) << line;
    EXPECT_FALSE(testsupport::Logged(program_.log, "PurchAmt:300"));
}

TEST_F(ReverseWorkerTest, StartForgetsTheNumbersFollowedBefore) {
    reverse_.AddReversal(Void(), "Voided Transaction");
    reverse_.MoveIntake();
    ASSERT_EQ(1u, reverse_.FollowedNumbers().size());
    queue_.RemoveAll();  // as the start sequence empties the request queue
    ASSERT_TRUE(reverse_.Start());
    EXPECT_TRUE(reverse_.Stop());
    EXPECT_TRUE(reverse_.FollowedNumbers().empty());
}

// A reversal the processor declines knows no approval there to take back: logged with what the operator
// needs to reconcile it, the card masked; one of an approval for another amount than was asked (999,999.99
// approved on a sale of 10.00) with both amounts. An approved one is not.
TEST_F(ReverseWorkerTest, DeclinedReversalIsLoggedForReconciliation) {
    CTranRequest voided = Void();
    voided.m_RefNo = "0007";
    voided.m_ReversedBatchNo = "121226001";
    reverse_.AddReversal(voided, kReasonVoided);
    Cycle(kStateApproved);
    EXPECT_FALSE(testsupport::LoggedStartingWith(program_.log, "Reversal declined by the processor"));
    reverse_.AddReversal(voided, kReasonVoided);
    Cycle(kStateDeclined);
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log,
                                 "Reversal declined by the processor, reconcile by hand: Batch:121226001 "
                                 "Acct:XXXXXXXXXXXX1111 Amount:1250 RefNo:0007 AuthCode:AP0001 Target:1 "
                                 "Invoice:INV1 for 127.0.0.1:0042"));

    CTranRequest aboveAsked = voided;
    aboveAsked.m_Authorize = "99999999";
    aboveAsked.m_AskedAmount = "1000";
    reverse_.AddReversal(aboveAsked, kReasonVoided);
    Cycle(kStateDeclined);
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log,
        "Reversal declined by the processor, reconcile by hand: Batch:121226001 "
        "Acct:XXXXXXXXXXXX1111 Amount:99999999 Asked:1000 RefNo:0007 AuthCode:AP0001 "
        "Target:1 Invoice:INV1 for 127.0.0.1:0042"));
}

}  // namespace
}  // namespace processortest
