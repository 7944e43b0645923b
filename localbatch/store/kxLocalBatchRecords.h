// The records a caller of the local batch store fills and reads: the result block, and the open parameters,
// which carry a result block at their front. The caller owns them; the store reads the parameters and writes
// the result block only during a call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/db/kxConnectionFactory.h"

// A call succeeded when the block is left reset (failed 0, code 0).
struct kxLocalBatchResult {
    static constexpr size_t kMessageSize = 4096;

    int32_t failed = 0;               // 1 when the call reported a failure
    int32_t code = 0;                 // 6000 to 6005
    char message[kMessageSize] = {};  // the failure's text, at most 4095 characters and a zero

    // Failed 0, code 0, the message all zero.
    void ResetResult();
    // Failed, code and the message text of other (nothing when other is this block).
    void CopyResult(const kxLocalBatchResult& other);
    // Sets the failure: failed 1, the code, and text cut to 4095 characters (null: empty).
    void SetFailure(int32_t failureCode, const char* text);
};

// The texts are the caller's; the store copies them. A null text leaves the store's default in place; an
// empty text is taken as given.
struct kxLocalBatchOpenParams : kxLocalBatchResult {
    const char* userName = nullptr;
    const char* password = nullptr;
    const char* driver = nullptr;  // ODBC driver; default "SQL Server" (not for SQLite)
    const char* server = nullptr;
    const char* database = nullptr;            // for SQLite the database file's path
    const char* table = nullptr;               // default BATCH; letters, digits and underscores only
    const char* encryptionPassword = nullptr;  // required
    const char* autoCloseTime = nullptr;       // a time of day; only with generated batch numbers
    const char* batchIdDateFormat = nullptr;   // 999, YYYY999, YYYYMMDD, ...; only with generated numbers
    float databaseVersion = 0;                 // required, not 0: the lowest acceptable version (ODBC)
    int32_t loginTimeout = 0;                  // seconds
    int32_t connectionTimeout = 0;             // seconds
    int32_t databaseType = kLocalBatchSQLite;  // 1 SQL Server, 2 MySQL (both through ODBC), 3 SQLite
    uint8_t keepConnected = 0;                 // 1: connect once at Open; 0: connect for every operation
    uint8_t serverTime = 1;            // 1: times in SQL Server's millisecond steps (never for SQLite)
    uint8_t generateBatchNumbers = 0;  // 1: the store makes the batch ids and refuses the caller's
    uint8_t sequenceFirst = 0;         // 1: the sequence stands before the date part of an id

    kxLocalBatchOpenParams() { Reset(false); }
    // Unless resultOnly, every parameter back to its default; then the result block is reset.
    void Reset(bool resultOnly);
};
