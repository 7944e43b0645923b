/*
 * Checks the folder listings, the attribute bits and the file dates against real files that each
 * test makes first. The files are named by relative path and listed through ".", so the working
 * directory has to be a fresh folder; leftovers would change the counts. The fixture also pins the
 * time zone, because listed times are local while file dates are UTC.
 */
#include "foundation/kxFolderEntry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The brackets let one string comparison check the names, their number and their order; an empty
// list gives an empty string.
std::string Names(const std::vector<kxFolderEntry>& entries) {
    std::string out;
    for (const auto& e : entries) out += "[" + e.Name.Str() + "]";
    return out;
}

// Sets a file's access and write times to `seconds` after 1970 UTC plus `milliseconds`.
void SetTimes(const char* path, time_t seconds, long milliseconds) {
    // The first element is the access time, the second the write time. The nanoseconds must stay
    // below one second, so milliseconds runs from 0 to 999; 250 becomes 250000000 ns.
    const timespec t[2] = {{seconds, milliseconds * 1000000}, {seconds, milliseconds * 1000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path, t, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs the test in a fixed zone without daylight saving (UTC-5).
class FolderEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        // Copied because the setenv below may invalidate the pointer from getenv.
        if (tz) oldTz_ = tz;
        ::setenv("TZ", "EST5", 1);
        ::tzset();
    }
    void TearDown() override {
        // An unset TZ is not the same as an empty one, so it is removed again instead of being set
        // to "".
        if (hadTz_) {
            ::setenv("TZ", oldTz_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    testsupport::TempDir dir_{true};
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(FolderEntryTest, ListsFilesAndFoldersWithoutDotEntries) {
    std::ofstream("b.txt") << "b";
    std::ofstream("A.txt") << "a";
    fs::create_directory("sub");
    std::vector<kxFolderEntry> entries(1);  // entries already there stay
    EXPECT_EQ(ListFolder(kxString("."), kxString("*.*"), entries), 3u);
    ASSERT_EQ(entries.size(), 4u);
    entries.erase(entries.begin());
    EXPECT_EQ(Names(entries), "[A.txt][b.txt][sub]");
    EXPECT_EQ(entries[0].Attributes & kxFolderEntry::kFolder, 0u);
    EXPECT_EQ(entries[1].Attributes & kxFolderEntry::kFolder, 0u);
    EXPECT_NE(entries[2].Attributes & kxFolderEntry::kFolder, 0u);

    std::vector<kxFolderEntry> none;
    EXPECT_EQ(ListFolder(kxString("missing"), kxString("*"), none), 0u);
    // An empty folder gives 0, so "." and ".." are not listed. The list is still empty after this,
    // which lets the next call be checked alone.
    EXPECT_EQ(ListFolder(kxString("sub"), kxString("*"), none), 0u);
    EXPECT_EQ(ListFolder(kxString("sub/"), kxString(""), none), 1u);  // the folder's own entry
    EXPECT_EQ(Names(none), "[sub]");
}

TEST_F(FolderEntryTest, ListMatchesUsesThePathsFolderAndPattern) {
    fs::create_directory("logs");
    for (const char* name : {"logs/a.log", "logs/b.LOG", "logs/c.txt", "top.log"}) std::ofstream(name) << "x";
    struct Case {
        const char* path;
        const char* names;
    };
    // A backslash separates folders too, and *.log also finds b.LOG. Without a folder the pattern
    // applies to the working directory, so the files in logs stay out.
    const Case cases[] = {
        {"logs\\*.log", "[a.log][b.LOG]"},
        {"logs/?.txt", "[c.txt]"},
        {"*.log", "[top.log]"},
        {"logs/none*", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<kxFolderEntry> entries;
        ListMatches(kxString(c.path), entries);
        EXPECT_EQ(Names(entries), c.names);
    }
}

TEST_F(FolderEntryTest, AttributeBits) {
    std::ofstream("plain.txt") << "x";
    std::ofstream(".hidden") << "x";
    std::ofstream("locked.txt") << "x";
    ::chmod("locked.txt", 0444);
    fs::create_symlink("plain.txt", "link.txt");
    struct Case {
        const char* name;
        uint32_t bits;
    };
    // The bits are compared whole: kNormal goes away as soon as another bit is set, and the link
    // reports itself, not the plain file it points to.
    const Case cases[] = {
        {"plain.txt", kxFolderEntry::kNormal},
        {".hidden", kxFolderEntry::kHidden},
        {"locked.txt", kxFolderEntry::kReadOnly},
        {"link.txt", kxFolderEntry::kReparsePoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<kxFolderEntry> entries;
        ASSERT_EQ(ListFolder(kxString("."), kxString(c.name), entries), 1u);
        EXPECT_EQ(entries[0].Attributes, c.bits);
    }
}

TEST_F(FolderEntryTest, TimesAreLocalInListsAndUtcSecondsInFileDates) {
    std::ofstream("f.txt") << "x";
    SetTimes("f.txt", 1592224496, 250);  // 2020-06-15 12:34:56.250 UTC
    std::vector<kxFolderEntry> entries;
    ASSERT_EQ(ListFolder(kxString("."), kxString("f.txt"), entries), 1u);
    kxDateParts parts{};
    entries[0].LastWritten.GetParts(parts);
    EXPECT_EQ(parts.year, 2020);
    EXPECT_EQ(parts.month, 6);
    EXPECT_EQ(parts.day, 15);
    EXPECT_EQ(parts.hour, 7);  // UTC-5
    EXPECT_EQ(parts.minute, 34);
    EXPECT_EQ(parts.second, 56);
    EXPECT_EQ(parts.millisecond, 250);

    // The same moment as a file date: hour 12 instead of 7, and the 250 ms are cut off.
    kxDate modified;
    ASSERT_TRUE(GetFileModifiedDate(kxString("f.txt"), &modified));
    modified.GetParts(parts);
    EXPECT_EQ(parts.hour, 12);
    EXPECT_EQ(parts.second, 56);
    EXPECT_EQ(parts.millisecond, 0);
    kxDate created;
    // utimensat cannot set a creation time, so just the success of the call is checked.
    EXPECT_TRUE(GetFileCreatedDate(kxString("f.txt"), &created));
    EXPECT_FALSE(GetFileModifiedDate(kxString("."), &modified));
    EXPECT_FALSE(GetFileModifiedDate(kxString("missing"), &modified));
    EXPECT_FALSE(GetFileModifiedDate(kxString("f.txt"), nullptr));
}

}  // namespace
