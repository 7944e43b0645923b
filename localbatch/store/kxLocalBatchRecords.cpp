/*
 * Clears, fills and copies the records that callers share with the store. Both Reset methods go
 * through ResetResult, and with resultOnly they stop there, so a caller can send the same record
 * again.
 */
#include "localbatch/store/kxLocalBatchRecords.h"

#include <cstring>

#include "foundation/db/kxConnectionFactory.h"

// The type numbers are declared in two places and databaseType travels as a plain integer, so the
// build stops when they differ.
static_assert(kxLocalBatchTypeSqlServer == kLocalBatchSqlServer &&
              kxLocalBatchTypeMySql == kLocalBatchMySql && kxLocalBatchTypeSQLite == kLocalBatchSQLite);

void kxLocalBatchResult::ResetResult() {
    failed = 0;
    code = 0;
    std::memset(message, 0, sizeof(message));
}

void kxLocalBatchResult::CopyResult(const kxLocalBatchResult& other) {
    // Without this return, the clearing below would wipe the message before it is copied onto
    // itself.
    if (&other == this) return;
    failed = other.failed;
    code = other.code;
    std::memset(message, 0, sizeof(message));
    std::memcpy(message, other.message, sizeof(message) - 1);  // the last byte stays the terminator
}

void kxLocalBatchResult::SetFailure(int32_t failureCode, const char* text) {
    failed = 1;
    code = failureCode;
    std::memset(message, 0, sizeof(message));
    // The cleared last byte ends a text that was cut. The text must not point into this block's
    // own message, which is already zero by now.
    if (text) std::strncpy(message, text, sizeof(message) - 1);
}

void kxLocalBatchOpenParams::Reset(bool resultOnly) {
    if (!resultOnly) {
        // The pointers are only dropped, not freed: the texts belong to the caller.
        userName = password = driver = server = database = table = nullptr;
        encryptionPassword = autoCloseTime = batchIdDateFormat = nullptr;
        databaseVersion = 0;
        loginTimeout = connectionTimeout = 0;
        databaseType = kxLocalBatchTypeSQLite;
        keepConnected = generateBatchNumbers = sequenceFirst = 0;
        serverTime = 1;
    }
    result.ResetResult();
}

kxLocalBatchTransaction::kxLocalBatchTransaction() {
    std::memset(request, 0, sizeof(request));
    requestLength = 0;
    std::memset(reply, 0, sizeof(reply));
    Reset(false);
}

void kxLocalBatchTransaction::Reset(bool resultOnly) {
    result.ResetResult();
    if (resultOnly) return;
    std::memset(request, 0, sizeof(request));
    requestLength = 0;
    std::memset(reply, 0, sizeof(reply));
    std::memset(batchNumber, 0, sizeof(batchNumber));
    accountSource = 0;
    storedAndForwarded = 0;
}
