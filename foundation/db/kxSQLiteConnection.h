// kxSQLiteConnection: the SQLite engine behind kxDatabaseConnection, opened for durable writes (WAL journal,
// synchronous=FULL, secure_delete, a busy time-out), or read-only to look at a file without changing it. One
// thread uses a connection at a time; it takes no locks.
#pragma once

#include <vector>

#include "foundation/Layer.h"
#include "foundation/db/kxDBFailure.h"
#include "foundation/db/kxDatabaseConnection.h"

struct sqlite3;
struct sqlite3_stmt;

// Reading rows: Execute or ExecuteWithParams performs the first step and keeps its result pending; each
// FetchValues or FetchRow consumes the pending result first and steps anew only when there is none.
// Every step result other than "row" and "done" throws with SQLite's message.
class kxSQLiteConnection : public kxDatabaseConnection {
public:
    // How long a statement waits for a lock that another connection holds before it fails as busy.
    static constexpr int kBusyTimeoutMs = 5000;

    explicit kxSQLiteConnection(bool secureResults = false, int32_t engineType = kEngineNone);
    ~kxSQLiteConnection() override;

    // Only database (the file's path) is used; the file is created when missing. Read-only (SetReadOnly): the
    // file must exist and be a database (else this throws), every write throws, no journal setting is
    // written, and the connection leaves no file beside it that was not there before.
    void Connect(const kxSecuredString& user, const kxSecuredString& password, const kxSecuredString& driver,
                 const kxSecuredString& server, const kxSecuredString& database, int loginTimeout,
                 int connectionTimeout) override;
    void Disconnect() override;
    bool IsConnected() const override { return m_pDatabase != nullptr; }
    // Whether Connect opens read-only; kept for every later Connect until it is set again.
    void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }

    int ExecutePrepared() override;
    void Execute(const kxSecuredString& sql, bool sqlInError) override;
    int ExecuteWithParams(const kxSecuredString& sql, const kxArray& params, bool reuse,
                          bool sqlInError) override;
    int FetchAll(const kxSecuredString& sql, const kxArray& params, kxArray& rows, bool asStructures,
                 bool sqlInError) override;
    bool FetchRow(kxStructure& row) override;
    bool FetchValues(kxArray& values) override;
    // Resets the current statement; it stays current with its bindings.
    void CloseStatement() override;
    int RowsAffected() override;
    int ColumnCount() override;
    int GetTables(kxArray& names) override;
    int GetColumns(const kxSecuredString& table, kxArray& columns) override;
    int GetColumnNames(kxArray& names) override;
    bool GetColumnTypes(kxArray& types) override;  // false: SQLite has no fixed column types
    kxString RowIdColumnName() override;
    void GetPrimaryKeyColumns(const kxSecuredString& table, kxArray& names) override;
    void PrepareStatement(const kxSecuredString& sql, bool sqlInError) override;

    // Opens (or creates) the file at path on a handle of its own, runs script (kxRunSchemaScript: a column
    // the table has already is not added again) and closes it again. True only when the script ran;
    // otherwise *errorText (when given) gets SQLite's message, at most 4095 characters, and *failure (when
    // given) that text with SQLite's codes.
    static bool RunScript(const char* path, const char* script, kxString* errorText,
                          kxDBFailure* failure = nullptr);
    // Whether the existing file at path is a database that holds the table `table` and whose every page
    // reads as sound (PRAGMA quick_check); never creates the file nor writes to it (a WAL file left beside
    // it is read, and stays). False with `failure`: SQLite's (a page check that finds damage is
    // SQLITE_CORRUPT, its first finding in the text), or a refusal when the table is missing.
    static bool CheckExistingDatabase(const char* path, const char* table, kxDBFailure& failure);

private:
    void FinalizeStatement();
    void Step();  // steps the current statement into the pending result; throws on an error result
    void BindParameters(const kxArray& params);
    [[noreturn]] void ThrowError() const;

    std::vector<kxString> m_columnNames;
    sqlite3* m_pDatabase = nullptr;
    sqlite3_stmt* m_pStatement = nullptr;
    int m_nPendingStep = -1;
    // The current statement gave "done" (or was reset): fetching does not step it again.
    bool m_bDone = false;
    bool m_bReadOnly = false;
};
