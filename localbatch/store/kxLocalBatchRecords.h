/* The records a caller of the local batch store fills and reads: the result block, the open parameters and
 * the transaction, each with the result block as its first member. The caller owns them; the store reads the
 * parameters and the transaction and writes the result block only during a call. C and C++.
 *
 * The layout is fixed (no packing pragma: natural alignment, 32-bit ints, 4-byte aligned):
 *   kxLocalBatchResult       failed @0, code @4, message[4096] @8; size 4104
 *   kxLocalBatchOpenParams   result @0, the nine text pointers @4104 to @4168 (8 bytes each on 64-bit
 *                            Linux), databaseVersion @4176, loginTimeout @4180, connectionTimeout @4184,
 *                            databaseType @4188, the four byte flags @4192 to @4195; size 4200
 *   kxLocalBatchTransaction  result @0, request[5000] @4104, requestLength @9104, reply[5000] @9108,
 *                            batchNumber[50] @14108, accountSource @14160, storedAndForwarded @14164;
 *                            size 14168
 */
#pragma once

#include "localbatch/Layer.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <type_traits>
#else
#include <stddef.h>
#include <stdint.h>
#endif

enum {
    kxLocalBatchMessageSize = 4096,  /* the result's message, with its terminating zero */
    kxLocalBatchRequestSize = 5000,  /* the encrypted request's bytes */
    kxLocalBatchReplySize = 5000,    /* the XML reply, with its terminating zero */
    kxLocalBatchBatchNumberSize = 50 /* the batch number, with its terminating zero */
};

/* Database types of the open parameters. */
enum { kxLocalBatchTypeSqlServer = 1, kxLocalBatchTypeMySql = 2, kxLocalBatchTypeSQLite = 3 };

/* A call succeeded when the block is left reset (failed 0, code 0). Codes: 6000 other failure, 6001 not
 * opened or open parameters rejected, 6002 database, 6003 validation, 6004 empty request, 6005 empty reply.
 */
typedef struct kxLocalBatchResult {
    int32_t failed;                        /* 1 when the call reported a failure */
    int32_t code;                          /* 6000 to 6005 */
    char message[kxLocalBatchMessageSize]; /* the failure's text, at most 4095 characters and a zero */

#ifdef __cplusplus
    kxLocalBatchResult() {
        ResetResult();
    }
    // Failed 0, code 0, the message all zero.
    void ResetResult();
    // Failed, code and the message text of other (nothing when other is this block).
    void CopyResult(const kxLocalBatchResult& other);
    // Sets the failure: failed 1, the code, and text cut to 4095 characters (null: empty).
    void SetFailure(int32_t failureCode, const char* text);
#endif
} kxLocalBatchResult;

/* The texts are the caller's; the store copies them. A null text leaves the store's default in place; an
 * empty text is taken as given. */
typedef struct kxLocalBatchOpenParams {
    kxLocalBatchResult result;
    const char* userName;
    const char* password;
    const char* driver; /* ODBC driver; default "SQL Server" (not for SQLite) */
    const char* server;
    const char* database;           /* for SQLite the database file's path */
    const char* table;              /* default BATCH; letters, digits and underscores only */
    const char* encryptionPassword; /* required: the password the requests are enciphered with */
    const char* autoCloseTime;      /* a time of day; only with generated batch numbers */
    const char* batchIdDateFormat;  /* 999, YYYY999, YYYYMMDD, ...; only with generated numbers */
    float databaseVersion;          /* required, not 0: the lowest acceptable version (ODBC) */
    int32_t loginTimeout;           /* seconds */
    int32_t connectionTimeout;      /* seconds */
    int32_t databaseType;           /* 1 SQL Server, 2 MySQL (both through ODBC), 3 SQLite (default) */
    uint8_t keepConnected;          /* 1: connect once at Open; 0: connect for every operation */
    uint8_t serverTime;             /* 1 (default): times in SQL Server's millisecond steps (never SQLite) */
    uint8_t generateBatchNumbers;   /* 1: the store makes the batch ids and refuses the caller's */
    uint8_t sequenceFirst;          /* 1: the sequence stands before the date part of an id */

#ifdef __cplusplus
    kxLocalBatchOpenParams() {
        Reset(false);
    }
    // Unless resultOnly, every parameter back to its default; then the result block is reset.
    void Reset(bool resultOnly);
#endif
} kxLocalBatchOpenParams;

/* One recorded transaction: the request as it was sent (enciphered with the store's encryption password) and
 * the XML reply that came back. */
typedef struct kxLocalBatchTransaction {
    kxLocalBatchResult result;
    char request[kxLocalBatchRequestSize]; /* raw bytes of the enciphered request */
    int32_t requestLength;                 /* bytes used in request: 1 to 5000 */
    char reply[kxLocalBatchReplySize];     /* the XML reply, zero-terminated (read within its 5000 bytes) */
    char batchNumber[kxLocalBatchBatchNumberSize]; /* zero-terminated; empty when the store makes the ids */
    int32_t accountSource;                         /* entry method: 1 Chip to 8 Token; stored by name */
    uint8_t storedAndForwarded; /* 1: a declined or failed transaction is stored with IsSAF "Yes" */

#ifdef __cplusplus
    kxLocalBatchTransaction();
    // The result block is reset; unless resultOnly, every other field is cleared too.
    void Reset(bool resultOnly);
#endif
} kxLocalBatchTransaction;

#ifdef __cplusplus
static_assert(std::is_standard_layout_v<kxLocalBatchResult> &&
              std::is_standard_layout_v<kxLocalBatchOpenParams> &&
              std::is_standard_layout_v<kxLocalBatchTransaction>);
static_assert(sizeof(kxLocalBatchResult) == 4104 && offsetof(kxLocalBatchResult, message) == 8);
static_assert(offsetof(kxLocalBatchOpenParams, userName) == 4104 &&
              offsetof(kxLocalBatchOpenParams, databaseVersion) == 4104 + 9 * sizeof(const char*));
static_assert(offsetof(kxLocalBatchOpenParams, sequenceFirst) ==
              offsetof(kxLocalBatchOpenParams, databaseVersion) + 4 * 4 + 3);
static_assert(sizeof(void*) != 8 || (offsetof(kxLocalBatchOpenParams, databaseVersion) == 4176 &&
                                     sizeof(kxLocalBatchOpenParams) == 4200));
static_assert(offsetof(kxLocalBatchTransaction, request) == 4104 &&
              offsetof(kxLocalBatchTransaction, requestLength) == 9104 &&
              offsetof(kxLocalBatchTransaction, reply) == 9108 &&
              offsetof(kxLocalBatchTransaction, batchNumber) == 14108 &&
              offsetof(kxLocalBatchTransaction, accountSource) == 14160 &&
              offsetof(kxLocalBatchTransaction, storedAndForwarded) == 14164 &&
              sizeof(kxLocalBatchTransaction) == 14168);
#endif
