// kxCDatabase: the database object the application works with: one SQLite connection, the connect text kept
// enciphered, SQL Server statements rewritten for SQLite, and the batch database's preparation. One thread
// uses an object at a time; each thread that needs the database opens its own object on the same file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/db/kxCDBException.h"
#include "foundation/db/kxDBFailure.h"
#include "foundation/db/kxDatabaseConnection.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"

class kxArray;
class kxSQLiteConnection;
class kxStructure;

// Failures: every operation that reaches the connection throws `new kxCDBException(message)`; the handler
// releases it with kxCDBException::Delete.
class kxCDatabase {
public:
    // The folder, under the working folder, that holds the batch database files.
    static constexpr char kDatabaseFolder[] = "KELTRIX_DB";
    // Open option: look at an existing file without changing it.
    static constexpr uint32_t kOpenReadOnly = 0x0002;

    kxCDatabase();
    virtual ~kxCDatabase();
    kxCDatabase(const kxCDatabase&) = delete;
    kxCDatabase& operator=(const kxCDatabase&) = delete;

    // Opens (creating when missing) the SQLite file whose path is connect, and keeps connect for Reconnect.
    // With kOpenReadOnly the file is only looked at: a missing file or one that is not a database throws, a
    // write throws, and the file and its folder are left as they were (kxSQLiteConnection::Connect). Other
    // option bits are ignored. Returns true.
    bool Open(const char* connect, uint32_t options = 0);
    // Opens the connection again with the stored connect text and open options; nothing without a text.
    void Reconnect();
    bool IsOpen() const;
    // The stored connect text; null before the first Open.
    const kxSecuredString* GetConnectText() const { return m_pConnectText.get(); }
    void Close();

    // Rewrites sql with TranslateSql and executes it; the statement stays current for FetchRow/FetchValues.
    // A closed database is reopened with the stored connect text first; one that cannot be throws.
    void ExecuteSQL(const char* sql, bool keepQualifiers);
    // The same with parameters bound in order (qualifiers kept).
    void ExecuteSQL(const char* sql, kxArray& params);
    bool FetchRow(kxStructure* row);
    bool FetchValues(kxArray* values);
    int RowsAffected();
    void CloseStatement();
    // PRAGMA table_info rows of the table (owner prefix removed); the count.
    int GetColumns(const kxString& table, kxArray& columns);
    // The primary-key column names of the table; the count.
    int GetPrimaryKeyColumns(const kxString& table, std::vector<kxString>& names);
    // Whether the open database has a table of that name (any letter case); false on any failure.
    bool TableExists(const char* name);

    // SQL Server to SQLite: drops "{ ts " escapes, "+" becomes "||", RIGHT(x,n) becomes substr(x,-n), the
    // owner prefix goes, and without keepQualifiers an UPDATE or DELETE loses its "TABLE." qualifiers. Text
    // inside single quotes is left as it is.
    static void TranslateSql(kxString& sql, bool keepQualifiers);
    // Removes every "[dbo]."; only when there is none, every "dbo.".
    static void StripOwner(kxString& sql);
    // The word after " from " (else "update ", else "delete "), up to the next blank; table unchanged when
    // there is no such word.
    static void ExtractTableName(const kxString& sql, kxString& table);

    // Creates the database folder and runs the schema script (resource scriptId, then extraScriptId when
    // present) on the file "KELTRIX_DB/<baseName>_<FileVersion with '_' for '.'>[R].db", whose path goes to
    // path. False with errorText on failure (empty when the version or base name is missing). Never throws.
    // With `requiredTable`, a file already there is used only when it is a database holding that table whose
    // every page reads as sound (PRAGMA quick_check, before anything is written to it), and the file, its
    // -wal and -shm are plain files (its data is not to be taken for a new database); only a missing file is
    // made anew. `failure`, when given, receives the failure with SQLite's codes, or the refusal of a file
    // or folder that is not of its kind (a file in the folder's place, a folder or FIFO in the file's, no
    // such table).
    static bool PrepareDatabase(std::string& path, std::string& errorText, unsigned scriptId,
                                unsigned extraScriptId, const char* baseName, bool appendR,
                                const char* requiredTable = nullptr, kxDBFailure* failure = nullptr);
    // The same steps with the scripts and the file version given (fileVersion null: no version table).
    static bool PrepareDatabaseFrom(std::string& path, std::string& errorText, const std::string* script,
                                    const std::string& extraScript, const char* baseName,
                                    const std::string* fileVersion, bool appendR,
                                    const char* requiredTable = nullptr, kxDBFailure* failure = nullptr);
    // Whether the database at connect has TERMINAL DATABASE at release "5.00"; false on any failure.
    static bool IsDatabaseVersionCurrent(const char* connect);

private:
    void OpenConnection();
    kxDatabaseConnection& Connection();  // reopened from the connect text when closed

    std::unique_ptr<kxSQLiteConnection> m_pConnection;
    std::unique_ptr<kxSecuredString> m_pConnectText;
};
