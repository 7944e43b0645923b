/*
 * Writes files into a temporary folder and reads them back through ReadSmallFile, first the ones
 * it must accept, then a table of things it must refuse with their reason text. `text` starts as
 * "stale" where it has to come back empty, so a call that left it alone would fail.
 */
#include "platform/SmallFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace platform {
namespace {

TEST(SmallFileTest, ReadsARegularFileWhole) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "state.dat").string();
    // An octal escape ends after three digits, so this is '1', '2', byte 3, '4', CR and LF; the
    // length of 7 also takes in the literal's closing NUL. A read that stopped at a NUL or changed
    // line ends would not match.
    const std::string bytes("12\0034\r\n", 7);
    std::ofstream(path, std::ios::binary) << bytes;
    std::string text;
    ASSERT_TRUE(ReadSmallFile(path, text));
    EXPECT_EQ(text, bytes);

    // Cuts the file to nothing: an empty file is a success, not a failure.
    std::ofstream(path, std::ios::trunc);
    text = "stale";
    ASSERT_TRUE(ReadSmallFile(path, text));
    EXPECT_EQ(text, "");
}

// Each thing that may stand where a small file is expected is refused with its reason, and a FIFO with no
// writer is refused at once instead of hanging the reader.
TEST(SmallFileTest, RefusesWhatIsNotASmallRegularFile) {
    testsupport::TempDir dir;
    const std::string missing = (dir.path() / "missing.dat").string();
    const std::string folder = (dir.path() / "folder").string();
    const std::string fifo = (dir.path() / "fifo").string();
    const std::string large = (dir.path() / "large.dat").string();
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte over the cap of 10 used below.
    std::ofstream(large) << std::string(11, 'x');

    struct Case {
        const char* name;
        std::string path;
        SmallFileError expected;
        const char* reason;
    } cases[] = {
        {"missing", missing, SmallFileError::kMissing, "no such file"},
        {"folder", folder, SmallFileError::kNotRegular, "not a regular file"},
        {"fifo", fifo, SmallFileError::kNotRegular, "not a regular file"},
        {"over the cap", large, SmallFileError::kTooLarge, "larger than 10 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "stale";
        const SmallFileResult result = ReadSmallFile(c.path, text, 10);
        EXPECT_EQ(result.failed, c.expected);
        EXPECT_EQ(SmallFileErrorText(result, 10), c.reason);
        EXPECT_EQ(text, "");
    }
}

}  // namespace
}  // namespace platform
