// The request loop, dispatch, reply delivery and the commands the connection answers itself, through the POS
// test client on loop-back. A fake back end plays the database thread and the processor on the request queue.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "platform/Clock.h"
#include "server/LockedText.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
#include "server/net/ClientConnection.h"
#include "server/net/ClientTcpServer.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/FakeBackEnd.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tools/PosClient.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Reply;
using testsupport::ReplyOf;
using tools::PosClient;

constexpr int kReadMs = 10000;    // generous bound for a frame the server sends within a second or two
constexpr int kIdlePassMs = 200;  // real time given to each idle pass

// Request texts are written with '|' for FS.
std::string WithFs(std::string text) {
    for (char& c : text)
        if (c == '|') c = '\x1c';
    return text;
}

// A keyed credit sale; the InvoiceNo tells the fake processor what to do with it.
std::string Sale(const std::string& invoice) {
    return WithFs("TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=" + invoice +
                  "|RefNo=1001|AcctNo=4111111111111111|ExpDate=1225|Purchase=12.50");
}
std::string Admin(const std::string& command) {
    return WithFs("TStream=Admin|MerchantID=M1|TranType=Administrative|TranCode=" + command);
}
const std::string kAbort =
    "\x1c"
    "A00\x02TStream=Transaction\x03";

bool Eventually(const std::function<bool()>& condition) {
    return testsupport::PollUntil(condition);
}

// A working folder of its own, a manual clock, a server context of the test's own (queue, crypto service,
// parameters, batch texts, processor-stop event), the fake back end and the POS client server on a free
// loop-back port.
class RequestLoopTest : public ::testing::Test {
protected:
    RequestLoopTest() {
        std::filesystem::create_directory("KELTRIX_LOGS");
        EXPECT_TRUE(crypto_.Start());
        EXPECT_TRUE(params_.SetDefaultRecord());
        server_ = std::make_unique<CClientTcpServer>(context_);
        EXPECT_EQ(0, server_->Start(0));
    }
    ~RequestLoopTest() override {
        shutdown_.Set();  // ends any wait for a write test, as the processor's stop does
        server_.reset();
        backEnd_.reset();
        crypto_.Stop();
        testsupport::TestLog().Flush();
    }

    static CServerContext ContextOf(RequestLoopTest& t) {
        CServerContext context{};
        context.log = &testsupport::TestLog();
        context.queue = &t.queue_;
        context.crypto = &t.crypto_;
        context.params = &t.params_;
        context.criticalStop = &t.stop_;
        context.openItems = &t.openItems_;
        context.currentBatchNo = &t.batchNo_;
        context.connectString = &t.connectString_;
        context.shutdown = &t.shutdown_;
        return context;
    }

    std::unique_ptr<PosClient> LoggedIn() {
        auto client = std::make_unique<PosClient>(PosClient::PublishedLoginKeys());
        EXPECT_TRUE(client->Connect("127.0.0.1", static_cast<uint16_t>(server_->GetPort())));
        EXPECT_TRUE(client->ReadGreeting(kReadMs));
        bool verified = false;
        client->Login("M", "", &verified);
        EXPECT_TRUE(verified);
        return client;
    }
    // The next reply's document, decrypted with the last request's key when it came encrypted. Replies from
    // the queue go out in the connection's idle passes: the clock moves a second at a time until one comes.
    std::string NextDocument(PosClient& client) {
        for (int i = 0; i < kReadMs / kIdlePassMs; ++i) {
            if (auto frame = client.ReadFrame(kIdlePassMs)) return client.Document(*frame);
            clock_.Advance(1s);
        }
        return "(none)";
    }
    Reply NextReply(PosClient& client) { return ReplyOf(NextDocument(client)); }
    // A batch database prepared from the program's schema, made the one BatchSummary reads; its path.
    std::string PrepareBatchDatabase() {
        testsupport::UseBatchSchema();
        std::string path, error;
        EXPECT_TRUE(kxCDatabase::PrepareDatabase(path, error, 144, 157, "Quillon", false)) << error;
        connectString_.Set(path);
        return path;
    }
    // The queue's count reaches `count`; finished records leave it in idle passes, so the clock moves a
    // second after every 200 ms of real time.
    bool QueueCountIs(int count) {
        int polls = 0;
        return Eventually([&] {
            if (++polls % 40 == 0) clock_.Advance(1s);
            return queue_.GetCount() == count;
        });
    }

    // The queue holds one record, in `state`: a transaction's "Queued" reply goes out before its write test,
    // so a count of 1 may still be the write test with the request not yet queued behind it.
    bool QueueHoldsOnly(ERequestState state) {
        return Eventually([&] {
            CTranRequestList all;
            queue_.CopyAll(all);
            return all.size() == 1 && all.front().m_State == state;
        });
    }

    testsupport::TempDir dir_{true};
    platform::ManualClock clock_{std::chrono::system_clock::now(), 0};
    platform::ScopedClock useClock_{clock_};
    CRequestQueue queue_;
    CParamStore params_{testsupport::TestLog()};
    CCryptoService crypto_{params_, testsupport::TestLog()};
    CCriticalStop stop_{testsupport::TestLog()};
    COpenItemsCounter openItems_{testsupport::TestLog()};
    CLockedText batchNo_, connectString_;
    platform::Event shutdown_{true};
    CServerContext context_ = ContextOf(*this);
    std::unique_ptr<testsupport::FakeBackEnd> backEnd_ = std::make_unique<testsupport::FakeBackEnd>(context_);
    std::unique_ptr<CClientTcpServer> server_;
};

TEST_F(RequestLoopTest, SaleIsQueuedThenAnsweredEncrypted) {
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRequest(Sale("A"), "lane 4"));
    auto queued = client->ReadFrame(kReadMs);
    ASSERT_TRUE(queued);
    EXPECT_EQ('0', queued->type);
    EXPECT_EQ(std::string("<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
                          "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
                          "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
                          "\t\t<CmdStatus>Success</CmdStatus>\r\n"
                          "\t\t<TextResponse>Queued:045:000</TextResponse>\r\n"
                          "\t\t<UserTraceData>lane 4</UserTraceData>\r\n"
                          "\t</CmdResponse>\r\n</RStream>\r\n"),
              queued->payload);

    auto reply = client->ReadFrame(kReadMs);
    ASSERT_TRUE(reply);
    EXPECT_EQ('2', reply->type);
    const std::string document = client->Document(*reply);
    EXPECT_EQ("Approved", ReplyOf(document).status) << document;
    EXPECT_EQ("lane 4", tools::ElementText(document, "UserTraceData").value_or("?"));
    EXPECT_TRUE(QueueCountIs(0));  // the answered record and the write test are gone

    // The queue's count before the request goes into the next "Queued".
    CTranRequest other;
    ASSERT_EQ(CRequestQueue::kEnqueued, queue_.Enqueue(other));
    ASSERT_TRUE(client->SendRequest(Sale("H")));
    EXPECT_EQ("Queued:045:001", NextReply(*client).text);
}

TEST_F(RequestLoopTest, RepliesGoOnTheirWakeUpAlsoToAClientThatKeepsSending) {
    // The clock never moves here, so no receive window ever passes: every reply comes from a wake-up.
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRequest(Sale("A"), "first"));
    ASSERT_TRUE(client->ReadFrame(kReadMs));  // "Queued"
    auto reply = client->ReadFrame(kReadMs);
    ASSERT_TRUE(reply);
    EXPECT_EQ("Approved", ReplyOf(client->Document(*reply)).status);

    // A client sending a message every 20 ms (an empty one, refused in clear) hears its held sale's approval
    // between them.
    ASSERT_TRUE(client->SendRequest(Sale("H"), "held"));
    ASSERT_TRUE(client->ReadFrame(kReadMs));  // "Queued"
    backEnd_->releaseHeld = true;
    std::string approval;
    for (int i = 0; i < 500 && approval.empty(); ++i) {
        ASSERT_TRUE(client->SendRaw("\x03"));
        while (auto frame = client->ReadFrame(20)) {
            const std::string document = client->Document(*frame);
            if (tools::ElementText(document, "UserTraceData").value_or("") == "held") approval = document;
        }
    }
    EXPECT_EQ("Approved", ReplyOf(approval).status) << approval;
}

TEST_F(RequestLoopTest, EachRecordStateGetsItsReply) {
    struct Case {
        const char* invoice;
        const char* code;
        const char* status;
    };
    const Case cases[] = {
        {"A", "000000", "Approved"}, {"D", "000000", "Declined"}, {"6", "001010", "Error"},
        {"7", "001007", "Error"},    {"8", "004003", "Error"},    {"9", "004014", "Error"},
    };
    auto client = LoggedIn();
    for (const Case& c : cases) {
        ASSERT_TRUE(client->SendRequest(Sale(c.invoice)));
        EXPECT_EQ("Success", NextReply(*client).status) << c.invoice;  // "Queued"
        const std::string document = NextDocument(*client);
        EXPECT_EQ(c.code, ReplyOf(document).code) << c.invoice << document;
        EXPECT_EQ(c.status, ReplyOf(document).status) << c.invoice;
        EXPECT_TRUE(QueueCountIs(0)) << c.invoice;
    }
}

// A record of another connection's that may still add a batch row: a sale at the processor.
CTranRequest SaleInFlight() {
    CTranRequest record;
    record.m_Kind = kKindSale;
    record.m_State = kStateDispatched;
    return record;
}

TEST_F(RequestLoopTest, StoredItemsAndSalesInFlightTogetherFillTheBatch) {
    auto client = LoggedIn();
    for (int32_t inFlight : {1, 40}) {
        SCOPED_TRACE(inFlight);
        queue_.RemoveAll();
        openItems_.Set(975 - inFlight);
        std::vector<uint32_t> numbers;
        for (int32_t i = 0; i < inFlight; ++i) {
            CTranRequest record = SaleInFlight();
            ASSERT_EQ(CRequestQueue::kEnqueued, queue_.Enqueue(record));
            numbers.push_back(static_cast<uint32_t>(record.m_RequestNumber));
        }
        // Neither an answered sale nor an authorisation at the processor will add a row.
        CTranRequest answered = SaleInFlight(), authOnly = SaleInFlight();
        answered.m_State = kStateReplyReady;
        authOnly.m_Kind = kKindAuthOnly;
        ASSERT_EQ(CRequestQueue::kEnqueued, queue_.Enqueue(answered));
        ASSERT_EQ(CRequestQueue::kEnqueued, queue_.Enqueue(authOnly));

        ASSERT_TRUE(client->SendRequest(Sale("A")));
        Reply reply = NextReply(*client);
        EXPECT_EQ("004050", reply.code);
        EXPECT_EQ("Batch Full - MUST Settle.", reply.text);

        // One place free: the sale goes through.
        ASSERT_TRUE(queue_.Remove(numbers.back()));
        ASSERT_TRUE(client->SendRequest(Sale("A")));
        EXPECT_EQ("Success", NextReply(*client).status);  // "Queued"
        EXPECT_EQ("Approved", NextReply(*client).status);
    }
}

TEST_F(RequestLoopTest, TheLastPlaceTakenDuringTheWriteTestRefusesTheSaleAsItJoins) {
    openItems_.Set(974);
    backEnd_->answerWriteTests = false;
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRequest(Sale("A")));
    EXPECT_EQ("Success", NextReply(*client).status);  // "Queued": the parser saw one place left
    ASSERT_TRUE(QueueCountIs(1));                     // its write test waits
    CTranRequest other = SaleInFlight();
    ASSERT_EQ(CRequestQueue::kEnqueued, queue_.Enqueue(other));
    backEnd_->answerWriteTests = true;
    Reply reply = NextReply(*client);
    EXPECT_EQ("004050", reply.code);
    EXPECT_EQ("Batch Full - MUST Settle.", reply.text);
    EXPECT_TRUE(QueueCountIs(1));  // only the other connection's sale
}

TEST_F(RequestLoopTest, AbortIsQueuedAfterItsWriteTestWithoutAnAnswer) {
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRaw(kAbort));
    ASSERT_TRUE(client->SendRequest(Admin("ServerVersion")));
    EXPECT_EQ("500000", NextReply(*client).code);  // the first frame after the abort answers the next request
    EXPECT_TRUE(QueueCountIs(0));                  // finished by the processor, then removed
}

TEST_F(RequestLoopTest, FailedWriteTestAnswers1501AndDropsTheRequest) {
    backEnd_->writeTestsPass = false;
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRequest(Sale("A")));
    EXPECT_EQ("Queued:045:000", NextReply(*client).text);
    Reply reply = NextReply(*client);
    EXPECT_EQ("001501", reply.code);
    EXPECT_EQ("Error", reply.status);
    EXPECT_EQ("Database Error During ScratchWrite [disk I/O error]", reply.text);
    EXPECT_TRUE(QueueCountIs(0));
}

TEST_F(RequestLoopTest, UnansweredWriteTestEndsIn1501) {
    backEnd_->answerWriteTests = false;
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRequest(Sale("A")));
    EXPECT_EQ("Queued:045:000", NextReply(*client).text);
    ASSERT_TRUE(QueueCountIs(1));  // the test record waits
    clock_.Advance(121s);
    Reply reply = NextReply(*client);
    EXPECT_EQ("001501", reply.code);
    EXPECT_EQ("Database write test not answered in time.", reply.text);
    EXPECT_TRUE(QueueCountIs(0));
}

TEST_F(RequestLoopTest, ProcessorStopDropsTheWaitingRequestSilently) {
    backEnd_->answerWriteTests = false;
    shutdown_.Set();
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRequest(Sale("A")));
    EXPECT_EQ("Queued:045:000", NextReply(*client).text);
    // Nothing more for the sale: the next frame answers the next request.
    ASSERT_TRUE(client->SendRequest(Admin("ServerVersion")));
    EXPECT_EQ("500000", NextReply(*client).code);
    EXPECT_EQ(1, queue_.GetCount());  // only the sale's test record
}

TEST_F(RequestLoopTest, BatchCommandHoldingTheQueue) {
    PrepareBatchDatabase();
    CTranRequest holder;
    holder.m_RequestClass = kClassExclusive;
    ASSERT_EQ(CRequestQueue::kEnqueued, queue_.EnqueueExclusive(holder));
    auto client = LoggedIn();

    // A sale hears "Queued", then 4015; a second batch command too.
    for (const std::string& request : {Sale("A"), Admin("BatchClose")}) {
        ASSERT_TRUE(client->SendRequest(request));
        EXPECT_EQ("Queued:045:001", NextReply(*client).text);
        Reply reply = NextReply(*client);
        EXPECT_EQ("004015", reply.code);
        EXPECT_EQ("Batch Settlement in Progress.", reply.text);
    }
    // An abort hears nothing; BatchSummary and ServerVersion are answered as usual.
    ASSERT_TRUE(client->SendRaw(kAbort));
    ASSERT_TRUE(client->SendRequest(Admin("BatchSummary")));
    EXPECT_EQ("Success", NextReply(*client).status);
    ASSERT_TRUE(client->SendRequest(Admin("ServerVersion")));
    EXPECT_EQ("500000", NextReply(*client).code);
    EXPECT_EQ(1, queue_.GetCount());

    // Once the holder has gone, the client's own batch command holds the queue until its reply is sent.
    ASSERT_TRUE(queue_.Remove(static_cast<uint32_t>(holder.m_RequestNumber)));
    backEnd_->failBatchCommands = true;
    ASSERT_TRUE(client->SendRequest(Admin("BatchClose")));
    EXPECT_EQ("Queued:045:000", NextReply(*client).text);
    EXPECT_EQ("001500", NextReply(*client).code);
    EXPECT_TRUE(QueueCountIs(0));
    EXPECT_FALSE(queue_.IsExclusive());
}

// A critical stop raised while a client is logged in: its batch commands are refused at once with the login's
// refusal and never reach the queue; BatchSummary and sales go on as before.
TEST_F(RequestLoopTest, BatchCommandsAreRefusedUnderACriticalStop) {
    PrepareBatchDatabase();
    auto client = LoggedIn();
    stop_.Trigger("Database Error During Blanket Batch");
    for (const std::string command : {"BatchClose", "BatchClear", "DeleteHolds", "BatchNumber|BatchNo=7"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(client->SendRequest(Admin(command)));
        const Reply reply = NextReply(*client);
        EXPECT_EQ("002022", reply.code);
        EXPECT_EQ("Critical Stop Condition Detected -- Failed.", reply.text);
        EXPECT_EQ(0, queue_.GetCount());
        EXPECT_FALSE(queue_.IsExclusive());
    }
    ASSERT_TRUE(client->SendRequest(Admin("BatchSummary")));
    EXPECT_EQ("Success", NextReply(*client).status);
    ASSERT_TRUE(client->SendRequest(Sale("A")));
    EXPECT_EQ("Queued:045:000", NextReply(*client).text);
    EXPECT_EQ("Approved", NextReply(*client).status);
}

TEST_F(RequestLoopTest, MessagesAreCutAtEtx) {
    auto client = LoggedIn();
    // Two requests in one send are answered in order.
    ASSERT_TRUE(
        client->SendRaw(client->BuildRequest(Sale("H"), "one") + client->BuildRequest(Sale("H"), "two")));
    auto first = client->ReadFrame(kReadMs);
    auto second = client->ReadFrame(kReadMs);
    ASSERT_TRUE(first && second);
    EXPECT_EQ("one", tools::ElementText(first->payload, "UserTraceData").value_or("?"));
    EXPECT_EQ("two", tools::ElementText(second->payload, "UserTraceData").value_or("?"));

    // A message in three pieces is dispatched once, when its ETX arrives.
    const std::string message = client->BuildRequest(Sale("H"), "three");
    ASSERT_TRUE(client->SendRaw(message.substr(0, 10)));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(client->SendRaw(message.substr(10, 100)));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(client->SendRaw(message.substr(110)));
    EXPECT_EQ("Queued:045:002", NextReply(*client).text);

    // An empty message is refused in clear.
    ASSERT_TRUE(client->SendRaw("\x03"));
    EXPECT_EQ("004010", NextReply(*client).code);

    // A message longer than 32767 bytes is refused once, whole; the longest allowed one is parsed.
    ASSERT_TRUE(client->SendRaw(std::string(40000, 'A') + "\x03"));
    EXPECT_EQ("004010", NextReply(*client).code);
    ASSERT_TRUE(client->SendRequest(Admin("ServerVersion")));
    EXPECT_EQ("500000", NextReply(*client).code);
    bool logged = false;
    for (const auto& line : testsupport::LogLines())
        logged |= line.rfind("Request from 127.0.0.1:", 0) == 0 &&
                  line.find(" longer than 32767 bytes refused") == line.size() - 32;
    EXPECT_TRUE(logged);
}

TEST_F(RequestLoopTest, MessageEndsAtItsFirstZeroByte) {
    auto client = LoggedIn();
    // What follows the zero byte, a valid encrypted sale included, is not part of the message.
    ASSERT_TRUE(client->SendRequest(Sale("A"), std::string("lane\0X", 6)));
    auto refused = client->ReadFrame(kReadMs);
    ASSERT_TRUE(refused);
    EXPECT_EQ('0', refused->type);
    EXPECT_EQ("004010", ReplyOf(refused->payload).code);
    EXPECT_EQ("lane", tools::ElementText(refused->payload, "UserTraceData").value_or("?"));
    // Nothing was queued: the next frame is the answer to the next request.
    ASSERT_TRUE(client->SendRequest(Admin("ServerVersion")));
    EXPECT_EQ("500000", NextReply(*client).code);
    EXPECT_EQ(0, queue_.GetCount());
    int logged = 0;
    for (const auto& line : testsupport::LogLines()) logged += line.rfind("Request ->[lane] from ", 0) == 0;
    EXPECT_EQ(1, logged);
}

TEST_F(RequestLoopTest, RequestLogMasksEveryCardField) {
    auto client = LoggedIn();
    const std::string keyed = WithFs(
        "TStream=Transaction|AcctNo=4111111111111111|ExpDate=1225|TranCode=Sale|AcctNo=5454545454545454|"
        "CVVData=123");
    const std::string swiped = WithFs(
        "TStream=Transaction|Track2=4111111111111111=25121010000|AcctNo=4111111111111111|PINBlock="
        "0123456789ABCDEF");
    for (const std::string& request : {keyed, swiped}) {
        ASSERT_TRUE(client->SendRequest(request));
        client->ReadFrame(kReadMs);
    }
    std::vector<std::string> logged;
    for (const auto& line : testsupport::LogLines())
        if (line.rfind("Request ->[", 0) == 0) logged.push_back(line.substr(0, line.find("] from ") + 1));
    ASSERT_EQ(2u, logged.size());
    EXPECT_EQ(WithFs("Request ->[TStream=Transaction|AcctNo=XXXXXXXXXXXX1111|ExpDate=XXXX|TranCode=Sale|"
                     "AcctNo=XXXXXXXXXXXX5454|CVVData=XXX]"),
              logged[0]);
    EXPECT_EQ(WithFs("Request ->[TStream=Transaction|Track2=XXXXXXXXXXXX1111=XXXXXXXXXXX|"
                     "AcctNo=XXXXXXXXXXXX1111|PINBlock=XXXXXXXXXXXXXXXX]"),
              logged[1]);
}

// Card numbers in the log outside the masked fields: every run of 13 to 19 digits (whole groups of digits
// joined by single blanks or dashes) that passes the Luhn check, with the line it stands in.
static std::vector<std::string> LuhnValidRuns(const std::vector<std::string>& lines) {
    auto luhn = [](const std::string& digits) {
        int total = 0;
        for (size_t i = 0; i < digits.size(); ++i) {
            int value = digits[digits.size() - 1 - i] - '0';
            if (i % 2 == 1) value = value * 2 > 9 ? value * 2 - 9 : value * 2;
            total += value;
        }
        return total % 10 == 0;
    };
    const std::regex run("[0-9]+(?:[ -][0-9]+)*");
    const std::regex group("[0-9]+");
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        for (std::sregex_iterator r(line.begin(), line.end(), run), end; r != end; ++r) {
            std::vector<std::string> groups;
            const std::string text = r->str();
            for (std::sregex_iterator g(text.begin(), text.end(), group); g != end; ++g)
                groups.push_back(g->str());
            for (size_t a = 0; a < groups.size(); ++a) {
                std::string digits;
                for (size_t b = a; b < groups.size() && digits.size() + groups[b].size() <= 19; ++b) {
                    digits += groups[b];
                    if (digits.size() >= 13 && luhn(digits)) found.push_back(digits + " in: " + line);
                }
            }
        }
    }
    return found;
}

TEST_F(RequestLoopTest, CardNumbersSentOutsideTheCardFieldsNeverReachTheLog) {
    backEnd_->releaseHeld = true;
    auto client = LoggedIn();
    // Sent as a client would send them by mistake; each is either queued ("Queued", then its reply) or
    // refused.
    const struct {
        std::string raw;
        int frames;
    } corpus[] = {
        {client->BuildRequest(Sale("A"), "lane 4111111111111111"), 2},
        {client->BuildRequest(Sale("A"), "5454-5454-5454-5454"), 2},
        {"AcctNo=4111111111111111 ExpDate=1225\x03", 1},
        // clang-format off
        {"t\x1c" "000\x02TStream=Transaction\x1c" "acctno=5454545454545454\x03", 1},
        // clang-format on
        {client->BuildRequest(Sale("A") + WithFs("|acctno=378282246310005")), 2},
        {client->BuildRequest(Sale("4111111111111111") +
                              WithFs("|Memo=6011000990139424|RefNo=4222222222222")),
         2},
        {client->BuildRequest(Sale("A") + WithFs("|Memo=4111 1111 1111 1111|RefNo=4111111111111111110")), 2},
        {client->BuildRequest(Sale("A") + WithFs("|Track1=%B4111111111111111^DOE/JOHN^25121010000?")), 2},
        {client->BuildRequest(Sale("A") + WithFs("|TStream=Bad"), "378282246310005"), 1},
    };
    int frames = 0;
    for (const auto& request : corpus) {
        ASSERT_TRUE(client->SendRaw(request.raw));
        frames += request.frames;
    }
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(client->ReadFrame(kReadMs)) << "frame " << i;
    EXPECT_TRUE(QueueCountIs(0));

    const std::vector<std::string> lines = testsupport::LogLines();
    EXPECT_EQ(std::vector<std::string>{}, LuhnValidRuns(lines));
    // The lines are still there, with the last four digits of each number.
    int traced = 0;
    for (const std::string& line : lines) traced += line.find("lane XXXXXXXXXXXX1111") != std::string::npos;
    EXPECT_GE(traced, 2);  // the request and its "Queued" reply
}

TEST_F(RequestLoopTest, SilentClientIsDisconnectedAfterAnHour) {
    auto client = LoggedIn();
    clock_.Advance(3599s);
    ASSERT_TRUE(clock_.AwaitWaiters(1));  // a full idle pass inside the hour changes nothing
    clock_.Advance(2s);
    Reply reply = NextReply(*client);
    EXPECT_EQ("002004", reply.code);
    EXPECT_EQ("Error", reply.status);
    EXPECT_EQ("****Disconnecting****", reply.text);
    EXPECT_FALSE(client->ReadFrame(kReadMs));  // and the connection is closed
}

TEST_F(RequestLoopTest, DepartedClientsRecordsAreAnsweredThenRemoved) {
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRequest(Sale("H")));
    EXPECT_EQ("Success", NextReply(*client).status);
    ASSERT_TRUE(QueueHoldsOnly(kStateDispatched));
    client->Close();
    backEnd_->releaseHeld = true;  // answered after the client has gone: sent (and failing), then removed
    EXPECT_TRUE(QueueCountIs(0));
}

TEST_F(RequestLoopTest, DrainGivesUpAfterFiveMinutesOrAnHourMoreForALoneBatchCommand) {
    {
        auto client = LoggedIn();
        ASSERT_TRUE(client->SendRequest(Sale("H")));
        EXPECT_EQ("Success", NextReply(*client).status);
        ASSERT_TRUE(QueueHoldsOnly(kStateDispatched));  // the sale, held; its write test gone
    }
    // The drain starts once the server sees the client gone; move the clock on until it has given up.
    EXPECT_TRUE(Eventually([&] {
        clock_.Advance(100s);
        return queue_.GetCount() == 0;
    }));

    {
        auto client = LoggedIn();
        ASSERT_TRUE(client->SendRequest(Admin("BatchClose")));
        EXPECT_EQ("Success", NextReply(*client).status);
        ASSERT_TRUE(QueueHoldsOnly(kStateQueued));  // "Queued" goes out before the command is queued
        ASSERT_TRUE(queue_.IsExclusive());
    }
    ASSERT_TRUE(testsupport::AwaitLogged(
        "Client Disconnected ***************** Adding 1 hour waiting for Batch request "
        "to disappear *************\n"));
    clock_.Advance(301s);
    ASSERT_TRUE(clock_.AwaitWaiters(1));  // the drain has looked at the clock and waits on
    EXPECT_EQ(1, queue_.GetCount());
    clock_.Advance(3600s);
    EXPECT_TRUE(QueueCountIs(0));
    EXPECT_FALSE(queue_.IsExclusive());
}

// ---- BatchSummary and ServerVersion ----

void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    char* error = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error)) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(RequestLoopTest, BatchSummaryCountsOpenUnheldUnvoidedRows) {
    const std::string path = PrepareBatchDatabase();
    batchNo_.Set("007");
    auto client = LoggedIn();
    auto summary = [&] {
        EXPECT_TRUE(client->SendRequest(Admin("BatchSummary"), "t9"));
        return NextDocument(*client);
    };

    std::string document = summary();
    EXPECT_EQ("Success", ReplyOf(document).status) << document;
    EXPECT_EQ("007", tools::ElementText(document, "BatchNo").value_or("?"));
    EXPECT_EQ("0", tools::ElementText(document, "BatchItemCount").value_or("?"));
    EXPECT_EQ("0.00", tools::ElementText(document, "NetBatchTotal").value_or("?"));

    Exec(path,
         "INSERT INTO BATCH (IsOpen, IsHeld, Status, PurchaseAmount, GratuityAmount, CashBackAmount) VALUES "
         "(1, 0, 'A', 10.00, 2.50, 5.00),"  // counted
         "(1, 0, 'A', 1.25, NULL, NULL),"   // counted
         "(1, 0, 'V', 100, 0, 0),"          // voided
         "(1, 1, 'A', 100, 0, 0),"          // held
         "(0, 0, 'A', 100, 0, 0),"          // closed batch
         "(1, 0, NULL, 100, 0, 0)");        // no status: not comparable, not counted
    document = summary();
    EXPECT_EQ("000000", ReplyOf(document).code) << document;
    EXPECT_EQ("2", tools::ElementText(document, "BatchItemCount").value_or("?"));
    EXPECT_EQ("18.75", tools::ElementText(document, "NetBatchTotal").value_or("?"));
    EXPECT_EQ("t9", tools::ElementText(document, "UserTraceData").value_or("?"));
}

TEST_F(RequestLoopTest, BatchSummaryFailuresAnswerInClear) {
    CClientConnection connection{context_};
    CTranRequest request;
    request.m_TraceText = "t7";
    auto answer = [&](const std::string& connect) {
        connectString_.Set(connect);
        auto frame = tools::ParseFrame(connection.BatchSummary(request));
        EXPECT_TRUE(frame && frame->type == '0');
        return frame ? frame->payload : std::string();
    };

    // A database that cannot be opened.
    std::filesystem::create_directory("folder");
    std::string document = answer("folder/missing/batch.db");
    Reply reply = ReplyOf(document);
    EXPECT_EQ("002011", reply.code);
    EXPECT_EQ("Error", reply.status);
    EXPECT_EQ(0u, reply.text.rfind("Internal Server Error!  CALL PROVIDER. - ", 0)) << reply.text;
    EXPECT_EQ(".", reply.text.substr(reply.text.size() - 1));
    EXPECT_EQ("", tools::ElementText(document, "UserTraceData").value_or("?"));

    // A database without the batch table.
    document = answer("empty.db");
    reply = ReplyOf(document);
    EXPECT_EQ("005556", reply.code);
    EXPECT_EQ("Error!! - no such table: BATCH.", reply.text);
    EXPECT_EQ("t7", tools::ElementText(document, "UserTraceData").value_or("?"));
}

TEST_F(RequestLoopTest, ServerVersionDocument) {
    auto client = LoggedIn();
    ASSERT_TRUE(client->SendRequest(Admin("ServerVersion"), "trace-1"));
    auto frame = client->ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    EXPECT_EQ('2', frame->type);
    EXPECT_EQ(std::string("<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
                          "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
                          "\t\t<KTXXReturnCode>500000</KTXXReturnCode>\r\n"
                          "\t\t<CmdStatus>Success</CmdStatus>\r\n"
                          "\t\t<TextResponse>QN 5.20</TextResponse>\r\n"
                          "\t\t<UserTraceData>trace-1</UserTraceData>\r\n"
                          "\t</CmdResponse>\r\n"
                          "\t<ServerVersion>\r\n"
                          "\t\t<ProductName>Corvane 5.20</ProductName>\r\n"
                          "\t\t<ProductClass>Terminal Based</ProductClass>\r\n"
                          "\t\t<Provider>WorldPay</Provider>\r\n"
                          "\t\t<ProductVersion>QN 5.20</ProductVersion>\r\n"
                          "\t</ServerVersion>\r\n"
                          "</RStream>\r\n"),
              client->Document(*frame));

    // A key that cannot encrypt the reply: 4020 in clear, with the trace.
    CClientConnection connection{context_};
    CTranRequest request;
    request.m_RequestClass = kClassEncrypted;
    request.m_TraceText = "trace-2";
    auto clear = tools::ParseFrame(connection.ServerVersion(request));
    ASSERT_TRUE(clear);
    EXPECT_EQ('0', clear->type);
    Reply reply = ReplyOf(clear->payload);
    EXPECT_EQ("004020", reply.code);
    EXPECT_EQ("Internal Server Error! Could Not Encrypt Response CALL PROVIDER.", reply.text);
    EXPECT_EQ("trace-2", tools::ElementText(clear->payload, "UserTraceData").value_or("?"));
    EXPECT_EQ(kClassRefused, request.m_RequestClass);
}

}  // namespace
