#include "app/manage/WindowCapture.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "foundation/kxBitmapFile.h"
#include "foundation/kxString.h"

bool CaptureWindowToBitmapFile(QWidget* window, const std::string& path) {
    if (!window || path.empty()) return false;
    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) return false;
    // Format_RGB32 holds each pixel as the 32-bit value 0xFFRRGGBB; stored little-endian that is blue, green,
    // red and an unused byte, the order of a 32-bit bitmap.
    kxBitmapImage image;
    image.width = picture.width();
    image.height = picture.height();
    image.bitsPerPixel = 32;
    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    image.pixels.resize(rowBytes * static_cast<size_t>(image.height));
    for (int row = 0; row < image.height; ++row) {
        const uchar* line = picture.constScanLine(row);
        for (size_t i = 0; i < static_cast<size_t>(image.width); ++i) {
            const QRgb pixel = reinterpret_cast<const QRgb*>(line)[i];
            uint8_t* out = image.pixels.data() + static_cast<size_t>(row) * rowBytes + i * 4;
            out[0] = static_cast<uint8_t>(qBlue(pixel));
            out[1] = static_cast<uint8_t>(qGreen(pixel));
            out[2] = static_cast<uint8_t>(qRed(pixel));
            out[3] = 0;
        }
    }
    return WriteBitmapFile(kxString(path), image);
}
