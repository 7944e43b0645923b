/*
 * Checks that version strings are read from the running test program and that earlier map content
 * does not survive a call.
 */
#include "foundation/kxFileVersion.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/kxFileSystem.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FileVersionTest, StringsReadBackFromTheTestProgram) {
    std::map<kxString, kxString> strings{{kxString("stale"), kxString("entry")}};
    GetFileVersionStrings(GetModulePath(false), strings);
    EXPECT_STREQ(strings[kxString("FileVersion")].Text(), "5.07.20-0001");
    EXPECT_STREQ(strings[kxString("OriginalFilename")].Text(), "ktxquillon");
    EXPECT_STREQ(strings[kxString("ProductName")].Text(), "Corvane 5.07 for Quillon");
    // count is used because operator[] would insert the missing key.
    EXPECT_EQ(strings.count(kxString("SpecialBuild")), 0u);
    EXPECT_EQ(strings.count(kxString("stale")), 0u);

    testsupport::TempDir dir;
    std::ofstream(dir / "plain.txt") << "no version here";
    GetFileVersionStrings(kxString(dir / "plain.txt"), strings);
    // The map still held the program's entries, so emptiness proves the clearing.
    EXPECT_TRUE(strings.empty());
}

}  // namespace
