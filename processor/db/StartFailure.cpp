/*
 * Judges a failure by its kind first, then by SQLite's code, with errno or the mount deciding two
 * cases.
 */
#include "processor/db/StartFailure.h"

#include <sqlite3.h>

#include <cerrno>

bool IsLastingDatabaseFailure(const kxDBFailure& failure) {
    if (failure.kind == kxDBFailure::EClass::kRefused) return true;
    // SQLITE_CORRUPT_INDEX, 779 (0x30B), becomes 11, SQLITE_CORRUPT.
    switch (failure.code & 0xFF) {  // the primary code of an extended one
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return true;
        case SQLITE_CANTOPEN:
            return failure.systemErrno == EACCES || failure.systemErrno == EPERM;
        case SQLITE_READONLY:
            return !failure.onReadOnlyMount;
        default:
            return false;
    }
}
