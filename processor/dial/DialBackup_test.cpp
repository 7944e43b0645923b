// The dial thread against the simulated modem on a pseudo-terminal, through the real request queue (real
// serial hardware is out of reach here; the modem's lines come through the port's line provider). Records are
// handed over in state 13 as a processor worker or the batch upload would; the long time-outs happen by
// moving the manual clock, which otherwise keeps moving at about the pace of real time.
#include "processor/dial/DialBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/SerialDevices.h"
#include "platform/Thread.h"
#include "processor/dial/DialLink.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/params/ParmFieldMap.h"
#include "server/request/RequestQueue.h"
#include "server/request/TranRequest.h"
#include "tests/support/AdvanceUntil.h"
#include "tests/support/ClockDriver.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/SimModemLines.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tools/SimModem.h"

namespace {

using namespace std::chrono_literals;
using tools::SimFrameAnswer;
constexpr int kPort = 4;
const std::string kMessage = "AUTH-0REQUEST";  // its sixth character goes out as '1'
const std::string kSent = "AUTH-1REQUEST";
constexpr char kClient[] = "127.0.0.1:0042";

std::string Etx(const std::string& text) {
    return text + '\x03';
}

class DialBackupTest : public ::testing::Test {
protected:
    void SetUp() override { SetParameters("", "18005550100"); }
    void TearDown() override {
        dial_.reset();
        device_.reset();
    }

    void SetParameters(const std::string& prefix, const std::string& phone) {
        CParamSettings settings;
        settings.SetDefaults();
        CParmFieldMap map;
        settings.GetParmMap(map);
        for (auto [number, value] :
             {std::pair{kParmDialPrefix, prefix}, std::pair{kParmAuthorizationPhone, phone}}) {
            const CParmField* field = map.Lookup(number);
            map.SetAt(number, CParmField(field->GetType(), field->GetName(), value));
        }
        settings.SetParmMap(map);
        ASSERT_TRUE(params_.SetParamSettings(settings));
    }

    // A simulated modem on the port; the dial thread is started on it unless told not to.
    void StartModem(tools::SimModemOptions options = {}, bool startDial = true) {
        dial_.reset();
        device_.reset();
        modem_ = std::make_unique<tools::SimModem>(std::move(options));
        ASSERT_TRUE(modem_->IsRunning()) << modem_->Error();
        device_ = std::make_unique<platform::ScopedSerialDevice>(kPort, modem_->DevicePath(),
                                                                 testsupport::LinesOf(*modem_));
        dial_ = std::make_unique<CDialBackup>(Context());
        if (startDial) {
            ASSERT_TRUE(dial_->Start(kPort)) << dial_->GetStartErrorText();
        }
    }

    // What the dial backup works with: the queue, the parameters, the log, the dial line and its flag.
    CProcessorContext Context() {
        CProcessorContext context{};
        context.server.queue = &queue_;
        context.server.params = &params_;
        context.server.log = &testsupport::TestLog();
        context.dialLineEvent = &dialLine_;
        context.dialBackupRunning = &running_;
        return context;
    }

    uint32_t Hand(CTranRequest record) {
        record.m_State = kStateToDial;
        EXPECT_EQ(queue_.Enqueue(record), 0);
        return static_cast<uint32_t>(record.m_RequestNumber);
    }
    uint32_t HandAuth(const std::string& message = kMessage) {
        CTranRequest record;
        record.m_RequestClass = kClassEncrypted;
        record.m_HostResponse.m_OutgoingMessage = message;
        record.m_ClientAddress = kClient;
        return Hand(record);
    }
    uint32_t HandBatch(const std::string& message, bool opening) {
        CTranRequest record;
        record.m_RequestClass = kClassExclusive;
        record.m_BatchMessage = message;
        record.m_OpeningMessage = opening;
        record.m_HostResponse.m_ErrorText = "stale";
        return Hand(record);
    }

    // The record once the dial thread answered it (state 14 or 15), within `limit` of real time.
    CTranRequest Answer(uint32_t number, std::chrono::milliseconds limit = 20s) {
        CTranRequest record;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (queue_.Find(number, record) &&
                (record.m_State == kStateDialAnswered || record.m_State == kStateDialFailed)) {
                return record;
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "record " << number << " not answered";
        return record;
    }
    // The answer while the test moves the clock in one-second steps; `moved` gets how far.
    CTranRequest AnswerMovingClock(uint32_t number, std::chrono::milliseconds* moved = nullptr) {
        auto answer = std::async(std::launch::async, [&] { return Answer(number, 60s); });
        const auto m = testsupport::AdvanceUntil(clock_, answer, 1s);
        if (moved) *moved = m;
        return answer.get();
    }
    int Dials() const {
        int dials = 0;
        for (const auto& command : modem_->Commands()) dials += command.rfind("ATDT", 0) == 0;
        return dials;
    }

    testsupport::TempDir dir_{true};
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    testsupport::ClockDriver driver_{clock_};
    CParamStore params_{testsupport::TestLog(), dir_ / "KTXQuillon.cfg"};
    CRequestQueue queue_;
    platform::Event dialLine_{true};
    std::atomic<bool> running_{false};
    std::unique_ptr<tools::SimModem> modem_;
    std::unique_ptr<platform::ScopedSerialDevice> device_;
    std::unique_ptr<CDialBackup> dial_;
};

TEST_F(DialBackupTest, StartFailures) {
    CDialBackup unopened(Context());
    platform::ScopedSerialDevice missing(9, dir_.path().string() + "/ttyS8", nullptr);
    EXPECT_FALSE(unopened.Start(9));
    EXPECT_EQ(unopened.GetErrorText(), "Could not Open Com Port 9.");
    {
        platform::ScopedThreadCreationFault noThreads;
        EXPECT_FALSE(unopened.Start(9));
        EXPECT_EQ(unopened.GetErrorText(),
                  "The Dial Backup thread could NOT be started.\r\nThis error is FATAL!");
    }

    struct Case {
        const char* name;
        bool dsr;
        bool cts;
        std::string text;
    } cases[] = {
        {"DSR off", false, true,
         "DSR found Inactive on Com Port 4.\r\nMake Sure Keltrix Device is Connected and Powered."},
        {"CTS off", true, false,
         "CTS found Inactive on Com Port 4.\r\n"
         "You may have a defective COM Port.\r\n"
         "If you are emulating a COM Port,(USB to Serial Converter or equivalent)\r\n"
         "the emulation may not fully support Flow Control.\r\n"
         "Flow Control is required.\r\n"},
    };
    for (const auto& c : cases) {
        tools::SimModemOptions options;
        options.dsr = c.dsr;
        options.cts = c.cts;
        StartModem(options, false);
        EXPECT_FALSE(dial_->Start(kPort)) << c.name;
        EXPECT_EQ(dial_->GetErrorText(), c.text) << c.name;
        dial_.reset();
        EXPECT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return !m.Lines().dtr; }))
            << c.name << ": the port was closed";
    }
}

TEST_F(DialBackupTest, AuthorisationOverANewCallThenOnTheSameCall) {
    StartModem();
    const CTranRequest first = Answer(HandAuth());
    EXPECT_EQ(first.m_State, kStateDialAnswered) << first.m_HostResponse.m_ErrorText.ForTheLog();
    EXPECT_EQ(first.m_HostResponse.m_HostReply, Etx(kSent)) << "the reply from after STX, ETX included";
    // The modem set up, then one dial. On a loaded machine the modem's answer to the set-up can come after
    // its 5 s on the moving clock, and the line then sends the set-up once more, as it should.
    std::vector<std::string> commands = modem_->Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.back(), "ATDT18005550100");
    commands.pop_back();
    EXPECT_LE(commands.size(), 2u);
    for (const std::string& command : commands) EXPECT_EQ(command, "AT&FE0Q0V1&C1&Q6X4$F1&D2S7=23S12=4S25=8");
    EXPECT_TRUE(dialLine_.IsSet());

    modem_->SetAnswers({SimFrameAnswer::kReply});
    const CTranRequest second = Answer(HandAuth("SECOND-MESSAGE"));
    EXPECT_EQ(second.m_State, kStateDialAnswered) << second.m_HostResponse.m_ErrorText.ForTheLog();
    EXPECT_EQ(second.m_HostResponse.m_HostReply, Etx("SECON1-MESSAGE"));
    EXPECT_EQ(Dials(), 1) << "sent at once on the call that is up";
    EXPECT_EQ(modem_->Messages(), (std::vector<std::string>{kSent, "SECON1-MESSAGE"}));

    EXPECT_TRUE(running_);
    dial_->Stop();
    EXPECT_FALSE(dialLine_.IsSet()) << "the dial-line event is reset when the thread stops";
    EXPECT_FALSE(running_);
}

TEST_F(DialBackupTest, RecordHandedOverIsTakenUpWithoutWaitingForTheNextLook) {
    StartModem();
    ASSERT_EQ(Answer(HandAuth()).m_State, kStateDialAnswered);  // the call is up
    // The clock stands still: a thread that only looks at the queue on its 50 ms round never would again.
    driver_.SetStep(0ms);
    const uint32_t second = HandAuth("SECOND-MESSAGE");
    EXPECT_TRUE(testsupport::PollUntil(
        [&] {
            CTranRequest record;
            return queue_.Find(second, record) && record.m_State != kStateToDial;
        },
        20s))
        << "the hand-over wakes the dial thread";
    driver_.SetStep(2ms);
    EXPECT_EQ(Answer(second).m_State, kStateDialAnswered);
}

TEST_F(DialBackupTest, ModemInitAndDialFailures) {
    struct Case {
        const char* name;
        tools::SimInitAnswer init;
        tools::SimDialAnswer dial;
        std::string text;
        const char* silentAfter;  // the clock moves on once the modem got this command and stays silent
    } cases[] = {
        {"no answer to init", tools::SimInitAnswer::kSilent, tools::SimDialAnswer::kConnect,
         "Modem Failed - No Response to Init Command", "AT&F"},
        {"init ERROR", tools::SimInitAnswer::kError, tools::SimDialAnswer::kConnect, "ERROR", nullptr},
        {"init garbled", tools::SimInitAnswer::kGarbage, tools::SimDialAnswer::kConnect, "#~?GARBLED",
         nullptr},
        {"busy", tools::SimInitAnswer::kOk, tools::SimDialAnswer::kBusy, "BUSY", nullptr},
        {"no carrier", tools::SimInitAnswer::kOk, tools::SimDialAnswer::kNoCarrier, "NO CARRIER", nullptr},
        {"no answer to dial", tools::SimInitAnswer::kOk, tools::SimDialAnswer::kSilent,
         "Modem Failed - No Response to Dial Command", "ATDT"},
    };
    for (const auto& c : cases) {
        tools::SimModemOptions options;
        options.init = c.init;
        options.dial = c.dial;
        StartModem(options);
        const uint32_t number = HandAuth();
        CTranRequest record;
        if (c.silentAfter != nullptr) {
            const std::string command = c.silentAfter;
            ASSERT_TRUE(modem_->WaitUntil([&](const tools::SimModem& m) {
                for (const auto& sent : m.Commands()) {
                    if (sent.rfind(command, 0) == 0) return true;
                }
                return false;
            })) << c.name;
            record = AnswerMovingClock(number);
        } else {
            record = Answer(number);
        }
        EXPECT_EQ(record.m_State, kStateDialFailed) << c.name;
        EXPECT_EQ(record.m_HostResponse.m_ErrorText, c.text) << c.name;
        EXPECT_EQ(record.m_DialFate, EDialFate::kNotSent) << c.name;
        EXPECT_TRUE(modem_->Messages().empty()) << c.name;
        EXPECT_FALSE(dialLine_.IsSet()) << c.name;
        dial_.reset();
    }
}

TEST_F(DialBackupTest, DialCommandWithPrefix) {
    SetParameters("9,", "5551234");
    StartModem();
    EXPECT_EQ(Answer(HandAuth()).m_State, kStateDialAnswered);
    EXPECT_EQ(modem_->Commands().back(), "ATDT9,5551234");
}

TEST_F(DialBackupTest, ReplyExchange) {
    struct Case {
        const char* name;
        std::vector<SimFrameAnswer> answers;
        tools::SimEnq enq;
        ERequestState state;
        std::string text;  // the error text of a failure
        size_t framesSent;
        int naksFromPort;
        EDialFate fate;  // what the processor may hold of the message
    } cases[] = {
        {"two NAKs, then the reply",
         {SimFrameAnswer::kNak, SimFrameAnswer::kNak},
         tools::SimEnq::kSeparate,
         kStateDialAnswered,
         "",
         3,
         0,
         EDialFate::kTaken},
        {"three NAKs",
         {SimFrameAnswer::kNak, SimFrameAnswer::kNak, SimFrameAnswer::kNak},
         tools::SimEnq::kWithConnect,
         kStateDialFailed,
         "Retries Exceeded.",
         3,
         0,
         EDialFate::kRefused},
        {"bad LRC is NAKed",
         {SimFrameAnswer::kBadLrc},
         tools::SimEnq::kSeparate,
         kStateDialAnswered,
         "",
         1,
         1,
         EDialFate::kTaken},
        {"carrier lost while waiting",
         {SimFrameAnswer::kDropCarrier},
         tools::SimEnq::kSeparate,
         kStateDialFailed,
         "Lost Carrier Waiting for Response.",
         1,
         0,
         EDialFate::kMayHaveLeft},
        {"reply ACKed, carrier lost before EOT",
         {SimFrameAnswer::kReplyDropOnAck},
         tools::SimEnq::kSeparate,
         kStateDialAnswered,
         "",
         1,
         0,
         EDialFate::kTaken},
    };
    for (const auto& c : cases) {
        tools::SimModemOptions options;
        options.answers = c.answers;
        options.enq = c.enq;
        StartModem(options);
        const CTranRequest record = Answer(HandAuth());
        EXPECT_EQ(record.m_State, c.state) << c.name << ": " << record.m_HostResponse.m_ErrorText.ForTheLog();
        if (c.state == kStateDialFailed) {
            EXPECT_EQ(record.m_HostResponse.m_ErrorText, c.text) << c.name;
        } else {
            EXPECT_EQ(record.m_HostResponse.m_HostReply, Etx(kSent)) << c.name;
        }
        EXPECT_EQ(modem_->Messages().size(), c.framesSent) << c.name;
        EXPECT_EQ(modem_->NaksReceived(), c.naksFromPort) << c.name;
        EXPECT_EQ(record.m_DialFate, c.fate) << c.name;
        dial_.reset();
    }
}

TEST_F(DialBackupTest, TimeLimitsOfTheExchange) {
    struct Case {
        const char* name;
        tools::SimEnq enq;
        SimFrameAnswer answer;
        ERequestState state;
        std::string text;
        std::chrono::milliseconds atLeast;
        EDialFate fate;  // what the processor may hold of the message
    } cases[] = {
        {"no ENQ", tools::SimEnq::kNone, SimFrameAnswer::kReply, kStateDialFailed, "No ENQ Received.", 3000ms,
         EDialFate::kNotSent},
        {"no answer", tools::SimEnq::kSeparate, SimFrameAnswer::kNothing, kStateDialFailed,
         "Timeout on  Response (Dial).", 35000ms, EDialFate::kMayHaveLeft},
        {"garbled answer", tools::SimEnq::kSeparate, SimFrameAnswer::kGarbage, kStateDialFailed,
         "Timeout on  Response (Dial).", 35000ms, EDialFate::kMayHaveLeft},
        {"ACKed, never answered", tools::SimEnq::kSeparate, SimFrameAnswer::kAck, kStateDialFailed,
         "Timeout on  Response (Dial).", 35000ms, EDialFate::kTaken},
        {"answered, every copy with a bad LRC", tools::SimEnq::kSeparate, SimFrameAnswer::kBadLrcAlways,
         kStateDialFailed, "Bad LRC on Response NAK'd.", 35000ms, EDialFate::kTaken},
        {"reply without EOT", tools::SimEnq::kSeparate, SimFrameAnswer::kReplyNoEot, kStateDialAnswered, "",
         35000ms, EDialFate::kTaken},
        // The reply stays with the failure: the processor may hold an approval, so it is not sent again.
        {"reply whose ACK cannot be sent", tools::SimEnq::kSeparate, SimFrameAnswer::kReplyHoldCts,
         kStateDialFailed, "Com Port Transmit Failed!", 5000ms, EDialFate::kTaken},
    };
    for (const auto& c : cases) {
        tools::SimModemOptions options;
        options.enq = c.enq;
        options.answers = {c.answer};
        StartModem(options);
        const uint32_t number = HandAuth();
        // The clock moves on only once the exchange reached the wait under test.
        if (c.enq == tools::SimEnq::kNone) {
            ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return m.Lines().cd; })) << c.name;
        } else if (c.answer == SimFrameAnswer::kNothing || c.answer == SimFrameAnswer::kGarbage ||
                   c.answer == SimFrameAnswer::kReplyHoldCts || c.answer == SimFrameAnswer::kAck ||
                   c.answer == SimFrameAnswer::kBadLrcAlways) {
            ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return !m.Messages().empty(); }));
        } else {
            ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return m.AcksReceived() == 1; }));
        }
        std::chrono::milliseconds moved{};
        const CTranRequest record = AnswerMovingClock(number, &moved);
        EXPECT_EQ(record.m_State, c.state) << c.name;
        EXPECT_EQ(record.m_HostResponse.m_ErrorText, c.text) << c.name;
        EXPECT_GE(moved, c.atLeast - 1000ms) << c.name;
        const bool replied =
            c.answer == SimFrameAnswer::kReplyNoEot || c.answer == SimFrameAnswer::kReplyHoldCts;
        EXPECT_EQ(replied ? Etx(kSent) : "", record.m_HostResponse.m_HostReply) << c.name;
        EXPECT_EQ(record.m_DialFate, c.fate) << c.name;
        dial_.reset();
    }
}

TEST_F(DialBackupTest, TransmitHeldByCts) {
    StartModem();
    modem_->SetCts(false);
    const CTranRequest record = AnswerMovingClock(HandAuth());
    EXPECT_EQ(record.m_State, kStateDialFailed);
    EXPECT_EQ(record.m_HostResponse.m_ErrorText, "Com Port Transmit Failed!");
    EXPECT_EQ(modem_->Received(), "");
    EXPECT_EQ(record.m_DialFate, EDialFate::kNotSent) << "no byte of the frame left";
}

TEST_F(DialBackupTest, StopDuringAnExchange) {
    tools::SimModemOptions options;
    options.answers = {SimFrameAnswer::kNothing};
    StartModem(options);
    const uint32_t number = HandAuth();
    ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return !m.Messages().empty(); }));
    dial_->Stop();
    CTranRequest record;
    ASSERT_TRUE(queue_.Find(number, record));
    EXPECT_EQ(record.m_State, kStateDialFailed);
    EXPECT_EQ(record.m_HostResponse.m_ErrorText, "Dial Backup Server Shutting Down.");
    EXPECT_FALSE(dialLine_.IsSet());

    // Once the reply is acknowledged, a stop before the EOT ends the exchange as answered.
    options.answers = {SimFrameAnswer::kReplyNoEot};
    StartModem(options);
    const uint32_t acked = HandAuth();
    ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return m.AcksReceived() == 1; }));
    dial_->Stop();
    ASSERT_TRUE(queue_.Find(acked, record));
    EXPECT_EQ(record.m_State, kStateDialAnswered);
    EXPECT_EQ(record.m_HostResponse.m_HostReply, Etx(kSent));
}

// The dial thread serves a record only while it still waits for it, claims it before sending, and logs an
// answer whose record was taken away meanwhile.
TEST_F(DialBackupTest, RecordWithdrawnBeforeItIsSentIsNotSent) {
    std::filesystem::create_directory(kLogFolder);
    tools::SimModemOptions options;
    options.dial = tools::SimDialAnswer::kSilent;  // the dial waits until the clock moves
    StartModem(options);
    const uint32_t number = HandAuth();
    ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return m.Commands().size() == 2; }));
    CTranRequest withdrawn;
    ASSERT_TRUE(queue_.Find(number, withdrawn));
    withdrawn.m_State = kStateSendError;  // as a processor stop withdraws it
    ASSERT_TRUE(queue_.UpdateIfState(number, withdrawn, kStateToDial));
    AnswerMovingClock(HandAuth());  // the next record's dial fails the same way, after the first's
    ASSERT_TRUE(queue_.Find(number, withdrawn));
    EXPECT_EQ(withdrawn.m_State, kStateSendError)
        << "the failed dial's answer did not overwrite the withdrawal";
    EXPECT_TRUE(modem_->Messages().empty());
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        "Dial line: the answer (Modem Failed - No Response to Dial Command) found its "
        "record gone: "));
}

TEST_F(DialBackupTest, ModemGoneDuringAnExchange) {
    tools::SimModemOptions options;
    options.answers = {SimFrameAnswer::kNothing};
    StartModem(options);
    const uint32_t number = HandAuth();
    ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return !m.Messages().empty(); }));
    modem_->Stop();  // the pseudo-terminal hangs up: read as lost carrier
    const CTranRequest record = Answer(number);
    EXPECT_EQ(record.m_State, kStateDialFailed);
    EXPECT_EQ(record.m_HostResponse.m_ErrorText, "Lost Carrier Waiting for Response.");
    // The hang-up after the failed exchange takes the dial line down.
    EXPECT_TRUE(modem_->WaitUntil([&](const tools::SimModem&) { return !dialLine_.IsSet(); }));
}

TEST_F(DialBackupTest, BatchUploadOnACallOfItsOwn) {
    StartModem();
    ASSERT_EQ(Answer(HandAuth()).m_State, kStateDialAnswered);

    // The header hangs up the authorisation's call and dials again; the processor answers with a frame.
    modem_->SetAnswers({SimFrameAnswer::kReply, SimFrameAnswer::kNakEnq});
    const CTranRequest header = Answer(HandBatch("HEADER-RECORD READY", true));
    EXPECT_EQ(header.m_State, kStateDialAnswered) << header.m_HostResponse.m_ErrorText.ForTheLog();
    EXPECT_EQ(header.m_HostResponse.m_HostReply, Etx("HEADE1-RECORD READY")) << "stored from after STX";
    EXPECT_EQ(header.m_HostResponse.m_ErrorText, "") << "the reply record starts empty";
    EXPECT_EQ(header.m_BatchMessage, "") << "emptied once sent";
    EXPECT_EQ(modem_->DtrDrops(), 1);
    EXPECT_EQ(Dials(), 2);

    const CTranRequest resent = Answer(HandBatch("DETAIL-TWO", false));
    EXPECT_EQ(resent.m_State, kStateDialAnswered) << resent.m_HostResponse.m_ErrorText.ForTheLog();
    EXPECT_EQ(modem_->Messages().back(), "DETAI1-TWO");
    EXPECT_EQ(modem_->Messages().size(), 4u) << "the NAK followed by ENQ had the record sent again";

    // A bare ACK says the record arrived, not what the processor made of it: no answer.
    modem_->SetAnswers({SimFrameAnswer::kAck});
    const uint32_t ackedNumber = HandBatch("DETAIL-ONE", false);
    ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return m.Sent().ends_with('\x06'); }));
    const CTranRequest acked = AnswerMovingClock(ackedNumber);
    EXPECT_EQ(acked.m_State, kStateDialFailed);
    EXPECT_EQ(acked.m_HostResponse.m_ErrorText, "Timeout on  Response (Dial).");
    EXPECT_EQ(acked.m_HostResponse.m_HostReply, "");

    modem_->DropCarrier();
    const CTranRequest lost = Answer(HandBatch("DETAIL-THREE", false));
    EXPECT_EQ(lost.m_State, kStateDialFailed);
    EXPECT_EQ(lost.m_HostResponse.m_ErrorText, "Lost Carrier During Batch Upload.");

    // The first authorisation after a batch upload dials again.
    EXPECT_EQ(Answer(HandAuth()).m_State, kStateDialAnswered);
    EXPECT_EQ(Dials(), 3);
}

// A run ended mid-call leaves the call up: the thread hangs it up at its start, and the first authorisation
// dials a call of its own.
TEST_F(DialBackupTest, CallFoundUpAtTheStartIsHungUp) {
    std::filesystem::create_directory(kLogFolder);
    tools::SimModemOptions options;
    options.callUp = true;
    StartModem(options);
    EXPECT_TRUE(
        modem_->WaitUntil([](const tools::SimModem& m) { return m.DtrDrops() == 1 && !m.Lines().cd; }));
    EXPECT_TRUE(testsupport::AwaitLogged("Dial line: a call was up at the start on COM 04: hung up"));
    EXPECT_EQ(Answer(HandAuth()).m_State, kStateDialAnswered);
    EXPECT_EQ(Dials(), 1);
}

// A reply counts only when it echoes the message's merchant, terminal, lane and trace: one to another message
// (repeated, or late) is acknowledged and set aside, and the log says so once, with what it echoes.
TEST_F(DialBackupTest, RepliesToOtherMessagesAreAcknowledgedAndIgnored) {
    std::filesystem::create_directory(kLogFolder);
    // Record prefix and header, merchant, terminal, check digit, lane, then the trace and the rest.
    auto message = [](const std::string& trace) {
        return "LG07A010123456789012345123456787"
               "01" +
               trace + "0102" + std::string(30, '0');
    };
    auto sent = [](std::string text) {
        text[5] = '1';
        return text;
    };
    auto setAside = [](const std::string& echoed, const std::string& own) {
        const std::string ids = "Merchant:123456789012345 Terminal:12345678 Lane:01 Trace:";
        return "Dial line: a reply that does not echo the message was acknowledged and set aside (it "
               "echoes " +
               ids + echoed + "; the message: " + ids + own + ") for " + kClient;
    };
    auto loggedOnce = [](const std::string& line) {
        if (!testsupport::AwaitLogged(line)) return false;
        const std::vector<std::string> lines = testsupport::LogLines();
        return std::count(lines.begin(), lines.end(), line) == 1;
    };

    // A's reply comes once more, right behind B's reply and before its EOT.
    tools::SimModemOptions options;
    options.answers = {SimFrameAnswer::kReplyRepeated, SimFrameAnswer::kReply};
    StartModem(options);
    ASSERT_EQ(Answer(HandAuth(message("0001"))).m_HostResponse.m_HostReply, Etx(sent(message("0001"))));
    const CTranRequest repeated = Answer(HandAuth(message("0002")));
    EXPECT_EQ(repeated.m_State, kStateDialAnswered);
    EXPECT_EQ(repeated.m_HostResponse.m_HostReply, Etx(sent(message("0002"))));
    EXPECT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return m.AcksReceived() == 3; }))
        << "the repeated reply was acknowledged too";
    EXPECT_TRUE(loggedOnce(setAside("0001", "0002")));

    // B is ACKed, then A's reply arrives late; B's own never comes.
    options.answers = {SimFrameAnswer::kReply, SimFrameAnswer::kAckLateReply};
    StartModem(options);
    ASSERT_EQ(Answer(HandAuth(message("0003"))).m_State, kStateDialAnswered);
    const uint32_t late = HandAuth(message("0004"));
    ASSERT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return m.AcksReceived() == 2; }));
    const CTranRequest record = AnswerMovingClock(late);
    EXPECT_EQ(record.m_State, kStateDialFailed);
    EXPECT_EQ(record.m_HostResponse.m_ErrorText, "Timeout on  Response (Dial).");
    EXPECT_EQ(record.m_HostResponse.m_HostReply, "");
    EXPECT_EQ(record.m_DialFate, EDialFate::kTaken) << "ACKed by the processor";
    EXPECT_TRUE(loggedOnce(setAside("0003", "0004")));
}

TEST_F(DialBackupTest, CarrierLostInTheMiddleOfABatch) {
    tools::SimModemOptions options;
    options.answers = {SimFrameAnswer::kReply, SimFrameAnswer::kDropCarrier};
    StartModem(options);
    EXPECT_EQ(Answer(HandBatch("HEADER", true)).m_State, kStateDialAnswered);
    const CTranRequest lost = Answer(HandBatch("DETAIL", false));
    EXPECT_EQ(lost.m_State, kStateDialFailed);
    EXPECT_EQ(lost.m_HostResponse.m_ErrorText, "Lost Carrier Waiting for Response.");
}

}  // namespace
