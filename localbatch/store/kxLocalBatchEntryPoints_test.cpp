// The five entry points over the program-wide store, and the rules of the caller's records.
#include "localbatch/store/kxLocalBatchEntryPoints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/db/kxScriptResource.h"
#include "foundation/kxCryptoApiCipher.h"
#include "localbatch/store/kxLocalBatch.h"
#include "localbatch/store/kxLocalBatchInstance.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"

namespace {

// Gives "0" only for a fully reset block, so one comparison checks all three fields. A block with
// failed 1, code 0 and no text would give "0 " with a trailing space and still not match.
std::string Outcome(const kxLocalBatchResult& result) {
    if (result.failed == 0 && result.code == 0 && result.message[0] == '\0') return "0";
    return std::to_string(result.code) + " " + result.message;
}

// An approved Balance inquiry: recorded without storing anything.
kxLocalBatchTransaction Balance(const char* password) {
    kxLocalBatchTransaction transaction;
    kxString ciphered;
    // The literal is split after \x1c because a hex escape takes in every hex digit that follows:
    // the A and c of AcctNo would otherwise become part of it.
    kxCryptoApiCipher::CryptOnce(kxString("TranCode=Balance\x1c"
                                          "AcctNo=4003000123456781"),
                                 ciphered, kxString(password), true, kxString(), kxCryptoApiCipher::kHashSha1,
                                 kxCryptoApiCipher::kCipherTripleDes);
    // Copied by length, since enciphered bytes may include zeros that would end a string copy
    // early.
    std::memcpy(transaction.request, ciphered.Text(), ciphered.Length());
    transaction.requestLength = static_cast<int32_t>(ciphered.Length());
    std::strcpy(transaction.reply,
                "<RStream><CmdResponse><CmdStatus>Approved</CmdStatus></CmdResponse></RStream>");
    std::strcpy(transaction.batchNumber, "100");
    return transaction;
}

TEST(LocalBatchEntryPoints, BeforeTheProgramBuiltTheStore) {
    ASSERT_EQ(nullptr, g_LocalBatch);
    kxLocalBatchOpenParams params;
    LocalBatchOpen(&params);
    // A store that is built but not opened also answers 6001, so the text is compared here to tell
    // the two cases apart.
    EXPECT_EQ("6001 The local batch store has not been built by the program.", Outcome(params.result));
    kxLocalBatchTransaction transaction;
    LocalBatchRecordTransaction(&transaction);
    EXPECT_EQ(6001, transaction.result.code);
    // With no record there is nowhere to report to; these calls pass by returning without a crash.
    LocalBatchOpen(nullptr);
    LocalBatchRecordTransaction(nullptr);
    LocalBatchCloseBatch(nullptr);
    LocalBatchSetTimeouts(1, 2);
    LocalBatchClose();
}

// A second instance while one is installed (two program objects at once) leaves the first store in place, and
// each instance removes only its own.
TEST(LocalBatchEntryPoints, ASecondInstanceLeavesTheFirstStoreInstalled) {
    ASSERT_EQ(nullptr, g_LocalBatch);
    {
        kxLocalBatchInstance first;
        // Kept so that the later checks prove it is the same store, not merely that one is
        // installed.
        kxLocalBatch* const installed = g_LocalBatch;
        ASSERT_NE(nullptr, installed);
        {
            // This instance still builds a store of its own. Its destructor at the end of the
            // block deletes that one and leaves g_LocalBatch alone, because the two pointers
            // differ.
            kxLocalBatchInstance second;
            EXPECT_EQ(installed, g_LocalBatch);
        }
        EXPECT_EQ(installed, g_LocalBatch);  // the entry points still work on the first store
    }
    EXPECT_EQ(nullptr, g_LocalBatch);
}

// Gives each test its own SQLite file with the batch schema and a store that is installed but not
// opened. The member order matters: path_ is made from dir_, and instance_ comes last so that it
// is destroyed first, closing the store while the directory object still exists.
class LocalBatchEntryPointsOpen : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::UseBatchSchema();
        std::string script;
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // database without its table.
        ASSERT_TRUE(LoadScriptResource(kBatchSchemaScriptId, script));
        kxString error;
        ASSERT_TRUE(kxSQLiteConnection::RunScript(path_.c_str(), script.c_str(), &error)) << error.Text();
    }
    // The database text points into path_, and copying the record copies only the pointer, so the
    // result is usable only while the fixture lives and path_ is unchanged. The password must
    // equal the one given to Balance, or the store could not decipher the request.
    kxLocalBatchOpenParams Params() {
        kxLocalBatchOpenParams params;
        params.database = path_.c_str();
        params.encryptionPassword = "pw";
        params.databaseVersion = 1;
        params.loginTimeout = 7;
        params.connectionTimeout = 8;
        return params;
    }

    testsupport::TempDir dir_{true};
    std::string path_ = dir_ / "batch.db";
    kxLocalBatchInstance instance_;
};

// A record before Open, a result-only reset keeping the request, reply and batch number, and the same record
// again after Open.
TEST_F(LocalBatchEntryPointsOpen, RecordBeforeAndAfterOpen) {
    // The record is empty, yet the answer is 6001 and not 6004: the opened check comes before the
    // checks of the request.
    kxLocalBatchTransaction fresh;
    LocalBatchRecordTransaction(&fresh);
    EXPECT_EQ("6001 Function \"Open\" must be called first.", Outcome(fresh.result));

    kxLocalBatchTransaction transaction = Balance("pw");
    LocalBatchRecordTransaction(&transaction);
    EXPECT_EQ("6001 Function \"Open\" must be called first.", Outcome(transaction.result));
    // A copy of the whole record, so that the comparisons after the reset cover the full request
    // array and not just its used bytes.
    const kxLocalBatchTransaction kept = transaction;
    transaction.Reset(true);
    EXPECT_EQ("0", Outcome(transaction.result));
    EXPECT_EQ(0, std::memcmp(kept.request, transaction.request, sizeof(kept.request)));
    EXPECT_EQ(kept.requestLength, transaction.requestLength);
    EXPECT_STREQ(kept.reply, transaction.reply);
    EXPECT_STREQ("100", transaction.batchNumber);

    kxLocalBatchOpenParams params = Params();
    LocalBatchOpen(&params);
    ASSERT_EQ("0", Outcome(params.result));
    LocalBatchRecordTransaction(&transaction);
    EXPECT_EQ("0", Outcome(transaction.result));

    LocalBatchClose();
    // The block holds success from the previous call, so the 6001 can only come from this one.
    LocalBatchRecordTransaction(&transaction);
    EXPECT_EQ("6001 Function \"Open\" must be called first.", Outcome(transaction.result));
}

// Open without a parameter record connects with the defaults but holds no encryption password: recording is
// refused rather than attempted with none.
TEST_F(LocalBatchEntryPointsOpen, OpenWithoutParametersCannotRecord) {
    // Without a record Open has no result block, so its effect shows only in the next call. That
    // call's text differs from the "must be called first" one, which shows that the store counts
    // as opened.
    LocalBatchOpen(nullptr);
    kxLocalBatchTransaction transaction = Balance("pw");
    LocalBatchRecordTransaction(&transaction);
    EXPECT_EQ(
        "6001 No encryption password is held: \"Open\" must be called with one before transactions are "
        "recorded.",
        Outcome(transaction.result));
}

TEST_F(LocalBatchEntryPointsOpen, CloseBatchAndTimeouts) {
    // A store is installed here, so the null reaches the store's own CloseBatch instead of being
    // handled in the entry point.
    LocalBatchCloseBatch(nullptr);
    kxLocalBatchResult result;
    LocalBatchCloseBatch(&result);
    EXPECT_EQ("6001 Function \"Open\" must be called first.", Outcome(result));

    // Time-outs set before Open give way to the parameter record's.
    LocalBatchSetTimeouts(30, 40);
    kxLocalBatchOpenParams params = Params();
    LocalBatchOpen(&params);
    ASSERT_EQ("0", Outcome(params.result));
    // The two values differ from each other, so a swap of login and connection time-out would show
    // as well.
    EXPECT_EQ(std::make_pair(7, 8), g_LocalBatch->Timeouts());
    LocalBatchSetTimeouts(30, 40);
    EXPECT_EQ(std::make_pair(30, 40), g_LocalBatch->Timeouts());

    // A failure is planted first, so the "0" below proves that a successful close resets the
    // block. Nothing was recorded, so closing an empty batch counts as success.
    result.SetFailure(6002, "stale");
    LocalBatchCloseBatch(&result);
    EXPECT_EQ("0", Outcome(result));
}

TEST(LocalBatchRecords, ResetAndCopyRules) {
    kxLocalBatchOpenParams params;
    EXPECT_EQ(nullptr, params.database);
    EXPECT_EQ(3, params.databaseType);
    EXPECT_EQ(1, params.serverTime);
    // Each value differs from its default (1 against 3, 0 against 1), so the full reset further
    // down has something visible to restore.
    params.database = "x.db";
    params.databaseType = 1;
    params.serverTime = 0;
    params.result.SetFailure(6002, "failed");
    params.Reset(true);
    EXPECT_EQ("0", Outcome(params.result));
    EXPECT_STREQ("x.db", params.database);
    params.Reset(false);
    EXPECT_EQ(nullptr, params.database);
    EXPECT_EQ(3, params.databaseType);
    EXPECT_EQ(1, params.serverTime);

    kxLocalBatchTransaction transaction = Balance("pw");
    transaction.accountSource = 3;
    transaction.storedAndForwarded = 1;
    transaction.result.SetFailure(6000, "failed");
    transaction.Reset(false);
    // A newly built record serves as the reference. Comparing whole arrays also finds bytes left
    // behind the first zero, which a string comparison would miss.
    const kxLocalBatchTransaction fresh;
    EXPECT_EQ("0", Outcome(transaction.result));
    EXPECT_EQ(0, std::memcmp(fresh.request, transaction.request, sizeof(fresh.request)));
    EXPECT_EQ(0, std::memcmp(fresh.reply, transaction.reply, sizeof(fresh.reply)));
    EXPECT_EQ(0, std::memcmp(fresh.batchNumber, transaction.batchNumber, sizeof(fresh.batchNumber)));
    // All three were positive before the reset, so leftovers could not cancel each other out in
    // the sum.
    EXPECT_EQ(0, transaction.requestLength + transaction.accountSource + transaction.storedAndForwarded);

    kxLocalBatchResult result;
    // The message array has 4096 bytes and the last is the terminator, so 4095 of the 5000
    // characters remain.
    result.SetFailure(6003, std::string(5000, 'v').c_str());
    EXPECT_EQ(std::string(4095, 'v'), result.message);
    kxLocalBatchResult copy;
    // This text has 4000 characters and the one copied over it 24, so index 100 lies inside the
    // old text and beyond the new.
    copy.SetFailure(6000, std::string(4000, 'w').c_str());
    result.SetFailure(6004, "Request cannot be empty.");
    copy.CopyResult(result);
    EXPECT_EQ("6004 Request cannot be empty.", Outcome(copy));
    EXPECT_EQ('\0', copy.message[100]);  // the longer earlier message is cleared, not overwritten in part
    copy.CopyResult(copy);
    EXPECT_EQ("6004 Request cannot be empty.", Outcome(copy));
}

}  // namespace
