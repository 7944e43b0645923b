/*
 * Builds the merchant-parameters form from small parameter maps and reads the outcome back through
 * its controls. A test turns a map into a CParmFieldMap with uitest::Params, hands the dialog a
 * callable that returns it, then looks controls up by id and casts them to their Qt type. The
 * cases cover how raw values become shown text and ticks, the up-down ranges, placement, enabled
 * state, wording and the ways of closing the form.
 */
#include "app/ui/SetupMerchantParametersDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/ui/UpDownControl.h"
#include "tests/support/UiTestSupport.h"

namespace {

using Dlg = CSetupMerchantParametersDlg;

// SetUp runs ahead of each test body; Qt requires an application object before the first widget is
// constructed. The static_casts in the helpers are unchecked, so an id passed in must exist and
// name a control of the cast type.
class SetupFormTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::App(); }

    static QString Edit(const Dlg& form, int id) { return static_cast<QLineEdit*>(form.Control(id))->text(); }
    static bool Checked(const Dlg& form, int id) {
        return static_cast<QAbstractButton*>(form.Control(id))->isChecked();
    }
    static QString Category(const Dlg& form) {
        return static_cast<QComboBox*>(form.Control(Dlg::kIdCategory))->currentText();
    }
    // Returns the caption of the first checked choice in the order listed. With none checked the
    // result is an empty string, which matches no expected transport, so a form without a choice
    // fails the comparison.
    static QString Transport(const Dlg& form) {
        for (int id : {Dlg::kIdIpOnly, Dlg::kIdIpWithDial, Dlg::kIdDialOnly})
            if (Checked(form, id)) return static_cast<QRadioButton*>(form.Control(id))->text();
        return {};
    }
};

// Parameter 4 selects the category by position from 0: 3 shows Moto and 4 shows eCommerce, while 7
// and -1 fall back to Retail. Parameter 12 gives IP with DIAL Backup for 1 and DIAL Only for 2; 5
// ends at IP Only, and "2x" still counts as 2. Flags need exactly an upper-case Y, so "y" and
// "YES" leave the box clear. A stored password stays hidden unless parameter 7 is Y. Com port and
// timeout are shown as stored, even 300 and 45.
TEST_F(SetupFormTest, ShowsTheRecordByTheMappingTable) {
    const struct {
        const char* label;
        std::map<int32_t, std::string> params;
        QString category, transport, password, comPort, timeout;
        bool usePassword, contactless, customerActivated, doNotConnect, verify, tray;
    } cases[] = {
        {"every value in range",
         {{1, "123456789012345"},
          {2, "12345678"},
          {3, "7"},
          {4, "3"},
          {5, "Y"},
          {6, "Y"},
          {7, "Y"},
          {8, "secret"},
          {9, "Y"},
          {10, "Y"},
          {11, "Y"},
          {12, "1"},
          {13, "4"},
          {14, "9"},
          {15, "18005550100"},
          {16, "30"}},
         "Moto",
         "IP with DIAL Backup",
         "secret",
         "4",
         "30",
         true,
         true,
         true,
         true,
         true,
         true},
        {"category 7, transport 5, password not used, lower-case flags, values outside the up-down ranges",
         {{4, "7"},
          {5, "y"},
          {6, "N"},
          {7, "N"},
          {8, "secret"},
          {9, ""},
          {10, "y"},
          {11, "YES"},
          {12, "5"},
          {13, "300"},
          {16, "45"}},
         "Retail",
         "IP Only",
         "",
         "300",
         "45",
         false,
         false,
         false,
         false,
         false,
         false},
        {"negative category, dial only, lower-case password flag, zero and empty values",
         {{4, "-1"}, {7, "y"}, {8, "secret"}, {12, "2"}, {13, "0"}, {16, ""}},
         "Retail",
         "DIAL Only",
         "",
         "0",
         "",
         false,
         false,
         false,
         false,
         true,
         false},
        {"last category, a number with a tail, the default record's Y for parameter 10",
         {{4, "4"}, {12, "2x"}, {13, ""}, {16, "2"}},
         "eCommerce",
         "DIAL Only",
         "",
         "",
         "2",
         false,
         false,
         false,
         false,
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Declared before the form because the callable captures it by reference, so it must
        // outlive the form that calls it.
        const CParmFieldMap params = uitest::Params(c.params);
        Dlg form([&] { return params; });
        EXPECT_EQ(Category(form), c.category);
        EXPECT_EQ(Transport(form), c.transport);
        EXPECT_EQ(Edit(form, Dlg::kIdPassword), c.password);
        EXPECT_EQ(Checked(form, Dlg::kIdUsePassword), c.usePassword);
        EXPECT_EQ(Edit(form, Dlg::kIdComPort), c.comPort);
        EXPECT_EQ(Edit(form, Dlg::kIdTimeout), c.timeout);
        EXPECT_EQ(Checked(form, Dlg::kIdContactless), c.contactless);
        EXPECT_EQ(Checked(form, Dlg::kIdCustomerActivated), c.customerActivated);
        EXPECT_EQ(Checked(form, Dlg::kIdDoNotConnect), c.doNotConnect);
        EXPECT_EQ(Checked(form, Dlg::kIdVerifyCertificate), c.verify);
        EXPECT_EQ(Checked(form, Dlg::kIdTray), c.tray);
        // These five are compared with the map itself rather than with table columns, since three
        // of the four cases leave them out and the form must then show what the record holds for
        // them.
        EXPECT_EQ(Edit(form, Dlg::kIdMerchantId), QString::fromStdString(params.GetValueText(1)));
        EXPECT_EQ(Edit(form, Dlg::kIdTerminalId), QString::fromStdString(params.GetValueText(2)));
        EXPECT_EQ(Edit(form, Dlg::kIdCheckDigit), QString::fromStdString(params.GetValueText(3)));
        EXPECT_EQ(Edit(form, Dlg::kIdDialPrefix), QString::fromStdString(params.GetValueText(14)));
        EXPECT_EQ(Edit(form, Dlg::kIdPhoneNumber), QString::fromStdString(params.GetValueText(15)));
    }
}

// 300 and 45 lie outside the ranges of 1 to 255 and 3 to 40; a stored value must not widen them.
TEST_F(SetupFormTest, ThePasswordShowsAsDotsAndTheUpDownsKeepTheirRanges) {
    const CParmFieldMap params = uitest::Params({{7, "Y"}, {8, "secret"}, {13, "300"}, {16, "45"}});
    Dlg form([&] { return params; });
    EXPECT_EQ(static_cast<QLineEdit*>(form.Control(Dlg::kIdPassword))->echoMode(), QLineEdit::Password);
    auto* comPort = static_cast<CUpDownControl*>(form.Control(Dlg::kIdComPortUpDown));
    auto* timeout = static_cast<CUpDownControl*>(form.Control(Dlg::kIdTimeoutUpDown));
    EXPECT_EQ(std::pair(comPort->Lowest(), comPort->Highest()), std::pair(1, 255));
    EXPECT_EQ(std::pair(timeout->Lowest(), timeout->Highest()), std::pair(3, 40));
}

// The transport choices stand inside the Transport frame, below its top line, none over another.
TEST_F(SetupFormTest, TheTransportChoicesStandInsideTheirFrame) {
    const CParmFieldMap params = uitest::Params({{12, "1"}});
    Dlg form([&] { return params; });
    // Positions are read after show(), because Qt may leave a widget's geometry unsettled until
    // then.
    form.show();
    const auto* frame = static_cast<QGroupBox*>(form.Control(Dlg::kIdTransportGroup));
    // Below the title and the frame's top line: the group's contents area.
    const QRect inside = frame->contentsRect().translated(frame->pos());
    // Starts at the inner top edge, then moves to the bottom of the choice just checked, so one
    // comparison covers both the frame and the neighbour above. geometry() is relative to the
    // parent widget, so the check relies on the choices and the frame sharing a parent.
    int previousBottom = inside.top();
    for (int id : {Dlg::kIdIpOnly, Dlg::kIdIpWithDial, Dlg::kIdDialOnly}) {
        const QWidget* choice = form.Control(id);
        SCOPED_TRACE(static_cast<const QRadioButton*>(choice)->text().toStdString());
        // QRect::bottom() is the last row inside the rectangle, top + height - 1. A choice at top
        // 30 with height 20 ends at 49, so the next may begin at 50 and still share no pixel row.
        EXPECT_GT(choice->geometry().top(), previousBottom) << inside.top();
        EXPECT_LT(choice->geometry().bottom(), inside.bottom());
        previousBottom = choice->geometry().bottom();
    }
}

// The timeout range is 3 to 40. Inside it a step adds the delta and stops at the ends, so 40 up
// stays 40. From 45 or 2 the step just moves to the nearer end, and text that is no number goes to
// 3 whichever way the step points.
TEST_F(SetupFormTest, AnUpDownStepsOntoItsRangeFromAnyText) {
    const struct {
        const char* shown;
        int delta;
        const char* after;
    } cases[] = {
        {"10", +1, "11"}, {"10", -1, "9"}, {"40", +1, "40"}, {"3", -1, "3"},
        {"45", +1, "40"}, {"2", -1, "3"},  {"", +1, "3"},    {"x", -1, "3"},
    };
    const CParmFieldMap params = uitest::Params({});
    Dlg form([&] { return params; });
    auto* edit = static_cast<QLineEdit*>(form.Control(Dlg::kIdTimeout));
    auto* arrows = static_cast<CUpDownControl*>(form.Control(Dlg::kIdTimeoutUpDown));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + (c.delta > 0 ? " up" : " down"));
        // Each case writes its own start text, so one form can serve the whole table.
        edit->setText(QString::fromLatin1(c.shown));
        arrows->Step(c.delta);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.after));
    }
}

TEST_F(SetupFormTest, EveryDataControlAndIdLabelIsDisabledAndOnlyOkEnabled) {
    const CParmFieldMap params = uitest::Params({});
    Dlg form([&] { return params; });
    EXPECT_EQ(form.windowTitle(), "Setup Merchant Parameters");
    const int disabled[] = {1009, 1001, 1013, 1004, 1041, 1055, 1039, 1040, 1038, 1046, 1047, 1048, 1049,
                            1050, 1029, 1010, 1002, 1003, 1030, 1031, 1032, 1044, 1045, 1052, 1051};
    for (int id : disabled) {
        SCOPED_TRACE(id);
        ASSERT_NE(form.Control(id), nullptr);
        EXPECT_FALSE(form.Control(id)->isEnabled());
    }
    EXPECT_TRUE(form.Control(Dlg::kIdOk)->isEnabled());
    EXPECT_TRUE(static_cast<QPushButton*>(form.Control(Dlg::kIdOk))->isDefault());
    // The group boxes and the labels without id stay enabled; nothing else is.
    for (QWidget* child : form.findChildren<QWidget*>()) {
        if (!child->isEnabled() || child == form.Control(Dlg::kIdOk)) continue;
        if (child->parentWidget() != &form) continue;  // parts of a control
        const bool groupBox = qobject_cast<QGroupBox*>(child) != nullptr;
        const bool plainLabel = qobject_cast<QLabel*>(child) != nullptr && child->objectName().isEmpty();
        EXPECT_TRUE(groupBox || plainLabel)
            << child->metaObject()->className() << " " << child->objectName().toStdString();
    }
}

TEST_F(SetupFormTest, LabelsAreAsWritten) {
    const CParmFieldMap params = uitest::Params({});
    Dlg form([&] { return params; });
    const QStringList expected = {
        "WorldPay Merchant Information",
        "Parameters",
        "Merchant\r\nID",
        "Terminal\r\nID",
        "Check\r\nDigit",
        "Merchant\r\nCategory",
        "Contactless Capable",
        "Customer Activated Terminal",
        "Do Not Connect to Host on Startup",
        "Verify SSL Certificate",
        "Go To System Tray when Minimized.",
        "Dial Information",
        "Comm Port",
        "Dial Prefix ",
        "WorldPay Authorization Phone Number",
        "Corvane Information",
        "Use Client / Server Password",
        "Transport ",
        "IP Only",
        "IP with DIAL Backup",
        "DIAL Only",
        "IP Connection  Information",
        "Connect Timeout to WorldPay",
        "Seconds.",
    };
    // The comparison takes in order, count and spacing: the CR LF breaks, the trailing blanks in
    // "Dial Prefix " and "Transport " and the double blank before "Information" are part of the
    // expected text.
    EXPECT_EQ(form.Texts(), expected);
    auto* category = static_cast<QComboBox*>(form.Control(Dlg::kIdCategory));
    QStringList items;
    for (int i = 0; i < category->count(); ++i) items << category->itemText(i);
    EXPECT_EQ(items, QStringList({"Retail", "Restaurant", "Grocery", "Moto", "eCommerce"}));
}

TEST_F(SetupFormTest, OkChecksThePasswordLengthAndEscapeCancels) {
    const struct {
        const char* label;
        std::string password;
        bool closes;
    } cases[] = {
        {"twelve characters", "abcdefghijkl", true},
        {"thirteen characters", "abcdefghijklm", false},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Parameter 7 must be Y, or the form would show no password and the thirteen characters
        // would not reach the length check.
        const CParmFieldMap params = uitest::Params({{7, "Y"}, {8, c.password}});
        Dlg form([&] { return params; });
        EXPECT_EQ(Edit(form, Dlg::kIdPassword).toStdString(), c.password);  // shown uncut
        QStringList messages;
        form.SetMessageHandler([&](const QString& text) { messages << text; });
        // A dialog that was not shown is invisible too, so without this the visibility check could
        // not tell a close from a refusal.
        form.show();
        static_cast<QPushButton*>(form.Control(Dlg::kIdOk))->click();
        EXPECT_EQ(form.isVisible(), !c.closes);
        // Rejected is also the result of a dialog that has not finished, so for thirteen
        // characters it means not accepted, while isVisible shows the form still open.
        EXPECT_EQ(form.result(), c.closes ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(messages,
                  c.closes ? QStringList() : QStringList({"Please enter no more than 12 characters."}));
    }

    const CParmFieldMap params = uitest::Params({});
    Dlg form([&] { return params; });
    form.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers at once and leaves ownership with the caller, so the event can live on
    // the stack and no event loop is needed.
    QApplication::sendEvent(&form, &escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

}  // namespace
