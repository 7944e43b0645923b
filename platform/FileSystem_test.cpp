/*
 * Runs the file helpers against a real file system, mostly inside a temporary folder, and checks
 * results through the standard library or stat so that a helper is not judged only by itself.
 * Failure cases also check what was left behind, since refusing an operation is worth little if
 * files changed meanwhile. The tests with relative names need the temporary folder as working
 * folder, and the settings test changes the process environment, so these tests must not run
 * concurrently within one process.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileSystemTest, WildcardsFollowWindowsRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*", ".hidden", true},
        {"*.txt", "Notes.TXT", true},
        {"*.txt", "notes.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*log*", "KELTRIX_LOGS", true},
        {"x*y*z", "xaayzz", true},
        {"exact.dat", "EXACT.DAT", true},
        {"exact.dat", "exact.da", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches);
    }
}

TEST(FileSystemTest, StatusOfFileFolderLinkAndBackslashPath) {
    testsupport::TempDir dir(true);
    fs::create_directory("sub");
    WriteText("sub/f.txt", "12345");
    fs::create_symlink("sub", "link");

    // The backslash must act as a separator; taken literally it would name a file that does not
    // exist here.
    const FileStatus file = GetFileStatus("sub\\f.txt");
    EXPECT_TRUE(file.exists);
    EXPECT_FALSE(file.isFolder);
    EXPECT_TRUE(file.isRegular);
    EXPECT_EQ(file.size, 5u);
    EXPECT_NE(file.written, TimePoint{});

    const FileStatus link = GetFileStatus("link");
    // The folder flag comes from the target and the link flag from the path itself, so both hold
    // at once.
    EXPECT_TRUE(link.exists && link.isFolder && link.isLink);
    EXPECT_FALSE(link.isRegular);
    // A FIFO exists but is neither a folder nor a plain file. Asking for its status does not open
    // it, so the test cannot block waiting for a writer.
    ASSERT_EQ(0, ::mkfifo("fifo", 0600));
    EXPECT_TRUE(GetFileStatus("fifo").exists);
    EXPECT_FALSE(GetFileStatus("fifo").isRegular);
    EXPECT_FALSE(GetFileStatus("missing").exists);
    EXPECT_FALSE(GetFileStatus("").exists);

    ASSERT_TRUE(SetReadOnly("sub/f.txt", true));
    // The flag is taken from the permission bits and not from an attempted write, so it holds even
    // when the tests run as root.
    EXPECT_TRUE(GetFileStatus("sub/f.txt").readOnly);
    ASSERT_TRUE(SetReadOnly("sub/f.txt", false));
    EXPECT_FALSE(GetFileStatus("sub/f.txt").readOnly);
}

TEST(FileSystemTest, RemovingContentsNeverFollowsLinksOutOfTheTree) {
    testsupport::TempDir dir(true);
    fs::create_directories("outside/keep");
    WriteText("outside/keep/precious.txt", "x");
    fs::create_directories("tree/a/b");
    WriteText("tree/a/b/f.txt", "x");
    WriteText("tree/top.txt", "x");
    // The target is absolute because a relative one would be resolved from "tree/a", where
    // "outside" does not exist, and the link would dangle.
    fs::create_directory_symlink(fs::absolute("outside"), "tree/a/link-to-outside");

    EXPECT_TRUE(RemoveFolderContents("tree"));
    // Only the contents go; the folder itself stays, and the link inside it is removed without
    // touching its target.
    EXPECT_TRUE(fs::is_empty("tree"));
    EXPECT_TRUE(fs::exists("outside/keep/precious.txt"));

    // Here the link is the path passed in, not an entry met on the way down, so a different check
    // has to stop it.
    fs::create_directory_symlink(fs::absolute("outside"), "folder-link");
    EXPECT_FALSE(RemoveFolderContents("folder-link"));  // a link is not a folder to empty
    EXPECT_TRUE(fs::exists("outside/keep/precious.txt"));
    EXPECT_FALSE(RemoveFolderContents("missing"));
}

TEST(FileSystemTest, MoveNeverReplacesAndCopyOverwritesOnlyWhenAsked) {
    testsupport::TempDir dir(true);
    WriteText("a.txt", "A");
    WriteText("b.txt", "B");
    EXPECT_FALSE(MoveFileNoReplace("a.txt", "b.txt"));
    // A refused move must leave both files as they were, so source and target are each read back.
    EXPECT_EQ(ReadText("a.txt"), "A");
    EXPECT_EQ(ReadText("b.txt"), "B");
    EXPECT_TRUE(MoveFileNoReplace("a.txt", "c.txt"));
    EXPECT_FALSE(fs::exists("a.txt"));
    EXPECT_EQ(ReadText("c.txt"), "A");

    EXPECT_FALSE(CopyRegularFile("c.txt", "b.txt", false));
    EXPECT_EQ(ReadText("b.txt"), "B");
    EXPECT_TRUE(CopyRegularFile("c.txt", "b.txt", true));
    EXPECT_EQ(ReadText("b.txt"), "A");
    EXPECT_TRUE(CopyRegularFile("c.txt", "d.txt", false));
    EXPECT_EQ(ReadText("d.txt"), "A");
    EXPECT_FALSE(CopyRegularFile("missing", "e.txt", true));
    // The source is opened first, so a missing one fails before the target could be created, even
    // with overwriting allowed.
    EXPECT_FALSE(fs::exists("e.txt"));
}

TEST(FileSystemTest, ReplaceFileContentsKeepsModeAndLeavesNoTemporaryFile) {
    testsupport::TempDir dir(true);
    WriteText("state.ini", "old content that is longer");
    ::chmod("state.ini", 0640);
    // The new text is shorter than the old, so any leftover tail would show in the comparison.
    ASSERT_TRUE(ReplaceFileContents("state.ini", "new", 3));
    EXPECT_EQ(ReadText("state.ini"), "new");
    struct stat info {};
    ASSERT_EQ(::stat("state.ini", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_FALSE(ReplaceFileContents("missing.ini", "x", 1));
    // One entry means that only state.ini remains: the temporary file was renamed away, and the
    // failed call on missing.ini created nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST(FileSystemTest, TempFilesAreNewPrivateAndEndInTmp) {
    testsupport::TempDir dir;
    const std::string first = CreateTempFile("kx", dir.path().string());
    // The same prefix and folder are used again while the first file still exists, so the names
    // must differ.
    const std::string second = CreateTempFile("kx", dir.path().string());
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), dir.path());
    EXPECT_EQ(fs::path(first).filename().string().substr(0, 2), "kx");
    EXPECT_EQ(fs::path(first).extension(), ".tmp");
    struct stat info {};
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    // The folder is not created on demand; a missing one gives an empty path.
    EXPECT_EQ(CreateTempFile("kx", (dir.path() / "missing").string()), "");
}

TEST(FileSystemTest, FixedFolders) {
    // The kinds end at 9, so 10 is the first value past the range.
    EXPECT_EQ(SpecialFolder(10), "");
    EXPECT_FALSE(ModulePath().empty());
    EXPECT_TRUE(GetFileStatus(TempFolder()).isFolder);
    uint64_t total = 0;
    uint64_t free = 0;
    EXPECT_TRUE(GetDiskSpace(".", total, free));
    EXPECT_GT(total, 0u);
    // /proc has a file system type of its own that is not in the network list, so the answer does
    // not depend on how the disk is mounted.
    EXPECT_FALSE(IsNetworkFileSystem("/proc"));
    EXPECT_FALSE(IsOnReadOnlyMount("."));
}

TEST(FileSystemTest, CommonDocumentsFolderIsASetting) {
    testsupport::TempDir work(true);
    // Read back from the system after the switch, so that it matches the text the helper gets when
    // links are part of the temporary path.
    const std::string workFolder = std::filesystem::current_path().string();
    ::unsetenv(kDocumentsFolderVariable);
    // Unset: a folder under the working folder, made when missing.
    EXPECT_EQ(SpecialFolder(2), workFolder + "/KELTRIX_DOCUMENTS");
    // Nothing in the test makes this folder; the call above did.
    EXPECT_TRUE(GetFileStatus(workFolder + "/KELTRIX_DOCUMENTS").isFolder);

    struct Case {
        const char* name;
        const char* value;
        std::string expected;
    };
    // The relative case also shows that ".." is resolved in the text, as no "shared" folder
    // exists.
    const Case cases[] = {
        {"absolute folder as it stands, even missing", "/srv/docs/missing", "/srv/docs/missing"},
        {"relative folder under the working folder", "shared/../docs", workFolder + "/docs"},
        {"set but empty: no folder", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv(kDocumentsFolderVariable, c.value, 1);
        EXPECT_EQ(CommonDocumentsFolder(), c.expected);
        // Kind 2 must follow each change of the variable, which would fail if the first answer
        // were kept.
        EXPECT_EQ(SpecialFolder(2), c.expected);
    }
    // A folder named by the variable must not be created, unlike the default one. This relies on
    // the machine having no such path.
    EXPECT_FALSE(GetFileStatus("/srv/docs/missing").exists);
    ::unsetenv(kDocumentsFolderVariable);
}

}  // namespace
}  // namespace platform
