/*
 * Checks the real setup form, filled from fixed parameters, as a read-only picture. One test
 * converts a shown form in place and looks at visibility and label texts. The other runs the whole
 * capture to a file and compares the bitmap's size with that of a newly built form.
 */
#include "app/manage/ProgramManagement.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/manage/ReadOnlyForm.h"
#include "app/ui/SetupMerchantParametersDlg.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestSupport.h"

namespace {

using Dlg = CSetupMerchantParametersDlg;

// The setup form as the management pipe pictures it: the password set and shown as dots.
class SetupPictureTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::QtApp(); }
    // Static, so that its address can serve as the settings form factory in the capture test.
    static SettingsForm Form() {
        return MakeSetupSettingsForm([] { return uitest::Params({{7, "Y"}, {8, "pw4711"}, {4, "7"}}); });
    }
};

TEST_F(SetupPictureTest, TheFormTurnsReadOnlyWithoutShowingThePassword) {
    SettingsForm made = Form();
    auto* form = static_cast<Dlg*>(made.form.get());
    made.form->setAttribute(Qt::WA_DontShowOnScreen);
    made.form->show();
    ASSERT_TRUE(MakeDialogReadOnly(made.form.get(), made.controls));

    for (int hidden : {Dlg::kIdOk, Dlg::kIdComPortUpDown, Dlg::kIdTimeoutUpDown, Dlg::kIdPassword,
                       Dlg::kIdMerchantId, Dlg::kIdCategory}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(form->Control(hidden)->isVisible());
    }
    for (int shown :
         {Dlg::kIdTray, Dlg::kIdUsePassword, Dlg::kIdIpOnly, Dlg::kIdComPortLabel, Dlg::kIdIpGroup}) {
        SCOPED_TRACE(shown);
        EXPECT_TRUE(form->Control(shown)->isVisible());
        EXPECT_TRUE(form->Control(shown)->isEnabled());  // disabled on the form, enabled in the picture
    }
    bool sawMerchantId = false;
    for (QLabel* label : made.form->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("pw4711")));
        // The replaced edit is hidden but keeps its text, so it still gives the value expected in
        // a label.
        sawMerchantId |= label->text() == static_cast<QLineEdit*>(form->Control(Dlg::kIdMerchantId))->text();
    }
    EXPECT_TRUE(sawMerchantId);
}

TEST_F(SetupPictureTest, CaptureWritesTheFormsClientArea) {
    testsupport::TempDir folder;
    const std::string path = folder / "setup.tmp";
    ASSERT_EQ(CaptureSettingsForm(&SetupPictureTest::Form, path), CaptureOutcome::kWritten);
    // The captured form is destroyed inside CaptureSettingsForm, so a second one is shown to learn
    // the size.
    const SettingsForm sized = Form();
    sized.form->setAttribute(Qt::WA_DontShowOnScreen);
    sized.form->show();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto width = static_cast<size_t>(sized.form->width()),
               height = static_cast<size_t>(sized.form->height());
    // 54 bytes of headers, then 4 bytes a pixel, which leaves no row padding.
    ASSERT_EQ(file.size(), 54 + 4 * width * height);
    // Low byte first: bytes 88 and 2 give 88 + 2 * 256 = 600.
    EXPECT_EQ(file[18] | file[19] << 8, static_cast<int>(width));
    EXPECT_EQ(file[22] | file[23] << 8, static_cast<int>(height));
}

}  // namespace
