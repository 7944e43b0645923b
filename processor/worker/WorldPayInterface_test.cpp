// The processor interface thread and its workers at the queue boundary, against the simulated processor.
#include "processor/worker/WorldPayInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Socket.h"
#include "processor/OperatorSeam.h"
#include "processor/ProcessorContext.h"
#include "processor/link/SslHostClient.h"
#include "processor/tcmp/HostMessage.h"
#include "processor/worker/FlightJournal.h"
#include "processor/worker/ProcessorWorker.h"
#include "processor/worker/ReverseWorker.h"
#include "server/request/HostRequestIds.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/ProcessorTestBench.h"
#include "tests/support/ServerOutput.h"
#include "tools/SimAnswers.h"
#include "tools/SimApprovals.h"

namespace processortest {
namespace {

class WorldPayInterfaceTest : public ProcessorTestBench {
protected:
    ~WorldPayInterfaceTest() override { interface_.reset(); }

    // The interface on the bench's objects, started; with parameter 9 "Y" unless the test asks for the
    // start-up test connection.
    void StartInterface(bool testConnection = false) {
        if (!testConnection) SetParam(kParmNoConnectOnStartup, "Y");
        interface_ = std::make_unique<CWorldPayInterface>(pump_, Context());
        ASSERT_TRUE(interface_->Start()) << interface_->GetStatusText();
    }

    std::unique_ptr<CWorldPayInterface> interface_;
};

// The completion's text after the authorisation message's first 43 characters and the "6".
std::string CompletionTail(const std::string& parm4B, const std::string& item, const std::string& outcome,
                           const std::string& cardData, const std::string& field2) {
    return "0" + parm4B + "N0000" + kBatchNo + item + outcome + kFs + cardData +
           (field2.empty() ? "" : kFs + field2);
}

TEST_F(WorldPayInterfaceTest, OutcomesWithTheirCompletionAsTheProcessorSawIt) {
    struct Case {
        const char* name;
        int32_t kind;
        const char* cents;
        bool partialAllowed;
        ERequestState state;
        const char* authorize;  // the amount the record ends with
        const char* balance;
        const char* parm4B;
        const char* cardData;
        bool replyField2;  // only an approval carries field 2 back
        const char* outcome = "COMPLETED       ";
    };
    const Case cases[] = {
        {"approved sale", kKindSale, "1250", false, kStateApproved, "1250", "", "1", "4111111111111111=2512",
         true},
        {"declined sale", kKindSale, "1201", false, kStateDeclined, "1201", "", "1", "4111111111111111=2512",
         false},
        {"partial approval", kKindSale, "1203", true, kStateApproved, "601", "", "1", "4111111111111111=2512",
         true},
        {"partial approval whose amount cannot be read", kKindSale, "1303", true, kStateDeclined, "1303", "",
         "1", "4111111111111111=2512", false, "REPLY NOT RECVD "},
        {"partial approval not allowed whose amount cannot be read", kKindSale, "1303", false, kStateDeclined,
         "1303", "", "1", "4111111111111111=2512", false, "REPLY NOT RECVD "},
        {"debit sale", kKindDebitSale, "2000", false, kStateApproved, "2000", "", "2", kTrack2, true},
        {"balance", kKindBalance, "000", false, kStateApproved, "000", "123.45", "", "", false},
    };
    StartSim();
    // The partial approval of 13.03 comes back with an amount that is not digits.
    sim_->SetResponder([](const tools::SimMessage& message) {
        std::optional<std::string> reply = tools::Answer(message.text);
        if (reply && tools::Recognise(message.text).amount == "00001303") reply->replace(76, 8, "0000065X");
        return reply;
    });
    StartInterface();
    for (const Case& c : cases) {
        const size_t before = Messages().size();
        CTranRequest record = Record(c.kind, c.cents);
        record.m_PartialAllowed = c.partialAllowed;
        const CTranRequest done = Finished(Queue(record));
        EXPECT_EQ(c.state, done.m_State) << c.name;
        EXPECT_EQ(c.authorize, done.m_Authorize) << c.name;
        EXPECT_EQ(c.balance, done.m_HostResponse.m_Balance) << c.name;
        const auto messages = Messages();
        const bool completes = c.kind != kKindBalance;
        ASSERT_EQ(before + (completes ? 2 : 1), messages.size()) << c.name;
        const std::string& auth = messages[before].text;
        const std::string trace = auth.substr(34, 4);
        if (c.state == kStateApproved) {
            EXPECT_EQ("AP" + trace, done.m_HostResponse.m_AuthCode) << c.name;
        }
        if (!completes) continue;
        const std::string& completion = messages[before + 1].text;
        EXPECT_NE(messages[before].connection, messages[before + 1].connection)
            << c.name << ": a second connection";
        EXPECT_EQ(auth.substr(0, 43) + "6" +
                      CompletionTail(c.parm4B, auth.substr(60, 4), c.outcome, c.cardData,
                                     c.replyField2 ? "SIM" + trace : ""),
                  completion)
            << c.name;
    }
}

// A partial approval the request did not allow: the client is declined as before (no approval code), the
// completion says "COMPLETED", and then the approved part is queued for reversal with the approval's data and
// the approved amount, which is what the reversal message then carries. One whose amount cannot be read is
// an unreadable approval: its completion says "REPLY NOT RECVD", which takes it back, and nothing is queued.
TEST_F(WorldPayInterfaceTest, PartialApprovalNotAllowedIsDeclinedAndItsApprovedPartReversed) {
    struct Case {
        const char* name;
        int32_t kind;
        const char* cents;
        bool partialAllowed;
        const char* reversed;  // the approved cents reversed; "" for none
        const char* reversalCode;
    };
    const Case cases[] = {
        {"sale", kKindSale, "1103", false, "551", "05"},
        {"pre-authorisation", kKindPreAuth, "1103", false, "551", "08"},
        {"authorisation only (no completion)", kKindAuthOnly, "1103", false, "551", "05"},
        {"allowed partial approval", kKindSale, "1103", true, "", ""},
        {"plain decline", kKindSale, "1201", false, "", ""},
        {"amount that cannot be read", kKindSale, "1403", false, "", ""},
    };
    StartSim();
    // The partial approval of 14.03 comes back with an amount that is not digits.
    sim_->SetResponder([](const tools::SimMessage& message) {
        std::optional<std::string> reply = tools::Answer(message.text);
        if (reply && tools::Recognise(message.text).amount == "00001403") reply->replace(76, 8, "0000070X");
        return reply;
    });
    StartInterface();
    for (const Case& c : cases) {
        const size_t before = Messages().size();
        CTranRequest record = Record(c.kind, c.cents);
        record.m_PartialAllowed = c.partialAllowed;
        const CTranRequest done = Finished(Queue(record));
        CTranRequestList intake;
        reversals_.CopyAll(intake);
        std::vector<tools::SimMessage> messages = Messages();
        ASSERT_LT(before, messages.size()) << c.name;
        const std::string& auth = messages[before].text;
        const std::string trace = auth.substr(34, 4), item = auth.substr(60, 4);
        if (c.kind != kKindAuthOnly) {
            ASSERT_EQ(before + 2, messages.size()) << c.name;
            const bool unreadable = std::string(c.cents) == "1403";
            EXPECT_NE(std::string::npos,
                      messages[before + 1].text.find(unreadable ? "REPLY NOT RECVD " : "COMPLETED       "))
                << c.name;
        }
        if (c.partialAllowed) {
            EXPECT_EQ(kStateApproved, done.m_State) << c.name;
            EXPECT_TRUE(intake.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(kStateDeclined, done.m_State) << c.name;
        EXPECT_EQ(c.cents, done.m_Authorize) << c.name;
        EXPECT_EQ("", done.m_HostResponse.m_AuthCode) << c.name;
        if (*c.reversed == '\0') {
            EXPECT_TRUE(intake.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(1u, intake.size()) << c.name;
        CTranRequest reversal = intake.front();
        reversals_.Remove(static_cast<uint32_t>(reversal.m_RequestNumber));
        EXPECT_EQ(kKindReversal, reversal.m_Kind) << c.name;
        EXPECT_EQ(c.kind, reversal.m_TargetKind) << c.name;
        EXPECT_EQ(1, reversal.m_ReversalAttempts) << c.name;
        EXPECT_EQ(c.reversed, reversal.m_Authorize) << c.name;
        EXPECT_EQ(item, reversal.m_RefNo) << c.name;
        EXPECT_EQ("SIM" + trace, reversal.m_AcqRefData) << c.name;
        EXPECT_EQ("AP" + trace, reversal.m_ApprovalCode) << c.name;
        EXPECT_EQ(auth.substr(38, 2), reversal.m_OriginalSettleData.substr(0, 2)) << c.name;
        EXPECT_NE(std::string(12, ' '), reversal.m_OriginalSettleData.substr(9, 12)) << c.name;
        EXPECT_TRUE(testsupport::AwaitLogged(
            program_.log,
            "Partial approval not allowed by the request, declined: reversing the approved part "
            "-- Acct:XXX...1111 Approved:5.51 of 11.03 App#:AP" +
                trace + " Item:" + item + " From:127.0.0.1:0042"))
            << c.name;
        // Sent as the reversal worker would send it: the approved amount goes back.
        EXPECT_EQ(kStateApproved, Finished(Queue(reversal)).m_State) << c.name;
        messages = Messages();
        const tools::SimRecognised sent = tools::Recognise(messages.back().text);
        EXPECT_EQ(tools::SimKind::kReversal, sent.kind) << c.name;
        EXPECT_EQ(c.reversalCode, sent.code) << c.name;
        EXPECT_EQ("00000551", sent.amount) << c.name;
    }
    EXPECT_TRUE(
        testsupport::AwaitLoggedStartingWith(program_.log,
                                             "Partial approval with an unreadable amount declined: reconcile "
                                             "with the processor -- Acct:XXX...1111 Amt:14.03 Item:"));
    for (const std::string& line : testsupport::LogLines(program_.log))
        EXPECT_EQ(std::string::npos, line.find(kAccount)) << line;
}

TEST_F(WorldPayInterfaceTest, TrafficPostsOverIpAndTheReplyLogLineHidesTheReply) {
    StartSim();
    StartInterface();
    const CTranRequest done = Finished(Queue(Record(kKindSale, "1250")));
    ASSERT_EQ(kStateApproved, done.m_State);
    Await([&] { return posts_.size() >= 2; });
    const std::vector<std::pair<uint32_t, intptr_t>> expected = {{platform::WM_APP + 4, 0},
                                                                 {platform::WM_APP + 5, 0}};
    EXPECT_EQ(expected, posts_);
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log, "RESPONSE from WORLDPAY ->[{Truncated}] for 127.0.0.1:0042"));
    for (const std::string& line : testsupport::LogLines(program_.log))
        EXPECT_EQ(std::string::npos, line.find(kAccount)) << line;
}

TEST_F(WorldPayInterfaceTest, AuthorisationAndCompletionConnectionsResumeTheSession) {
    StartSim();
    StartInterface();
    ASSERT_EQ(kStateApproved, Finished(Queue(Record(kKindSale, "1250"))).m_State);
    const int accepted = sim_->AcceptedConnections(), resumed = sim_->ResumedHandshakes();
    ASSERT_EQ(kStateApproved, Finished(Queue(Record(kKindSale, "1250"))).m_State);
    EXPECT_EQ(accepted + 2, sim_->AcceptedConnections());
    EXPECT_EQ(resumed + 2, sim_->ResumedHandshakes());  // the authorisation's and the completion's
}

TEST_F(WorldPayInterfaceTest, KindsWithoutCompletion) {
    StartSim();
    StartInterface();
    for (int32_t kind : {kKindAuthOnly, kKindZeroAuth, kKindBalance}) {
        const CTranRequest done = Finished(Queue(Record(kind, kind == kKindAuthOnly ? "1250" : "000")));
        EXPECT_EQ(kStateApproved, done.m_State) << kind;
    }
    CTranRequest reversal = Record(kKindReversal, "1250");
    reversal.m_TargetKind = kKindSale;
    reversal.m_AcqRefData = std::string(30, 'Q');
    reversal.m_ApprovalCode = "AP0001";
    EXPECT_EQ(kStateApproved, Finished(Queue(reversal)).m_State);
    const auto messages = Messages();
    ASSERT_EQ(4u, messages.size());
    for (const auto& m : messages) EXPECT_EQ('0', m.text[43]) << m.text.substr(0, 44);
}

TEST_F(WorldPayInterfaceTest, NoReplyIsStateSevenAndTheCompletionSaysSo) {
    UseManualClock();
    StartSim();
    StartInterface();
    const uint32_t number = Queue(Record(kKindSale, "1202"));
    // The clock moves no faster than real time: the connect's and the handshake's time-outs on it must not
    // run out while a loaded machine still works at them.
    ASSERT_TRUE(Await([&] { return Messages().size() == 1; }, 1ms));
    clock_.Advance(std::chrono::milliseconds(CSslHostClient::kReplyTimeoutMs));
    ASSERT_TRUE(Await([&] { return Queued(number).m_State == kStateNoReply; }, 0ms));
    const auto messages = Messages();
    ASSERT_EQ(2u, messages.size());
    const std::string& auth = messages[0].text;
    EXPECT_EQ(auth.substr(0, 43) + "6" +
                  CompletionTail("1", auth.substr(60, 4), "REPLY NOT RECVD ", "4111111111111111=2512", ""),
              messages[1].text);
}

TEST_F(WorldPayInterfaceTest, RefusedConnectionIsStateEightWithTheClientsErrorText) {
    StartSim(tools::SimFault::kRefuseConnections);
    StartInterface();
    const CTranRequest done = Finished(Queue(Record(kKindSale, "1250")));
    EXPECT_EQ(kStateSendError, done.m_State);
    EXPECT_EQ("Socket Error Trying to Connect Error 3006", done.m_HostResponse.m_ErrorText);
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log,
        "RESPONSE from WorldPay INTERFACE ->[Socket Error Trying to Connect Error 3006] for 127.0.0.1:0042"));
    EXPECT_FALSE(testsupport::Logged(program_.log, "Failed to Connect Sending Completion for 127.0.0.1:0042"))
        << "nothing was sent, so nothing is completed";
}

TEST_F(WorldPayInterfaceTest, FailOverFromARefusedFirstHostToALiveSecondOne) {
    tools::SimProcessorOptions refusing;
    refusing.folder = (dir_ / "refusing");
    std::filesystem::create_directory(refusing.folder);
    refusing.fault = tools::SimFault::kRefuseConnections;
    tools::SimProcessor dead(refusing);
    StartSim();
    hosts_.SetEndpoints(CHostEndpoint("localhost", std::to_string(dead.Port())),
                        CHostEndpoint("localhost", std::to_string(sim_->Port())));
    StartInterface();
    EXPECT_EQ(kStateSendError, Finished(Queue(Record(kKindAuthOnly, "1250"))).m_State);
    EXPECT_EQ(kStateApproved, Finished(Queue(Record(kKindAuthOnly, "1250"))).m_State);
    EXPECT_EQ(std::to_string(sim_->Port()), hosts_.GetCurrent().GetPort());
}

TEST_F(WorldPayInterfaceTest, FailedStartUpTestConnection) {
    StartSim(tools::SimFault::kRefuseConnections);
    CWorldPayInterface interface(pump_, Context());
    EXPECT_FALSE(interface.Start());
    EXPECT_EQ("Failed to Connect to WorldPay!Socket Error Trying to Connect Error 3006",
              interface.GetStatusText());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, "Failed to Connect to WorldPay!Socket Error Trying to Connect Error 3006"));
    UseManualClock();  // a Stop that slept would never return now
    auto stopped = std::async(std::launch::async, [&] { return interface.Stop(); });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(10s));
    EXPECT_EQ(1, stopped.get());
}

// With no processor host set, the start-up test fails at once saying what to set, and without the test
// every transaction takes the connect-error path with that text.
TEST_F(WorldPayInterfaceTest, NoProcessorHostSet) {
    ::unsetenv("KTX_PROCESSOR_HOST");
    ::unsetenv("KTX_PROCESSOR_HOST2");
    hosts_.UseGateway();
    const std::string text =
        "No processor host is set: set KTX_PROCESSOR_HOST to the processor gateway's host name or address.";
    {
        CWorldPayInterface interface(pump_, Context());
        EXPECT_FALSE(interface.Start());
        EXPECT_EQ("Failed to Connect to WorldPay!" + text, interface.GetStatusText());
    }
    StartInterface();
    const CTranRequest done = Finished(Queue(Record(kKindSale, "1250")));
    EXPECT_EQ(kStateSendError, done.m_State);
    EXPECT_EQ(text, done.m_HostResponse.m_ErrorText);
}

TEST_F(WorldPayInterfaceTest, NoStartUpTestConnectionWhenToldNotToOrDialOnly) {
    struct Case {
        const char* name;
        const char* noConnect;
        const char* transport;
    };
    const Case cases[] = {{"parameter 9 Y", "Y", "0"}, {"dial only", "N", "2"}};
    StartSim(tools::SimFault::kRefuseConnections);
    for (const Case& c : cases) {
        SetParam(kParmNoConnectOnStartup, c.noConnect);
        SetParam(kParmTransportMethod, c.transport);
        CWorldPayInterface interface(pump_, Context());
        EXPECT_TRUE(interface.Start()) << c.name;
        EXPECT_EQ("Success", interface.GetStatusText()) << c.name;
        interface.Stop();
    }
    SetParam(kParmNoConnectOnStartup, "N");
    SetParam(kParmTransportMethod, "0");
    EXPECT_FALSE(CWorldPayInterface(pump_, Context()).Start()) << "the processor is unreachable all the same";
}

TEST_F(WorldPayInterfaceTest, StartClearsTheProcessorStopEventWithoutWakingItsWaiters) {
    StartSim();
    shutdown_.Set();
    StartInterface(true);
    EXPECT_FALSE(shutdown_.IsSet());
    interface_->Stop();
    EXPECT_TRUE(shutdown_.IsSet()) << "stays set after a stop";
    ASSERT_TRUE(interface_->Start()) << "a stopped interface starts again";
    EXPECT_FALSE(shutdown_.IsSet());
    EXPECT_EQ(kStateApproved, Finished(Queue(Record(kKindSale, "1250"))).m_State);
}

// A record no message can be built for is refused with the builder's reason instead of being sent.
TEST_F(WorldPayInterfaceTest, RecordWithoutAMessageIsRefused) {
    CWorldPayInterface interface(pump_, Context());
    batchNo_.Set("");
    const uint32_t number = Queue(Record(kKindSale, "1250"));
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    interface.DispatchQueued(snapshot);
    const CTranRequest refused = Queued(number);
    EXPECT_EQ(kStateRefused, refused.m_State);
    EXPECT_EQ(4003, refused.m_ReturnCode);
    EXPECT_EQ("Processor message not built: no current batch number", refused.m_HostResponse.m_ErrorText);
    EXPECT_EQ(0, interface.WorkerNumbers().GetCount());
}

// The abort sweep cancels only the aborting client's queued records; a cancelled record is not dispatched
// in the same pass.
TEST_F(WorldPayInterfaceTest, AbortSweepThenDispatchOnOneSnapshot) {
    CWorldPayInterface interface(pump_, Context());
    CTranRequest abort = Record(kKindInvalid, "", "10.0.0.1:0007");
    abort.m_RequestClass = kClassAbort;
    const uint32_t abortNo = Queue(abort);
    const uint32_t target = Queue(Record(kKindSale, "1250", "10.0.0.1:0007"));
    const uint32_t otherPort = Queue(Record(kKindVoidSale, "1250", "10.0.0.1:0008"));
    CTranRequest dispatched = Record(kKindSale, "1250", "10.0.0.1:0007");
    dispatched.m_State = kStateDispatched;
    const uint32_t running = Queue(dispatched);
    CTranRequest lonely = Record(kKindInvalid, "", "10.0.0.9:0001");
    lonely.m_RequestClass = kClassAbort;
    const uint32_t lonelyNo = Queue(lonely);

    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    interface.SweepAborts(snapshot);
    interface.DispatchQueued(snapshot);
    EXPECT_EQ(kStateFinished, Queued(abortNo).m_State);
    EXPECT_EQ(kStateAborted, Queued(target).m_State);
    EXPECT_EQ(kStateQueued, Queued(otherPort).m_State) << "another port, and a void is never dispatched here";
    EXPECT_EQ(kStateDispatched, Queued(running).m_State);
    EXPECT_EQ(kStateFinished, Queued(lonelyNo).m_State) << "finished even when nothing matched";
    EXPECT_EQ(0u, interface.WorkerThreadCount());
    EXPECT_EQ(0, interface.WorkerNumbers().GetCount());
}

// Counts the closes asked of the main window.
struct CountingSeam : COperatorSeam {
    void ReportMessage(const std::string&, bool) override {}
    void PostMainWindowClose() override { ++closes; }
    int closes = 0;
};

TEST_F(WorldPayInterfaceTest, BatchGuard) {
    CountingSeam seam;
    CProcessorContext context = Context();
    context.operatorSeam = &seam;
    CWorldPayInterface interface(pump_, context);
    int& closes = seam.closes;
    CTranRequestList snapshot;

    CTranRequest close = Record(kKindBatchClose, "");
    close.m_RequestClass = kClassExclusive;
    ASSERT_EQ(CRequestQueue::kEnqueued, queue_.EnqueueExclusive(close));
    interface.GuardBatch(snapshot);
    EXPECT_EQ(kStateBatchTaken, Queued(static_cast<uint32_t>(close.m_RequestNumber)).m_State);
    EXPECT_EQ(0, closes);

    // A held queue whose only record is no batch command is broken: the server closes, once.
    queue_.RemoveAll();
    ASSERT_EQ(CRequestQueue::kEnqueued, queue_.EnqueueExclusive(close));
    CTranRequest stray = Record(kKindSale, "1250");
    ASSERT_TRUE(queue_.Update(static_cast<uint32_t>(close.m_RequestNumber), stray));
    interface.GuardBatch(snapshot);
    interface.GuardBatch(snapshot);
    EXPECT_EQ(1, closes);
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log, "Batch in Progress - Bad List Item Shutting down Server!!"));
}

TEST_F(WorldPayInterfaceTest, StopWithoutWorkersDoesNotWait) {
    StartSim();
    StartInterface();
    UseManualClock();
    auto stopped = std::async(std::launch::async, [&] { return interface_->Stop(); });
    EXPECT_EQ(std::future_status::ready, stopped.wait_for(10s));
}

// A worker that does not finish holds the stop for 20 s of clock time at most; a record queued meanwhile is
// refused with 4027.
TEST_F(WorldPayInterfaceTest, StopIsBoundedWithAStuckWorkerAndRefusesNewRecords) {
    UseManualClock();
    StartSim();
    StartInterface();
    ASSERT_NE(0u, interface_->WorkerNumbers().Next());  // a worker that never gives its number back
    const uint32_t start = platform::GetTickCount();
    auto stopped = std::async(std::launch::async, [&] { return interface_->Stop(); });
    ASSERT_TRUE(Await([&] { return shutdown_.IsSet(); }, 0ms));
    const uint32_t late = Queue(Record(kKindSale, "1250"));
    ASSERT_TRUE(Await([&] { return Queued(late).m_State == kStateRefused; }, 0ms));  // the clock stays
    EXPECT_EQ(4027, Queued(late).m_ReturnCode);
    // Up to its bound the stop waits for the stuck worker. The clock moves only while the stop is seen
    // waiting, so that a slow wake-up of the stop's thread cannot carry the clock past the bound.
    while (platform::TickDiff(platform::GetTickCount(), start) + 100 < CWorldPayInterface::kStopBoundMs) {
        pump_.DeliverPending();
        ASSERT_NE(std::future_status::ready, stopped.wait_for(1ms)) << "the stop ended before its bound";
        clock_.Advance(100ms);
    }
    for (int step = 0; step < 40; ++step) {
        clock_.Advance(100ms);
        pump_.DeliverPending();
        if (stopped.wait_for(2s) == std::future_status::ready) break;
    }
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(0s));
    const uint32_t took = platform::TickDiff(platform::GetTickCount(), start);
    EXPECT_GE(took, CWorldPayInterface::kStopBoundMs);
    EXPECT_LT(took, CWorldPayInterface::kStopBoundMs + 2000);
    EXPECT_EQ(0, interface_->WorkerNumbers().GetCount());
    EXPECT_TRUE(testsupport::AwaitLogged(program_.log,
                                         "Processor stop: 1 processor exchanges still busy after 20000 ms"));
    EXPECT_TRUE(Messages().empty());
}

// A loop-back listener that accepts nothing and whose backlog is full: a connect to it stays unanswered.
struct FullListener {
    FullListener() {
        listener = platform::Socket(platform::CreateStreamSocket());
        EXPECT_EQ(0, platform::Bind(listener.Handle(), platform::kAddressFamilyIpv4,
                                    platform::LoopbackAddress(), 0));
        EXPECT_EQ(0, platform::Listen(listener.Handle(), 0));
        port = platform::LocalPort(listener.Handle());
        for (int i = 0; i < 16; ++i) {
            platform::Socket client(platform::CreateStreamSocket());
            platform::SetNonBlocking(client.Handle(), true);
            platform::Connect(client.Handle(), {platform::LoopbackAddress(), static_cast<uint16_t>(port)});
            const bool connected =
                platform::WaitWritable(client.Handle(), 200) == platform::WaitResult::kReady &&
                platform::TakeSocketError(client.Handle()) == 0;
            queued.push_back(std::move(client));
            if (!connected) return;  // this one waits unanswered: the backlog is full
        }
        ADD_FAILURE() << "the listener's backlog never filled";
    }
    platform::Socket listener;
    std::vector<platform::Socket> queued;
    int port = 0;
};

// Waits up to ten seconds of real time for `stopped` without moving the clock; afterwards moves the clock
// until it is ready, so that a stop that waits on the clock cannot hang the test.
bool StoppedWithoutTheClock(std::future<int>& stopped, platform::ManualClock& clock) {
    const bool quick = stopped.wait_for(10s) == std::future_status::ready;
    while (stopped.wait_for(1ms) != std::future_status::ready) clock.Advance(1s);
    return quick;
}

// A connect that the processor leaves unanswered (parameter 16 at 45 s) ends with the stop, on the manual
// clock that never moves: no fail-over, no dial hand-off, no completion.
TEST_F(WorldPayInterfaceTest, StopCutsAConnectThatWaitsOnTheProcessor) {
    FullListener full;
    StartSim();
    hosts_.SetEndpoints(CHostEndpoint("127.0.0.1", std::to_string(full.port)),
                        CHostEndpoint("127.0.0.1", std::to_string(sim_->Port())));
    SetParam(kParmIpConnectTimeout, "45");
    SetParam(kParmTransportMethod, "1");  // dial backup allowed: a cut connect is still not handed over
    UseManualClock();
    StartInterface();
    const uint32_t number = Queue(Record(kKindSale, "1250"));
    ASSERT_TRUE(Await([&] { return Queued(number).m_State == kStateDispatched; }));
    std::this_thread::sleep_for(100ms);  // the worker is waiting for the connect by now
    auto stopped = std::async(std::launch::async, [&] { return interface_->Stop(); });
    EXPECT_TRUE(StoppedWithoutTheClock(stopped, clock_));
    const CTranRequest done = Queued(number);
    EXPECT_EQ(kStateSendError, done.m_State);
    EXPECT_EQ("Connect to the processor stopped: processor stopping.", done.m_HostResponse.m_ErrorText);
    EXPECT_EQ(std::to_string(full.port), hosts_.GetCurrent().GetPort()) << "no fail-over";
    EXPECT_EQ(0, sim_->AcceptedConnections());
}

// The stop ends the wait for a reply; the completion is then not sent, and the authorisation is logged
// masked.
TEST_F(WorldPayInterfaceTest, NoCompletionOnceTheProcessorStops) {
    StartSim();
    StartInterface();
    const uint32_t number = Queue(Record(kKindSale, "1202"));  // never answered
    ASSERT_TRUE(Await([&] { return Messages().size() == 1; }));
    interface_->Stop();
    const CTranRequest done = Queued(number);
    EXPECT_EQ(kStateNoReply, done.m_State);
    EXPECT_EQ(1u, Messages().size()) << "no completion";
    const std::string trace = Messages()[0].text.substr(34, 4);
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log,
                                 "authorisation sent, completion not sent: Sale Acct:XXXXXXXXXXXX1111 "
                                 "Amount:1202 Trace:" +
                                     trace + " Item:" + done.m_ItemNumber.Raw() + " for 127.0.0.1:0042"));
    EXPECT_EQ(std::to_string(sim_->Port()), hosts_.GetCurrent().GetPort());
}

// A fake dial thread: answers each record handed to the dial line (state 13) with the next outcome.
class FakeDialLine {
public:
    // An outcome: the exchange failed after the reply arrived (state 15 with the reply kept).
    static constexpr ERequestState kUnacknowledged = static_cast<ERequestState>(-15);
    // An outcome: the processor ACKed the message and never answered it (state 15). A plain state 15 is a
    // failure before the message left (a dial that found no carrier).
    static constexpr ERequestState kTakenUnanswered = static_cast<ERequestState>(-16);

    FakeDialLine(CRequestQueue& queue, std::vector<ERequestState> outcomes)
        : queue_(queue), outcomes_(std::move(outcomes)), thread_([this] { Run(); }) {}
    ~FakeDialLine() {
        stop_ = true;
        thread_.join();
    }
    int Answered() const { return answered_; }

private:
    void Run() {
        while (!stop_) {
            CTranRequestList records;
            queue_.CopyAll(records);
            for (CTranRequest& r : records) {
                if (r.m_State != kStateToDial || answered_ >= static_cast<int>(outcomes_.size())) continue;
                r.m_State = outcomes_[static_cast<size_t>(answered_++)];
                if (r.m_State == kStateDialAnswered || r.m_State == kUnacknowledged)
                    r.m_HostResponse.m_HostReply =
                        tools::Answer(r.m_HostResponse.m_OutgoingMessage).value_or("");
                if (r.m_State == kStateDialFailed) {
                    r.m_HostResponse.m_ErrorText = "NO CARRIER";
                    r.m_DialFate = EDialFate::kNotSent;
                }
                if (r.m_State == kUnacknowledged || r.m_State == kTakenUnanswered) {
                    r.m_HostResponse.m_ErrorText = r.m_State == kUnacknowledged
                                                       ? "Com Port Transmit Failed!"
                                                       : "Timeout on  Response (Dial).";
                    r.m_DialFate = EDialFate::kTaken;
                    r.m_State = kStateDialFailed;
                }
                queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    CRequestQueue& queue_;
    std::vector<ERequestState> outcomes_;
    std::atomic<int> answered_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(WorldPayInterfaceTest, DialHandOff) {
    struct Case {
        const char* name;
        const char* transport;
        bool lineUp;
        std::vector<ERequestState> outcomes;
        ERequestState state;
        int sentPosts;  // WM_APP+4 with wParam 20
        bool reversed;
        bool stopInRetryPause = false;  // the processor stops in the pause before the retry (the last case)
    };
    const Case cases[] = {
        {"dial only, answered", "2", false, {kStateDialAnswered}, kStateApproved, 1, false},
        {"line up: a first failure that sent nothing is retried",
         "1",
         true,
         {kStateDialFailed, kStateDialAnswered},
         kStateApproved,
         2,
         false},
        {"line down: a failure is final, and one that sent nothing reverses nothing",
         "2",
         false,
         {kStateDialFailed, kStateDialAnswered},
         kStateSendError,
         1,
         false},
        {"line up: a message the processor took is not sent again but reversed",
         "1",
         true,
         {FakeDialLine::kTakenUnanswered, kStateDialAnswered},
         kStateSendError,
         1,
         true},
        {"line up: a reply that could not be acknowledged is not sent again",
         "1",
         true,
         {FakeDialLine::kUnacknowledged, kStateDialAnswered},
         kStateSendError,
         1,
         true},
        {"line up: a stop in the pause before the retry ends as nothing sent",
         "1",
         true,
         {kStateDialFailed, kStateDialAnswered},
         kStateSendError,
         1,
         false,
         true},
    };
    UseManualClock();
    StartSim(tools::SimFault::kRefuseConnections);  // no TLS attempt may succeed
    dialRunning_ = true;
    StartInterface();
    for (const Case& c : cases) {
        SetParam(kParmTransportMethod, c.transport);
        if (c.lineUp)
            dialLine_.Set();
        else
            dialLine_.Reset();
        posts_.clear();
        auto retries = [&] {
            int count = 0;
            for (const std::string& line : testsupport::LogLines(program_.log))
                count += line.starts_with(
                    "Dial exchange failed (NO CARRIER), nothing acknowledged: sending again");
            return count;
        };
        const int retriesBefore = c.stopInRetryPause ? retries() : 0;
        FakeDialLine dial(queue_, c.outcomes);
        const uint32_t number = Queue(Record(kKindSale, "1250"));
        if (c.stopInRetryPause) {
            // The retry's line is written right before the pause; the clock stays until the stop.
            ASSERT_TRUE(testsupport::AwaitLog([&] { return retries() > retriesBefore; }));
            auto stopping = std::async(std::launch::async, [&] { return interface_->Stop(); });
            ASSERT_TRUE(Await([&] { return stopping.wait_for(0s) == std::future_status::ready; }));
        }
        const CTranRequest done = Finished(number, 250ms);
        EXPECT_EQ(c.state, done.m_State) << c.name;
        EXPECT_EQ(0u, done.m_DialRetry) << c.name;
        Await([&] { return !posts_.empty() && posts_.back().first == platform::WM_APP + 5; });
        int sent = 0;
        for (auto& [id, kind] : posts_) {
            EXPECT_EQ(20, kind) << c.name;
            sent += id == platform::WM_APP + 4;
        }
        EXPECT_EQ(c.sentPosts, sent) << c.name;
        EXPECT_EQ(c.sentPosts, dial.Answered()) << c.name;
        // A failure after the message may have reached the processor: its reversal is queued at once.
        CTranRequestList intake;
        reversals_.CopyAll(intake);
        EXPECT_EQ(c.reversed ? 1u : 0u, intake.size()) << c.name;
        reversals_.RemoveAll();
    }
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log,
        "Dial reply received but not acknowledged, not sent again (the processor may "
        "hold an approval): Sale Acct:XXXXXXXXXXXX1111 Amount:1250 Trace:"));
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log,
        "Dial exchange failed (NO CARRIER), nothing acknowledged: sending again on a "
        "new call: Sale Acct:XXXXXXXXXXXX1111 Amount:1250 Trace:"));
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log,
        "Dial exchange failed (NO CARRIER), the processor did not take the message: nothing to reverse: Sale "
        "Acct:XXXXXXXXXXXX1111 Amount:1250 Trace:"));
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log,
        "Dial exchange failed (Timeout on  Response (Dial).) after the message left, not sent again (the "
        "processor may hold an approval): Sale Acct:XXXXXXXXXXXX1111 Amount:1250 Trace:"));
    EXPECT_EQ(0, sim_->AcceptedConnections());
}

// A reversal's item number (the stored row's RefNo) and its amount (a stored row's or a journal row's, which
// an earlier version may have written with a control byte) are a client's text: the dial lines show their
// control bytes escaped, so the log's writer erases none of it (a DC1..DC2 span would read as a key blob) and
// no line is broken, and the reversal's message takes them blanked.
TEST_F(WorldPayInterfaceTest, DialLinesShowAReversalsReadBackValuesEscapedAndItsMessageTakesThemBlanked) {
    struct Case {
        const char* name;
        std::string refNo, cents;
        const char *shownItem, *shownAmount;
        const char* sentAmount;  // the message's amount field, before the card data
        bool answered;           // the simulated processor reads no amount that is not digits
    };
    const Case cases[] = {
        {"item number with DC1 and DC2",
         "R\x11"
         "7\x12"
         "9",
         "1250", "R\\x117\\x129", "1250", "00001250", true},
        {"amount with a TAB", "1001", "12\t50", "1001", "12\\x0950", "00012 50", false},
        {"amount with a CR", "1001", "1250\r", "1001", "1250\\x0D", "0001250 ", false},
    };
    UseManualClock();
    StartSim(tools::SimFault::kRefuseConnections);
    dialRunning_ = true;
    StartInterface();
    SetParam(kParmTransportMethod, "1");
    dialLine_.Set();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDialLine dial(queue_, {kStateDialFailed, FakeDialLine::kUnacknowledged});
        CTranRequest reversal = Record(kKindReversal, c.cents);
        reversal.m_TargetKind = kKindSale;
        reversal.m_RefNo = c.refNo;
        reversal.m_ApprovalCode = "AP0001";
        const CTranRequest done = Finished(Queue(reversal), 250ms);
        EXPECT_EQ(kStateSendError, done.m_State);
        const std::string& message = done.m_HostResponse.m_OutgoingMessage;
        for (const char byte : message)
            EXPECT_FALSE((static_cast<unsigned char>(byte) < 0x20 && byte != '\x1c') || byte == '\x7f')
                << "a raw control byte in: " << message;
        EXPECT_NE(std::string::npos, message.find(c.sentAmount + std::string(kAccount) + "=2512")) << message;
        const std::string shown = done.m_KindName.Raw() + " Acct:XXXXXXXXXXXX1111 Amount:" + c.shownAmount +
                                  " Trace:" + message.substr(34, 4) + " Item:" + c.shownItem +
                                  " for 127.0.0.1:0042";
        EXPECT_TRUE(
            testsupport::AwaitLogged(program_.log,
                                     "Dial exchange failed (NO CARRIER), nothing acknowledged: sending again "
                                     "on a new call: " +
                                         shown));
        if (c.answered) {
            EXPECT_TRUE(
                testsupport::AwaitLogged(program_.log,
                                         "Dial reply received but not acknowledged, not sent again (the "
                                         "processor may hold an approval): " +
                                             shown));
        }
        reversals_.RemoveAll();
    }
}

TEST_F(WorldPayInterfaceTest, DialHandOffEndsWhenTheRecordLeavesNoDialBackupRunsOrTheProcessorStops) {
    UseManualClock();
    StartSim(tools::SimFault::kRefuseConnections);
    SetParam(kParmTransportMethod, "1");  // the TLS connect fails first, then the dial line
    StartInterface();
    dialRunning_ = true;
    const uint32_t leaving = Queue(Record(kKindSale, "1250"));
    ASSERT_TRUE(Await([&] { return Queued(leaving).m_State == kStateToDial; }));
    EXPECT_EQ(0u, Queued(leaving).m_DialRetry);
    queue_.Remove(leaving);
    ASSERT_TRUE(Await([&] { return interface_->WorkerNumbers().GetCount() == 0; }, 250ms));

    dialRunning_ = false;
    const uint32_t stranded = Queue(Record(kKindSale, "1250"));
    const CTranRequest done = Finished(stranded, 250ms);
    EXPECT_EQ(kStateSendError, done.m_State);
    EXPECT_EQ("No reply over the dial line: dial backup is not running.", done.m_HostResponse.m_ErrorText);

    // A stop ends a hand-off that the dial thread has not taken at once: the record is withdrawn.
    dialRunning_ = true;
    const uint32_t stopped = Queue(Record(kKindSale, "1250"));
    ASSERT_TRUE(Await([&] { return Queued(stopped).m_State == kStateToDial; }));
    const uint32_t start = platform::GetTickCount();
    auto stopping = std::async(std::launch::async, [&] { return interface_->Stop(); });
    ASSERT_TRUE(Await([&] { return stopping.wait_for(0s) == std::future_status::ready; }));
    EXPECT_LT(platform::TickDiff(platform::GetTickCount(), start), CWorldPayInterface::kStopBoundMs / 2)
        << "the worker ended with the stop, so the stop did not wait for it";
    EXPECT_EQ(kStateSendError, Queued(stopped).m_State);
    EXPECT_EQ("processor stopping", Queued(stopped).m_HostResponse.m_ErrorText);
    // Withdrawn before the dial thread took them, they never left: nothing to reverse. The record that left
    // the queue may have been sent.
    CTranRequestList intake;
    reversals_.CopyAll(intake);
    EXPECT_EQ(1u, intake.size());
}

// At the processor stop a hand-off the dial thread has claimed is waited for and its answer used; one not
// claimed yet is withdrawn at once and never reaches the dial line.
TEST_F(WorldPayInterfaceTest, StopWithAClaimedAndAnUnclaimedDialHandOff) {
    UseManualClock();
    StartSim(tools::SimFault::kRefuseConnections);
    SetParam(kParmTransportMethod, "2");
    dialRunning_ = true;
    StartInterface();
    const uint32_t claimed = Queue(Record(kKindSale, "1250"));
    ASSERT_TRUE(Await([&] { return Queued(claimed).m_State == kStateToDial; }));
    CTranRequest taken = Queued(claimed);
    taken.m_State = kStateDialClaimed;
    ASSERT_TRUE(queue_.UpdateIfState(claimed, taken, kStateToDial));  // as the dial thread claims it
    const uint32_t waiting = Queue(Record(kKindSale, "1300"));
    ASSERT_TRUE(Await([&] { return Queued(waiting).m_State == kStateToDial; }));

    auto stopping = std::async(std::launch::async, [&] { return interface_->Stop(); });
    ASSERT_TRUE(Await([&] { return Queued(waiting).m_State == kStateSendError; }, 250ms));
    EXPECT_EQ("processor stopping", Queued(waiting).m_HostResponse.m_ErrorText);
    EXPECT_EQ(kStateDialClaimed, Queued(claimed).m_State);
    EXPECT_NE(std::future_status::ready, stopping.wait_for(0s)) << "the claimed exchange is waited for";

    // The dial thread answers over its claim.
    taken.m_State = kStateDialAnswered;
    taken.m_HostResponse.m_HostReply = tools::Answer(taken.m_HostResponse.m_OutgoingMessage).value_or("");
    ASSERT_TRUE(queue_.UpdateIfState(claimed, taken, kStateDialClaimed));
    // The answer wakes the worker: the clock need not move.
    ASSERT_TRUE(Await([&] { return stopping.wait_for(0s) == std::future_status::ready; }, 0ms));
    EXPECT_EQ(kStateApproved, Queued(claimed).m_State);
    EXPECT_EQ(kStateSendError, Queued(waiting).m_State);
}

// A void's reversal goes through the interface to the processor once and leaves the queue when answered.
TEST_F(WorldPayInterfaceTest, ReversalOfAVoidIsSentOnceAndRemoved) {
    StartSim();
    StartInterface();
    CReverseWorker reverse(pump_, Context());
    ASSERT_TRUE(reverse.Start());
    CTranRequest voided = Record(kKindVoidSale, "1250");
    voided.m_TargetKind = kKindSale;
    voided.m_AcqRefData = std::string(30, 'Q');
    voided.m_ApprovalCode = "AP0001";
    reverse.AddReversal(voided, "Voided Transaction");
    ASSERT_TRUE(Await(
        [&] { return Messages().size() == 1 && queue_.GetCount() == 0 && reversals_.GetCount() == 0; }));
    EXPECT_EQ("05", Messages()[0].text.substr(38, 2));
    reverse.Stop();
    EXPECT_EQ(1u, Messages().size());
}

// The interface with the journal of money in flight on a batch database of its own, and the card data cipher.
class JournaledInterfaceTest : public WorldPayInterfaceTest {
protected:
    JournaledInterfaceTest() {
        testsupport::UseBatchSchema();
        EXPECT_TRUE(program_.cryptoService.Start());
        database_.OpenHere();
        journal_.Attach(program_.connectString.Get());
    }
    ~JournaledInterfaceTest() override {
        interface_.reset();
        journal_.Detach();
        program_.cryptoService.Stop();
    }
    std::string Query(const std::string& sql) {
        kxCDatabase database;
        database.Open(program_.connectString.Get().c_str());
        kxCRecordset set(&database);
        std::string value;
        EXPECT_TRUE(set.Open(kxCRecordset::kDefaultOpenType, sql.c_str()));
        set.GetFieldValue("v", value);
        set.Close();
        database.Close();
        return value;
    }
    std::string Column(int64_t id, const char* column) {
        return Query("SELECT IFNULL(" + std::string(column) +
                     ", '') AS v FROM STORE_AND_FORWARD WHERE Id = " + std::to_string(id));
    }
    bool IsOpen(int64_t id) { return Column(id, "Status") == std::to_string(kJournalOpen); }
    // The newest row's id.
    int64_t NewestId() { return std::stoll("0" + Query("SELECT max(Id) AS v FROM STORE_AND_FORWARD")); }
    CTranRequestList Intake() const {
        CTranRequestList intake;
        reversals_.CopyAll(intake);
        return intake;
    }

    CFlightJournal& journal_ = *program_.Context().journal;
    dbtest::TestDBThread database_{program_.Context(), pump_};
};

// An approval's reply is written into its journal row as soon as it is parsed, before the completion goes
// (TLS) or the worker hands the record back (dial): a kill from then on finds what to reverse. The workers
// run alone here, so no pass of the interface writes a deferred note for them.
TEST_F(JournaledInterfaceTest, ApprovalIsNotedInItsJournalRowAsSoonAsItIsParsed) {
    StartSim();
    auto approvals = std::make_shared<tools::SimApprovals>();
    sim_->SetResponder([approvals](const tools::SimMessage& m) { return approvals->Answer(m.text); });
    struct Release {
        tools::SimApprovals& approvals;
        ~Release() { approvals.HoldCompletions(false); }
    } release{*approvals};
    auto opened = [&](CTranRequest r) {
        EXPECT_TRUE(BuildHostMessage(r, Context()));
        std::vector<CTranRequest*> records{&r};
        EXPECT_TRUE(journal_.OpenAuthorisations(records));
        EXPECT_NE(0, r.m_JournalId);
        return r;
    };

    // Each road, an approval and a partial approval the request did not allow (declined to the client, yet
    // the processor holds its approved part): AuthCode, field 2 and the amount approved.
    struct Case {
        const char* name;
        const char* cents;
        bool partialAllowed;
        ERequestState state;
        const char* approved;
    };
    const Case tls[] = {
        {"sale", "1250", false, kStateApproved, "1250"},
        {"partial approval not allowed", "1103", false, kStateDeclined, "551"},
    };
    auto response = [&](int64_t id) { return ParseJournalText(Column(id, "Response")); };
    // TLS: noted while the completion still waits for the processor.
    for (const Case& c : tls) {
        approvals->HoldCompletions(true);
        CTranRequest record = Record(kKindSale, c.cents);
        record.m_PartialAllowed = c.partialAllowed;
        const CTranRequest sale = opened(record);
        auto exchange = std::async(std::launch::async, [&] {
            CTranRequest r = sale;
            CProcessorWorker(Context()).ProcessHostRequest(r);
            return r;
        });
        ASSERT_TRUE(approvals->WaitForHeldCompletions(1)) << c.name;
        JournalFields noted = response(sale.m_JournalId);
        const tools::SimApproval given = approvals->Approvals().back();
        EXPECT_EQ("AP" + given.trace, noted["AuthCode"]) << c.name;
        EXPECT_EQ(given.field2, noted["Field2"]) << c.name;
        EXPECT_EQ(c.approved, noted["Approved"]) << c.name;
        approvals->HoldCompletions(false);
        EXPECT_EQ(c.state, exchange.get().m_State) << c.name;
    }

    // Dial: noted by the time the worker hands the record back.
    SetParam(kParmTransportMethod, "2");
    dialRunning_ = true;
    const Case dial[] = {
        {"partial approval", "1003", true, kStateApproved, "501"},
        {"partial approval not allowed", "1103", false, kStateDeclined, "551"},
    };
    for (const Case& c : dial) {
        CTranRequest partial = Record(kKindSale, c.cents);
        partial.m_PartialAllowed = c.partialAllowed;
        partial = opened(partial);
        partial.m_RequestNumber = static_cast<int32_t>(Queue(partial));
        partial.m_State = kStateDispatched;
        queue_.Update(static_cast<uint32_t>(partial.m_RequestNumber), partial);
        FakeDialLine line(queue_, {kStateDialAnswered});
        CProcessorWorker(Context()).ProcessHostRequest(partial);
        ASSERT_EQ(c.state, partial.m_State) << c.name;
        const std::string trace = partial.m_HostResponse.m_OutgoingMessage.substr(34, 4);
        JournalFields noted = response(partial.m_JournalId);
        EXPECT_EQ("AP" + trace, noted["AuthCode"]) << c.name;
        EXPECT_EQ("SIM" + trace, noted["Field2"]) << c.name;
        EXPECT_EQ(c.approved, noted["Approved"]) << c.name;
    }
}

// A dial failure before the message left closes its row as a TLS connect failure does, reversing nothing; one
// after the processor took the message is reversed in place of its row.
TEST_F(JournaledInterfaceTest, DialFailureClosesTheRowOfWhatNeverLeftAndReversesWhatWasTaken) {
    struct Case {
        const char* name;
        ERequestState outcome;
        bool reversed;
    };
    const Case cases[] = {
        {"nothing left", kStateDialFailed, false},
        {"ACKed, never answered", FakeDialLine::kTakenUnanswered, true},
    };
    SetParam(kParmTransportMethod, "2");
    dialRunning_ = true;
    for (const Case& c : cases) {
        CTranRequest record = Record(kKindSale, "1250");
        ASSERT_TRUE(BuildHostMessage(record, Context())) << c.name;
        std::vector<CTranRequest*> records{&record};
        ASSERT_TRUE(journal_.OpenAuthorisations(records)) << c.name;
        record.m_RequestNumber = static_cast<int32_t>(Queue(record));
        record.m_State = kStateDispatched;
        queue_.Update(static_cast<uint32_t>(record.m_RequestNumber), record);
        FakeDialLine line(queue_, {c.outcome});
        CProcessorWorker(Context()).ProcessHostRequest(record);
        EXPECT_EQ(kStateSendError, record.m_State) << c.name;
        journal_.Flush();
        EXPECT_FALSE(IsOpen(record.m_JournalId)) << c.name;
        const CTranRequestList intake = Intake();
        ASSERT_EQ(c.reversed ? 1u : 0u, intake.size()) << c.name;
        if (c.reversed) {
            EXPECT_TRUE(IsOpen(intake.front().m_JournalId)) << c.name;
            EXPECT_EQ(std::to_string(record.m_JournalId), Column(intake.front().m_JournalId, "ParentId"))
                << c.name;
        }
        reversals_.RemoveAll();
    }
}

// What the processor may hold though the client heard a failure is reversed at once, the reversal's row in
// place of the authorisation's; a debit, which has no reversal message, is left to the operator. Each
// authorisation's completion cannot be sent: the simulated processor resets every connection from then on.
TEST_F(JournaledInterfaceTest, UnknownOutcomesAreReversedAtOnceInPlaceOfTheirRow) {
    struct Case {
        const char* name;
        int32_t kind;
        const char* cents;
        bool partialAllowed;
        bool answered;  // an answer comes (its amount unreadable); else none at all
        bool reversed;  // else settled by hand
    };
    const Case cases[] = {
        {"sale, no reply", kKindSale, "1202", false, false, true},
        {"return, no reply", kKindReturn, "1202", false, false, true},
        {"authorisation only, no reply (it sends no completion)", kKindAuthOnly, "1202", false, false, true},
        {"partial approval whose amount cannot be read", kKindSale, "1303", true, true, true},
        {"partial approval not allowed whose amount cannot be read", kKindSale, "1303", false, true, true},
        {"debit sale, no reply", kKindDebitSale, "2002", false, false, false},
    };
    UseManualClock();
    StartSim();
    std::atomic<bool> answer{false};
    sim_->SetResponder([&](const tools::SimMessage& message) -> std::optional<std::string> {
        std::optional<std::string> reply = tools::Answer(message.text);
        sim_->SetFault(tools::SimFault::kResetInHandshake);  // the reply still goes whole
        if (!answer) return std::nullopt;
        if (reply) reply->replace(76, 8, "0000065X");
        return reply;
    });
    StartInterface();
    for (const Case& c : cases) {
        sim_->SetFault(tools::SimFault::kNone);
        answer = c.answered;
        const size_t before = Messages().size();
        CTranRequest record = Record(c.kind, c.cents);
        record.m_PartialAllowed = c.partialAllowed;
        const uint32_t number = Queue(record);
        // The clock moves no faster than real time: the connect's and the handshake's time-outs on it must
        // not run out while a loaded machine still works at them.
        ASSERT_TRUE(Await([&] { return Messages().size() == before + 1; }, 1ms)) << c.name;
        const std::string trace = Messages()[before].text.substr(34, 4);
        if (!c.answered) clock_.Advance(std::chrono::milliseconds(CSslHostClient::kReplyTimeoutMs));
        const CTranRequest done = Finished(number, 0ms);
        EXPECT_EQ(c.answered ? kStateDeclined : kStateNoReply, done.m_State) << c.name;
        EXPECT_EQ(before + 1, Messages().size()) << c.name << ": no completion reached the processor";
        ASSERT_NE(0, done.m_JournalId) << c.name;
        EXPECT_FALSE(IsOpen(done.m_JournalId)) << c.name;
        const CTranRequestList intake = Intake();
        if (!c.reversed) {
            EXPECT_TRUE(intake.empty()) << c.name;
            EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
                program_.log,
                "Authorisation of unknown outcome, no reversal message for its kind: settle by hand -- Sale "
                "Acct:XXXXXXXXXXXX1111 Amount:2002 Trace:" +
                    trace))
                << c.name;
            continue;
        }
        ASSERT_EQ(1u, intake.size()) << c.name;
        const CTranRequest& reversal = intake.front();
        reversals_.Remove(static_cast<uint32_t>(reversal.m_RequestNumber));
        EXPECT_EQ(kKindReversal, reversal.m_Kind) << c.name;
        EXPECT_EQ(c.kind, reversal.m_TargetKind) << c.name;
        EXPECT_EQ(1, reversal.m_ReversalAttempts) << c.name;
        EXPECT_EQ(c.cents, reversal.m_Authorize) << c.name;
        EXPECT_EQ(done.m_ItemNumber, reversal.m_RefNo) << c.name;
        EXPECT_EQ(c.answered ? "SIM" + trace : "", reversal.m_AcqRefData) << c.name;
        EXPECT_EQ(c.answered ? "AP" + trace : "", reversal.m_ApprovalCode) << c.name;
        EXPECT_TRUE(reversal.m_JournalHoldsReversal) << c.name;
        EXPECT_TRUE(IsOpen(reversal.m_JournalId)) << c.name;
        EXPECT_EQ(std::to_string(done.m_JournalId), Column(reversal.m_JournalId, "ParentId")) << c.name;
        EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
            program_.log, "Authorisation of unknown outcome, reversed at once: " + done.m_KindName.Raw() +
                              " Acct:XXXXXXXXXXXX1111 Amount:" + c.cents + " Trace:" + trace))
            << c.name;
    }
    for (const std::string& line : testsupport::LogLines(program_.log))
        EXPECT_EQ(std::string::npos, line.find(kAccount)) << line;
}

// A partial approval whose approved part cannot be taken (not digits, zero, above the amount asked) is no
// approval on either road: the client is declined for the amount asked, and what the processor holds is
// taken back: over TLS by the completion's "REPLY NOT RECVD", over dial (no completion) by a reversal queued
// at once, of the amount the processor approved when the reply names one (above the amount asked), else of
// the amount asked. A part up to the amount asked is approved for that part. On either road the journal row
// notes the amount approved before anything else goes, so a reversal after a kill names it too.
TEST_F(JournaledInterfaceTest, PartialApprovalThatCannotBeTakenIsDeclinedAndTakenBackOnBothRoads) {
    struct Case {
        const char* name;
        const char* approved;   // the reply's approved amount (eight characters)
        const char* authorize;  // the approved part taken; "" for a decline
        const char* reversed;   // what a reversal of a decline takes back
    };
    const Case cases[] = {
        {"part of the amount asked", "00000751", "751", ""},
        {"the amount asked", "00001503", "1503", ""},
        {"not digits", "0000075X", "", "1503"},
        {"zero", "00000000", "", "1503"},
        {"one cent above the amount asked", "00001504", "", "1504"},
        {"999999.99", "99999999", "", "99999999"},
    };
    std::atomic<const char*> part{""};
    auto answer = [&part](const std::string& message) {
        std::optional<std::string> reply = tools::Answer(message);
        if (reply && tools::Recognise(message).kind == tools::SimKind::kAuthorisation)
            reply->replace(76, 8, part.load());
        return reply;
    };
    auto sale = [] {
        CTranRequest record = Record(kKindSale, "1503");
        record.m_PartialAllowed = true;
        return record;
    };
    StartSim();
    sim_->SetResponder([&](const tools::SimMessage& message) { return answer(message.text); });
    StartInterface();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("TLS, ") + c.name);
        part = c.approved;
        const bool taken = *c.authorize != '\0';
        const size_t before = Messages().size();
        const CTranRequest done = Finished(Queue(sale()));
        EXPECT_EQ(taken ? kStateApproved : kStateDeclined, done.m_State);
        EXPECT_EQ(taken ? c.authorize : "1503", done.m_Authorize);
        const std::vector<tools::SimMessage> messages = Messages();
        ASSERT_EQ(before + 2, messages.size());
        EXPECT_NE(std::string::npos,
                  messages[before + 1].text.find(taken ? "COMPLETED       " : "REPLY NOT RECVD "));
        EXPECT_TRUE(Intake().empty());
        if (!taken) {
            EXPECT_FALSE(IsOpen(done.m_JournalId));
        }
        if (!taken && std::string(c.reversed) != "1503") {
            EXPECT_NE(std::string::npos,
                      Column(done.m_JournalId, "Response").find(std::string("Approved=") + c.reversed));
        }
    }

    SetParam(kParmTransportMethod, "2");
    dialRunning_ = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("dial, ") + c.name);
        part = c.approved;
        const bool taken = *c.authorize != '\0';
        const uint32_t number = Queue(sale());
        // Plays the dial thread: the hand-off is answered with the reply.
        ASSERT_TRUE(Await([&] { return Queued(number).m_State == kStateToDial; }));
        CTranRequest handed = Queued(number);
        const std::string trace = handed.m_HostResponse.m_OutgoingMessage.substr(34, 4);
        handed.m_State = kStateDialAnswered;
        handed.m_HostResponse.m_HostReply = answer(handed.m_HostResponse.m_OutgoingMessage).value_or("");
        ASSERT_TRUE(queue_.UpdateIfState(number, handed, kStateToDial));
        const CTranRequest done = Finished(number);
        EXPECT_EQ(taken ? kStateApproved : kStateDeclined, done.m_State);
        EXPECT_EQ(taken ? c.authorize : "1503", done.m_Authorize);
        const CTranRequestList intake = Intake();
        if (taken) {
            EXPECT_TRUE(intake.empty());
            continue;
        }
        ASSERT_EQ(1u, intake.size());
        const CTranRequest& reversal = intake.front();
        reversals_.Remove(static_cast<uint32_t>(reversal.m_RequestNumber));
        EXPECT_EQ(kKindReversal, reversal.m_Kind);
        EXPECT_EQ(kKindSale, reversal.m_TargetKind);
        EXPECT_EQ(c.reversed, reversal.m_Authorize);
        if (std::string(c.reversed) != "1503") {
            EXPECT_EQ("1503", reversal.m_AskedAmount);
            EXPECT_NE(std::string::npos,
                      Column(done.m_JournalId, "Response").find(std::string("Approved=") + c.reversed));
        }
        EXPECT_EQ("AP" + trace, reversal.m_ApprovalCode);
        EXPECT_EQ("SIM" + trace, reversal.m_AcqRefData);
        EXPECT_TRUE(
            testsupport::AwaitLoggedStartingWith(program_.log,
                                                 "Authorisation of unknown outcome, reversed at once: Sale "
                                                 "Acct:XXXXXXXXXXXX1111 Amount:1503 Trace:" +
                                                     trace));
    }
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log,
        "Partial approval above the amount asked declined: reconcile with the processor -- Acct:XXX...1111 "
        "Amt:15.03 Item:"));
}

// The processor takes an approval back itself once it hears "REPLY NOT RECVD": a no-reply, and a partial
// approval whose amount cannot be read, have their rows closed durably as soon as that completion went,
// before any pass of the interface writes the journal's deferred writes (a kill then leaves no row that the
// start would reverse a second time).
TEST_F(JournaledInterfaceTest, RowTakenBackByReplyNotReceivedIsClosedAtOnce) {
    struct Case {
        const char* name;
        const char* cents;
        bool partialAllowed;
        ERequestState state;
    };
    const Case cases[] = {
        {"no reply", "1202", false, kStateNoReply},
        {"partial approval whose amount cannot be read", "1303", true, kStateDeclined},
    };
    UseManualClock();
    StartSim();
    sim_->SetResponder([](const tools::SimMessage& message) {
        std::optional<std::string> reply = tools::Answer(message.text);
        if (reply && tools::Recognise(message.text).amount == "00001303") reply->replace(76, 8, "0000065X");
        return reply;
    });
    for (const Case& c : cases) {
        const size_t before = Messages().size();
        CTranRequest record = Record(kKindSale, c.cents);
        record.m_PartialAllowed = c.partialAllowed;
        ASSERT_TRUE(BuildHostMessage(record, Context())) << c.name;
        std::vector<CTranRequest*> records{&record};
        ASSERT_TRUE(journal_.OpenAuthorisations(records)) << c.name;
        auto exchange = std::async(std::launch::async, [&] {
            CTranRequest r = record;
            CProcessorWorker(Context()).ProcessHostRequest(r);
            return r;
        });
        // The clock moves no faster than real time: the connect's and the handshake's time-outs on it must
        // not run out while a loaded machine still works at them.
        ASSERT_TRUE(Await([&] { return Messages().size() == before + 1; }, 1ms)) << c.name;
        // No reply: the clock passes the reply's time-out (again, when the wait began after a first move).
        for (int moves = 0; c.state == kStateNoReply && moves < 3; ++moves) {
            clock_.Advance(std::chrono::milliseconds(CSslHostClient::kReplyTimeoutMs));
            if (exchange.wait_for(5s) == std::future_status::ready) break;
        }
        EXPECT_EQ(c.state, exchange.get().m_State) << c.name;
        ASSERT_EQ(before + 2, Messages().size()) << c.name;
        EXPECT_NE(std::string::npos, Messages().back().text.find("REPLY NOT RECVD ")) << c.name;
        EXPECT_FALSE(IsOpen(record.m_JournalId)) << c.name;
        EXPECT_TRUE(Intake().empty()) << c.name;
    }
}

// A reversal answered while its row cannot be closed (here the journal cannot reach its file) has the close
// deferred to the journal's next write, rather than left open for the next start to send it again.
TEST_F(JournaledInterfaceTest, AnsweredReversalWhoseCloseFailsIsClosedWithTheNextWrite) {
    StartSim();
    CTranRequest reversal = Record(kKindSale, "1250");
    reversal.m_TargetKind = kKindSale;
    reversal.m_RefNo = "0007";
    reversal.m_ApprovalCode = "AP0001";
    reversal.m_AcqRefData = std::string(30, 'Q');
    reversal.m_Kind = kKindReversal;
    ASSERT_TRUE(journal_.OpenReversal(reversal));
    ASSERT_TRUE(BuildHostMessage(reversal, Context()));
    journal_.Attach((dir_.path() / "missing" / "batch.db").string());
    CProcessorWorker(Context()).ProcessHostRequest(reversal);
    ASSERT_TRUE(reversal.m_State == kStateApproved || reversal.m_State == kStateDeclined) << reversal.m_State;
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log, "Journal of authorisations in flight: closing a row failed"));
    journal_.Attach(program_.connectString.Get());
    EXPECT_TRUE(IsOpen(reversal.m_JournalId));
    journal_.Flush();
    EXPECT_FALSE(IsOpen(reversal.m_JournalId));
}

// A message pump that refuses its n-th post with an exception, as a worker's unexpected failure.
class RefusingPump : public platform::QueuePump {
public:
    explicit RefusingPump(int refused) : refused_(refused) {}
    void Post(std::function<void()> delivery) override {
        if (++posts_ == refused_) throw std::runtime_error("the traffic view refused a post");
        QueuePump::Post(std::move(delivery));
    }

private:
    const int refused_;
    std::atomic<int> posts_{0};
};

// An exception in a worker after an approval was noted: the client hears the failure, so the approval the
// processor holds is reversed at once, with its reply's data, its reversal's row in place of the
// authorisation's (nothing is left for the next start to reverse a second time).
TEST_F(JournaledInterfaceTest, WorkerFailingAfterAnApprovalReversesItAtOnce) {
    RefusingPump pump(2);  // the dial hand-off's post goes, the post of its answer throws
    platform::WindowHandle traffic = platform::WindowHandle::Create(pump, [](const platform::Message&) {});
    CProcessorContext context = Context();
    context.trafficView = &traffic;
    SetParam(kParmTransportMethod, "2");
    dialRunning_ = true;
    CTranRequest sale = Record(kKindSale, "1250");
    ASSERT_TRUE(BuildHostMessage(sale, context));
    std::vector<CTranRequest*> records{&sale};
    ASSERT_TRUE(journal_.OpenAuthorisations(records));
    sale.m_RequestNumber = static_cast<int32_t>(Queue(sale));
    sale.m_State = kStateDispatched;
    queue_.Update(static_cast<uint32_t>(sale.m_RequestNumber), sale);
    FakeDialLine line(queue_, {kStateDialAnswered});
    CHostRequestIds numbers(shutdown_);
    CProcessorWorker(context).Run(sale, numbers.Next(), numbers);

    const CTranRequest done = Queued(static_cast<uint32_t>(sale.m_RequestNumber));
    EXPECT_EQ(kStateSendError, done.m_State);
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(program_.log,
                                                     "Processor exchange for 127.0.0.1:0042 failed "
                                                     "unexpectedly: the traffic view refused a post"));
    const std::string trace = sale.m_HostResponse.m_OutgoingMessage.substr(34, 4);
    const CTranRequestList intake = Intake();
    ASSERT_EQ(1u, intake.size());
    const CTranRequest& reversal = intake.front();
    EXPECT_EQ(kKindSale, reversal.m_TargetKind);
    EXPECT_EQ("AP" + trace, reversal.m_ApprovalCode);
    EXPECT_EQ("SIM" + trace, reversal.m_AcqRefData);
    EXPECT_TRUE(reversal.m_JournalHoldsReversal);
    EXPECT_FALSE(IsOpen(sale.m_JournalId));
    EXPECT_EQ(std::to_string(sale.m_JournalId), Column(reversal.m_JournalId, "ParentId"));
}

// A partial approval the request did not allow: the authorisation's row stays open until its reversal's row
// takes its place. Here the reversal's row cannot be written at first (the card data cipher is down), so the
// row must still be open for the next start, whatever the journal writes meanwhile.
TEST_F(JournaledInterfaceTest, PartialApprovalNotAllowedKeepsItsRowUntilTheReversalsRowReplacesIt) {
    StartSim();
    sim_->SetResponder([&](const tools::SimMessage& message) {
        program_.cryptoService.Stop();
        return tools::Answer(message.text);
    });
    StartInterface();
    const CTranRequest done = Finished(Queue(Record(kKindSale, "1103")));
    ASSERT_EQ(kStateDeclined, done.m_State);
    ASSERT_EQ(1u, Intake().size());
    journal_.Flush();
    EXPECT_TRUE(IsOpen(done.m_JournalId));

    // The interface is done with: left running it would take the moved reversal out of state 1 at once
    // (the queue wakes it) and, once answered, close the reversal's row, before the looks below.
    interface_->Stop();

    // Once the cipher is back the reversal's row is written as it moves, closing the authorisation's.
    ASSERT_TRUE(program_.cryptoService.Start());
    CReverseWorker reverse(pump_, Context());
    reverse.MoveIntake();
    CTranRequestList moved;
    queue_.CopyInStates({kStateQueued}, moved);
    ASSERT_EQ(1u, moved.size());
    EXPECT_TRUE(moved.front().m_JournalHoldsReversal);
    EXPECT_EQ(std::to_string(done.m_JournalId), Column(moved.front().m_JournalId, "ParentId"));
    EXPECT_FALSE(IsOpen(done.m_JournalId));
    EXPECT_TRUE(IsOpen(moved.front().m_JournalId));
}

// A reversal's row is closed by the worker that carried its answer, before the reversal worker follows it up
// (a stop may come first). One the start recovered has no client to build a reply for: its own outcome is
// logged.
TEST_F(JournaledInterfaceTest, AnsweredReversalIsClosedWithItsAnswerAndItsOutcomeLogged) {
    StartSim();
    StartInterface();
    CTranRequest source = Record(kKindSale, "1250");
    source.m_TargetKind = kKindSale;
    source.m_RefNo = "0007";
    source.m_ApprovalCode = "AP0001";
    source.m_AcqRefData = std::string(30, 'Q');
    QueueReversal(Context(), source, "Not Stored");
    ASSERT_EQ(1u, Intake().size());
    const int64_t row = Intake().front().m_JournalId;
    ASSERT_TRUE(IsOpen(row));
    CReverseWorker reverse(pump_, Context());
    reverse.MoveIntake();
    ASSERT_EQ(1u, reverse.FollowedNumbers().size());
    // A processor that knows no such approval declines it; either answer closes the row.
    const ERequestState answered = Finished(reverse.FollowedNumbers()[0]).m_State;
    ASSERT_TRUE(answered == kStateApproved || answered == kStateDeclined) << answered;
    EXPECT_FALSE(IsOpen(row)) << "closed with the answer";

    reverse.FollowUp();
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, std::string("Reversal ") + (answered == kStateApproved ? "approved" : "declined") +
                          " (Attempt# 1): Acct:XXXXXXXXXXXX1111 Amount:1250 RefNo:0007 AuthCode:AP0001 "
                          "Target:1 Invoice:INV1 for 127.0.0.1:0042"));
    EXPECT_FALSE(testsupport::LoggedStartingWith(program_.log, "Internal Server Error!"));
    for (const std::string& line : testsupport::LogLines(program_.log))
        EXPECT_EQ(std::string::npos, line.find("Could Not Encrypt Response")) << line;
}

}  // namespace
}  // namespace processortest
