/*
 * Exercises the file-system helpers against real files, environment variables and a settable
 * clock. Most tests start with a fresh temporary folder and use paths relative to it, so they
 * depend on the process's working folder. Expected results are checked through the standard
 * library where that is possible, so a helper is not just compared with itself. Tests that set TZ,
 * SHELL or the documents setting change state of the whole process, and later calls in the same
 * process can see it.
 */
#include "foundation/kxFileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "foundation/kxException.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The unnamed stream is destroyed at the end of the statement, so the text is flushed and the file
// closed before a helper looks at it. Binary mode keeps the byte count equal to the text length.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The message of the kxException that `action` throws, or "<no exception>".
template <typename F>
std::string ThrownMessage(F action) {
    // Another exception type is not turned into text but passes on to the test framework, so it
    // cannot be mistaken for an expected message.
    try {
        action();
    } catch (const kxException& e) {
        return e.Message().Str();
    }
    return "<no exception>";
}

TEST(FileSystemHelpersTest, ExistenceSizeAndReadOnly) {
    testsupport::TempDir dir(true);
    fs::create_directory("sub");
    WriteText("sub/f.txt", "hello");
    // The backslash must work as a separator here, although the file was created through a '/'
    // path.
    EXPECT_TRUE(FileExists(kxString("sub\\f.txt")));
    EXPECT_FALSE(FileExists(kxString("sub")));
    EXPECT_TRUE(FolderExists(kxString("sub")));
    EXPECT_FALSE(FolderExists(kxString("sub/f.txt")));
    EXPECT_FALSE(FileExists(kxString("")));
    EXPECT_EQ(GetFileSizeValue(kxString("sub/f.txt")), 5u);
    // A folder gives 0, the same value as an empty file, so the size alone cannot tell the two
    // apart.
    EXPECT_EQ(GetFileSizeValue(kxString("sub")), 0u);
    EXPECT_TRUE(SetFileReadOnly(kxString("sub/f.txt"), true));
    EXPECT_TRUE(IsFileReadOnly(kxString("sub/f.txt")));
    EXPECT_TRUE(SetFileReadOnly(kxString("sub/f.txt"), false));
    EXPECT_FALSE(IsFileReadOnly(kxString("sub/f.txt")));
    EXPECT_FALSE(SetFileReadOnly(kxString("missing"), true));
    EXPECT_TRUE(DeleteFileIfExists(kxString("sub/f.txt")));
    // The first call removed the file, so a second one has nothing to delete and reports false.
    EXPECT_FALSE(DeleteFileIfExists(kxString("sub/f.txt")));
}

TEST(FileSystemHelpersTest, CreateNestedFolders) {
    testsupport::TempDir dir(true);
    fs::create_directory("x");
    // Only y and z are missing; creating at least one level is enough for true, even though x was
    // there before.
    EXPECT_TRUE(CreateFolderPath(kxString("x\\y\\z")));
    EXPECT_TRUE(fs::is_directory("x/y/z"));
    EXPECT_FALSE(CreateFolderPath(kxString("x\\y\\z")));  // every level existed already
    EXPECT_TRUE(CreateFolderPath(kxString("single")));
    EXPECT_FALSE(CreateFolderPath(kxString("single")));
    EXPECT_FALSE(CreateFolderPath(kxString("")));
    const std::string absolute = (dir.path() / "abs" / "deeper").string();
    EXPECT_TRUE(CreateFolderPath(kxString(absolute)));
    EXPECT_TRUE(fs::is_directory(absolute));
    WriteText("blocker", "file in the way");
    // A plain file stands where a folder level is needed, so the path cannot be completed and the
    // result is false.
    EXPECT_FALSE(CreateFolderPath(kxString("blocker/inner")));
}

TEST(FileSystemHelpersTest, RenameNeverReplacesAndCopyHonoursOverwrite) {
    testsupport::TempDir dir(true);
    fs::create_directory("d");
    WriteText("d/a.txt", "A");
    // The new name is a bare file name, and the file must stay in d rather than move to the
    // working folder.
    EXPECT_TRUE(RenameFile(kxString("d\\a.txt"), kxString("b.txt")));
    EXPECT_TRUE(fs::exists("d/b.txt"));
    EXPECT_FALSE(fs::exists("d/a.txt"));

    WriteText("d/a.txt", "new");
    EXPECT_FALSE(RenameFile(kxString("d/a.txt"), kxString("b.txt")));  // b.txt exists: nothing changes
    std::ifstream b("d/b.txt");
    // The old content "A" shows that the refused rename left the target alone; "new" here would
    // mean it was replaced.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "A");
    EXPECT_TRUE(fs::exists("d/a.txt"));
    EXPECT_FALSE(RenameFile(kxString("d/missing.txt"), kxString("c.txt")));

    // Both files exist now, so the two calls differ only in the overwrite flag.
    EXPECT_FALSE(CopyFileTo(kxString("d/a.txt"), kxString("d/b.txt"), false));
    EXPECT_TRUE(CopyFileTo(kxString("d/a.txt"), kxString("d/b.txt"), true));
    EXPECT_FALSE(CopyFileTo(kxString("d/missing"), kxString("d/c.txt"), true));
}

TEST(FileSystemHelpersTest, DeleteFolderLeavesLinkedOutsideFolderIntact) {
    testsupport::TempDir dir(true);
    fs::create_directories("outside");
    WriteText("outside/precious.txt", "x");
    fs::create_directories("tree/a/b");
    WriteText("tree/a/b/f.txt", "x");
    // The link target is made absolute because a relative one would be resolved from tree/a, where
    // no "outside" exists. The link would then dangle and the test would prove nothing about
    // following it.
    fs::create_directory_symlink(fs::absolute("outside"), "tree/a/link");
    EXPECT_TRUE(DeleteFolder(kxString("tree"), false));
    EXPECT_FALSE(fs::exists("tree"));
    EXPECT_TRUE(fs::exists("outside/precious.txt"));
    EXPECT_FALSE(DeleteFolder(kxString(""), true));
    EXPECT_FALSE(DeleteFolder(kxString("tree"), true));
}

TEST(FileSystemHelpersTest, FileTimesAsFileTimeAndDosWords) {
    testsupport::TempDir dir(true);
    WriteText("f.txt", "x");
    // 2020-06-15 12:34:56 UTC
    const auto when = std::chrono::sys_days(std::chrono::year(2020) / 6 / 15) + std::chrono::hours(12) +
                      std::chrono::minutes(34) + std::chrono::seconds(56);
    // utimensat takes the access time first and the modification time second. Both get the same
    // whole second, because the sum of days, hours, minutes and seconds counts in seconds.
    const timespec times[2] = {{static_cast<time_t>(when.time_since_epoch().count()), 0},
                               {static_cast<time_t>(when.time_since_epoch().count()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "f.txt", times, 0), 0);
    // The Unix time 1592224496 plus the 11644473600 seconds from 1601 to 1970 is 13236698096
    // seconds, times 10000000 units per second.
    EXPECT_EQ(GetFileTimeValue(kxString("f.txt"), 2), 132366980960000000ULL);
    uint16_t date = 0;
    uint16_t time = 0;
    ASSERT_TRUE(GetFileDosDateTime(kxString("f.txt"), 2, &date, &time));
    // A DOS date keeps the years since 1980 above bit 9, the month above bit 5 and the day below,
    // so 2020 is stored as 40.
    EXPECT_EQ(date, (40 << 9) | (6 << 5) | 15);
    // DOS time has a resolution of two seconds, so 56 seconds are stored as 28.
    EXPECT_EQ(time, (12 << 11) | (34 << 5) | 28);
    EXPECT_EQ(GetFileTimeValue(kxString("f.txt"), 3), 0u);
    EXPECT_EQ(GetFileTimeValue(kxString("."), 2), 0u);  // a folder
    EXPECT_FALSE(GetFileDosDateTime(kxString("f.txt"), 2, nullptr, &time));
    EXPECT_FALSE(GetFileDosDateTime(kxString("missing"), 2, &date, &time));
}

TEST(FileSystemHelpersTest, CurrentFileTimeFollowsTheInjectedClock) {
    // The value is copied before setenv, which may invalidate the returned pointer. The pointer
    // itself is later only tested for null, to tell an unset TZ from an empty one.
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    platform::ManualClock clock(platform::TimePoint(std::chrono::seconds(86400)));  // 1970-01-02 00:00 UTC
    {
        // The inner block ends the scoped clock before the time zone is put back.
        platform::ScopedClock scoped(clock);
        EXPECT_EQ(GetCurrentFileTime(true), 116444736000000000ULL + 86400ULL * 10000000ULL);
        // EST5 lies five hours behind UTC, so the local value counts 86400 - 18000 = 68400
        // seconds, which is 19:00 on 1 January 1970.
        EXPECT_EQ(GetCurrentFileTime(false), 116444736000000000ULL + (86400ULL - 5 * 3600) * 10000000ULL);
        uint16_t date = 0;
        uint16_t time = 0;
        GetCurrentDosDateTime(&date, &time, true);  // 1970 is before DOS time: left alone
        EXPECT_EQ(date, 0);
        clock.SetNow(
            platform::TimePoint(std::chrono::sys_days(std::chrono::year(2000) / 1 / 1).time_since_epoch()));
        GetCurrentDosDateTime(&date, &time, true);
        // The year 2000 is 20 years after 1980; midnight makes the time word 0.
        EXPECT_EQ(date, (20 << 9) | (1 << 5) | 1);
        EXPECT_EQ(time, 0);
    }
    if (oldTz) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(FileSystemHelpersTest, ExecutableCheck) {
    testsupport::TempDir dir(true);
    WriteText("x.exe", "just text, no program");
    WriteText("picture.bmp", "not an image either");
    // The running test program is a loadable image by definition, so a copy of it under an .exe
    // name serves as the valid case. The copy must succeed, or the last check would fail for the
    // wrong reason.
    ASSERT_TRUE(fs::copy_file(platform::ModulePath(), "prog.exe"));
    EXPECT_EQ(ThrownMessage([] { ValidateExecutableFile(kxString("x.exe")); }),
              "x.exe is not a valid Win32 application file format (not in correct \"Portable Executable\" "
              "format).");
    EXPECT_EQ(ThrownMessage([] { ValidateExecutableFile(kxString("missing.exe")); }),
              "Cannot find file (missing.exe).");
    EXPECT_EQ(ThrownMessage([] { ValidateExecutableFile(kxString("")); }), "Filename cannot be empty.");
    // This file is no program either, but its extension asks for nothing beyond existence.
    EXPECT_TRUE(ValidateExecutableFile(kxString("picture.bmp")));
    EXPECT_TRUE(ValidateExecutableFile(kxString("prog.exe")));
}

TEST(FileSystemHelpersTest, GuidTemporaryFilesAndFixedFolders) {
    const std::string guid = CreateGuidString('{', '}', '-').Str();
    EXPECT_TRUE(std::regex_match(
        guid, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
        << guid;
    // With '\0' for both brackets and the separator only the digits remain: 8 + 4 + 4 + 4 + 12 =
    // 32.
    EXPECT_EQ(CreateGuidString('\0', '\0', '\0').Length(), 32u);
    EXPECT_NE(CreateGuidString('{', '}', '-'), CreateGuidString('{', '}', '-'));

    testsupport::TempDir dir;
    const kxString name = CreateTempFileName(kxString("kx"), kxString(dir.path().string()));
    // The file must already exist when its name is returned, which reserves the name for the
    // caller.
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(GetFileSizeValue(name), 0u);
    const std::string missing = (dir.path() / "missing").string();
    EXPECT_EQ(ThrownMessage([&] { CreateTempFileName(kxString("kx"), kxString(missing)); }),
              "Unable to create a temporary file in folder: (" + missing + ").");
    EXPECT_EQ(GetWindowsTempFolder(true, false).Str().back(), '/');
    EXPECT_TRUE(FolderExists(GetWindowsTempFolder(false, false)));

    // Kind 10 is the first value past the valid range 0 to 9.
    EXPECT_STREQ(GetSpecialFolderPath(10).Text(), "");
    ::setenv(platform::kDocumentsFolderVariable, "/srv/documents", 1);
    // The test does not create this folder; the setting's text is expected back as it stands.
    EXPECT_STREQ(GetSpecialFolderPath(2).Text(), "/srv/documents");  // the common documents setting
    ::unsetenv(platform::kDocumentsFolderVariable);
    EXPECT_TRUE(FileExists(GetModulePath(false)));
    EXPECT_TRUE(FolderExists(GetModulePath(true)));
    EXPECT_GT(GetDiskTotalBytes(kxString(".")), 0u);
    EXPECT_EQ(GetDiskFreeBytes(kxString("")), 0u);
}

TEST(FileSystemHelpersTest, EnvironmentAndShell) {
    ::setenv("KX_TEST_VALUE", "forty-two", 1);
    bool found = false;
    EXPECT_STREQ(GetEnvironmentValue(kxString("KX_TEST_VALUE"), &found).Text(), "forty-two");
    EXPECT_TRUE(found);
    // found is still true from the call before, so this also checks that the helper resets it.
    EXPECT_STREQ(GetEnvironmentValue(kxString("KX_TEST_SURELY_UNSET"), &found).Text(), "");
    EXPECT_FALSE(found);
    EXPECT_STREQ(GetEnvironmentValue(kxString(""), nullptr).Text(), "");

    ::setenv("SHELL", "/bin/bash", 1);
    // SHELL is set before the first call here because that call fills a cache.
    EXPECT_STREQ(GetCommandShell(true, true).Text(), "/bin/bash");
    EXPECT_STREQ(GetCommandShell(false, true).Text(), "bash");
}

}  // namespace
