#include "app/manage/ReadOnlyForm.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QWidget>

namespace {

constexpr int kTextInset = 3;       // the text sits this far inside the frame on every side
constexpr int kLongestText = 2047;  // characters a replaced control shows at most

// Hides a control without giving its room away, so that a layout moves nothing else.
void HideInPlace(QWidget* control) {
    QSizePolicy policy = control->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    control->setSizePolicy(policy);
    control->hide();
}

bool IsUpDown(const QWidget* control) {
    return qobject_cast<const QAbstractSpinBox*>(control) || control->property(kUpDownProperty).toBool();
}

// A grey frame over the control's rectangle and its text inside, in the control's font; then the control
// goes.
void ReplaceByText(QWidget* dialog, QWidget* control, const QString& text, bool rightAligned) {
    const QRect area(control->mapTo(dialog, QPoint(0, 0)), control->size());

    auto* frame = new QFrame(dialog);
    frame->setObjectName(control->objectName() + "_frame");
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    QPalette grey = frame->palette();
    grey.setColor(QPalette::WindowText, grey.color(QPalette::Mid));
    frame->setPalette(grey);
    frame->setGeometry(area);

    auto* label = new QLabel(dialog);
    label->setObjectName(control->objectName() + "_text");
    label->setTextFormat(Qt::PlainText);
    label->setText(text.left(kLongestText));
    label->setFont(control->font());
    label->setAlignment((rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    label->setGeometry(area.adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset));

    HideInPlace(control);
    frame->show();
    label->show();
}

}  // namespace

bool MakeDialogReadOnly(QWidget* dialog, const std::vector<QWidget*>& controls) {
    if (!dialog) return false;
    for (QWidget* control : controls) {
        if (!control || !dialog->isAncestorOf(control)) continue;
        // A control the form does not show stays hidden: a framed copy would show what the form keeps from
        // view (a password edit hidden with its option off, for example).
        if (!control->isVisibleTo(dialog)) continue;
        if (qobject_cast<QPushButton*>(control) || IsUpDown(control)) {
            HideInPlace(control);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // displayText: what the edit shows, so a password stays dots.
            ReplaceByText(dialog, control, edit->displayText(), edit->alignment() & Qt::AlignRight);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            ReplaceByText(dialog, control, combo->currentText(), false);
        } else {
            control->setEnabled(true);
        }
    }
    return true;
}
