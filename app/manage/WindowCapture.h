// CaptureWindowToBitmapFile: a picture of a widget's client area written as a 32-bit Windows bitmap.
// Only on the GUI thread.
#pragma once

#include <string>

#include "app/Layer.h"

class QWidget;

// Renders `window` and its children (QWidget::grab: the client area, without the window manager's frame)
// and writes it with WriteBitmapFile. False for a null window or an empty path, or when the picture or the
// file cannot be made; nothing is left on disk then.
bool CaptureWindowToBitmapFile(QWidget* window, const std::string& path);
