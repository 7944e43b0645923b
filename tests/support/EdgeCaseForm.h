// Test helper: a small settings form with one control of every kind the read-only conversion treats
// differently (OK and Cancel, a check box, a group box, a spin box and a marked up-down, a right-aligned edit
// holding 42, a combo box, a password edit, a disabled label), laid out at fixed places, with its control
// table. A red block at (300, 10) shows where the picture's pixels land. Only for tests; GUI thread.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "app/manage/ReadOnlyForm.h"
#include "app/manage/SettingsFormCapture.h"

namespace testsupport {

inline constexpr int kEdgeFormWidth = 392;
inline constexpr int kEdgeFormHeight = 273;
inline constexpr char kEdgeFormPassword[] = "secret";

template <typename Widget>
Widget* Place(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new Widget(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

inline SettingsForm MakeEdgeCaseForm() {
    SettingsForm made;
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle("Setup Merchant Parameters");
    dialog->setFixedSize(kEdgeFormWidth, kEdgeFormHeight);
    QWidget* d = dialog.get();

    auto* group = Place<QGroupBox>(d, "group", 10, 10, 200, 150);
    group->setTitle("IP Connection  Information");
    auto* label = Place<QLabel>(d, "label", 20, 35, 80, 20);
    label->setText("Merchant ID");
    label->setEnabled(false);
    auto* edit = Place<QLineEdit>(d, "amount", 100, 35, 80, 22);
    edit->setText("42");
    edit->setAlignment(Qt::AlignRight);
    edit->setEnabled(false);
    auto* combo = Place<QComboBox>(d, "category", 20, 65, 160, 24);
    combo->addItems({"Restaurant", "Retail"});
    combo->setCurrentIndex(1);
    combo->setEnabled(false);
    auto* password = Place<QLineEdit>(d, "password", 20, 95, 160, 22);
    password->setEchoMode(QLineEdit::Password);
    password->setText(kEdgeFormPassword);
    auto* spin = Place<QSpinBox>(d, "timeout", 20, 125, 60, 22);
    spin->setValue(7);
    auto* upDown = Place<QToolButton>(d, "comUpDown", 90, 125, 16, 22);
    upDown->setProperty(kUpDownProperty, true);
    auto* check = Place<QCheckBox>(d, "tray", 10, 170, 200, 20);
    check->setText("Go To System Tray when Minimized.");
    check->setEnabled(false);
    auto* ok = Place<QPushButton>(d, "ok", 220, 230, 75, 25);
    ok->setText("OK");
    ok->setDefault(true);
    auto* cancel = Place<QPushButton>(d, "cancel", 305, 230, 75, 25);
    cancel->setText("Cancel");
    auto* marker = Place<QWidget>(d, "marker", 300, 10, 20, 10);
    marker->setAutoFillBackground(true);
    QPalette red = marker->palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    marker->setPalette(red);

    made.controls = {ok, cancel, check, group, label, edit, combo, password, spin, upDown};
    made.form = std::move(dialog);
    return made;
}

}  // namespace testsupport
