/*
 * Puts two arrow buttons into a widget that serves a line edit and keeps no position of its own: a
 * step reads the number from the edit's text and writes the new one back there. Clicks and the Up
 * and Down keys, caught by an event filter on the edit, both end in Step.
 */
#include "app/ui/UpDownControl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

CUpDownControl::CUpDownControl(QLineEdit* buddy, QWidget* parent)
    : QWidget(parent), buddy_(buddy), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* arrow : {up_, down_}) {
        arrow->setAutoRepeat(true);
        // Keeps the keyboard focus in the edit while an arrow is clicked.
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(up_);
    column->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    // The edit is used right here, so it must already exist and must not be null.
    buddy_->installEventFilter(this);
}

void CUpDownControl::SetRange(int lowest, int highest) {
    lowest_ = lowest;
    highest_ = highest;
}

void CUpDownControl::Step(int delta) {
    bool isNumber = false;
    const int shown = buddy_->text().trimmed().toInt(&isNumber);
    // A text that is no number, or a number outside the range, steps onto the range first.
    int position = lowest_;
    if (isNumber && shown >= lowest_ && shown <= highest_)
        position = std::clamp(shown + delta, lowest_, highest_);
    else if (isNumber)
        position = std::clamp(shown, lowest_, highest_);
    buddy_->setText(QString::number(position));
}

bool CUpDownControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // Consumes the key, so the edit does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
