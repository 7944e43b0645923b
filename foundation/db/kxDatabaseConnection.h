// kxDatabaseConnection: the engine-neutral interface of a database connection (SQLite, ODBC). A connection
// holds at most one current statement; one thread uses a connection at a time and it takes no locks.
#pragma once

#include <cstdint>

#include "foundation/Layer.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"

class kxArray;
class kxStructure;

// SQL texts and connect texts travel as kxSecuredString and are deciphered only while handed to the engine.
// Every failure throws kxDatabaseException with one message text.
class kxDatabaseConnection {
public:
    // Engine types: they select the last-insert-key query and nothing else.
    static constexpr int32_t kEngineNone = 0;
    static constexpr int32_t kEngineSqlServer = 1;
    static constexpr int32_t kEngineMySql = 2;
    static constexpr int32_t kEngineSQLite = 3;

    // secureResults: text columns are read as SecuredString values instead of String values.
    kxDatabaseConnection(bool secureResults, int32_t engineType)
        : m_bSecureResults(secureResults), m_nEngineType(engineType) {}
    virtual ~kxDatabaseConnection() = default;
    kxDatabaseConnection(const kxDatabaseConnection&) = delete;
    kxDatabaseConnection& operator=(const kxDatabaseConnection&) = delete;

    // The key of the last inserted row, by the engine type's query (which replaces the current statement).
    virtual int32_t GetLastInsertKey();

    virtual void Connect(const kxSecuredString& user, const kxSecuredString& password,
                         const kxSecuredString& driver, const kxSecuredString& server,
                         const kxSecuredString& database, int loginTimeout, int connectionTimeout) = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;

    virtual void SetAutoCommit(bool on);  // the base does nothing
    virtual void BeginTransaction();      // "begin transaction"
    virtual void Commit();                // "commit transaction"
    virtual void Rollback();              // "rollback transaction"

    // Steps the current statement again; returns the engine's result code.
    virtual int ExecutePrepared() = 0;
    // Prepares (or replaces) the current statement and performs its first step; rows are read afterwards.
    virtual void Execute(const kxSecuredString& sql, bool sqlInError) = 0;
    // As Execute, with parameters bound in order; with reuse, the current statement is run again unchanged.
    virtual int ExecuteWithParams(const kxSecuredString& sql, const kxArray& params, bool reuse,
                                  bool sqlInError) = 0;
    // Runs sql and gives every row as one element of rows (Structure by column name, or Array); the count.
    virtual int FetchAll(const kxSecuredString& sql, const kxArray& params, kxArray& rows, bool asStructures,
                         bool sqlInError) = 0;
    // The next row of the current statement; false when there is none.
    virtual bool FetchRow(kxStructure& row) = 0;
    virtual bool FetchValues(kxArray& values) = 0;
    virtual void CloseStatement() = 0;
    virtual int RowsAffected() = 0;
    virtual int ColumnCount() = 0;
    virtual int GetTables(kxArray& names) = 0;
    virtual int GetColumns(const kxSecuredString& table, kxArray& columns) = 0;
    virtual int GetColumnNames(kxArray& names) = 0;
    virtual bool GetColumnTypes(kxArray& types) = 0;
    virtual kxString RowIdColumnName() = 0;
    virtual void GetPrimaryKeyColumns(const kxSecuredString& table, kxArray& names) = 0;
    // Prepares sql as the current statement when there is none.
    virtual void PrepareStatement(const kxSecuredString& sql, bool sqlInError) = 0;

    bool GetSecureResults() const { return m_bSecureResults; }
    int32_t GetEngineType() const { return m_nEngineType; }

protected:
    bool m_bSecureResults;
    int32_t m_nEngineType;
};
