// The fixed message texts of the database layer, kept in one place. Read-only; any thread.
#pragma once

#include "foundation/Layer.h"

namespace kxdbtext {

inline constexpr char kConnectFirst[] = "Method \"Connect\" must be executed first.";
inline constexpr char kPrepareFirst[] = "Method \"PrepareStatement\" must be called before execution.";
inline constexpr char kNotConnected[] = "Not connected to database.";
inline constexpr char kNoDatabaseType[] = "No database type specified.";
inline constexpr char kNoLastInsertKey[] = "Failed to get the last insert key.";
// Placed between the engine's message and the statement when a failure carries the SQL text.
inline constexpr char kSqlStatementSeparator[] = "\r\nSQL STATEMENT\r\n";

// ODBC connection.
inline constexpr char kEmptyUser[] = "User name cannot be empty.";
inline constexpr char kEmptyDriver[] = "ODBC driver name cannot be empty.";
inline constexpr char kEmptyServer[] = "Database server name/ip cannot be empty.";
inline constexpr char kUnknownError[] = "Unknown error.";

// Database preparation.
inline constexpr char kCreateFolderFailed[] = "Failed to create database directory: ";
inline constexpr char kNoCreateScript[] = "Failed to locate the SQL create script resource.";
inline constexpr char kFolderInFilesPlace[] = "a folder is in the database file's place";

}  // namespace kxdbtext
