// kxLocalBatch, the local batch store ("LocalBatchReport"): keeps the open batch of a point-of-sale
// integration in a BATCH table (SQLite, or SQL Server or MySQL through ODBC), indexes its open transactions,
// numbers its batches and closes them. Thread safe: every public operation runs under the store's one lock
// (re-entrant).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/db/kxConnectionFactory.h"
#include "foundation/db/kxDatabaseConnection.h"
#include "foundation/kxException.h"
#include "foundation/kxLock.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"
#include "foundation/kxWipingString.h"
#include "localbatch/Layer.h"
#include "localbatch/store/kxBatchNumbering.h"
#include "localbatch/store/kxLocalBatchRecords.h"
#include "localbatch/store/kxOpenTransactionIndex.h"

// Result codes.
namespace kxLocalBatchCode {
enum Code : int32_t {
    Failure = 6000,     // any other failure
    NotOpened = 6001,   // an operation before Open; a failure while loading the open parameters
    Database = 6002,    // a connection or database failure
    Validation = 6003,  // a request check failed
    EmptyRequest = 6004,
    EmptyResponse = 6005
};
}  // namespace kxLocalBatchCode

// Life: built (not opened) -> Open -> opened (connected or not; the index and the current batch number loaded
// when the connect and check succeeded) -> operations -> Close -> not opened; a later Open starts afresh. A
// failed Open still leaves the store opened, so that later operations fail at their connect instead. When
// Open's connect or check failed, the next operation that connects redoes the check and then the two loads
// before anything else: it is refused (6002) while the check fails, and never records on an empty index. With
// keep connected 0 the connection exists only during an operation; with 1 it is made by Open and must stay
// up. Connection texts and the encryption password are held only enciphered.
class kxLocalBatch {
public:
    kxLocalBatch();
    ~kxLocalBatch();
    kxLocalBatch(const kxLocalBatch&) = delete;
    kxLocalBatch& operator=(const kxLocalBatch&) = delete;

    // --- Public operations (each takes the lock; failures go into the caller's result block) ---------------
    // Starts afresh with the parameters (null: none, so no encryption password and version 0), connects,
    // checks the BATCH table (SQLite) or the "Store And Forward" version (ODBC), then loads the current batch
    // number and the open transactions.
    void Open(kxLocalBatchOpenParams* params);
    // Records one transaction: the request (enciphered with the encryption password) and the XML reply of the
    // record decide what is stored (see kxTransactionRecorder). The whole recording is one database
    // transaction: when any part of it fails, nothing of it stays in the database or in memory (index, open
    // pre-authorizations, current batch number). A null record: nothing happens.
    void RecordTransaction(kxLocalBatchTransaction* transaction);
    // Closes the open rows of the batch (a null block: nothing happens). Both of its updates are one database
    // transaction: when either fails, no row is closed and the index and the sequence stay as they were.
    void CloseBatch(kxLocalBatchResult* out);
    // The time-outs of the next connect, in seconds.
    void SetTimeouts(int login, int connection);
    // Releases everything; the store is no longer opened.
    void Close();

    // The connection a connect creates for a database type; CreateLocalBatchConnection unless a test gives
    // its own. Kept through Open and Close. Not while an operation runs.
    using ConnectionFactory = std::function<std::unique_ptr<kxDatabaseConnection>(int32_t databaseType)>;
    void SetConnectionFactory(ConnectionFactory factory);

    // --- Queries (take the lock) ---------------------------------------------------------------------------
    bool IsOpened() const;
    bool IsConnected() const;
    kxString CurrentBatchNumber() const;
    // The login and connection time-outs of the next connect, in seconds.
    std::pair<int32_t, int32_t> Timeouts() const;
    int32_t LastErrorCode() const;
    kxString LastError() const;

    // --- Steps for the store's own operations --------------------------------------------------------------
    // The caller holds Lock() (kxScopedLock) for the whole operation and brackets database work between
    // BeginOperation and EndOperation.
    kxLock& Lock() const { return lock_; }
    // Connects (keep connected 0) or checks the kept connection (1); throws kxDatabaseException.
    void BeginOperation();
    // Disconnects with keep connected 0, ignoring failures.
    void EndOperation();
    void ClearLastError();
    // text (when given) becomes the last error text; the code is kept; out (when given) gets both.
    void SetResult(kxLocalBatchResult* out, int32_t code, const char* text = nullptr);
    // The shared catch routine: the exception's text, "PREFIX: " put in front unless it starts with the
    // prefix already, becomes the last error text, code the last error code; out (when given) gets both.
    // Without an exception the text is "Unknown Error" (with out) or "PREFIX: Unknown Error" (without out,
    // with a prefix).
    void SetError(const kxException* error, const char* prefix, int32_t code, kxLocalBatchResult* out);
    // Inside a catch handler only: reports the exception being handled, a kxDatabaseException as 6002 with
    // the "DATABASE" prefix, a kxValidationException as 6003 with "VALIDATION", any other kxException as
    // 6000, anything else as "Unknown Error" with 6000.
    void ReportCaught(kxLocalBatchResult* out);
    // Every stored transaction's batch number: with generated numbers, an empty one is replaced by the next
    // id and a given one refused; otherwise one must be given. A number other than the current one closes the
    // batch first and becomes current. Throws kxValidationException; database failures as
    // kxDatabaseException.
    void CheckBatchNumber(const char* batchNumber);
    // The check after an insert or update that must change exactly one row; throws kxDatabaseException.
    static void CheckRowCount(int count, bool insert);

    kxDatabaseConnection& Connection() { return *connection_; }  // only between Begin and EndOperation
    kxOpenTransactionIndex& Index() { return index_; }
    const kxBatchNumbering& Numbering() const { return numbering_; }
    // The table the store works on (plain text, checked to be an identifier at Open).
    kxWipingString TableName() const;
    // Times through NowForSqlServer take this flag.
    bool UsesServerTime() const { return serverTime_; }
    // Null when Open had none.
    const kxSecuredString* EncryptionPassword() const { return encryptionPassword_.get(); }
    // The column names of the index slots, in slot order (filled by the first Open).
    const std::array<kxString, kxIndexSlot::Count_>& IndexColumnNames() const { return indexColumns_; }

private:
    void Reset();
    void LoadParameters(kxLocalBatchOpenParams& params);
    void ApplyDefaults();
    bool Connect();
    bool ConnectAndCheck(kxLocalBatchResult* out);
    bool CheckDatabase(kxLocalBatchResult* out);
    bool CompleteOpen(kxLocalBatchResult* out);
    void CheckTable();
    void CheckVersion();
    void LoadCurrentBatchNumber(kxLocalBatchResult* out);
    void SkipClosedBatchIds();
    void LoadOpenTransactions(kxLocalBatchResult* out);
    void CloseBatchRows(bool byBatchChange);
    void InTransaction(const std::function<void()>& work);
    void BeginTransaction();
    void EndTransaction();       // back to auto-commit after a good commit, ignoring failures
    void RollbackTransaction();  // ignores failures
    void Run(const kxString& sql, const kxArray& params);
    void FinishStatement();  // ends a read early, ignoring failures

    mutable kxCriticalSectionLock lock_;
    ConnectionFactory connectionFactory_ = CreateLocalBatchConnection;
    std::unique_ptr<kxSecuredString> userName_;
    std::unique_ptr<kxSecuredString> password_;
    std::unique_ptr<kxSecuredString> driver_;
    std::unique_ptr<kxSecuredString> server_;
    std::unique_ptr<kxSecuredString> database_;
    std::unique_ptr<kxSecuredString> table_;
    std::unique_ptr<kxDatabaseConnection> connection_;
    float expectedVersion_ = 0;
    int32_t loginTimeout_ = 0;
    int32_t connectionTimeout_ = 0;
    bool opened_ = false;
    bool openPending_ = false;  // Open's check and loads are still to be done
    int32_t lastErrorCode_ = 0;
    int32_t databaseType_ = kLocalBatchSQLite;
    bool keepConnected_ = false;
    bool serverTime_ = true;
    kxBatchNumbering numbering_;
    kxOpenTransactionIndex index_;
    kxString lastError_;
    std::array<kxString, kxIndexSlot::Count_> indexColumns_;
    kxString currentBatchNumber_;
    std::unique_ptr<kxSecuredString> encryptionPassword_;
};
