/*
 * Runs durable writes against real files in a temporary folder and checks contents, mode and the
 * number of folder entries. Failures come from the fault seam or from a missing folder, and the
 * old file must survive the injected ones. The descriptor write is tested on its own through a
 * pipe.
 */
#include "platform/DurableFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace platform {
namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts entries so that a leftover temporary file shows up whatever its random suffix.
size_t EntriesIn(const std::filesystem::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(DurableFileTest, ReplacesWholeFileWithModeAndLeavesNoTemporary) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "state.dat").string();
    std::ofstream(path) << "old contents that are longer";
    // The explicit length keeps the text from ending at the embedded zero byte.
    const std::string bytes("new\0bytes\r\n", 11);

    ASSERT_TRUE(WriteFileDurably(path, bytes));
    EXPECT_EQ(ReadText(path), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);

    ASSERT_TRUE(WriteFileDurably(path, "", 0644));
    EXPECT_EQ(ReadText(path), "");
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(DurableFileTest, EachInjectedFailureKeepsTheOldFile) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "counter.dat").string();
    ASSERT_TRUE(WriteFileDurably(path, "0042"));
    for (DurableStep step : {DurableStep::kCreate, DurableStep::kWrite, DurableStep::kReplace}) {
        SCOPED_TRACE(static_cast<int>(step));
        // Installed after the first write, and removed at the end of each round before the next
        // step is tried.
        ScopedDurableFault fault([&](const std::string& p) { return p == path ? step : DurableStep::kNone; });
        const DurableResult result = WriteFileDurably(path, "0043");
        EXPECT_FALSE(result);
        EXPECT_EQ(result.failed, step);
        EXPECT_EQ(result.error, ENOSPC);
        EXPECT_EQ(ReadText(path), "0042");
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
    EXPECT_TRUE(WriteFileDurably(path, "0043"));  // the seam is gone with its scope
}

TEST(DurableFileTest, MissingFolderFailsAtCreate) {
    testsupport::TempDir dir;
    const DurableResult result = WriteFileDurably((dir.path() / "none" / "x.dat").string(), "x");
    EXPECT_EQ(result.failed, DurableStep::kCreate);
    EXPECT_EQ(result.error, ENOENT);
}

TEST(DurableFileTest, WriteAllToFdWritesEveryByteThroughAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Small enough for the pipe to hold: this thread writes everything before it reads, so a
    // larger text could block.
    const std::string bytes(4000, 'x');
    ASSERT_TRUE(WriteAllToFd(fds[1], bytes));
    ::close(fds[1]);
    std::string got(8000, '\0');
    size_t total = 0;
    // The loop ends when read returns 0, which needs the write end closed first.
    for (ssize_t n; (n = ::read(fds[0], got.data() + total, got.size() - total)) > 0;) total += n;
    ::close(fds[0]);
    EXPECT_EQ(total, bytes.size());
}

}  // namespace
}  // namespace platform
