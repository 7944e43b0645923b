// Places a dialog's controls by the dialog units of its control table: the dialogs' font (DejaVu Sans in
// place of MS Sans Serif 8) and the unit sizes measured from that font, as the dialog manager measures them.
// GUI thread only.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include "app/Layer.h"

class QWidget;

class CDialogLayout {
public:
    // Gives `dialog` the dialogs' font and measures the units from it.
    explicit CDialogLayout(QWidget* dialog);

    // Widens the horizontal unit, when needed, so that `text` fits into `width` dialog units beside `extra`
    // pixels (a check box's mark, say). DejaVu Sans runs wider than the font the tables were measured in;
    // call before placing any control, for every text that must show whole.
    void FitText(const QString& text, int width, int extra = 0);

    // A rectangle of x, y, width and height in dialog units, in pixels.
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

    static QFont DialogFont();

private:
    QFont font_;
    double pixelsPerUnitX_;
    double pixelsPerUnitY_;
};
