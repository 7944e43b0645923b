// The processor failing under the real program: one that stops answering, one that refuses connections (with
// and without the dial backup over the simulated modem), approvals of unknown fate and reversals the
// processor could not be reached for, settled within the run, and a batch at its item limit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"
#include "tests/support/LogWait.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

// Parameter changes: no test connection at start (the processor refuses), IP with dial backup on COM1.
const std::map<int, std::string> kNoStartupConnection = {{9, "Y"}};
const std::map<int, std::string> kWithDialBackup = {{9, "Y"}, {12, "1"}, {13, "1"}};

class ProcessorFailuresTest : public AcceptanceTest {};

// A processor that takes the message and ends the connection without an answer: the client hears the
// time-out, the completion tells the processor its reply never arrived, nothing is stored; once the processor
// answers again the next sale is approved and kept, also across a restart.
TEST_F(ProcessorFailuresTest, ProcessorThatStopsAnswering) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    sim_->SetFault(tools::SimFault::kCloseNotifyMidReply);
    size_t before = sim_->Messages().size();
    const Answer lost = pos->Send(Credit("Sale", "21", "12.00"));
    EXPECT_EQ("001007", lost.code) << lost.document;
    EXPECT_EQ("Timeout on Response", lost.text);
    EXPECT_EQ((Lines{"authorisation 01 00001200", "completion 01 REPLY NOT RECVD"}), Journal(*sim_, before));
    EXPECT_EQ(Lines{}, BatchRows(Folder()));

    sim_->SetFault(tools::SimFault::kNone);
    before = sim_->Messages().size();
    const Answer kept = pos->Send(Credit("Sale", "22", "12.00"));
    EXPECT_EQ("Approved", kept.status) << kept.document;
    EXPECT_EQ((Lines{"authorisation 01 00001200", "completion 01 COMPLETED"}), Journal(*sim_, before));
    const Lines rows = {"Sale A 12 12 open 00001"};
    EXPECT_EQ(rows, BatchRows(Folder()));

    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    EXPECT_EQ(rows, BatchRows(Folder()));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

// The reversals the processor received, by the item number they take back (after the batch number).
Lines ReversedItems(const tools::SimProcessor& sim) {
    Lines items;
    for (const tools::SimMessage& message : sim.Messages())
        if (tools::Recognise(message.text).kind == tools::SimKind::kReversal && message.text.size() >= 64)
            items.push_back(message.text.substr(60, 4));
    return items;
}

std::string OpenJournalRows(const std::string& folder) {
    return BatchValue(folder, "SELECT Count(*) FROM STORE_AND_FORWARD WHERE Status = 1");
}

// The processor takes a sale and never answers, and from then on resets every connection, so the completion
// cannot tell it that no reply came: the client hears the time-out, and the approval the processor may hold
// is reversed in the same run once the processor can be reached again, without a restart.
TEST_F(ProcessorFailuresTest, UnansweredSaleIsReversedWithinTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    sim_->SetResponder([this](const tools::SimMessage& message) -> std::optional<std::string> {
        if (tools::Recognise(message.text).kind != tools::SimKind::kAuthorisation)
            return tools::Answer(message.text);
        sim_->SetFault(tools::SimFault::kResetInHandshake);
        return std::nullopt;
    });
    const size_t before = sim_->Messages().size();
    const Answer lost = pos->Send(Credit("Sale", "31", "12.00"));  // the server's 35 s reply wait
    EXPECT_EQ("001007", lost.code) << lost.document;
    const Lines sent = Journal(*sim_, before);
    ASSERT_EQ(Lines{"authorisation 01 00001200"}, sent) << "no completion reached the processor";
    const std::string item = sim_->Messages()[before].text.substr(60, 4);

    // The processor answers again; a sale it answers makes a reversal kept meanwhile go at once.
    sim_->SetResponder(tools::AnsweringResponder());
    sim_->SetFault(tools::SimFault::kNone);
    const Answer next = pos->Send(Credit("Sale", "32", "5.00"));
    EXPECT_EQ("Approved", next.status) << next.document;
    ASSERT_TRUE(Eventually([&] { return !ReversedItems(*sim_).empty(); }, 60)) << AllLogText(Folder());
    EXPECT_EQ(Lines{item}, ReversedItems(*sim_));
    EXPECT_EQ(Lines{"Sale A 5 5 open 00001"}, BatchRows(Folder()));
    EXPECT_TRUE(Eventually([&] { return OpenJournalRows(Folder()) == "0"; }, 30));
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

// A void's reversal that finds the processor unreachable three times is kept, and goes within the run once
// the processor answers again: no restart needed.
TEST_F(ProcessorFailuresTest, ReversalKeptAfterThreeAttemptsGoesOnceTheProcessorAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const Answer sale = pos->Send(Credit("Sale", "41", "12.50"));
    ASSERT_EQ("Approved", sale.status) << sale.document;
    sim_->SetFault(tools::SimFault::kResetInHandshake);
    const Answer voided = pos->Send(Credit("VoidSale", "41", "12.50", "|AuthCode=" + sale.Get("AuthCode")));
    ASSERT_EQ("Approved", voided.status) << voided.document;
    ASSERT_TRUE(testsupport::AwaitLogText(Folder(), "Reversal not carried out (Attempt# 3), kept: "));
    EXPECT_EQ(Lines{}, ReversedItems(*sim_));
    EXPECT_EQ("1", OpenJournalRows(Folder())) << "the reversal's row waits";

    sim_->SetFault(tools::SimFault::kNone);
    const Answer next = pos->Send(Credit("Sale", "42", "5.00"));
    EXPECT_EQ("Approved", next.status) << next.document;
    ASSERT_TRUE(Eventually([&] { return ReversedItems(*sim_).size() == 1; }, 60)) << AllLogText(Folder());
    EXPECT_TRUE(Eventually([&] { return OpenJournalRows(Folder()) == "0"; }, 30));
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

class RefusingProcessorTest : public AcceptanceTest {
protected:
    RefusingProcessorTest() : AcceptanceTest(tools::SimFault::kRefuseConnections) {}
};

// Nothing listens at the processor's address: the connection is refused (the next one is tried on the other
// endpoint), the client hears why, and nothing is stored.
TEST_F(RefusingProcessorTest, RefusedConnectionFailsTheSaleAndStoresNothing) {
    ASSERT_NO_FATAL_FAILURE(StartServer(kNoStartupConnection));
    auto pos = Session();
    for (const char* invoice : {"31", "32"}) {
        const Answer refused = pos->Send(Credit("Sale", invoice, "12.00"));
        EXPECT_EQ("004003", refused.code) << refused.document;
        EXPECT_NE(std::string::npos, refused.text.find("3006")) << refused.text;
    }
    EXPECT_EQ(Lines{}, BatchRows(Folder()));
    EXPECT_EQ(0, sim_->AcceptedConnections());
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

// With a second endpoint the refused connection moves the server to it: the sale that met the refusal fails,
// the next one is approved by the second processor and stored.
TEST_F(RefusingProcessorTest, RefusedConnectionFailsOverToTheSecondEndpoint) {
    testsupport::TempDir secondFolder;
    tools::SimBatchResponder secondBatch;
    tools::SimProcessorOptions options;
    options.folder = secondFolder.path().string();
    options.responder = secondBatch.Responder(tools::AnsweringResponder());
    tools::SimProcessor second(options);
    ASSERT_TRUE(second.IsRunning()) << second.Error();
    setup_.secondaryPort = second.Port();
    setup_.caFile = secondFolder / "both.pem";  // the two simulators' CAs
    std::ofstream(setup_.caFile) << FileText(sim_->CaFile()) << FileText(second.CaFile());
    ASSERT_NO_FATAL_FAILURE(StartServer(kNoStartupConnection));
    auto pos = Session();
    const Answer refused = pos->Send(Credit("Sale", "33", "12.00"));
    EXPECT_EQ("004003", refused.code) << refused.document << AllLogText(Folder());
    const Answer moved = pos->Send(Credit("Sale", "34", "12.50"));
    EXPECT_EQ("Approved", moved.status) << moved.document << AllLogText(Folder());
    EXPECT_EQ((Lines{"authorisation 01 00001250", "completion 01 COMPLETED"}), Journal(second))
        << AllLogText(Folder());
    EXPECT_EQ(Lines{"Sale A 12.5 12.5 open 00001"}, BatchRows(Folder()));
    EXPECT_EQ(0, sim_->AcceptedConnections());
    EXPECT_EQ(0, server_.Stop()) << server_.Output() << AllLogText(Folder());
}

// With dial backup the refused connection hands the sale to the modem: it reaches the processor over the
// dial-up line, is approved and stored, and the batch closes over the line too.
TEST_F(RefusingProcessorTest, RefusedConnectionFallsBackToDial) {
    testsupport::TempDir modemFolder;
    ModemProcess modem(modemFolder.path().string());
    ASSERT_TRUE(modem.Running());
    setup_.modemDevice = modem.Device();
    setup_.modemLines = modem.LinesFile();
    ASSERT_NO_FATAL_FAILURE(StartServer(kWithDialBackup));
    auto pos = Session();
    const Answer sale = pos->Send(Credit("Sale", "41", "12.50"));
    EXPECT_EQ("Approved", sale.status) << sale.document;
    EXPECT_EQ("APPROVED        ", sale.text);
    // The simulated modem writes its journal as it goes: the reply may reach the client before the line does.
    ASSERT_TRUE(Eventually([&] { return !modem.Messages().empty(); }));
    const Lines messages = modem.Messages();
    EXPECT_EQ("authorisation 01 00001250", Describe(messages[0]));
    EXPECT_EQ(Lines{"Sale A 12.5 12.5 open 00001"}, BatchRows(Folder()));

    const Answer closed = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("Success", closed.status) << closed.document;
    EXPECT_EQ("1", closed.Get("BatchItemCount"));
    EXPECT_TRUE(Eventually([&] { return modem.Messages().size() >= messages.size() + 3; }));
    const Lines all = modem.Messages();
    Lines upload;
    for (size_t i = messages.size(); i < all.size(); ++i) upload.push_back(Describe(all[i]));
    EXPECT_EQ((Lines{"batch header", "batch detail", "batch trailer"}), upload);
    EXPECT_EQ(0, sim_->AcceptedConnections());
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

// A busy dial line sends nothing: the sale fails with the modem's answer, its journal row closes, and no
// reversal is queued for a message the processor never saw.
TEST_F(RefusingProcessorTest, BusyDialLineReversesNothing) {
    testsupport::TempDir modemFolder;
    ModemProcess modem(modemFolder.path().string(), {"--dial", "busy"});
    ASSERT_TRUE(modem.Running());
    setup_.modemDevice = modem.Device();
    setup_.modemLines = modem.LinesFile();
    ASSERT_NO_FATAL_FAILURE(StartServer(kWithDialBackup));
    auto pos = Session();
    const Answer busy = pos->Send(Credit("Sale", "42", "12.50"));
    EXPECT_EQ("004003", busy.code) << busy.document;
    EXPECT_EQ("BUSY", busy.text);
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    EXPECT_TRUE(modem.Messages().empty());
    EXPECT_EQ("0", OpenJournalRows(Folder()));
    const std::string log = AllLogText(Folder());
    EXPECT_NE(std::string::npos,
              log.find("Dial exchange failed (BUSY), the processor did not take the message: "
                       "nothing to reverse: Sale"));
    EXPECT_EQ(std::string::npos, log.find("unknown outcome")) << log;
}

// A batch holding 975 items takes no further sale or return (4050) and sends nothing to the processor.
TEST_F(ProcessorFailuresTest, FullBatchRefusesSalesWith4050) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    {
        auto pos = Session();
        ASSERT_EQ("Approved", pos->Send(Credit("Sale", "1", "10.00")).status);
    }
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    // 974 more rows of the same batch, written while the server is stopped.
    ASSERT_TRUE(
        BatchExecute(Folder(),
                     "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 975) "
                     "INSERT INTO BATCH (IsOpen, BatchNo, Sequence, Status, TranCode, CardType, Account, "
                     "TranAmount, PurchaseAmount, AuthAmount, AuthCode, InvoiceNo) "
                     "SELECT 1, BatchNo, printf('%05d', i), 'A', 'Sale', 'VISA', 'XXXXXXXXXXXX1111', 10, "
                     "10, 10, 'AP' || i, i FROM BATCH, n WHERE Sequence = '00001'"));
    ASSERT_EQ("975", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    auto pos = Session();
    const size_t before = sim_->Messages().size();
    for (const std::string& request : {Credit("Sale", "976", "10.00"), Credit("Return", "977", "10.00")}) {
        const Answer full = pos->Send(request, false);
        EXPECT_EQ("004050", full.code) << full.document;
    }
    EXPECT_EQ(before, sim_->Messages().size());
    EXPECT_EQ("975", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

}  // namespace
}  // namespace acceptance
