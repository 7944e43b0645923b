/*
 * Checks a picture, lays out its headers and rows in memory and hands the finished bytes to a
 * durable write. WriteBitmapFile gets them from BitmapFileBytes, which starts with
 * BitmapInfoForBitmap, and that asks IsWritable. An empty vector carries a refusal up through
 * these calls, so the limits are tested before any size is narrowed to 32 bits or any pixel is
 * copied.
 */
#include "foundation/kxBitmapFile.h"

#include <string_view>

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"

namespace {

constexpr uint16_t kBitmapType = 0x4D42;  // "BM"
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;

// Low byte first whatever the host's byte order: 0x4D42 is written as 42 4D.
void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Bytes of one row as given (unpadded) and as stored (padded to 4 bytes); 0 for a depth not written.
uint64_t GivenRowBytes(const kxBitmapImage& image) {
    return static_cast<uint64_t>(image.width) * image.bitsPerPixel / 8;
}
uint64_t StoredRowBytes(const kxBitmapImage& image) {
    // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 words, so 12 bytes.
    return (static_cast<uint64_t>(image.width) * image.bitsPerPixel + 31) / 32 * 4;
}

bool IsWritable(const kxBitmapImage& image) {
    // Comes first because the row sizes cast to unsigned, where a negative width would become a
    // huge number.
    if (image.width <= 0 || image.height <= 0) return false;
    if (image.bitsPerPixel != 24 && image.bitsPerPixel != 32) return false;
    // An exact match keeps the row iterators in BitmapFileBytes inside the pixels.
    if (image.pixels.size() != GivenRowBytes(image) * static_cast<uint64_t>(image.height)) return false;
    const uint64_t fileSize = kBitmapFileHeaderSize + kBitmapInfoHeaderSize +
                              StoredRowBytes(image) * static_cast<uint64_t>(image.height);
    // Also makes the casts to the 32-bit size fields lossless.
    return fileSize <= kLargestFile;
}

}  // namespace

std::vector<uint8_t> BitmapInfoForBitmap(const kxBitmapImage& image) {
    std::vector<uint8_t> info;
    if (!IsWritable(image)) return info;
    info.reserve(kBitmapInfoHeaderSize);
    Put32(info, kBitmapInfoHeaderSize);
    Put32(info, static_cast<uint32_t>(image.width));
    Put32(info, static_cast<uint32_t>(image.height));  // positive: rows stored bottom-up
    Put16(info, 1);                                    // planes
    Put16(info, image.bitsPerPixel);
    Put32(info, 0);  // BI_RGB: uncompressed
    Put32(info, static_cast<uint32_t>(StoredRowBytes(image) * static_cast<uint64_t>(image.height)));
    Put32(info, 0);  // horizontal resolution
    Put32(info, 0);  // vertical resolution
    Put32(info, 0);  // colours used: none at 24 and 32 bits, so no colour table
    Put32(info, 0);  // important colours
    return info;
}

std::vector<uint8_t> BitmapFileBytes(const kxBitmapImage& image) {
    std::vector<uint8_t> info = BitmapInfoForBitmap(image);
    if (info.empty()) return info;
    const uint64_t given = GivenRowBytes(image);
    const uint64_t stored = StoredRowBytes(image);
    const uint32_t offset = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;
    // A 24-bit picture of 1 by 2 gives 54 + 4 * 2 = 62.
    const uint64_t fileSize = offset + stored * static_cast<uint64_t>(image.height);

    std::vector<uint8_t> file;
    file.reserve(static_cast<size_t>(fileSize));
    Put16(file, kBitmapType);
    Put32(file, static_cast<uint32_t>(fileSize));
    Put16(file, 0);
    Put16(file, 0);
    Put32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    // The row counter is signed, so the loop can end at -1 after the top row.
    for (int32_t row = image.height - 1; row >= 0; --row) {
        const auto first =
            image.pixels.begin() + static_cast<std::ptrdiff_t>(given * static_cast<uint64_t>(row));
        file.insert(file.end(), first, first + static_cast<std::ptrdiff_t>(given));
        // Adds 0 to 3 bytes; a 9-byte row gets 3.
        file.insert(file.end(), static_cast<size_t>(stored - given), 0);
    }
    return file;
}

bool WriteBitmapFile(const kxString& path, const kxBitmapImage& image) {
    if (path.Length() == 0) return false;
    const std::vector<uint8_t> bytes = BitmapFileBytes(image);
    if (bytes.empty()) return false;
    // The view borrows from bytes, which must outlive the write, and carries the size because the
    // data contains zeros.
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return static_cast<bool>(platform::WriteFileDurably(platform::NativePath(path.Str()), view, 0644));
}
