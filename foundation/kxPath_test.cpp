/*
 * Checks the path functions against tables of inputs and expected texts, with SCOPED_TRACE naming
 * the path of a failing row. The first three tests are pure text work, so their drive paths need
 * not exist; the last one compares against real files in a temporary folder.
 */
#include "foundation/kxPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace {

// The brackets make part boundaries and empty parts visible: "[a][][b]" and "[a][b]" would look
// the same if the parts were simply joined.
std::string Joined(const std::vector<kxString>& parts) {
    std::string out;
    for (const auto& p : parts) out += "[" + p.Str() + "]";
    return out;
}

TEST(PathTest, SplitPath) {
    struct Case {
        const char* path;
        bool keep;
        const char* parts;
    };
    // The first row holds two separators in a row and so expects an empty part between "a" and
    // "b", while the closing separator of the second row adds none.
    const Case cases[] = {
        {"C:\\a\\\\b", false, "[C:][a][][b]"},
        {"a\\b\\", false, "[a][b]"},
        {"\\a", false, "[][a]"},
        {"KELTRIX_LOGS/day.log", false, "[KELTRIX_LOGS][day.log]"},
        {"a\\b/c", true, "[a\\][b/][c]"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The old entry proves that the vector is cleared: for the empty path a leftover would
        // show as "[stale]".
        std::vector<kxString> parts{kxString("stale")};
        const uint32_t n = SplitPath(kxString(c.path), parts, c.keep);
        EXPECT_EQ(Joined(parts), c.parts);
        EXPECT_EQ(n, parts.size());
    }
}

TEST(PathTest, FileNameAndExtension) {
    struct Case {
        const char* path;
        const char* withExtension;
        const char* withoutExtension;
        const char* extension;
    };
    // "c.tar.gz" loses only "gz", and "dir/" has an empty file name because nothing follows its
    // separator.
    const Case cases[] = {
        {"C:\\dir\\file.txt", "file.txt", "file", "txt"},
        {"a/b/c.tar.gz", "c.tar.gz", "c.tar", "gz"},
        {"plain", "plain", "plain", ""},
        {"logs.d/README", "README", "README", ""},  // a dot in a folder name is no extension
        {"KELTRIX_DB\\Quillon_5_07.DB", "Quillon_5_07.DB", "Quillon_5_07", "DB"},
        {"dir/", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(GetFileNameFromPath(kxString(c.path), true).Text(), c.withExtension);
        EXPECT_STREQ(GetFileNameFromPath(kxString(c.path), false).Text(), c.withoutExtension);
        EXPECT_STREQ(GetFileExtension(kxString(c.path), false).Text(), c.extension);
    }
    // Lower case is applied only on request; the "DB" row above keeps its capitals.
    EXPECT_STREQ(GetFileExtension(kxString("x.BMP"), true).Text(), "bmp");
}

TEST(PathTest, FolderAndDriveWithoutFileSystem) {
    struct Case {
        const char* path;
        bool stripDrive;
        // Rows use both 1 and 2 because any value other than 0 asks for the separator.
        int trailing;
        const char* folder;
    };
    // Several rows pass through more than one step: "run/logs/" is first cut to "run/logs" and
    // then gets its '/' back, and "C:\dir" with stripDrive stays whole before losing "C:". In "\x"
    // the separator is at position 0, so the folder is empty.
    const Case cases[] = {
        {"C:\\dir\\file.txt", false, 0, "C:\\dir"},
        {"C:\\dir", false, 0, "C:\\dir"},  // a drive root and a name without '.' stay whole
        {"C:\\", false, 0, "C:\\"},
        {"C:\\b.txt", false, 0, "C:"},
        {"\\x", false, 0, ""},
        {"file.txt", false, 0, ""},
        {"C:\\dir", false, 1, "C:\\dir/"},
        {"C:\\dir", true, 0, "\\dir"},
        {"KELTRIX_LOGS/day.log", false, 2, "KELTRIX_LOGS/"},
        {"run/logs/", false, 1, "run/logs/"},
        {"", false, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(GetFolderFromPath(kxString(c.path), false, c.stripDrive, c.trailing).Text(), c.folder);
    }
    EXPECT_STREQ(GetDriveFromPath(kxString("C:\\x"), true).Text(), "C:/");
    EXPECT_STREQ(GetDriveFromPath(kxString("C:\\x"), false).Text(), "C");
    // Two characters are too short for a drive, although the ':' is in place.
    EXPECT_STREQ(GetDriveFromPath(kxString("C:"), false).Text(), "");
    EXPECT_STREQ(GetDriveFromPath(kxString("/etc"), true).Text(), "");
    EXPECT_TRUE(HasWildcards(kxString("logs\\*.log")));
    EXPECT_TRUE(HasWildcards(kxString("a?")));
    EXPECT_FALSE(HasWildcards(kxString("")));
    EXPECT_FALSE(HasWildcards(kxString("a.b")));
}

TEST(PathTest, FolderCheckedAgainstTheFileSystem) {
    testsupport::TempDir dir(true);
    std::filesystem::create_directory("logs");
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // check. It is made with a relative name, like the paths in the table, so both resolve against
    // the same working directory.
    std::ofstream("logs/day.log") << "x";
    struct Case {
        const char* path;
        const char* folder;
    };
    // The first row spells with '\' a file made with '/', so it passes only if the status lookup
    // accepts both. "day.log" exists only inside "logs" and therefore counts as missing.
    const Case cases[] = {
        {"logs\\day.log", "logs"},  // an existing file: cut
        {"logs", "logs"},           // an existing folder: returned whole
        {"logs/missing.log", ""},   // a missing path gives nothing
        {"day.log", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(GetFolderFromPath(kxString(c.path), true, false, 0).Text(), c.folder);
    }
}

}  // namespace
