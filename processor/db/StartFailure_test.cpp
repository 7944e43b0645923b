#include "processor/db/StartFailure.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

namespace {

// The start's rule by SQLite's code, for the codes a test cannot make on this machine (an account without
// permission, a read-only mount, a full or failing disk); the text plays no part.
TEST(StartFailureTest, LastingByTheCodeNeverByTheText) {
    struct Case {
        const char* name;
        kxDBFailure failure;
        bool lasting;
    };
    auto with = [](int code, int systemErrno = 0, bool onReadOnlyMount = false) {
        kxDBFailure failure;
        failure.text = "database disk image is malformed";  // a text that must not decide
        failure.code = code;
        failure.systemErrno = systemErrno;
        failure.onReadOnlyMount = onReadOnlyMount;
        return failure;
    };
    const Case cases[] = {
        {"a refusal", kxDBFailure::Refused("no BATCH table in the file"), true},
        {"corrupt, extended", with(SQLITE_CORRUPT_INDEX), true},
        {"not a database", with(SQLITE_NOTADB), true},
        {"cannot open: permission", with(SQLITE_CANTOPEN, EACCES), true},
        {"cannot open: not permitted", with(SQLITE_CANTOPEN, EPERM), true},
        {"cannot open: no such file", with(SQLITE_CANTOPEN, ENOENT), false},
        {"cannot open: too many files", with(SQLITE_CANTOPEN, EMFILE), false},
        {"read-only file", with(SQLITE_READONLY), true},
        {"read-only on a read-only mount", with(SQLITE_READONLY, EROFS, true), false},
        {"busy", with(SQLITE_BUSY), false},
        {"locked", with(SQLITE_LOCKED_SHAREDCACHE), false},
        {"I/O error, extended", with(SQLITE_IOERR_READ, EIO), false},
        {"disk full", with(SQLITE_FULL, ENOSPC), false},
        {"no memory", with(SQLITE_NOMEM), false},
        {"another code", with(SQLITE_ERROR), false},
        {"no code", with(0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lasting, IsLastingDatabaseFailure(c.failure)) << c.name;
}

}  // namespace
