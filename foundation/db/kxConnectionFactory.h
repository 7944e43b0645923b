// The local batch store's connection factory: the connection class for a configured database type.
// Any thread (no shared state).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Layer.h"
#include "foundation/db/kxDatabaseConnection.h"

// Database types of the local batch store.
constexpr int32_t kLocalBatchSqlServer = 1;
constexpr int32_t kLocalBatchMySql = 2;
constexpr int32_t kLocalBatchSQLite = 3;

// Type 3: a SQLite connection (secure results, engine type SQLite); any other type: an ODBC connection
// (secure results, engine type SQL Server).
std::unique_ptr<kxDatabaseConnection> CreateLocalBatchConnection(int32_t databaseType);
