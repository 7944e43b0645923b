// The real program with a BatchClose whose rows cannot be closed: another process holds the batch file's
// write lock while the processor confirms the batch, so the marking and the blanket close both fail and the
// critical stop is raised. On the lane still connected, an adjustment, a capture and a void of the confirmed
// batch's sales are refused naming the batch, a sale goes on in the next batch, and a second BatchClose is
// refused; the operator removes the critical-stop file and restarts. Every sale reaches the processor's
// batch details exactly once, as it was sold.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

// A request that names its original by the batch item number (RecordNo).
std::string ByRecordNo(const std::string& tranCode, const std::string& recordNo, const std::string& purchase,
                       const std::string& more = "") {
    return "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=" + tranCode +
           "|InvoiceNo=90|RefNo=90|RecordNo=" + recordNo + "|Purchase=" + purchase + more;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Holds the batch file's write lock from another connection until it goes.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const std::string& folder) {
        for (auto& entry : std::filesystem::directory_iterator(folder + "/KELTRIX_DB"))
            if (entry.path().extension() == ".db") path_ = entry.path().string();
        held_ = !path_.empty() && sqlite3_open(path_.c_str(), &db_) == SQLITE_OK &&
                sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLockHolder() {
        if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;
    bool Held() const { return held_; }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

class FailedBatchCloseTest : public AcceptanceTest {};

TEST_F(FailedBatchCloseTest, EverySaleIsUploadedOnceAcrossAFailedCloseAndARestart) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    for (const auto& [invoice, amount] : {std::pair{"81", "10.00"}, std::pair{"82", "20.00"}})
        ASSERT_EQ("Approved", pos->Send(Credit("Sale", invoice, amount)).status) << invoice;
    const std::string confirmed = BatchValue(Folder(), "SELECT BatchNo FROM BATCH WHERE IsOpen = 1");
    ASSERT_EQ(9u, confirmed.size());

    // The processor confirms the batch while the rows cannot be written: the client hears the processor's
    // result, the rows stay open under the close note and the critical stop is raised.
    {
        WriteLockHolder lock(Folder());
        ASSERT_TRUE(lock.Held());
        const Answer closed = pos->Send(Admin("BatchClose"));
        EXPECT_EQ("Success", closed.status) << closed.document;
        EXPECT_EQ(confirmed, closed.Get("BatchNo"));
    }
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/CriticalInfo.Dat"));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/BatchCloseNote.dat"));
    EXPECT_EQ("2", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));

    // The processor holds the confirmed batch as it was sent: no request of the lane may change its sales or
    // move them into the next batch, where they would be uploaded again.
    const std::string first = BatchValue(Folder(), "SELECT Sequence FROM BATCH WHERE PurchaseAmount = 10");
    const std::string secondCode =
        BatchValue(Folder(), "SELECT AuthCode FROM BATCH WHERE PurchaseAmount = 20");
    const struct {
        const char* name;
        std::string request;
        std::string logged;  // the start of the refusal's log line
    } refusals[] = {
        {"adjustment by record number", ByRecordNo("AdjustByRecordNo", first, "10.00", "|Gratuity=2.00"),
         "AdjustByRecordNo RecordNo:" + first + " Amt:10.00 From:"},
        {"adjustment by account and approval code",
         Credit("Adjust", "82", "20.00", "|Gratuity=3.00|AuthCode=" + secondCode),
         "PreAuthCapture Acct:XXX...1111 Amt:20.00 From:"},
        {"void by record number", ByRecordNo("VoidSaleByRecordNo", first, "10.00"),
         "VoidSaleByRecordNo RecordNo:" + first + " Amt:10.00 From:"},
    };
    const std::string why =
        " refused: the sale is in batch " + confirmed +
        ", which the processor has settled (its close note stands); the row was not changed";
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const Answer refused = pos->Send(refusal.request);
        EXPECT_EQ("004014", refused.code) << refused.document;
        EXPECT_EQ("Record NOT FOUND. Batch " + confirmed +
                      " is settled at the processor: its sales cannot be changed.",
                  refused.text);
    }
    EXPECT_TRUE(Eventually([&] { return Occurrences(AllLogText(Folder()), why) == 3; }))
        << AllLogText(Folder());
    const std::string log = AllLogText(Folder());
    for (const auto& refusal : refusals)
        EXPECT_NE(std::string::npos, log.find(refusal.logged)) << refusal.name;
    EXPECT_EQ((Lines{"Sale A 10 10 open 00001", "Sale A 20 20 open 00002"}), BatchRows(Folder()));

    // The lane logged in before goes on selling, in the next batch; its BatchClose is refused.
    ASSERT_EQ("Approved", pos->Send(Credit("Sale", "83", "40.00")).status);
    const size_t before = sim_->Messages().size();
    const Answer refused = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("002022", refused.code) << refused.document;
    EXPECT_EQ("Critical Stop Condition Detected -- Failed.", refused.text);
    EXPECT_EQ(Lines{}, Journal(*sim_, before));
    pos.reset();
    server_.Stop();

    // The operator removes the critical-stop file and restarts: the start closes the confirmed batch's rows,
    // and the next BatchClose uploads the later sale alone.
    std::filesystem::remove(Folder() + "/CriticalInfo.Dat");
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/BatchCloseNote.dat"));
    EXPECT_EQ((Lines{"Sale X 10 10 closed 00001", "Sale X 20 20 closed 00002", "Sale A 40 40 open 00003"}),
              BatchRows(Folder()));
    pos = Session();
    const Answer closed = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("Success", closed.status) << closed.document;
    EXPECT_NE(confirmed, closed.Get("BatchNo"));
    EXPECT_EQ("1", closed.Get("BatchItemCount"));

    const std::vector<tools::SimClosedBatch> batches = batch_.ClosedBatches();
    ASSERT_EQ(2u, batches.size());
    EXPECT_EQ(confirmed, batches[0].batchNo);
    EXPECT_EQ(2u, batches[0].details.size());
    EXPECT_EQ("00003000", batches[0].salesTotal);
    EXPECT_EQ(closed.Get("BatchNo"), batches[1].batchNo);
    EXPECT_EQ(1u, batches[1].details.size());
    EXPECT_EQ("00004000", batches[1].salesTotal);
    size_t details = 0;
    for (const std::string& line : Journal(*sim_)) details += line == "batch detail";
    EXPECT_EQ(3u, details);
    EXPECT_EQ("0", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    // The refused void sent no reversal: the customer stays charged, and the clerk was told so.
    const Lines journal = Journal(*sim_);
    EXPECT_EQ(0, std::count_if(journal.begin(), journal.end(),
                               [](const std::string& line) { return line.rfind("reversal", 0) == 0; }));
}

}  // namespace
}  // namespace acceptance
