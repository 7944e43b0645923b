/*
 * Chooses the connection class; the caller owns the result, and the engine type given here later
 * decides which query GetLastInsertKey runs.
 */
#include "foundation/db/kxConnectionFactory.h"

#include "foundation/db/kxODBCConnection.h"
#include "foundation/db/kxSQLiteConnection.h"

std::unique_ptr<kxDatabaseConnection> CreateLocalBatchConnection(int32_t databaseType) {
    if (databaseType == kLocalBatchSQLite) {
        return std::make_unique<kxSQLiteConnection>(true, kxDatabaseConnection::kEngineSQLite);
    }
    return std::make_unique<kxODBCConnection>(true, kxDatabaseConnection::kEngineSqlServer);
}
