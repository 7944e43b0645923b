/*
 * Checks bitmap files byte by byte: header fields at their offsets, row order and padding, refused
 * pictures, and what a write leaves on disk. Image builds pictures whose pixel count fits their
 * size, so a refusal can be traced to the one property a case changes. The first three tests
 * examine or refuse bytes in memory, and the refusal test also tries to write; the last compares a
 * written file with BitmapFileBytes.
 */
#include "foundation/kxBitmapFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempDir.h"

namespace {

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is cast before the shift, since 0x80 or more would reach the sign bit of an
    // int. There is no bounds check: the caller makes sure four bytes are there.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

kxBitmapImage Image(int32_t width, int32_t height, uint16_t bits) {
    kxBitmapImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    // Sized for unsupported depths too: 2 by 2 at 16 bits gets 8 bytes, so only the depth can be
    // the reason for refusal. The fill is not zero, unlike the padding.
    if (width > 0 && height > 0) image.pixels.assign(static_cast<size_t>(width * bits / 8 * height), 0x7F);
    return image;
}

std::vector<uint8_t> FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BitmapFileTest, HeaderFields) {
    struct Case {
        const char* name;
        int32_t width, height;
        uint16_t bits;
        uint32_t imageSize;
    };
    // imageSize counts stored rows: 2 pixels of 24 bits take 6 bytes, stored as 8, and three rows
    // make 24.
    const Case cases[] = {
        {"one 24-bit pixel: row padded to 4", 1, 1, 24, 4},
        {"24-bit rows of 9 bytes padded to 12", 3, 2, 24, 24},
        {"24-bit rows of 6 bytes padded to 8", 2, 3, 24, 24},
        {"32-bit rows need no padding", 5, 1, 32, 20},
        {"32-bit form client area", 392, 273, 32, 4 * 392 * 273},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = BitmapFileBytes(Image(c.width, c.height, c.bits));
        // Must hold before the reads below, which index without checking.
        ASSERT_EQ(file.size(), 54u + c.imageSize);
        EXPECT_EQ(Read16(file, 0), 0x4D42);  // "BM"
        EXPECT_EQ(Read32(file, 2), 54u + c.imageSize);
        EXPECT_EQ(Read16(file, 6), 0);
        EXPECT_EQ(Read16(file, 8), 0);
        EXPECT_EQ(Read32(file, 10), 54u);  // no colour table
        EXPECT_EQ(Read32(file, 14), 40u);
        EXPECT_EQ(Read32(file, 18), static_cast<uint32_t>(c.width));
        EXPECT_EQ(Read32(file, 22), static_cast<uint32_t>(c.height));
        EXPECT_EQ(Read16(file, 26), 1);
        EXPECT_EQ(Read16(file, 28), c.bits);
        EXPECT_EQ(Read32(file, 30), 0u);  // BI_RGB
        EXPECT_EQ(Read32(file, 34), c.imageSize);
        EXPECT_EQ(Read32(file, 38), 0u);  // resolution 0 both ways
        EXPECT_EQ(Read32(file, 42), 0u);
        EXPECT_EQ(Read32(file, 46), 0u);  // colours used
        EXPECT_EQ(Read32(file, 50), 0u);  // important colours
        const std::vector<uint8_t> info = BitmapInfoForBitmap(Image(c.width, c.height, c.bits));
        // The information header follows the 14 bytes of the file header and ends at 54, where the
        // pixels start.
        EXPECT_EQ(info, std::vector<uint8_t>(file.begin() + 14, file.begin() + 54));
    }
}

TEST(BitmapFileTest, RowsAreStoredBottomUpWithZeroPadding) {
    kxBitmapImage image = Image(1, 2, 24);
    image.pixels = {1, 2, 3,   // top row: blue 1, green 2, red 3
                    4, 5, 6};  // bottom row
    const std::vector<uint8_t> file = BitmapFileBytes(image);
    const std::vector<uint8_t> rows(file.begin() + 54, file.end());
    // The bottom row comes first, and each 3-byte row gets one zero, so wrong order and wrong
    // padding would both show.
    EXPECT_EQ(rows, (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(BitmapFileTest, PicturesItCannotWriteAreRefused) {
    struct Case {
        const char* name;
        kxBitmapImage image;
    };
    kxBitmapImage shortPixels = Image(2, 2, 32);
    // Leaves 15 of the 16 bytes that 2 by 2 at 32 bits needs.
    shortPixels.pixels.pop_back();
    const Case cases[] = {
        {"no width", Image(0, 1, 32)},
        {"negative height", Image(1, -1, 24)},
        {"16 bits would need a colour table", Image(2, 2, 16)},
        {"8 bits", Image(4, 1, 8)},
        {"pixels short of the size", shortPixels},
    };
    testsupport::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(BitmapInfoForBitmap(c.image).empty());
        EXPECT_TRUE(BitmapFileBytes(c.image).empty());
        EXPECT_FALSE(WriteBitmapFile(kxString(folder / "refused.bmp"), c.image));
    }
    // Looks at the folder after all the refusals, so a leftover temporary file would fail here as
    // well.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(BitmapFileTest, WriteLeavesTheWholeFileOrNone) {
    testsupport::TempDir folder;
    const kxBitmapImage image = Image(3, 2, 24);
    const std::string path = folder / "picture.tmp";
    // The unnamed stream closes at the end of this statement, so the old content is in place
    // before the picture replaces it.
    std::ofstream(path) << "older content";
    ASSERT_TRUE(WriteBitmapFile(kxString(path), image));
    EXPECT_EQ(FileContent(path), BitmapFileBytes(image));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left beside it

    // The parent folder does not exist; the write must fail without creating it.
    const std::string missing = folder / "missing/picture.tmp";
    EXPECT_FALSE(WriteBitmapFile(kxString(missing), image));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    // The image is one that was just written, so the empty path alone causes this refusal.
    EXPECT_FALSE(WriteBitmapFile(kxString(""), image));
}

}  // namespace
