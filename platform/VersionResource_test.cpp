#include "platform/VersionResource.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

std::string ValueOf(const VersionStrings& table, const std::string& name) {
    for (const auto& [key, value] : table) {
        if (key == name) return value;
    }
    return "<absent>";
}

TEST(VersionResourceTest, ReadBackFromTheRunningProgramFile) {
    const VersionStrings own = OwnVersionStrings();
    EXPECT_EQ(ValueOf(own, "FileVersion"), "5.07.20-0001");
    EXPECT_EQ(ValueOf(own, "OriginalFilename"), "ktxquillon");
    EXPECT_EQ(ValueOf(own, "SpecialBuild"), "<absent>");
    EXPECT_EQ(ReadVersionStrings(ModulePath()), own);
}

TEST(VersionResourceTest, FilesWithoutATableGiveNothing) {
    testsupport::TempDir dir;
    std::ofstream(dir / "plain.txt") << "no table here";
    // A table's marker followed by anything but entries is not a table. (Built at run time, so that this
    // program file holds no second marker.)
    std::string marker = "KX-VERSION-TABLE";
    marker = char(0x7F) + marker + char(0x01);
    std::ofstream(dir / "broken.bin", std::ios::binary)
        << marker << std::string("Unknown\0value\0\0", 15) << marker << std::string("FileVersion\0", 12);
    EXPECT_TRUE(ReadVersionStrings(dir / "plain.txt").empty());
    EXPECT_TRUE(ReadVersionStrings(dir / "broken.bin").empty());
    EXPECT_TRUE(ReadVersionStrings(dir / "missing").empty());
    EXPECT_TRUE(ReadVersionStrings(dir.path().string()).empty());  // a folder
}

}  // namespace
}  // namespace platform
