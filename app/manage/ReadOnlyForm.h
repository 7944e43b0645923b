// MakeDialogReadOnly: turns a live form into a picture of its values that offers nothing to click or type.
// Only on the GUI thread.
#pragma once

#include <vector>

#include "app/Layer.h"

class QWidget;

// The dynamic property that marks a widget of a form's control table as an up-down (a spin control beside
// its edit); spin boxes count as up-downs without it.
inline constexpr char kUpDownProperty[] = "kxUpDown";

// Walks the form's own controls in the order of its control table (never the widgets inside them, such as
// a spin box's or a combo box's inner edit):
// - push buttons and up-downs are hidden;
// - a line edit or a combo box is hidden and replaced, over the same rectangle, by a grey frame and, 3 pixels
//   inside it, a text with the control's font showing what the control displays (a password its dots, at
//   most 2047 characters), right-aligned when the edit is;
// - every other control (check and radio buttons, group boxes, labels) is enabled.
// Hidden controls keep their room in a layout, so nothing moves. A control the form does not show is left
// as it is (never replaced by a visible copy). False when `dialog` is null; a control that is null or not
// inside the dialog is passed over.
bool MakeDialogReadOnly(QWidget* dialog, const std::vector<QWidget*>& controls);
