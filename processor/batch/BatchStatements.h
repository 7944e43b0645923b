// The statements that close or clear rows of the open batch, written in the SQL Server dialect with ODBC
// timestamp escapes (kxCDatabase::ExecuteSQL rewrites them for SQLite), and the one helper that fills in
// their times. Constants and a free function; any thread.
#pragma once

#include <ctime>
#include <string>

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
// The close of an uploaded batch when its rows could not be marked one by one: every open row that is not
// held closed with Status "X" (voided rows too); the stored card data stays as it is.
inline constexpr char kBlanketCloseStatement[] =
    "UPDATE BATCH SET BATCH.IsOpen = 0, BATCH.Status = 'X', BATCH.PostTime = %s, BATCH.PostDate = %s WHERE "
    "BATCH.IsOpen = 1 AND BATCH.IsHeld = 0";

// One of the statements above with PostTime (`now`, local "{ ts 'YYYY-MM-DD hh:mm:ss' }") and PostDate (its
// day at 00:00:00) filled in.
std::string BatchStatement(const char* statement, std::time_t now);
