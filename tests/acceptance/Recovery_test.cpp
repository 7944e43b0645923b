// The real program killed under load and started again, and a client's abort: no approved sale lost or stored
// twice, every approval the processor gave stored or reversed (never both; reversed by its own field 2 when
// the server had heard the reply, a partial approval for its approved part, against a processor that
// declines what it did not approve), a reversal
// pending at the kill sent after the restart, trace numbers that go on after the restart, one upload of each
// stored row, and replies that agree with the batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/acceptance/Scenarios.h"
#include "tests/support/LogWait.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

constexpr int kClients = 4;
constexpr int kApprovalsBeforeKill = 8;
constexpr int kStanBlock = 100;  // trace numbers the server reserves with one write of its counter file

// Where a processor message carries its item number (a reversal: the RefNo of what it takes back), after the
// batch number.
constexpr size_t kItemAt = 60;

std::string ItemOf(const std::string& text) {
    return text.size() >= kItemAt + 4 ? text.substr(kItemAt, 4) : "";
}

class RecoveryTest : public AcceptanceTest {
protected:
    // The trace numbers of every transaction message the processor received (authorisations, reversals),
    // in order.
    std::vector<int> TransactionTraces() const {
        std::vector<int> traces;
        for (const tools::SimMessage& message : sim_->Messages()) {
            const tools::SimRecognised what = tools::Recognise(message.text);
            if (what.kind == tools::SimKind::kAuthorisation || what.kind == tools::SimKind::kReversal)
                traces.push_back(std::stoi(what.trace));
        }
        return traces;
    }
    // The processor's approvals against the batch: each ended as exactly one of a stored row, a reversal the
    // processor took, or a completion saying the reply never came; a reversal of an approval whose reply the
    // server had heard (its completion said so) names the approval by its own field 2. The approvals that do
    // not balance, with what they got.
    Lines Unbalanced() const {
        Lines unbalanced;
        for (const tools::SimApproval& approval : approvals_.Approvals()) {
            const int stored = std::stoi(
                BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE Reference = '" + approval.item +
                                         "' AND BatchNo = '" + approval.batchNo + "'"));
            const bool reversed = approval.reversedBy != tools::SimReversedBy::kNone;
            const bool notReceived = approval.completion == tools::kSimNotReceived;
            const bool balanced =
                (stored == 1 && !reversed && !notReceived) || (stored == 0 && reversed != notReceived);
            const bool heard = approval.completion == "COMPLETED";
            const bool named = !reversed || !heard || approval.reversedBy == tools::SimReversedBy::kField2;
            if (!balanced || !named)
                unbalanced.push_back(approval.item + ": stored " + std::to_string(stored) + ", reversed " +
                                     (reversed ? (heard && !named ? "without its field 2" : "yes") : "no") +
                                     ", completion [" + approval.completion + "]");
        }
        return unbalanced;
    }

    // The trace numbers of the authorisations the processor received, in order.
    std::vector<int> AuthorisationTraces() const {
        std::vector<int> traces;
        for (const tools::SimMessage& message : sim_->Messages()) {
            const tools::SimRecognised what = tools::Recognise(message.text);
            if (what.kind == tools::SimKind::kAuthorisation) traces.push_back(std::stoi(what.trace));
        }
        return traces;
    }
};

TEST_F(RecoveryTest, KillUnderLoadLosesAndDoublesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartServer());

    // Clients selling back to back, each sale with an invoice number of its own, until the server dies.
    std::mutex lock;
    std::set<std::string> approved;  // invoices the clients heard approved
    std::atomic<int> approvals{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            PosSession pos(server_.PosPort());
            for (int i = 1; pos.Ready(); ++i) {
                const std::string invoice = std::to_string(c * 1000 + i);
                const Answer answer = pos.Send(Credit("Sale", invoice, "10.00"));
                if (answer.status != "Approved") break;
                std::lock_guard guard(lock);
                approved.insert(invoice);
                ++approvals;
            }
        });
    }
    ASSERT_TRUE(Eventually([&] { return approvals >= kApprovalsBeforeKill; }, 60));
    // A slow processor: the kill comes while every client's sale waits for its completion's answer, its
    // approval heard but not yet stored; among them a sale that the processor approves in part though the
    // request did not allow it (declined to its client, its approved part held by the processor).
    approvals_.HoldCompletions(true);
    clients.emplace_back([&] {
        PosSession pos(server_.PosPort());
        if (pos.Ready()) pos.Send(Credit("Sale", "7001", "10.03"));
    });
    ASSERT_TRUE(approvals_.WaitForHeldCompletions(kClients + 1, std::chrono::seconds(60)));
    server_.Kill();
    approvals_.HoldCompletions(false);
    for (std::thread& client : clients) client.join();
    const std::vector<int> tracesBefore = AuthorisationTraces();
    ASSERT_FALSE(tracesBefore.empty());
    EXPECT_EQ(tracesBefore.size(), std::set<int>(tracesBefore.begin(), tracesBefore.end()).size())
        << "a trace number issued twice";

    // Each sale a client heard approved is stored once; nothing is stored twice; nothing the processor did
    // not approve is stored.
    const Lines doubled = BatchRows(
        Folder(), "InvoiceNo IN (SELECT InvoiceNo FROM BATCH GROUP BY InvoiceNo HAVING Count(*) > 1)");
    EXPECT_EQ(Lines{}, doubled);
    for (const std::string& invoice : approved)
        EXPECT_EQ("1", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE InvoiceNo = '" + invoice + "'"))
            << invoice;
    const int stored = std::stoi(BatchValue(Folder(), "SELECT Count(*) FROM BATCH"));
    EXPECT_LE(approved.size(), static_cast<size_t>(stored));
    EXPECT_LE(static_cast<size_t>(stored), tracesBefore.size());

    // Started again: what was in flight at the kill is settled with the processor, so that every approval
    // it gave is stored or reversed, never both.
    const size_t transactionsBefore = TransactionTraces().size();
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    EXPECT_TRUE(Eventually([&] { return Unbalanced().empty(); }, 60)) << testing::PrintToString(Unbalanced());
    EXPECT_EQ(Lines{}, approvals_.DeclinedReversals());
    // A reversal's row is closed by the reversal worker's next cycle after the processor's answer, so a
    // moment after the processor's journal balances.
    const char* const openRows = "SELECT Count(*) FROM STORE_AND_FORWARD WHERE Status = 1";
    EXPECT_TRUE(Eventually([&] { return BatchValue(Folder(), openRows) == "0"; }, 60))
        << BatchValue(Folder(), openRows) << " journal rows open";

    // The next sales' trace numbers follow those issued before the kill.
    auto pos = Session();
    for (const char* invoice : {"9001", "9002"})
        ASSERT_EQ("Approved", pos->Send(Credit("Sale", invoice, "10.00")).status) << invoice;
    const std::vector<int> tracesAfter = AuthorisationTraces();
    ASSERT_EQ(tracesBefore.size() + 2, tracesAfter.size());
    // The numbers after the restart (the settling's reversals' and the sales', in whatever order they
    // arrived): none issued before, at most the rest of the block reserved before the kill skipped, then one
    // message, one number.
    const std::vector<int> allTraces = TransactionTraces();
    ASSERT_GT(allTraces.size(), transactionsBefore);
    std::vector<int> after(allTraces.begin() + static_cast<std::ptrdiff_t>(transactionsBefore),
                           allTraces.end());
    std::sort(after.begin(), after.end());
    const int firstAfter = after.front(), newTrace = after.back();
    EXPECT_EQ(0, std::count(tracesBefore.begin(), tracesBefore.end(), firstAfter)) << "issued again";
    const int lastBefore = *std::max_element(tracesBefore.begin(), tracesBefore.end());
    EXPECT_GE(firstAfter - lastBefore, 1);
    EXPECT_LE(firstAfter - lastBefore, kStanBlock);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(firstAfter + static_cast<int>(i), after[i]);

    // A stop in order leaves the counter file at the last number issued; a start in order goes on from it.
    ASSERT_EQ(0, server_.Stop()) << server_.Output();
    EXPECT_EQ(std::to_string(newTrace) + "\r\r\n", FileText(Folder() + "/SynchroStan.dat"));
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    pos = Session();

    // The close uploads each stored row once.
    const std::string open = BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1");
    EXPECT_EQ(std::to_string(stored + 2), open);
    const Answer closed = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("Success", closed.status) << closed.document;
    EXPECT_EQ(open, closed.Get("BatchItemCount"));
    ASSERT_EQ(1u, batch_.ClosedBatches().size());
    const tools::SimClosedBatch upload = batch_.ClosedBatches()[0];
    EXPECT_EQ(open, std::to_string(upload.detailsReceived));
    EXPECT_EQ(upload.details.size(),
              std::set<std::string>(upload.details.begin(), upload.details.end()).size());
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    EXPECT_EQ(Lines{}, CardNumbersInFolder(Folder()));
}

// A kill while the trailer waits for "BATCH CLOSED": the processor may have closed the batch. After the
// restart the first BatchClose only says so (and the start logged it); the next one uploads the batch once.
TEST_F(RecoveryTest, TrailerAnswerLostToAKillIsUploadedAgainOnlyAfterAWarning) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    for (const char* invoice : {"101", "102"})
        ASSERT_EQ("Approved", pos->Send(Credit("Sale", invoice, "10.00")).status) << invoice;
    batch_.SetFault(tools::SimBatchFault::kNoTrailerReply);
    std::thread closer([&] { pos->Send(Admin("BatchClose")); });
    const bool trailerTaken = Eventually([&] { return batch_.ClosedBatches().size() == 1; }, 60);
    server_.Kill();
    closer.join();
    ASSERT_TRUE(trailerTaken);
    const std::string batchNo = batch_.ClosedBatches()[0].batchNo;
    const std::string warning =
        "batch " + batchNo + " may already be closed at the processor: ask it before closing again";

    batch_.SetFault(tools::SimBatchFault::kNone);
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    EXPECT_TRUE(testsupport::AwaitLogText(Folder(), warning));

    pos = Session();
    const size_t sent = batch_.Records().size();
    const Answer first = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("004003", first.code) << first.document;
    EXPECT_EQ(warning, first.text);
    EXPECT_EQ(sent, batch_.Records().size()) << "uploaded without a word";
    EXPECT_EQ("2", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));

    const Answer second = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("Success", second.status) << second.document;
    EXPECT_EQ("SUCCESS", second.text);
    EXPECT_EQ(batchNo, second.Get("BatchNo"));
    EXPECT_EQ(sent + 4, batch_.Records().size());  // header, two details, trailer: once
    ASSERT_EQ(2u, batch_.ClosedBatches().size());
    EXPECT_EQ(batchNo, batch_.ClosedBatches()[1].batchNo);
    EXPECT_EQ("0", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/BatchTrailerMark.dat"));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

// A void's reversal that the processor has not answered when the server is killed is sent again after the
// restart, and its journal row is closed once the processor answers.
TEST_F(RecoveryTest, ReversalPendingAtAKillIsSentAfterTheRestart) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const Answer sale = pos->Send(Credit("Sale", "61", "12.50"));
    ASSERT_EQ("Approved", sale.status) << sale.document;
    // The processor takes reversals and never answers them.
    sim_->SetResponder(
        batch_.Responder([this](const tools::SimMessage& message) -> std::optional<std::string> {
            if (tools::Recognise(message.text).kind == tools::SimKind::kReversal) return std::nullopt;
            return approvals_.Answer(message.text);
        }));
    const Answer voided = pos->Send(Credit("VoidSale", "61", "12.50", "|AuthCode=" + sale.Get("AuthCode")));
    ASSERT_EQ("Approved", voided.status) << voided.document;
    auto reversals = [&] {
        Lines items;
        for (const tools::SimMessage& message : sim_->Messages())
            if (tools::Recognise(message.text).kind == tools::SimKind::kReversal)
                items.push_back(ItemOf(message.text));
        return items;
    };
    ASSERT_TRUE(Eventually([&] { return reversals().size() == 1; }, 30));
    pos.reset();
    server_.Kill();

    // Started again with a processor that answers: the same reversal goes again and is settled.
    sim_->SetResponder(batch_.Responder(approvals_.Responder()));
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    ASSERT_TRUE(Eventually([&] { return reversals().size() == 2; }, 30))
        << testing::PrintToString(reversals());
    EXPECT_EQ(reversals()[0], reversals()[1]);
    EXPECT_TRUE(Eventually(
        [&] {
            return BatchValue(Folder(), "SELECT Count(*) FROM STORE_AND_FORWARD WHERE Status = 1") == "0";
        },
        30));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    EXPECT_EQ(Lines{}, CardNumbersInFolder(Folder()));
}

// An abort right behind a sale: either it came in time and the sale is cancelled (1010, nothing sent, nothing
// stored), or the sale had already gone to the processor and runs to its end (approved and stored once).
// Either way the reply, the processor's journal and the batch agree, and the session goes on.
TEST_F(RecoveryTest, AbortedSaleAgreesWithTheBatch) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const Answer answer = pos->Send(Credit("Sale", "51", "12.50"), true, true);
    const Lines rows = BatchRows(Folder(), "InvoiceNo = '51'");
    if (answer.code == "001010") {
        EXPECT_EQ(Lines{}, Journal(*sim_));
        EXPECT_EQ(Lines{}, rows);
    } else {
        EXPECT_EQ("Approved", answer.status) << answer.document;
        EXPECT_EQ((Lines{"authorisation 01 00001250", "completion 01 COMPLETED"}), Journal(*sim_));
        EXPECT_EQ(Lines{"Sale A 12.5 12.5 open 00001"}, rows);
    }
    // The abort gets no answer of its own; the next sale is served as ever.
    const Answer next = pos->Send(Credit("Sale", "52", "12.50"));
    EXPECT_EQ("Approved", next.status) << next.document;
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

}  // namespace
}  // namespace acceptance
