/*
 * Walks one object through a change, a failed change, an empty path and a restore, then checks
 * that an empty constructor path changes nothing.
 */
#include "foundation/kxCurrentFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(CurrentFolderTest, ChangeAndRestore) {
    testsupport::TempDir dir;
    const std::string start = fs::current_path().string();
    {
        kxCurrentFolder folder(kxString(dir.path().string()));
        EXPECT_TRUE(folder.WasChanged());
        EXPECT_EQ(fs::current_path(), dir.path());
        EXPECT_FALSE(folder.Change(kxString((dir.path() / "missing").string())));
        // The failed attempt cleared the flag, although the folder is still dir.
        EXPECT_FALSE(folder.WasChanged());
        EXPECT_TRUE(folder.Change(kxString("")));
        // Called explicitly, as leaving the scope would not change the folder back.
        EXPECT_TRUE(folder.Restore());
        EXPECT_EQ(fs::current_path().string(), start);
    }
    kxCurrentFolder unchanged(kxString(""));
    EXPECT_FALSE(unchanged.WasChanged());
    EXPECT_STREQ(unchanged.GetSavedFolder().Text(), start.c_str());
}

}  // namespace
