/*
 * Builds one real About box and checks its caption, texts, window flags, pictures and colours,
 * then closes it through its button.
 */
#include "app/ui/AboutDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "tests/support/UiTestSupport.h"

namespace {

TEST(AboutBox, VersionNoticePicturesAndColours) {
    uitest::App();
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.VersionShown(), "5.07.20-0001");
    EXPECT_EQ(about.NoticeShown().toStdString(),
              std::string(CAboutDlg::kDescriptionText) + "\r\n\r\n" + CAboutDlg::kNoticeText);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowCloseButtonHint);
    for (const char* picture : {"ctl1002", "ctl1004"}) {
        auto* label = about.findChild<QLabel*>(picture);
        ASSERT_NE(label, nullptr) << picture;
        EXPECT_FALSE(label->pixmap().isNull()) << picture;
    }
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(255, 255, 255));
    // The label sets no colour itself, so this blue must have come down from the dialog's palette.
    EXPECT_EQ(about.findChild<QLabel*>("ctl1021")->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    about.show();
    // The box has one button, so a search by type finds it; the click runs accept directly,
    // without an event loop.
    about.findChild<QPushButton*>()->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
