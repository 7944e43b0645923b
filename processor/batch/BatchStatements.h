// The statements that close or clear rows of the open batch, written in the SQL Server dialect with ODBC
// timestamp escapes (kxCDatabase::ExecuteSQL rewrites them for SQLite), the helper that fills in their times
// and the one that runs a close statement on the rows of one batch. Constants and free functions; any thread
// (RunCloseStatement on the thread that owns the database).
#pragma once

#include <ctime>
#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/batch/Layer.h"

// BatchClear and DeleteHolds: the selected rows closed, not held, Status "D", the stored account reduced to
// "CLEARED..." and its last four characters, the expiry to "XXXX".
inline constexpr char kClearStatement[] =
    "UPDATE BATCH SET BATCH.IsOpen = 0, BATCH.IsHeld = 0, BATCH.Status = 'D', BATCH.eAccount = 'CLEARED...' "
    "+ "
    "RIGHT(BATCH.eAccount,4) , BATCH.eExpiration = 'XXXX', BATCH.PostTime = %s, BATCH.PostDate = %s WHERE "
    "BATCH.IsOpen = 1";
inline constexpr char kDeleteHoldsStatement[] =
    "UPDATE BATCH SET BATCH.IsOpen = 0, BATCH.IsHeld = 0, BATCH.Status = 'D', BATCH.eAccount = 'CLEARED...' "
    "+ "
    "RIGHT(BATCH.eAccount,4) , BATCH.eExpiration = 'XXXX', BATCH.PostTime = %s, BATCH.PostDate = %s WHERE "
    "BATCH.IsHeld = 1";
// The close of an uploaded batch, every open row that is not held in one statement: closed, Status "X"
// unless voided ("V" stays), the stored account reduced to 'X' but its last four bytes (four or fewer stay as
// they are), a stored expiry to "XXXX" (an empty or missing one stays). Written for SQLite (the account's
// bytes counted as a blob, as the row-by-row masking counts them); only the qualifiers and timestamps are
// rewritten.
inline constexpr char kCloseMarkingStatement[] =
    "UPDATE BATCH SET BATCH.IsOpen = 0, "
    "BATCH.Status = CASE WHEN BATCH.Status = 'V' THEN 'V' ELSE 'X' END, "
    "BATCH.eAccount = CASE WHEN length(CAST(BATCH.eAccount AS BLOB)) > 4 "
    "THEN replace(hex(zeroblob(length(CAST(BATCH.eAccount AS BLOB)) - 4)), '00', 'X') || "
    "CAST(substr(CAST(BATCH.eAccount AS BLOB), -4) AS TEXT) ELSE BATCH.eAccount END, "
    "BATCH.eExpiration = CASE WHEN BATCH.eExpiration IS NULL OR BATCH.eExpiration = '' "
    "THEN BATCH.eExpiration ELSE 'XXXX' END, "
    "BATCH.PostTime = %s, BATCH.PostDate = %s WHERE BATCH.IsOpen = 1 AND BATCH.IsHeld = 0";
// The close of an uploaded batch when its rows could not be marked: every open row that is not
// held closed with Status "X" (voided rows too); the stored card data stays as it is.
inline constexpr char kBlanketCloseStatement[] =
    "UPDATE BATCH SET BATCH.IsOpen = 0, BATCH.Status = 'X', BATCH.PostTime = %s, BATCH.PostDate = %s WHERE "
    "BATCH.IsOpen = 1 AND BATCH.IsHeld = 0";

// One of the statements above with PostTime (`now`, local "{ ts 'YYYY-MM-DD hh:mm:ss' }") and PostDate (its
// day at 00:00:00) filled in.
std::string BatchStatement(const char* statement, std::time_t now);

// Runs kCloseMarkingStatement or kBlanketCloseStatement with the times of `now` on `database`: on every open
// row that is not held, or on those of batch `batchNo` alone when it is not empty (the number bound, never
// written into the statement). Throws the database layer's error.
void RunCloseStatement(kxCDatabase& database, const char* statement, std::time_t now,
                       const std::string& batchNo);
