// An up-down control beside an edit, its buddy: the arrows (and the Up and Down keys in the edit) step the
// edit's number within a range and write it back as text. The edit keeps whatever text it is given, in the
// range or not; only a step brings it into the range. GUI thread only.
#pragma once

#include <QWidget>

#include "app/Layer.h"

class QLineEdit;
class QToolButton;

class CUpDownControl : public QWidget {
    Q_OBJECT

public:
    CUpDownControl(QLineEdit* buddy, QWidget* parent);

    void SetRange(int lowest, int highest);
    int Lowest() const { return lowest_; }
    int Highest() const { return highest_; }

    // One step up (+1) or down (-1) from the edit's number. A number outside the range becomes the nearer end
    // of the range, a text that is no number the lowest value.
    void Step(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* buddy_;
    QToolButton* up_;
    QToolButton* down_;
    int lowest_ = 0;
    int highest_ = 100;
};
