// The real program killed under load and started again, and a client's abort: no approved sale lost or stored
// twice, trace numbers that go on after the restart, one upload of each stored row, and replies that agree
// with the batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

constexpr int kClients = 4;
constexpr int kApprovalsBeforeKill = 8;
constexpr int kStanBlock = 100;  // trace numbers the server reserves with one write of its counter file

class RecoveryTest : public AcceptanceTest {
protected:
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
    server_.Kill();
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

    // Started again: the next sales' trace numbers follow those issued before the kill.
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    auto pos = Session();
    for (const char* invoice : {"9001", "9002"})
        ASSERT_EQ("Approved", pos->Send(Credit("Sale", invoice, "10.00")).status) << invoice;
    const std::vector<int> tracesAfter = AuthorisationTraces();
    ASSERT_EQ(tracesBefore.size() + 2, tracesAfter.size());
    const int firstAfter = tracesAfter[tracesBefore.size()], newTrace = tracesAfter.back();
    EXPECT_EQ(0, std::count(tracesBefore.begin(), tracesBefore.end(), firstAfter)) << "issued again";
    // At most the rest of the block reserved before the kill is skipped; then one sale, one number.
    const int lastBefore = *std::max_element(tracesBefore.begin(), tracesBefore.end());
    EXPECT_GE(firstAfter - lastBefore, 1);
    EXPECT_LE(firstAfter - lastBefore, kStanBlock);
    EXPECT_EQ(firstAfter + 1, newTrace);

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
    std::string logged;
    for (const auto& entry : std::filesystem::directory_iterator(Folder() + "/KELTRIX_LOGS"))
        logged += FileText(entry.path().string());
    EXPECT_NE(std::string::npos, logged.find(warning));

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
