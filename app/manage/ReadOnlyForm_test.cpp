/*
 * Converts an edge-case form to its read-only picture and checks what became of the controls, then
 * captures an unconverted one to a bitmap file and reads single bytes back. The fixture builds and
 * shows a new form for each test, since the conversion changes the form for good. Lookups go by
 * object name: the text and frame that replace a control are found under its name with a suffix.
 */
#include "app/manage/ReadOnlyForm.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/manage/SettingsFormCapture.h"
#include "app/manage/WindowCapture.h"
#include "tests/support/EdgeCaseForm.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"

namespace {

class ReadOnlyFormTest : public ::testing::Test {
protected:
    // The application comes first because widgets cannot be made without it; the form is shown so
    // that isVisible() can tell hidden controls from the rest.
    void SetUp() override {
        testsupport::QtApp();
        made_ = testsupport::MakeEdgeCaseForm();
        made_.form->setAttribute(Qt::WA_DontShowOnScreen);
        made_.form->show();
    }

    QWidget* Find(const char* name) { return made_.form->findChild<QWidget*>(name); }
    // Null when the control was not replaced, which ControlTheFormHidesStaysHidden relies on.
    QLabel* Text(const char* control) { return made_.form->findChild<QLabel*>(QString(control) + "_text"); }

    SettingsForm made_;
};

TEST_F(ReadOnlyFormTest, ControlsAreHiddenReplacedOrEnabledByKind) {
    ASSERT_TRUE(MakeDialogReadOnly(made_.form.get(), made_.controls));

    struct Case {
        const char* control;
        bool visible;
        bool enabled;
    };
    // The conversion calls setEnabled() just for the last group. The others keep the state the
    // form gave them, so amount and category stay disabled behind their replacements.
    const Case cases[] = {
        {"ok", false, true},      {"cancel", false, true},     // push buttons
        {"timeout", false, true}, {"comUpDown", false, true},  // spin box and up-down
        {"amount", false, false}, {"category", false, false}, {"password", false, true},  // replaced
        {"tray", true, true},     {"group", true, true},      {"label", true, true},      // enabled again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* widget = Find(c.control);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->isVisible(), c.visible);
        EXPECT_EQ(widget->isEnabled(), c.enabled);
    }
}

TEST_F(ReadOnlyFormTest, EditsAndCombosBecomeFramedTextsOfWhatTheyShow) {
    ASSERT_TRUE(MakeDialogReadOnly(made_.form.get(), made_.controls));

    struct Case {
        const char* control;
        QString text;
        Qt::Alignment horizontal;
    };
    const Case cases[] = {
        {"amount", "42", Qt::AlignRight},
        {"category", "Retail", Qt::AlignLeft},
        {"password", QString(6, QChar(qApp->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter))),
         Qt::AlignLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = Find(c.control);
        QLabel* text = Text(c.control);
        auto* frame = made_.form->findChild<QFrame*>(QString(c.control) + "_frame");
        ASSERT_NE(text, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(text->text(), c.text);
        // The label is also aligned to the top, so the mask leaves the horizontal part to compare.
        EXPECT_EQ(text->alignment() & Qt::AlignHorizontal_Mask, c.horizontal);
        EXPECT_EQ(text->font(), control->font());
        // The frame is placed in form coordinates, so this comparison needs controls whose parent
        // is the form itself.
        EXPECT_EQ(frame->geometry(), control->geometry());
        EXPECT_EQ(text->geometry(), control->geometry().adjusted(3, 3, -3, -3));
        EXPECT_TRUE(text->isVisible());
        EXPECT_TRUE(frame->isVisible());
    }
    EXPECT_NE(Text("password")->text(), testsupport::kEdgeFormPassword);
    // Only the table's controls are replaced: the spin box's inner edit is not.
    EXPECT_EQ(made_.form->findChildren<QLabel*>(QRegularExpression("_text$")).size(), 3);
}

TEST_F(ReadOnlyFormTest, ControlTheFormHidesStaysHidden) {
    auto* password = qobject_cast<QLineEdit*>(Find("password"));
    // With normal echo displayText() is the plain password, so a replacement made by mistake would
    // be caught by the label search below.
    password->setEchoMode(QLineEdit::Normal);  // as a form shows no password: hidden, not masked
    password->hide();
    ASSERT_TRUE(MakeDialogReadOnly(made_.form.get(), made_.controls));
    EXPECT_EQ(Text("password"), nullptr);
    for (QLabel* label : made_.form->findChildren<QLabel*>())
        EXPECT_NE(label->text(), testsupport::kEdgeFormPassword);
    EXPECT_FALSE(password->isVisible());
}

TEST_F(ReadOnlyFormTest, NothingToConvertWithoutADialog) {
    EXPECT_FALSE(MakeDialogReadOnly(nullptr, made_.controls));
    QLabel outside;
    EXPECT_TRUE(MakeDialogReadOnly(made_.form.get(), {nullptr, &outside}));  // passed over
    EXPECT_FALSE(outside.isVisible());
}

std::vector<uint8_t> FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Little-endian: 54, 0, 0, 0 gives 54. The top byte is cast before its shift, as 128 << 24 would
// not fit an int.
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST_F(ReadOnlyFormTest, CaptureWritesTheClientAreaAsA32BitBitmap) {
    testsupport::TempDir folder;
    const std::string path = folder / "form.tmp";
    ASSERT_TRUE(CaptureWindowToBitmapFile(made_.form.get(), path));
    const std::vector<uint8_t> file = FileContent(path);
    const uint32_t width = testsupport::kEdgeFormWidth, height = testsupport::kEdgeFormHeight;
    ASSERT_EQ(file.size(), 54 + 4 * width * height);
    // Offset 10 holds where the pixels start, 18 the width and 22 the height; a positive height
    // means the bottom row comes first.
    EXPECT_EQ(Read32(file, 10), 54u);
    EXPECT_EQ(Read32(file, 18), width);
    EXPECT_EQ(Read32(file, 22), height);
    // The red block at (300..319, 10..19): rows are stored bottom-up, pixels blue, green, red.
    const size_t row = height - 1 - 15;
    const size_t at = 54 + (row * width + 310) * 4;
    EXPECT_EQ(file[at], 0);
    EXPECT_EQ(file[at + 1], 0);
    EXPECT_EQ(file[at + 2], 255);

    EXPECT_FALSE(CaptureWindowToBitmapFile(made_.form.get(), folder / "missing/form.tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_FALSE(CaptureWindowToBitmapFile(nullptr, path));
}

}  // namespace
