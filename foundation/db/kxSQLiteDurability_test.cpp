// A writer killed outright (SIGKILL) right after its commits: every row it had committed is in the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/kxArray.h"
#include "foundation/kxVariant.h"
#include "tests/support/TempDir.h"

namespace {

kxSecuredString S(const std::string& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.c_str());
    return secured;
}

void Open(kxSQLiteConnection& connection, const std::string& path) {
    const kxSecuredString none;
    connection.Connect(none, none, none, none, S(path), 0, 0);
}

// The child: inserts rows for ever, single rows and transactions of ten in turn, and after each commit has
// returned writes the highest committed number to the pipe.
[[noreturn]] void WriteUntilKilled(const std::string& path, int reportFd) {
    try {
        kxSQLiteConnection connection;
        Open(connection, path);
        for (int n = 1;;) {
            const bool batch = (n / 10) % 2 == 1;
            if (batch) connection.BeginTransaction();
            for (int i = 0; i < (batch ? 10 : 1); ++i, ++n) {
                kxArray params;
                params.AddInteger(n);
                connection.ExecuteWithParams(S("INSERT INTO t (n, v) VALUES (?, 'committed')"), params, false,
                                             false);
            }
            if (batch) connection.Commit();
            const int committed = n - 1;
            if (::write(reportFd, &committed, sizeof committed) != sizeof committed) break;
        }
    } catch (...) {
    }
    ::_exit(1);
}

TEST(SQLiteDurabilityTest, CommittedRowsSurviveAKilledWriter) {
    testsupport::TempDir dir;
    const std::string path = dir / "batch.db";
    {
        kxSQLiteConnection connection;
        Open(connection, path);
        connection.Execute(S("CREATE TABLE t (n INTEGER PRIMARY KEY, v TEXT NOT NULL)"), false);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        WriteUntilKilled(path, fds[1]);
    }
    ::close(fds[1]);
    int committed = 0;
    int reported = 0;
    while (committed < 300 && ::read(fds[0], &reported, sizeof reported) == sizeof reported)
        committed = reported;
    ::kill(child, SIGKILL);  // most likely in the middle of the next insert
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
    ASSERT_GE(committed, 300);

    kxSQLiteConnection reader;
    Open(reader, path);
    reader.Execute(S("SELECT COUNT(*), MIN(n), MAX(n) FROM t WHERE v = 'committed'"), false);
    kxArray values;
    ASSERT_TRUE(reader.FetchValues(values));
    const int count = values.GetAt(0)->GetInteger();
    EXPECT_GE(count, committed);
    EXPECT_EQ(values.GetAt(1)->GetInteger(), 1);
    EXPECT_EQ(values.GetAt(2)->GetInteger(), count);  // no gaps: nothing committed was lost
    reader.Execute(S("PRAGMA integrity_check"), false);
    ASSERT_TRUE(reader.FetchValues(values));
    EXPECT_EQ(values.GetAt(0)->GetString(), "ok");
}

}  // namespace
