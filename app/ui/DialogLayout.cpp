#include "app/ui/DialogLayout.h"

#include <QFontMetricsF>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// MS Sans Serif 8 is 13 pixels high at 96 dots per inch; DejaVu Sans at 11 pixels comes closest in size.
constexpr int kFontPixelSize = 11;
constexpr char kFontFamily[] = "DejaVu Sans";

}  // namespace

QFont CDialogLayout::DialogFont() {
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(kFontPixelSize);
    return font;
}

CDialogLayout::CDialogLayout(QWidget* dialog) : font_(DialogFont()) {
    dialog->setFont(font_);
    // A dialog unit is a quarter of the average width of the letters and an eighth of the font's height.
    const QFontMetricsF metrics(font_);
    const double letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    pixelsPerUnitX_ = std::floor((letters / 26.0 + 1.0) / 2.0) / 4.0;
    pixelsPerUnitY_ = std::ceil(metrics.height()) / 8.0;
}

void CDialogLayout::FitText(const QString& text, int width, int extra) {
    const double needed = QFontMetricsF(font_).horizontalAdvance(text) + extra + 2.0;
    pixelsPerUnitX_ = std::max(pixelsPerUnitX_, needed / width);
}

QRect CDialogLayout::Rect(int x, int y, int width, int height) const {
    return {static_cast<int>(std::lround(x * pixelsPerUnitX_)),
            static_cast<int>(std::lround(y * pixelsPerUnitY_)),
            static_cast<int>(std::lround(width * pixelsPerUnitX_)),
            static_cast<int>(std::lround(height * pixelsPerUnitY_))};
}

QSize CDialogLayout::Size(int width, int height) const {
    return {static_cast<int>(std::lround(width * pixelsPerUnitX_)),
            static_cast<int>(std::lround(height * pixelsPerUnitY_))};
}
