// The real program killed under load and started again, and a client's abort: no approved sale lost or stored
// twice, trace numbers that go on after the restart, one upload of each stored row, and replies that agree
// with the batch.
#include <gtest/gtest.h>

#include <atomic>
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

class RecoveryTest : public AcceptanceTest {
protected:
    // The trace numbers of the authorisations the processor received.
    std::set<int> AuthorisationTraces() const {
        std::set<int> traces;
        for (const tools::SimMessage& message : sim_->Messages()) {
            const tools::SimRecognised what = tools::Recognise(message.text);
            if (what.kind == tools::SimKind::kAuthorisation) traces.insert(std::stoi(what.trace));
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
    const std::set<int> tracesBefore = AuthorisationTraces();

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

    // Started again: the next sale's trace number follows those issued before the kill.
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    auto pos = Session();
    ASSERT_EQ("Approved", pos->Send(Credit("Sale", "9001", "10.00")).status);
    const std::set<int> tracesAfter = AuthorisationTraces();
    ASSERT_EQ(tracesBefore.size() + 1, tracesAfter.size()) << "a trace number issued twice";
    int newTrace = 0;
    for (int trace : tracesAfter)
        if (!tracesBefore.count(trace)) newTrace = trace;
    EXPECT_GT(newTrace, *tracesBefore.rbegin());

    // The close uploads each stored row once.
    const std::string open = BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1");
    EXPECT_EQ(std::to_string(stored + 1), open);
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
