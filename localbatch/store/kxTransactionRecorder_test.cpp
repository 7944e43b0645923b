// Recording transactions end to end through LocalBatchRecordTransaction on a SQLite file: requests enciphered
// with the CryptoAPI string cipher as a point-of-sale integration enciphers them, XML replies as the
// processor link writes them, rows read back through a connection of the test's own. The clock is fixed by
// the test.
#include "localbatch/store/kxTransactionRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/db/kxScriptResource.h"
#include "foundation/kxArray.h"
#include "foundation/kxCryptoApiCipher.h"
#include "foundation/kxVariant.h"
#include "localbatch/kxLookupTables.h"
#include "localbatch/store/kxLocalBatch.h"
#include "localbatch/store/kxLocalBatchEntryPoints.h"
#include "localbatch/store/kxLocalBatchInstance.h"
#include "platform/Clock.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr char kPassword[] = "store password";
constexpr char kCard[] = "4003000123456781";
constexpr char kMasked[] = "XXXXXXXXXXXX6781";

kxSecuredString S(const std::string& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.c_str(), static_cast<kxString::size_type>(text.size()));
    return secured;
}

// "code message", or "0" for a result block left reset.
std::string Outcome(const kxLocalBatchResult& result) {
    if (result.failed == 0 && result.code == 0 && result.message[0] == '\0') return "0";
    return std::to_string(result.code) + " " + result.message;
}

std::string NameValue(const Fields& fields) {
    std::string text;
    for (const auto& [name, value] : fields) text += (text.empty() ? "" : "\x1c") + name + "=" + value;
    return text;
}

std::string Reply(const std::string& status, const Fields& tran, const std::string& text = "AP") {
    std::string reply =
        "<?xml version=\"1.0\"?><RStream><CmdResponse><ResponseOrigin>Processor</ResponseOrigin>"
        "<CmdStatus>" +
        status + "</CmdStatus><TextResponse>" + text + "</TextResponse></CmdResponse><TranResponse>";
    for (const auto& [name, value] : tran) reply += "<" + name + ">" + value + "</" + name + ">";
    return reply + "</TranResponse></RStream>";
}

// A transaction record: the request enciphered under password, the reply, the batch number.
kxLocalBatchTransaction Transaction(const Fields& request, const std::string& reply,
                                    const char* batchNumber = "100", const char* password = kPassword) {
    kxLocalBatchTransaction transaction;
    kxString ciphered;
    kxCryptoApiCipher::CryptOnce(kxString(NameValue(request).c_str()), ciphered, kxString(password), true,
                                 kxString(), kxCryptoApiCipher::kHashSha1,
                                 kxCryptoApiCipher::kCipherTripleDes);
    std::memcpy(transaction.request, ciphered.Text(), ciphered.Length());
    transaction.requestLength = static_cast<int32_t>(ciphered.Length());
    std::strncpy(transaction.reply, reply.c_str(), sizeof(transaction.reply) - 1);
    std::strncpy(transaction.batchNumber, batchNumber, sizeof(transaction.batchNumber) - 1);
    transaction.accountSource = 2;
    return transaction;
}

// An approved sale of 10.00 with invoice `invoice`: its request and its reply's transaction fields.
Fields SaleRequest(const std::string& tranCode, const std::string& invoice,
                   const std::string& purchase = "10.00") {
    return {{"TranCode", tranCode}, {"AcctNo", kCard},      {"ExpDate", "1225"},   {"Purchase", purchase},
            {"AuthCode", "A1B2C3"}, {"InvoiceNo", invoice}, {"OperatorID", "op7"}, {"RefNo", "1"}};
}
Fields SaleReply(const std::string& tranCode, const std::string& invoice,
                 const std::string& purchase = "10.00") {
    return {{"TranCode", tranCode}, {"AcctNo", kMasked},    {"CardType", "VISA"},    {"AuthCode", "A1B2C3"},
            {"InvoiceNo", invoice}, {"Purchase", purchase}, {"Authorize", purchase}, {"RefNo", "1"}};
}

class RecordTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.SetNow(platform::FromLocalTime(2018, 10, 3, 10, 15, 30) + std::chrono::milliseconds(250));
        testsupport::UseBatchSchema();
        std::string script;
        ASSERT_TRUE(LoadScriptResource(kBatchSchemaScriptId, script));
        kxString error;
        ASSERT_TRUE(kxSQLiteConnection::RunScript(path_.c_str(), script.c_str(), &error)) << error.Text();
        db_.Connect(S(""), S(""), S(""), S(""), S(path_), 0, 0);
    }

    std::string Open(bool generate = false, const std::string& database = "") {
        kxLocalBatchOpenParams params;
        params.database = database.empty() ? path_.c_str() : database.c_str();
        params.encryptionPassword = kPassword;
        params.databaseVersion = 1;
        params.generateBatchNumbers = generate ? 1 : 0;
        LocalBatchOpen(&params);
        return Outcome(params.result);
    }

    std::string Record(kxLocalBatchTransaction transaction) {
        LocalBatchRecordTransaction(&transaction);
        return Outcome(transaction.result);
    }
    std::string Record(const Fields& request, const std::string& reply, const char* batchNumber = "100") {
        return Record(Transaction(request, reply, batchNumber));
    }

    void Sql(const std::string& sql) {
        db_.Execute(S(sql), true);
        db_.CloseStatement();
    }

    // Each row of the query as its values joined by "|": NULL as "NULL", reals with two decimals.
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        db_.Execute(S(sql), true);
        kxArray values;
        while (db_.FetchValues(values)) {
            std::string row;
            for (uint32_t i = 0; i < values.GetCount(); ++i) {
                const kxVariant* value = values.GetAt(i);
                std::string text;
                if (value->IsNull() || !value->HasValue()) {
                    text = "NULL";
                } else if (value->GetType() == kxVariant::eInteger) {
                    text = std::to_string(value->GetInteger());
                } else if (value->GetType() == kxVariant::eDouble) {
                    text = kxString::Formatted("%.2f", value->GetDouble()).Str();
                } else {
                    text = value->GetString().Str();
                }
                row += (i ? "|" : "") + text;
            }
            rows.push_back(row);
        }
        db_.CloseStatement();
        return rows;
    }

    // The money columns as reals, so that 10 and 10.00 read alike.
    std::vector<std::string> Batch(const std::string& where = "1 = 1") {
        return Rows(
            "SELECT Id,TranCode,Account,CAST(PurchaseAmount AS REAL),CAST(GratuityAmount AS REAL),"
            "CAST(TranAmount AS REAL),CAST(AuthAmount AS REAL),Sequence,BatchNo,IsOpen,IsHeld,Status,"
            "AccountSource,InvoiceNo,OperatorId FROM BATCH WHERE " +
            where + " ORDER BY Id");
    }

    kxLocalBatch& Store() { return *g_LocalBatch; }

    testsupport::ScopedTimeZone zone_{testsupport::kEasternTime};
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    testsupport::TempDir dir_;
    std::string path_ = dir_ / "batch.db";
    kxSQLiteConnection db_;
    kxLocalBatchInstance instance_;
};

// Approved transactions of the batch kinds become BATCH rows; the reply's amounts and the request's invoice
// and operator are stored, refunds negated but for TranAmount, partial approvals fixed up.
TEST_F(RecordTransaction, ApprovedTransactionsBecomeBatchRows) {
    ASSERT_EQ("0", Open());
    struct Case {
        const char* name;
        Fields request;
        Fields reply;
        const char* row;
    };
    Fields partial = SaleReply("Sale", "3");
    partial.insert(partial.end(), {{"Gratuity", "5.00"}});
    partial[6] = {"Authorize", "15.00"};
    partial[5] = {"Purchase", "20.00"};
    Fields partialThousands = SaleReply("Sale", "4", "1,600.00");
    partialThousands[6] = {"Authorize", "1,500.00"};
    Fields preAuth = SaleReply("PreAuth", "5", "25.00");
    preAuth.push_back({"RecordNo", "7"});
    const Case cases[] = {
        {"sale", SaleRequest("Sale", "1"), SaleReply("Sale", "1"),
         "1|Sale|XXXXXXXXXXXX6781|10.00|NULL|10.00|10.00|NULL|100|1|0|A|Chip Contactless|1|op7"},
        {"return", SaleRequest("Return", "2"), SaleReply("Return", "2"),
         "2|Return|XXXXXXXXXXXX6781|-10.00|NULL|10.00|-10.00|NULL|100|1|0|A|Chip Contactless|2|op7"},
        {"partial approval", SaleRequest("Sale", "3"), partial,
         "3|Sale|XXXXXXXXXXXX6781|15.00|0.00|15.00|15.00|NULL|100|1|0|A|Chip Contactless|3|op7"},
        {"partial approval with thousands", SaleRequest("Sale", "4", "1,600.00"), partialThousands,
         "4|Sale|XXXXXXXXXXXX6781|1500.00|NULL|1500.00|1500.00|NULL|100|1|0|A|Chip Contactless|4|op7"},
        {"pre-authorization held", SaleRequest("PreAuth", "5", "25.00"), preAuth,
         "5|PreAuth|XXXXXXXXXXXX6781|25.00|NULL|25.00|25.00|7|100|1|1|-|Chip Contactless|5|op7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ("0", Record(c.request, Reply("Approved", c.reply))) << c.name;
        const std::vector<std::string> rows = Batch("InvoiceNo = '" + std::string(c.request[5].second) + "'");
        EXPECT_EQ(std::vector<std::string>{c.row}, rows) << c.name;
    }
    EXPECT_EQ(5u, Store().Index().Count());
    EXPECT_EQ(1, Store().Index().OpenPreAuths());
}

// Replies that store nothing: Success, and an approved tran code outside the batch, whose batch number is not
// even checked.
TEST_F(RecordTransaction, SuccessAndBalanceStoreNothing) {
    ASSERT_EQ("0", Open());
    EXPECT_EQ("0", Record(SaleRequest("Sale", "1"), Reply("Success", SaleReply("Sale", "1"))));
    EXPECT_EQ("0", Record(SaleRequest("Balance", "2"), Reply("Approved", SaleReply("Balance", "2")), ""));
    EXPECT_TRUE(Batch().empty());
    EXPECT_TRUE(Rows("SELECT Id FROM DECLINE").empty());
}

// A void and an adjustment update the original they find; a second void and a void without original fail and
// change nothing.
TEST_F(RecordTransaction, VoidsAndAdjustmentsSettleTheirOriginal) {
    ASSERT_EQ("0", Open());
    ASSERT_EQ("0", Record(SaleRequest("Sale", "1"), Reply("Approved", SaleReply("Sale", "1"))));

    Fields adjust = SaleRequest("Adjust", "1");
    adjust.push_back({"Gratuity", "2.00"});
    Fields adjustReply = SaleReply("Adjust", "1");
    adjustReply.push_back({"Gratuity", "2.00"});
    adjustReply[6] = {"Authorize", "12.00"};
    EXPECT_EQ("0", Record(adjust, Reply("Approved", adjustReply)));
    EXPECT_EQ(
        std::vector<std::string>{
            "1|Adjust|XXXXXXXXXXXX6781|10.00|2.00|12.00|10.00|NULL|100|1|0|A|Chip Contactless|1|op7"},
        Batch());
    EXPECT_EQ(2.0, Store().Index().GetEntry(1).gratuity.value_or(0));

    // Opened again, the store finds the batch number and the original from the stored rows alone.
    ASSERT_EQ("0", Open());
    EXPECT_EQ("100", Store().CurrentBatchNumber().Str());

    EXPECT_EQ("0", Record(SaleRequest("VoidSale", "1"), Reply("Approved", SaleReply("VoidSale", "1"))));
    EXPECT_EQ(
        std::vector<std::string>{
            "1|VoidSale|XXXXXXXXXXXX6781|10.00|2.00|10.00|10.00|NULL|100|1|0|V|Chip Contactless|1|op7"},
        Batch());

    EXPECT_EQ(
        "6000 For this \"VoidSale\" transaction (using request id: \"1\"), the original has already been "
        "voided.",
        Record(SaleRequest("VoidSale", "1"), Reply("Approved", SaleReply("VoidSale", "1"))));
    EXPECT_EQ(
        "6000 For a \"void\" transaction, cannot find the original request using the transaction key: "
        "\"6781:10.00:A1B2C3:9\".",
        Record(SaleRequest("VoidSale", "9"), Reply("Approved", SaleReply("VoidSale", "9"))));
    EXPECT_EQ(1u, Batch().size());
}

// A held pre-authorization voided by record number in the next batch: released, voided, moved to that batch;
// the change of batch closed the earlier batch's sale first.
TEST_F(RecordTransaction, VoidOfHeldPreAuthByRecordNumber) {
    ASSERT_EQ("0", Open());
    Fields preAuth = SaleReply("PreAuth", "1", "25.00");
    preAuth.push_back({"RecordNo", "7"});
    ASSERT_EQ("0", Record(SaleRequest("PreAuth", "1", "25.00"), Reply("Approved", preAuth)));
    ASSERT_EQ("0", Record(SaleRequest("Sale", "2"), Reply("Approved", SaleReply("Sale", "2"))));
    ASSERT_EQ(1, Store().Index().OpenPreAuths());

    const Fields voidRequest = {{"TranCode", "VoidSaleByRecordNo"}, {"RecordNo", "7"}, {"Purchase", "25.00"}};
    const Fields voidReply = {{"TranCode", "VoidSaleByRecordNo"}, {"RecordNo", "7"}, {"Purchase", "25.00"}};
    EXPECT_EQ("0", Record(voidRequest, Reply("Approved", voidReply), "101"));
    EXPECT_EQ(
        (std::vector<std::string>{
            "1|VoidSaleByRecordNo|XXXXXXXXXXXX6781|25.00|NULL|25.00|25.00|7|101|1|0|V|Chip Contactless|1|op7",
            "2|Sale|XXXXXXXXXXXX6781|10.00|NULL|10.00|10.00|NULL|100|0|0|X|Chip Contactless|2|op7"}),
        Batch());
    EXPECT_EQ(0, Store().Index().OpenPreAuths());
    EXPECT_EQ("101", Store().CurrentBatchNumber().Str());
}

// Declined and failed transactions become DECLINE rows; an account number the reply carries in clear is
// stored masked in BATCH rows, in updated originals and in DECLINE rows alike.
TEST_F(RecordTransaction, DeclinesAndClearAccountNumbers) {
    ASSERT_EQ("0", Open());
    Fields clear = SaleReply("Sale", "1");
    clear[1] = {"AcctNo", kCard};
    ASSERT_EQ("0", Record(SaleRequest("Sale", "1"), Reply("Approved", clear)));
    clear[0] = {"TranCode", "VoidSale"};
    ASSERT_EQ("0", Record(SaleRequest("VoidSale", "1"), Reply("Approved", clear)));
    EXPECT_EQ(std::vector<std::string>{"1|VoidSale|XXXXXXXXXXXX6781|V"},
              Rows("SELECT Id,TranCode,Account,Status FROM BATCH"));
    // One that starts with "=", which the masking statement cuts to nothing, is masked as it stands.
    Fields leading = SaleReply("Sale", "4");
    leading[1] = {"AcctNo", std::string("=") + kCard};
    ASSERT_EQ("0", Record(SaleRequest("Sale", "4"), Reply("Approved", leading)));
    EXPECT_EQ(std::vector<std::string>{"XXXXXXXXXXXXX6781"}, Rows("SELECT Account FROM BATCH WHERE Id = 2"));

    clear[0] = {"TranCode", "Sale"};
    EXPECT_EQ("0", Record(SaleRequest("Sale", "2"), Reply("Declined", clear, "DECLINED")));
    kxLocalBatchTransaction failed =
        Transaction(SaleRequest("Sale", "3"), Reply("Error", SaleReply("Sale", "3"), "TIMEOUT"));
    failed.storedAndForwarded = 1;
    EXPECT_EQ("0", Record(failed));
    EXPECT_EQ(
        (std::vector<std::string>{
            "No|Declined|Sale|XXXXXXXXXXXX6781|Chip Contactless|10.00|1|DECLINED|2018-10-03|10:15:30",
            "Yes|Error|Sale|XXXXXXXXXXXX6781|Chip Contactless|10.00|1|TIMEOUT|2018-10-03|10:15:30"}),
        Rows("SELECT IsSAF,Status,TranCode,Account,AccountSource,CAST(PurchaseAmount AS REAL),Reference,"
             "TextResponse,NetDate,NetTime FROM DECLINE ORDER BY Id"));
}

// Refused records: the texts of each failure, and nothing stored by any of them.
TEST_F(RecordTransaction, RefusedRecordsStoreNothing) {
    ASSERT_EQ("0", Open());
    const std::string approved = Reply("Approved", SaleReply("Sale", "1"));
    const auto with = [&](auto change) {
        kxLocalBatchTransaction transaction = Transaction(SaleRequest("Sale", "1"), approved);
        change(transaction);
        return transaction;
    };
    Fields noTranCode = SaleRequest("Sale", "1");
    noTranCode.erase(noTranCode.begin());
    struct Case {
        const char* name;
        kxLocalBatchTransaction transaction;
        const char* outcome;
    };
    const Case cases[] = {
        {"length 0", with([](auto& t) { t.requestLength = 0; }), "6004 Request cannot be empty."},
        {"length -1", with([](auto& t) { t.requestLength = -1; }),
         "6003 VALIDATION: Request length must be between 1 and 5000 bytes, -1 was given."},
        {"length 5001", with([](auto& t) { t.requestLength = 5001; }),
         "6003 VALIDATION: Request length must be between 1 and 5000 bytes, 5001 was given."},
        {"empty reply", with([](auto& t) { t.reply[0] = '\0'; }), "6005 Response cannot be empty."},
        {"no CmdStatus", Transaction(SaleRequest("Sale", "1"), "<RStream><TranResponse/></RStream>"),
         "6003 VALIDATION: \"CmdStatus\" is required."},
        {"no TranCode", Transaction(noTranCode, approved), "6003 VALIDATION: \"TranCode\" is required."},
        {"unknown TranCode", Transaction(SaleRequest("Sael", "1"), approved),
         "6003 VALIDATION: Unknown TranCode: \"Sael\"."},
        {"no batch number", Transaction(SaleRequest("Sale", "1"), approved, ""),
         "6003 VALIDATION: Batch Number is required."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.outcome, Record(c.transaction)) << c.name;

    // A request enciphered under another password fails with the cipher's own text.
    const std::string wrong =
        Record(Transaction(SaleRequest("Sale", "1"), approved, "100", "other password"));
    EXPECT_EQ(0u, wrong.find("6000 CryptDecrypt error: ")) << wrong;
    EXPECT_TRUE(Batch().empty());
    EXPECT_TRUE(Rows("SELECT Id FROM DECLINE").empty());
    EXPECT_EQ(0u, Store().Index().Count());
}

// A transaction of a new batch number closes the open rows of the previous batch before it is stored.
TEST_F(RecordTransaction, NewBatchNumberClosesThePreviousBatchFirst) {
    ASSERT_EQ("0", Open());
    ASSERT_EQ("0", Record(SaleRequest("Sale", "1"), Reply("Approved", SaleReply("Sale", "1"))));
    ASSERT_EQ("0", Record(SaleRequest("Sale", "2"), Reply("Approved", SaleReply("Sale", "2"))));
    EXPECT_EQ("0", Record(SaleRequest("Sale", "3"), Reply("Approved", SaleReply("Sale", "3")), "101"));
    EXPECT_EQ((std::vector<std::string>{"1|100|0|X", "2|100|0|X", "3|101|1|A"}),
              Rows("SELECT Id,BatchNo,IsOpen,Status FROM BATCH ORDER BY Id"));
    EXPECT_EQ(1u, Store().Index().Count());
}

// A reply and a batch number that fill their fields without a terminating zero are read within the fields.
TEST_F(RecordTransaction, FieldsWithoutTerminatorAreReadWithinThem) {
    ASSERT_EQ("0", Open());
    kxLocalBatchTransaction transaction =
        Transaction(SaleRequest("Sale", "1"), Reply("Approved", SaleReply("Sale", "1")));
    std::memset(transaction.batchNumber, '7', sizeof(transaction.batchNumber));
    EXPECT_EQ("0", Record(transaction));
    EXPECT_EQ((std::vector<std::string>{std::string(50, '7')}), Rows("SELECT BatchNo FROM BATCH"));

    std::memset(transaction.reply, 'x', sizeof(transaction.reply));
    EXPECT_EQ("6003 VALIDATION: \"CmdStatus\" is required.", Record(transaction));
}

TEST_F(RecordTransaction, GeneratedBatchNumbersRefuseTheCallersNumber) {
    ASSERT_EQ("0", Open(true));
    EXPECT_EQ("6003 VALIDATION: Batch Numbers are not permitted.",
              Record(SaleRequest("Sale", "1"), Reply("Approved", SaleReply("Sale", "1"))));
    EXPECT_EQ("0", Record(SaleRequest("Sale", "1"), Reply("Approved", SaleReply("Sale", "1")), ""));
    EXPECT_EQ((std::vector<std::string>{"276001"}), Rows("SELECT BatchNo FROM BATCH"));
}

// A failure after the insert (here the new row's id is already indexed, as when a row was deleted behind the
// store's back) undoes the whole recording: the insert, the batch close the new batch number caused, and the
// batch number itself.
TEST_F(RecordTransaction, FailureAfterTheInsertLeavesNothing) {
    ASSERT_EQ("0", Open());
    ASSERT_EQ("0", Record(SaleRequest("Sale", "1"), Reply("Approved", SaleReply("Sale", "1"))));
    // A held pre-authorization stays indexed through the close.
    ASSERT_EQ("0", Record(SaleRequest("PreAuth", "2"), Reply("Approved", SaleReply("PreAuth", "2"))));
    Sql("DELETE FROM BATCH WHERE Id = 2");

    EXPECT_EQ("6000 Could not add request to container, request id: \"2\" already existed in the container.",
              Record(SaleRequest("Sale", "3"), Reply("Approved", SaleReply("Sale", "3")), "101"));
    EXPECT_EQ((std::vector<std::string>{"1|100|1|A"}), Rows("SELECT Id,BatchNo,IsOpen,Status FROM BATCH"));
    EXPECT_EQ(2u, Store().Index().Count());
    EXPECT_EQ(kxTranCode::PreAuth, Store().Index().GetEntry(2).tranCode);
    EXPECT_EQ(1, Store().Index().OpenPreAuths());
    EXPECT_EQ("100", Store().CurrentBatchNumber().Str());
}

// After a void or an adjustment the entry carries the keys a reload builds from the stored row, whatever the
// reply left out or added: an adjustment whose reply has no invoice and a larger Authorize, then a void by
// the sale's own key, and a void of another sale whose reply carries nothing but its tran code and record
// number.
TEST_F(RecordTransaction, SettledEntriesAreKeyedFromTheStoredRow) {
    ASSERT_EQ("0", Open());
    for (const char* invoice : {"1", "2"}) {
        Fields sale = SaleReply("Sale", invoice);
        sale.push_back({"RecordNo", std::string("7") + invoice});
        ASSERT_EQ("0", Record(SaleRequest("Sale", invoice), Reply("Approved", sale)));
    }
    const auto keys = [](kxLocalBatch& store) {
        std::string text;
        for (int32_t id : {1, 2}) {
            const kxIndexKeys& k = store.Index().GetEntry(id).keys;
            text += k.transaction.Str() + "|" + k.altTransaction.value_or(kxString("-")).Str() + "|" +
                    k.record.value_or(kxString("-")).Str() + "|" + k.altRecord.value_or(kxString("-")).Str() +
                    " ";
        }
        return text;
    };

    Fields adjust = SaleRequest("Adjust", "1");
    adjust.push_back({"Gratuity", "2.00"});
    const Fields adjustReply = {{"TranCode", "Adjust"}, {"AcctNo", kMasked},  {"AuthCode", "A1B2C3"},
                                {"Purchase", "10.00"},  {"Gratuity", "2.00"}, {"Authorize", "12.00"}};
    const Fields voidByRecord = {
        {"TranCode", "VoidSaleByRecordNo"}, {"RecordNo", "72"}, {"Purchase", "10.00"}};
    struct Step {
        const char* name;
        Fields request;
        Fields reply;
    };
    const Step steps[] = {
        {"adjustment", adjust, adjustReply},
        {"void by the sale's key", SaleRequest("VoidSale", "1"), SaleReply("VoidSale", "1")},
        {"void by record number", voidByRecord, {{"TranCode", "VoidSaleByRecordNo"}, {"RecordNo", "72"}}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ("0", Record(step.request, Reply("Approved", step.reply))) << step.name;
        kxLocalBatch reloaded;
        kxLocalBatchOpenParams params;
        params.database = path_.c_str();
        params.encryptionPassword = kPassword;
        params.databaseVersion = 1;
        reloaded.Open(&params);
        ASSERT_EQ("0", Outcome(params.result)) << step.name;
        EXPECT_EQ(keys(reloaded), keys(Store())) << step.name;
    }
    EXPECT_EQ("6781:10.00:A1B2C3:1|-|71:10.00|- 6781:10.00:A1B2C3:2|-|72:10.00|- ", keys(Store()));
}

// An Open that cannot reach the file, or finds no BATCH table in it, is completed by the first operation that
// can: until then every operation is refused, and afterwards the open batch goes on where it stood, its rows
// open and found by a void. The store reaches the file through a link, which the test takes away.
TEST_F(RecordTransaction, FailedOpenIsCompletedAtTheNextGoodConnect) {
    const std::string link = dir_ / "link.db";
    struct Case {
        const char* name;
        bool folder;  // a folder stands where the link was, else nothing (an empty file is then made)
        const char* refused;
    };
    const Case cases[] = {
        {"file that cannot be opened", true, "6002 DATABASE: unable to open database file"},
        {"file without the table", false, "6002 DATABASE: Database table \"BATCH\" does not exist."},
    };
    for (const Case& c : cases) {
        Sql("DELETE FROM BATCH");
        std::filesystem::create_symlink(path_, link);
        ASSERT_EQ("0", Open(false, link)) << c.name;
        ASSERT_EQ("0", Record(SaleRequest("Sale", "1"), Reply("Approved", SaleReply("Sale", "1")))) << c.name;
        std::filesystem::remove(link);
        if (c.folder) std::filesystem::create_directory(link);
        EXPECT_EQ(c.refused, Open(false, link)) << c.name;
        EXPECT_EQ(c.refused, Record(SaleRequest("Sale", "2"), Reply("Approved", SaleReply("Sale", "2"))))
            << c.name;
        std::filesystem::remove(link);
        std::filesystem::create_symlink(path_, link);

        EXPECT_EQ("0", Record(SaleRequest("Sale", "2"), Reply("Approved", SaleReply("Sale", "2")))) << c.name;
        EXPECT_EQ("0", Record(SaleRequest("VoidSale", "1"), Reply("Approved", SaleReply("VoidSale", "1"))))
            << c.name;
        EXPECT_EQ((std::vector<std::string>{"1|100|1|V", "2|100|1|A"}),
                  Rows("SELECT InvoiceNo,BatchNo,IsOpen,Status FROM BATCH ORDER BY Id"))
            << c.name;
        std::filesystem::remove(link);
    }
}

}  // namespace
