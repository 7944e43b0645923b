// Renders the main window (with traffic rows), the Setup Merchant Parameters form and the About box to PNG
// files under the build folder (pictures/), for a person to look at.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>

#include "app/ui/AboutDlg.h"
#include "app/ui/MainFrame.h"
#include "app/ui/SetupMerchantParametersDlg.h"
#include "tests/support/UiTestSupport.h"

namespace {

// Built once, on the first call; the lambdas below return it by value, so each reader gets its own
// copy. In the form, category 1 selects Restaurant, transport 1 selects IP with DIAL Backup, and
// "Y" in 7 lets the password in 8 be loaded. Parameters 6, 9 and 10 are left out.
const CParmFieldMap& SampleRecord() {
    static const CParmFieldMap params = uitest::Params({{1, "123456789012345"},
                                                        {2, "12345678"},
                                                        {3, "7"},
                                                        {4, "1"},
                                                        {5, "Y"},
                                                        {7, "Y"},
                                                        {8, "counter7"},
                                                        {11, "Y"},
                                                        {12, "1"},
                                                        {13, "3"},
                                                        {14, "9"},
                                                        {15, "18005550100"},
                                                        {16, "30"}});
    return params;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the remaining pictures
// are still attempted.
void ExpectPicture(QWidget& widget, const char* name) {
    const QString path = uitest::SavePicture(widget, QString::fromLatin1(name));
    ASSERT_FALSE(path.isEmpty()) << name;
    // Read back from the disk: a file that cannot be loaded gives a null image of size 0 x 0,
    // which the size comparison then reports.
    const QImage picture(path);
    EXPECT_EQ(picture.size(), widget.size()) << path.toStdString();
    std::cout << "picture: " << path.toStdString() << "\n";
}

TEST(WindowPictures, MainWindowFormAndAboutBox) {
    uitest::App();
    uitest::FakeTrafficModel model;
    // Set before the window is built, so no change has to travel through the event loop before the
    // picture is taken.
    model.Set("  Corvane 5.20 (WorldPay) #Requests-> 2    #Sockets-> 3     14:25:01",
              {"[10/03/26 14:25:01] Auth Response Received (IP) from WorldPay.",
               "[10/03/26 14:25:00] Sending Auth Request (IP) to WorldPay.",
               "[10/03/26 14:24:41] Auth Response Received (Dial) from WorldPay.",
               "[10/03/26 14:24:30] Sending Auth Request (Dial) to WorldPay."});
    FrameHooks hooks;
    hooks.params = [] { return SampleRecord(); };
    CMainFrame frame(model, hooks);
    frame.show();
    ExpectPicture(frame, "main-window");

    CSetupMerchantParametersDlg form([] { return SampleRecord(); });
    form.show();
    ExpectPicture(form, "setup-merchant-parameters");

    CAboutDlg about;
    about.show();
    ExpectPicture(about, "about");
}

}  // namespace
