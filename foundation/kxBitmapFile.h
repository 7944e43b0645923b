// kxBitmapFile: Windows bitmap (.bmp) files of uncompressed 24- and 32-bit pictures (BI_RGB, no colour
// table), with their file and information headers built here. Thread safe: no shared state.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

// A picture in memory: rows from top to bottom, each exactly width × bitsPerPixel / 8 bytes (no padding),
// each pixel blue, green, red (and one unused byte at 32 bits), as the file stores them.
struct kxBitmapImage {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerPixel = 32;  // 24 or 32
    std::vector<uint8_t> pixels;
};

inline constexpr uint32_t kBitmapFileHeaderSize = 14;
inline constexpr uint32_t kBitmapInfoHeaderSize = 40;

// The 40-byte information header (BITMAPINFOHEADER) of `image`: size 40, width, height, one plane, the bits
// per pixel, compression 0, the image size (rows padded to 4 bytes, times the height), resolution 0 both
// ways, no colours used, none important. Empty when the image is not one BitmapFileBytes can write.
std::vector<uint8_t> BitmapInfoForBitmap(const kxBitmapImage& image);

// The whole file: the 14-byte file header ("BM", file size, two reserved zeros, pixel data at offset 54),
// the information header and the rows from bottom to top, each padded with zeros to a multiple of 4 bytes.
// Empty when the width or height is not positive, the depth is not 24 or 32, the pixels do not match the
// size, or the file would pass 4 GB.
std::vector<uint8_t> BitmapFileBytes(const kxBitmapImage& image);

// Writes `image` to `path` (mode 0644, replacing a file there): the bytes go to a temporary file beside it,
// which is renamed to `path` once complete, so the path never holds part of a picture. False when the image
// cannot be written (see BitmapFileBytes) or the file cannot be made; nothing is left on disk then.
bool WriteBitmapFile(const kxString& path, const kxBitmapImage& image);
