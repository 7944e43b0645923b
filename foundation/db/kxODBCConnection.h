// kxODBCConnection: kxDatabaseConnection over an ODBC 3 driver manager (unixODBC), for the local batch store
// when it is configured for a database other than SQLite. One thread uses a connection at a time; no locks.
#pragma once

#include <memory>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/db/kxDatabaseConnection.h"
#include "foundation/kxWipingString.h"

struct kxODBCColumn;

// Every failing ODBC call throws kxDatabaseException with the diagnostic text of the handle it ran on
// ("Unknown error." when the driver manager has no diagnostic record). The statement handle is allocated by
// the first statement operation and lives until Disconnect; each new execution drops the previous result's
// column records, and the first fetch after it describes and binds the columns again.
class kxODBCConnection : public kxDatabaseConnection {
public:
    // The driver name the local batch store uses when none is configured.
    static constexpr char kSqlServerDriver[] = "SQL Server";

    explicit kxODBCConnection(bool secureResults = true, int32_t engineType = kEngineSqlServer);
    ~kxODBCConnection() override;

    // Connects through the driver with a connect text of user, password, driver, server and database. User,
    // driver and server must not be empty (checked in that order, before any handle is allocated). A failed
    // connect leaves the connection disconnected.
    void Connect(const kxSecuredString& user, const kxSecuredString& password, const kxSecuredString& driver,
                 const kxSecuredString& server, const kxSecuredString& database, int loginTimeout,
                 int connectionTimeout) override;
    void Disconnect() override;  // never throws
    bool IsConnected() const override { return m_hConnection != nullptr; }

    void SetAutoCommit(bool on) override;
    void Commit() override;
    void Rollback() override;

    // Runs the prepared statement again without parameters; returns 0.
    int ExecutePrepared() override;
    void Execute(const kxSecuredString& sql, bool sqlInError) override;
    // Prepares sql (unless reuse and a statement exists), binds params and executes; returns 0. A searched
    // UPDATE or DELETE that matches no row succeeds with 0 rows affected.
    int ExecuteWithParams(const kxSecuredString& sql, const kxArray& params, bool reuse,
                          bool sqlInError) override;
    int FetchAll(const kxSecuredString& sql, const kxArray& params, kxArray& rows, bool asStructures,
                 bool sqlInError) override;
    bool FetchRow(kxStructure& row) override;
    bool FetchValues(kxArray& values) override;
    void CloseStatement() override;  // cancels the statement
    int RowsAffected() override;
    int ColumnCount() override;
    int GetTables(kxArray& names) override;
    int GetColumns(const kxSecuredString& table, kxArray& columns) override;
    int GetColumnNames(kxArray& names) override;
    // The value type of each described column; false when none is described yet.
    bool GetColumnTypes(kxArray& types) override;
    kxString RowIdColumnName() override;                                               // empty
    void GetPrimaryKeyColumns(const kxSecuredString& table, kxArray& names) override;  // does nothing
    void PrepareStatement(const kxSecuredString& sql, bool sqlInError) override;

    // "uid=..;pwd=..;driver=..;server=..;database=..". A value holding ';', '{' or '}' is enclosed in braces
    // (a '}' inside doubled), so that it cannot end its attribute and add another.
    static kxWipingString BuildConnectText(const kxString& user, const kxString& password,
                                           const kxString& driver, const kxString& server,
                                           const kxString& database);
    // A driver's diagnostic message rebuilt around its SQLSTATE: each "]"-closed prefix kept with its
    // bracket, each remaining part preceded by "[state] ", all parts joined by single blanks.
    static kxString RebuildDiagnostic(const kxString& message, const kxString& state);

private:
    void* ObtainStatement();
    void ResetStatement();   // closes the cursor, unbinds the columns and resets the parameters
    void DeleteColumns();    // drops the column records and unbinds their buffers
    void DescribeColumns();  // describes and binds the columns of the current result when not done yet
    [[noreturn]] void ThrowStatementError(const kxString& sql, bool sqlInError) const;

    void* m_hEnvironment = nullptr;
    void* m_hConnection = nullptr;
    void* m_hStatement = nullptr;
    void* m_hDescriptor = nullptr;  // never allocated here; released on disconnect when present
    std::vector<std::unique_ptr<kxODBCColumn>> m_columns;
};
