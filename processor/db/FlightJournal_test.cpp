// The journal of money in flight: its rows written, noted and closed; the approved store closing a row with
// its BATCH row; a void's mark and its reversal's row committed together; the reversal worker's durable
// intake; and the start's settling of what a kill left open.
#include "processor/worker/FlightJournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/db/kxDBErrorGuard.h"
#include "platform/Clock.h"
#include "processor/db/ApprovedStore.h"
#include "processor/db/FlightRecovery.h"
#include "processor/worker/ReverseWorker.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/ServerOutput.h"

namespace {

using dbtest::DBThreadFixture;
using dbtest::TestDBThread;

constexpr char kAccount[] = "4111111111111111";
constexpr char kTrack2[] = "4111111111111111=29121010000123";
constexpr char kCvv[] = "987";
constexpr char kPinBlock[] = "ABCDEF0123456789";

// A sale whose authorisation message is built: trace 0042 at its place, item 0007.
CTranRequest Built(int32_t kind, const std::string& amount = "1250") {
    CTranRequest r;
    r.m_Kind = kind;
    r.m_KindName = CTranRequest::GetKindName(kind);
    r.m_State = kStateQueued;
    r.m_RequestClass = kClassEncrypted;
    r.m_AcctNo = kAccount;
    r.m_ExpDate = "1229";
    r.m_Track2 = kTrack2;
    r.m_Swiped = true;
    r.m_CVVData = kCvv;
    r.m_PINBlock = kPinBlock;
    r.m_DervdKey = "FFFF9876543210E00001";
    r.m_CardType = "VISA";
    r.m_Purchase = amount;
    r.m_Authorize = amount;
    r.m_InvoiceNo = "INV9";
    r.m_LaneID = "LANE07";
    r.m_ClientAddress = "127.0.0.1:0042";
    r.m_ItemNumber = "0007";
    r.m_HostResponse.m_OutgoingMessage = std::string(34, 'P') + "0042" + "01" + std::string(20, 'x');
    return r;
}

// The settlement data the message builders and the reply parser leave: transaction code, card type, entry
// mode and the item number, then the approval's fields.
std::string SettleDataOf(const CTranRequest& r) {
    std::string settle = "01012" + r.m_ItemNumber.Raw() + "APPRV1APPRV2";
    settle.resize(40, ' ');
    return settle;
}

class FlightJournalTest : public DBThreadFixture {
protected:
    FlightJournalTest() : thread_(Context(), pump_, Reversals(), Reports()) {
        batchNo_.Set("261212003");
        thread_.OpenHere();
        journal_.Attach(connect_.Get());
    }
    ~FlightJournalTest() override { journal_.Detach(); }

    // A new open row for a built record; the record takes its id.
    int64_t Open(CTranRequest& r) {
        std::vector<CTranRequest*> records{&r};
        EXPECT_TRUE(journal_.OpenAuthorisations(records));
        return r.m_JournalId;
    }
    std::string Column(int64_t id, const char* column) {
        return Query("SELECT IFNULL(" + std::string(column) +
                     ", '') AS v FROM STORE_AND_FORWARD WHERE Id = " + std::to_string(id));
    }
    std::string Status(int64_t id) { return Column(id, "Status"); }
    std::string OpenRows() {
        return Query("SELECT Count(*) AS v FROM STORE_AND_FORWARD WHERE Status = " +
                     std::to_string(kJournalOpen));
    }
    // The newest row's id.
    int64_t NewestId() { return std::stoll("0" + Query("SELECT max(Id) AS v FROM STORE_AND_FORWARD")); }

    CFlightJournal& journal_ = *Context().journal;
    TestDBThread thread_;
};

TEST_F(FlightJournalTest, RowKeepsTheFactsButNoSecretsAndIsNotedThenClosed) {
    CTranRequest sale = Built(kKindSale);
    const int64_t id = Open(sale);
    ASSERT_NE(0, id);
    EXPECT_EQ(std::to_string(kJournalOpen), Status(id));
    const JournalFields request = ParseJournalText(Column(id, "Request"));
    EXPECT_EQ("Authorisation", request.at("Type"));
    EXPECT_EQ("0042", request.at("Trace"));
    EXPECT_EQ("0007", request.at("Item"));
    EXPECT_EQ("261212003", request.at("BatchNo"));
    EXPECT_EQ("1250", request.at("Authorize"));
    EXPECT_EQ("XXXXXXXXXXXX1111", request.at("Account"));
    // The account and expiry only encrypted, as BATCH keeps them; never track 2, CVV, PIN block or key data.
    const std::string text = Column(id, "Request");
    for (const char* secret : {kAccount, kTrack2, kPinBlock, "9876543210E00001"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
    for (const auto& [name, value] : request) {
        EXPECT_NE(kCvv, value) << name;
        EXPECT_NE("1229", value) << name;
    }
    std::string account;
    ASSERT_TRUE(crypto_.DecryptStrong_db3DES(request.at("Salt"), request.at("eAccount"), account));
    EXPECT_EQ(kAccount, account);

    // The reply is noted, and the close follows, each with the journal's next write.
    sale.m_HostResponse.m_AuthCode = "AP0042";
    sale.m_HostResponse.m_ReplyField2 = "SIM0042";
    journal_.NoteReplyLater(sale);
    EXPECT_EQ("", Column(id, "Response"));
    journal_.Flush();
    const JournalFields response = ParseJournalText(Column(id, "Response"));
    EXPECT_EQ("AP0042", response.at("AuthCode"));
    EXPECT_EQ("SIM0042", response.at("Field2"));
    journal_.CloseLater(id);
    CTranRequest next = Built(kKindSale);
    Open(next);  // the next authorisations' write carries the close
    EXPECT_EQ(std::to_string(kJournalClosed), Status(id));
    EXPECT_EQ(std::to_string(kJournalOpen), Status(next.m_JournalId));

    // Kinds that hold no money are not journaled; a detached journal writes nothing.
    CTranRequest balance = Built(kKindBalance);
    EXPECT_EQ(0, Open(balance));
    journal_.Detach();
    CTranRequest detached = Built(kKindSale);
    EXPECT_EQ(0, Open(detached));
}

TEST_F(FlightJournalTest, StoredRowClosesItsAuthorisationInTheSameTransaction) {
    CTranRequest sale = Built(kKindSale);
    Open(sale);
    sale.m_State = kStateApproved;
    sale.m_HostResponse.m_Approved = true;
    sale.m_HostResponse.m_AuthCode = "AP0042";
    sale.m_HostResponse.m_BatchSequenceNo = "00001";
    queue_.Enqueue(sale);
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    thread_.WriteApprovedRequests(snapshot);
    EXPECT_EQ("1", Query("SELECT Count(*) AS v FROM BATCH"));
    EXPECT_EQ(std::to_string(kJournalClosed), Status(sale.m_JournalId));
}

TEST_F(FlightJournalTest, VoidMarkAndItsReversalRowAreCommittedTogether) {
    // A stored sale, then its void by record number.
    CTranRequest sale = Built(kKindSale);
    sale.m_Swiped = false;
    sale.m_State = kStateApproved;
    sale.m_HostResponse.m_Approved = true;
    sale.m_HostResponse.m_AuthCode = "AP0042";
    sale.m_HostResponse.m_ReplyField2 = "SIM0042";
    sale.m_HostResponse.m_BatchSequenceNo = "00001";
    queue_.Enqueue(sale);
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    thread_.WriteApprovedRequests(snapshot);
    queue_.RemoveAll();
    batchNo_.Set("261212004");  // the void comes in a later batch than the sale

    CTranRequest voiding;
    voiding.m_Kind = kKindVoidSaleByRecordNo;
    voiding.m_KindName = CTranRequest::GetKindName(voiding.m_Kind);
    voiding.m_State = kStateQueued;
    voiding.m_RequestClass = kClassEncrypted;
    voiding.m_RecordNo = "00001";
    voiding.m_Purchase = "1250";
    voiding.m_ClientAddress = "127.0.0.1:0043";
    queue_.Enqueue(voiding);
    queue_.CopyAll(snapshot);
    thread_.ProcessNewRequests(snapshot);
    CTranRequest settled;
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(voiding.m_RequestNumber), settled));
    ASSERT_EQ(kStateApproved, settled.m_State);
    EXPECT_EQ("V", Query("SELECT Status AS v FROM BATCH"));
    ASSERT_TRUE(settled.m_JournalHoldsReversal);
    const JournalFields row = ParseJournalText(Column(settled.m_JournalId, "Request"));
    EXPECT_EQ("Reversal", row.at("Type"));
    EXPECT_EQ(std::to_string(kKindSale), row.at("Target"));
    EXPECT_EQ("SIM0042", row.at("AcqRefData"));
    EXPECT_EQ("261212003", row.at("BatchNo")) << "the batch of the sale it takes back";
    EXPECT_EQ(std::to_string(kJournalOpen), Status(settled.m_JournalId));

    // Handed to the reversal worker, it keeps its row: no second one.
    CReverseWorker reverse(pump_, Context());
    const int64_t rows = NewestId();
    reverse.AddReversal(settled, kReasonVoided);
    EXPECT_EQ(rows, NewestId());
}

TEST_F(FlightJournalTest, ReversalIntakeIsDurableUntilTheProcessorAnswers) {
    CReverseWorker reverse(pump_, Context());
    // A sale given up after its approval: its reversal's row replaces the authorisation's.
    CTranRequest sale = Built(kKindSale);
    Open(sale);
    CTranRequest source = sale;
    source.m_TargetKind = kKindSale;
    reverse.AddReversal(source, "Not Stored");
    EXPECT_EQ(std::to_string(kJournalClosed), Status(sale.m_JournalId));
    const int64_t reversalId = NewestId();
    EXPECT_EQ(std::to_string(sale.m_JournalId), Column(reversalId, "ParentId"));
    EXPECT_EQ(std::to_string(kJournalOpen), Status(reversalId));

    // Three attempts without an answer: the row stays open (for a later attempt, or the next start), and the
    // log says so.
    for (int attempt = 1; attempt <= CReverseWorker::kMaxAttempts; ++attempt) {
        reverse.MoveIntake();
        CTranRequestList records;
        queue_.CopyAll(records);
        ASSERT_EQ(1u, records.size()) << attempt;
        CTranRequest r = records.front();
        EXPECT_EQ(reversalId, r.m_JournalId);
        r.m_State = kStateDispatched;
        queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
        r.m_State = kStateNoReply;
        queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
        reverse.FollowUp();
        reverse.DropFinished();
    }
    EXPECT_EQ(std::to_string(kJournalOpen), Status(reversalId));
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log, "Reversal not carried out (Attempt# 3), kept: sent again"));

    // Sent again after a restart and answered: closed.
    CTranRequest again;
    CJournalRow row;
    row.id = reversalId;
    row.request = ParseJournalText(Column(reversalId, "Request"));
    ASSERT_TRUE(CFlightRecovery::RecordFromRow(row, Context().server, again));
    reverse.AddReversal(again, kReasonPendingAtStart);
    EXPECT_EQ(reversalId, NewestId());
    reverse.MoveIntake();
    CTranRequestList records;
    queue_.CopyAll(records);
    ASSERT_EQ(1u, records.size());
    CTranRequest r = records.front();
    r.m_State = kStateDispatched;
    queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
    r.m_State = kStateDeclined;
    queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
    reverse.FollowUp();
    EXPECT_EQ(std::to_string(kJournalClosed), Status(reversalId));
}

// A reversal whose own row cannot be written (handed over from memory while the disk is full) goes all the
// same; the authorisation's row it takes back stays open through an attempt without an answer, so that a
// kill still leaves it to the next start, and is closed once the processor has answered the reversal.
TEST_F(FlightJournalTest, ReversalWithoutARowOfItsOwnClosesTheAuthorisationsOnceAnswered) {
    CReverseWorker reverse(pump_, Context());
    CTranRequest sale = Built(kKindSale);
    Open(sale);
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER refuse_reversal BEFORE INSERT ON STORE_AND_FORWARD WHEN NEW.ParentId IS NOT NULL "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
        true);
    CTranRequest source = sale;
    source.m_TargetKind = kKindSale;
    reverse.AddReversal(source, "Not Stored");
    const auto answer = [&](ERequestState state) {
        reverse.MoveIntake();
        CTranRequestList records;
        queue_.CopyAll(records);
        ASSERT_EQ(1u, records.size());
        CTranRequest r = records.front();
        EXPECT_EQ(sale.m_JournalId, r.m_JournalId);
        EXPECT_FALSE(r.m_JournalHoldsReversal);
        r.m_State = kStateDispatched;
        queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
        r.m_State = state;
        queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
        reverse.FollowUp();
        reverse.DropFinished();
    };
    answer(kStateNoReply);
    EXPECT_EQ(std::to_string(kJournalOpen), Status(sale.m_JournalId));
    answer(kStateApproved);
    EXPECT_EQ(std::to_string(kJournalClosed), Status(sale.m_JournalId));
    EXPECT_EQ("1", Query("SELECT Count(*) AS v FROM STORE_AND_FORWARD"));
}

// An approved authorisation only holds no batch row: its journal row is closed in the pass's own transaction
// before the client hears the approval, so a kill right after it leaves nothing for the start to reverse.
// When that COMMIT fails the client still hears its approval, and the journal's deferred close follows.
TEST_F(FlightJournalTest, ApprovedAuthOnlyIsClosedInThePassBeforeItIsAnswered) {
    auto approve = [&](CTranRequest& r) {
        Open(r);
        r.m_State = kStateApproved;
        r.m_HostResponse.m_Approved = true;
        r.m_HostResponse.m_AuthCode = "AP0042";
        queue_.Enqueue(r);
        CTranRequestList snapshot;
        queue_.CopyAll(snapshot);
        thread_.WriteApprovedRequests(snapshot);
        CTranRequest out;
        EXPECT_TRUE(queue_.Find(static_cast<uint32_t>(r.m_RequestNumber), out));
        return out.m_State;
    };
    CTranRequest authOnly = Built(kKindAuthOnly);
    EXPECT_EQ(kStateReplyReady, approve(authOnly));
    EXPECT_EQ(std::to_string(kJournalClosed), Status(authOnly.m_JournalId));

    // The pass's COMMIT is refused (a deferred constraint broken by the close).
    thread_.Db().ExecuteSQL("PRAGMA foreign_keys = ON", true);
    thread_.Db().ExecuteSQL("CREATE TABLE parent (id INTEGER PRIMARY KEY)", true);
    thread_.Db().ExecuteSQL(
        "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)", true);
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER orphan AFTER UPDATE ON STORE_AND_FORWARD BEGIN INSERT INTO child VALUES (99); END",
        true);
    CTranRequest refused = Built(kKindAuthOnly);
    EXPECT_EQ(kStateReplyReady, approve(refused));
    EXPECT_EQ(std::to_string(kJournalOpen), Status(refused.m_JournalId));
    thread_.Db().ExecuteSQL("DROP TRIGGER orphan", true);
    journal_.Flush();
    EXPECT_EQ(std::to_string(kJournalClosed), Status(refused.m_JournalId));
}

// A debit given up is answered with its approval and logged to be settled by hand once: its journal row is
// closed in the same pass, so the next start does not list it a second time.
TEST_F(FlightJournalTest, GivenUpDebitIsListedToBeSettledByHandOnce) {
    platform::ManualClock clock{platform::FromLocalTime(2026, 12, 12, 10, 15, 0)};
    platform::ScopedClock useClock{clock};
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER t BEFORE INSERT ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END", true);
    CTranRequest debit = Built(kKindDebitSale);
    debit.m_CardType = "Debit";
    Open(debit);
    debit.m_State = kStateApproved;
    debit.m_HostResponse.m_Approved = true;
    debit.m_HostResponse.m_AuthCode = "AP0042";
    queue_.Enqueue(debit);
    for (int pass = 0; pass < 2; ++pass) {
        CTranRequestList snapshot;
        queue_.CopyAll(snapshot);
        thread_.WriteApprovedRequests(snapshot);
        clock.Advance(std::chrono::milliseconds(CApprovedStore::kStoreRetryMs));
    }
    CTranRequest out;
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(debit.m_RequestNumber), out));
    EXPECT_EQ(kStateReplyReady, out.m_State);
    EXPECT_EQ(std::to_string(kJournalClosed), Status(debit.m_JournalId));

    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    const auto lines = testsupport::LogLines(program_.log);
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.rfind("approved but not stored: settle by hand", 0) == 0;
              }));
}

// The database thread's pass never reaches into the journal's own connection, which may be waiting for the
// pass's transaction: a sale given up has its reversal's row written in the pass, on the thread's own
// connection, and is handed over only once that is committed, so the reversal worker's journal writes
// nothing. Here the journal's connection cannot open its file at all, and another connection must find the
// write lock free whenever a reversal is handed over.
TEST_F(FlightJournalTest, GivenUpSaleHasItsReversalRowFromThePassAndGoesAfterTheCommit) {
    platform::ManualClock clock{platform::FromLocalTime(2026, 12, 12, 10, 15, 0)};
    platform::ScopedClock useClock{clock};
    struct Case {
        const char* name;
        const char* trigger;  // how the batch row is refused
    };
    const Case cases[] = {
        {"refused",
         "CREATE TRIGGER t BEFORE INSERT ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"},
        {"dropped", "CREATE TRIGGER t BEFORE INSERT ON BATCH BEGIN SELECT RAISE(IGNORE); END"},
    };
    for (const Case& c : cases) {
        journal_.Attach(connect_.Get());
        CTranRequest sale = Built(kKindSale);
        const int64_t saleId = Open(sale);
        journal_.Detach();
        journal_.Attach((std::filesystem::current_path() / "no such folder" / "batch.db").string());
        thread_.Db().ExecuteSQL("DROP TRIGGER IF EXISTS t", true);
        thread_.Db().ExecuteSQL(c.trigger, true);

        CReverseWorker reverse(pump_, Context());
        std::vector<CTranRequest> handed;
        bool writeLockFree = true;
        CApprovedStore store(Context(), thread_.Db(), [&](const CTranRequest& r, const std::string& reason) {
            kxCDatabase other;
            other.Open(connect_.Get().c_str());
            other.ExecuteSQL("PRAGMA busy_timeout = 0", true);
            if (kxCatchDBError([&] { other.ExecuteSQL("BEGIN IMMEDIATE", true); })) writeLockFree = false;
            kxIgnoreDBError([&] { other.ExecuteSQL("ROLLBACK", true); });
            other.Close();
            handed.push_back(r);
            reverse.AddReversal(r, reason);
        });
        sale.m_State = kStateApproved;
        sale.m_HostResponse.m_Approved = true;
        sale.m_HostResponse.m_AuthCode = "AP0042";
        sale.m_HostResponse.m_ReplyField2 = "SIM0042";
        sale.m_HostResponse.m_BatchSequenceNo = "00001";
        queue_.RemoveAll();
        queue_.Enqueue(sale);
        for (int pass = 0; pass < 2; ++pass) {
            CTranRequestList snapshot;
            queue_.CopyAll(snapshot);
            store.WriteApprovedRequests(snapshot);
            clock.Advance(std::chrono::milliseconds(CApprovedStore::kStoreRetryMs));
        }
        ASSERT_EQ(1u, handed.size()) << c.name;
        EXPECT_TRUE(writeLockFree) << c.name;
        ASSERT_TRUE(handed[0].m_JournalHoldsReversal) << c.name;
        const int64_t reversalId = handed[0].m_JournalId;
        EXPECT_EQ("Reversal", ParseJournalText(Column(reversalId, "Request")).at("Type")) << c.name;
        EXPECT_EQ(std::to_string(saleId), Column(reversalId, "ParentId")) << c.name;
        EXPECT_EQ(std::to_string(kJournalOpen), Status(reversalId)) << c.name;
        EXPECT_EQ(std::to_string(kJournalClosed), Status(saleId)) << c.name;
        EXPECT_FALSE(testsupport::LoggedStartingWith(program_.log, "Journal of authorisations in flight"))
            << c.name;
        journal_.Detach();
        program_.reversalQueue.RemoveAll();
    }
    journal_.Attach(connect_.Get());
}

// The reply noted at once, durably: the start's reversal of an approval cut short carries its approval
// code, field 2 and approved amount, in the batch its authorisation was sent in; without a note it falls
// back to the amount asked for. A note that cannot be written is logged and written with the journal's
// next write.
TEST_F(FlightJournalTest, ReplyNotedAtOnceIsWhatTheStartsReversalCarries) {
    CTranRequest partial = Built(kKindSale, "1000");
    Open(partial);
    partial.m_HostResponse.m_AuthCode = "AP0042";
    partial.m_HostResponse.m_ReplyField2 = "SIM0042";
    partial.m_Authorize = "600";  // approved in part
    EXPECT_TRUE(journal_.NoteReply(partial));
    const JournalFields noted = ParseJournalText(Column(partial.m_JournalId, "Response"));
    EXPECT_EQ("AP0042", noted.at("AuthCode"));
    EXPECT_EQ("SIM0042", noted.at("Field2"));
    EXPECT_EQ("600", noted.at("Approved"));
    CTranRequest unheard = Built(kKindSale, "2000");
    Open(unheard);

    // The note of a journal that cannot write waits for its next write.
    CTranRequest late = Built(kKindSale, "3000");
    Open(late);
    late.m_HostResponse.m_AuthCode = "AP0043";
    late.m_HostResponse.m_ReplyField2 = "SIM0043";
    journal_.Attach(dir_ / "missing/batch.db");
    EXPECT_FALSE(journal_.NoteReply(late));
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
        program_.log, "Journal of authorisations in flight: noting replies failed"));
    journal_.Attach(connect_.Get());
    EXPECT_EQ("", Column(late.m_JournalId, "Response"));
    journal_.Flush();
    EXPECT_EQ("3000", ParseJournalText(Column(late.m_JournalId, "Response")).at("Approved"));

    batchNo_.Set("261212004");  // a close came before the start
    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    ASSERT_EQ(3u, reversals_.size());
    const CTranRequest& first = reversals_[0].first;
    EXPECT_EQ("SIM0042", first.m_AcqRefData);
    EXPECT_EQ("AP0042", first.m_ApprovalCode);
    EXPECT_EQ("600", first.m_Authorize);
    EXPECT_EQ("261212003", first.m_ReversedBatchNo);
    EXPECT_EQ("261212003", ParseJournalText(Column(first.m_JournalId, "Request")).at("BatchNo"));
    const CTranRequest& second = reversals_[1].first;
    EXPECT_EQ("", second.m_AcqRefData);
    EXPECT_EQ("", second.m_ApprovalCode);
    EXPECT_EQ("2000", second.m_Authorize);
    EXPECT_EQ("261212003", second.m_ReversedBatchNo);
    EXPECT_EQ("SIM0043", reversals_[2].first.m_AcqRefData);
}

// Workers noting at once share transactions: every note is written, and each worker hears that its own
// was.
TEST_F(FlightJournalTest, NotesOfConcurrentWorkersAreAllWritten) {
    constexpr int kWorkers = 12;
    std::vector<CTranRequest> sales;
    for (int i = 0; i < kWorkers; ++i) {
        sales.push_back(Built(kKindSale, std::to_string(1000 + i)));
        Open(sales.back());
        sales.back().m_HostResponse.m_AuthCode = "AP" + std::to_string(1000 + i);
    }
    std::vector<std::future<bool>> noted;
    for (const CTranRequest& sale : sales)
        noted.push_back(std::async(std::launch::async, [&] { return journal_.NoteReply(sale); }));
    for (std::future<bool>& result : noted) EXPECT_TRUE(result.get());
    for (const CTranRequest& sale : sales) {
        const JournalFields response = ParseJournalText(Column(sale.m_JournalId, "Response"));
        EXPECT_EQ(sale.m_HostResponse.m_AuthCode, response.at("AuthCode"));
        EXPECT_EQ(sale.m_Authorize, response.at("Approved"));
    }
}

// The start tells a stored authorisation by its batch, card, approval code and client, and also by its item
// and the amount its row authorised: the approved part of a partial approval, a return's amount (stored
// negated), a sale's amount with its gratuity; of two sales of one card given one approval code, the one not
// stored is reversed. Each row's close was lost after its BATCH row was stored.
TEST_F(FlightJournalTest, StartFindsAStoredAuthorisationByItsItemAndAmount) {
    struct Case {
        const char* name;
        int32_t kind;
        const char* asked;     // cents
        const char* approved;  // cents, as the reply approved them
        const char* gratuity;
        const char* item;
        bool stored;
    };
    const Case cases[] = {
        {"partial approval", kKindSale, "1000", "600", "", "0011", true},
        {"return", kKindReturn, "1500", "1500", "", "0012", true},
        {"sale with gratuity", kKindSale, "1200", "1200", "200", "0013", true},
        {"one approval code, stored", kKindSale, "2500", "2500", "", "0014", true},
        {"one approval code, not stored", kKindSale, "2500", "2500", "", "0015", false},
    };
    std::vector<int64_t> ids;
    for (const Case& c : cases) {
        CTranRequest r = Built(c.kind, c.asked);
        r.m_ItemNumber = c.item;
        r.m_Gratuity = c.gratuity;
        if (*c.gratuity != '\0') r.m_Purchase = std::to_string(std::atoi(c.asked) - std::atoi(c.gratuity));
        Open(r);
        ids.push_back(r.m_JournalId);
        r.m_Authorize = c.approved;
        r.m_PartiallyApproved = std::string(c.approved) != c.asked;
        r.m_HostResponse.m_Approved = true;
        r.m_HostResponse.m_AuthCode = "AP0042";
        r.m_HostResponse.m_ReplyField2 = std::string("SIM") + c.item;
        r.m_HostResponse.m_BatchSequenceNo = c.item;
        ASSERT_TRUE(journal_.NoteReply(r)) << c.name;
        if (!c.stored) continue;
        r.m_SettleData = SettleDataOf(r);
        r.m_State = kStateApproved;
        r.m_JournalId = 0;  // as though the close had been lost
        queue_.Enqueue(r);
    }
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    thread_.WriteApprovedRequests(snapshot);
    ASSERT_EQ("4", Query("SELECT Count(*) AS v FROM BATCH"));

    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(std::to_string(kJournalClosed), Status(ids[i])) << cases[i].name;
    ASSERT_EQ(1u, reversals_.size());
    EXPECT_EQ("0015", reversals_[0].first.m_RefNo);
    EXPECT_EQ("SIM0015", reversals_[0].first.m_AcqRefData);
    EXPECT_EQ("4", Query("SELECT Count(*) AS v FROM BATCH WHERE Status = 'A'"));
}

// The start's settling, one open row of each sort.
TEST_F(FlightJournalTest, StartSettlesWhatAKillLeftOpen) {
    // A sale approved and noted, never stored: reversed in the keyed form.
    CTranRequest sale = Built(kKindSale, "1000");
    Open(sale);
    sale.m_HostResponse.m_AuthCode = "AP0042";
    sale.m_HostResponse.m_ReplyField2 = "SIM0042";
    journal_.NoteReplyLater(sale);
    // A debit sale: no reversal message, settled by hand.
    CTranRequest debit = Built(kKindDebitSale, "2000");
    Open(debit);
    // A sale stored with its row, its close lost: only closed.
    CTranRequest stored = Built(kKindSale, "3000");
    Open(stored);
    stored.m_SettleData = SettleDataOf(stored);
    stored.m_State = kStateApproved;
    stored.m_HostResponse.m_Approved = true;
    stored.m_HostResponse.m_AuthCode = "AP0043";
    stored.m_HostResponse.m_BatchSequenceNo = "00001";
    journal_.NoteReplyLater(stored);
    journal_.Flush();
    const int64_t storedId = stored.m_JournalId;
    stored.m_JournalId = 0;  // as though the close had been lost
    queue_.Enqueue(stored);
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    thread_.WriteApprovedRequests(snapshot);
    // A reversal pending at the kill.
    CReverseWorker reverse(pump_, Context());
    CTranRequest voided = Built(kKindVoidSale, "4000");
    voided.m_TargetKind = kKindSale;
    voided.m_RefNo = "0003";
    voided.m_ApprovalCode = "AP0003";
    reverse.AddReversal(voided, kReasonVoided);
    const int64_t pendingId = NewestId();
    reversals_.clear();
    program_.reversalQueue.RemoveAll();  // a new process: nothing in memory

    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();

    ASSERT_EQ(2u, reversals_.size());
    const CTranRequest& notStored = reversals_[0].first;
    EXPECT_EQ("Not Stored", reversals_[0].second);
    EXPECT_EQ(kKindSale, notStored.m_TargetKind);
    EXPECT_FALSE(notStored.m_Swiped);
    EXPECT_EQ(kAccount, notStored.m_AcctNo.Raw());
    EXPECT_EQ("1229", notStored.m_ExpDate);
    EXPECT_EQ("0007", notStored.m_RefNo);
    EXPECT_EQ("SIM0042", notStored.m_AcqRefData);
    EXPECT_EQ("AP0042", notStored.m_ApprovalCode);
    EXPECT_EQ("1000", notStored.m_Authorize);
    EXPECT_TRUE(notStored.m_JournalHoldsReversal);
    EXPECT_EQ(std::to_string(sale.m_JournalId), Column(notStored.m_JournalId, "ParentId"));
    const CTranRequest& pending = reversals_[1].first;
    EXPECT_EQ(kReasonPendingAtStart, reversals_[1].second);
    EXPECT_EQ(pendingId, pending.m_JournalId);
    EXPECT_EQ("0003", pending.m_RefNo);
    EXPECT_EQ("AP0003", pending.m_ApprovalCode);
    EXPECT_EQ("4000", pending.m_Authorize);

    for (int64_t id : {sale.m_JournalId, debit.m_JournalId, storedId})
        EXPECT_EQ(std::to_string(kJournalClosed), Status(id)) << id;
    EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(program_.log,
                                                     "approved but not stored: settle by hand -- Sale "
                                                     "Acct:XXXXXXXXXXXX1111 Amt:20.00 Trace:0042"));
    // Open: the two reversals, until the processor answers them.
    EXPECT_EQ("2", OpenRows());

    // A second start in the same process finds the reversals in its intake: not queued twice.
    std::vector<std::pair<CTranRequest, std::string>> queued;
    queued.swap(reversals_);
    for (auto& [record, reason] : queued) program_.reversalQueue.Enqueue(record);
    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    EXPECT_TRUE(reversals_.empty());
}

// A void of a row an earlier version stored with a control byte in its reference, approval code or acquirer
// data: its reversal's row holds them as a message takes them, blanked, so the start's check (which refuses
// any control byte) takes the row and the reversal goes as it would have gone.
TEST_F(FlightJournalTest, ReversalOfARowWithControlBytesIsJournaledBlankedAndSentAtTheNextStart) {
    struct Case {
        const char* name;
        std::string refNo, authCode, acqRefData;
        const char *sentRefNo, *sentAuthCode, *sentAcqRefData;
    };
    const Case cases[] = {
        {"tab", "R\t7", "AP\t003", "Q\tQ", "R 7", "AP 003", "Q Q"},
        {"escape sequence", "R\x1b[7", "\x1b[2J", "\x1b]0;x\x07", "R [7", " [2J", " ]0;x "},
        {"DEL and a field separator", "7\x7f",
         "AP\x1c"
         "03",
         "Q\x1fQ", "7 ", "AP 03", "Q Q"},
        {"line breaks", "R\r\n", "AP\n", "\rQ", "R  ", "AP ", " Q"},
    };
    CReverseWorker reverse(pump_, Context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTranRequest voided = Built(kKindVoidSale, "4000");
        voided.m_TargetKind = kKindSale;
        voided.m_RefNo = c.refNo;
        voided.m_ApprovalCode = c.authCode;
        voided.m_AcqRefData = c.acqRefData;
        reverse.AddReversal(voided, kReasonVoided);
        const int64_t id = NewestId();
        const std::string request = Column(id, "Request");
        EXPECT_EQ(std::string::npos, request.find_first_of("\t\r\x1b\x07\x1c\x1f\x7f")) << request;
        reversals_.clear();
        program_.reversalQueue.RemoveAll();  // a new process: nothing in memory

        CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();

        ASSERT_EQ(1u, reversals_.size());
        const CTranRequest& pending = reversals_[0].first;
        EXPECT_EQ(kReasonPendingAtStart, reversals_[0].second);
        EXPECT_EQ(id, pending.m_JournalId);
        EXPECT_EQ(std::to_string(kJournalOpen), Status(id));
        EXPECT_EQ(c.sentRefNo, pending.m_RefNo);
        EXPECT_EQ(c.sentAuthCode, pending.m_ApprovalCode);
        EXPECT_EQ(c.sentAcqRefData, pending.m_AcqRefData);
        EXPECT_EQ("4000", pending.m_Authorize);
        CloseJournalRow(thread_.Db(), id);
        reversals_.clear();
    }
}

}  // namespace
