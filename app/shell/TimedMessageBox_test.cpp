/*
 * Checks how the timed box, and the messages built on it, behave while they wait, with real
 * widgets and the real pump. Run and AskWithTimeout block the test's own thread, so whatever must
 * happen during a wait is posted to the pump beforehand or done by a second thread already
 * started. Posted code runs inside the wait, and a click in it ends that wait. The time-out tests
 * install a manual clock that the second thread advances, so no real seconds pass.
 */
#include "app/shell/TimedMessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/shell/ShellMessages.h"
#include "platform/Clock.h"
#include "server/log/LogWriter.h"
#include "tests/support/QtApp.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

using namespace std::chrono_literals;

class TimedMessageBoxTest : public ::testing::Test {
protected:
    // A box stays out of sight while its main window is hidden, so the window is shown before each
    // test.
    void SetUp() override { main_.show(); }

    // Posts a click on the box's button; it runs inside Run's wait.
    void ClickLater(CTimedMessageBox& box, int id) {
        pump_.Post([&box, id] { box.Button(id)->click(); });
    }

    // The status line as the GUI thread sees it, read from another thread through the pump.
    std::string StatusSeen(CTimedMessageBox& box) {
        // The posted code uses these locals by reference, which holds because the loop returns
        // only after `read` is set. The GUI thread must be delivering posts, or this call never
        // returns.
        std::mutex lock;
        std::string text;
        bool read = false;
        pump_.Post([&] {
            std::lock_guard guard(lock);
            text = box.StatusLine()->text().toStdString();
            read = true;
        });
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (read) return text;
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    QApplication& app_ = testsupport::QtApp();
    CQtMessagePump pump_;
    QMainWindow main_;
};

// A time-out of 10000 ms makes ten ticks of one second. Run itself writes "10 seconds", ticks one
// to nine write 9 down to 1, and the tenth ends the wait with the default answer.
TEST_F(TimedMessageBoxTest, CountDownOnTheClockThenTheDefault) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    CTimedMessageBox box(pump_, &main_);
    ASSERT_TRUE(box.Open());
    EXPECT_FALSE(main_.isEnabled()) << "the open box disables the main window";
    box.SetText("Continue?");
    std::vector<std::string> seen;
    std::thread driver([&] {
        // The driver waits to see each text before it moves the clock on, so its advances cannot
        // run ahead of the GUI thread and skip a second.
        for (int s = 10; s >= 1; --s) {
            const std::string expected =
                std::to_string(s) + " seconds until \"Yes\" is automatically selected";
            while (StatusSeen(box) != expected) std::this_thread::sleep_for(1ms);
            seen.push_back(expected);
            ASSERT_TRUE(clock.AwaitWaiters(1)) << "the box's timer waits on the clock";
            clock.Advance(1000ms);
        }
    });
    bool counting = false;
    EXPECT_EQ(IDYES, box.Run(10000, IDYES, nullptr, &counting));
    driver.join();
    EXPECT_EQ(10u, seen.size());
    EXPECT_TRUE(counting) << "set while the count-down ran, and a time-out leaves it set";
    EXPECT_EQ(kPleaseWaitText, box.StatusLine()->text().toStdString()) << "the kept status comes back";
    EXPECT_FALSE(box.Button(IDYES)->isVisible());
    box.DestroyWindow();
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(TimedMessageBoxTest, BelowTwoSecondsNoCountDown) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    CTimedMessageBox box(pump_, &main_);
    box.Open();
    bool statusHidden = false;
    // Delivered during the wait, when Run has already hidden the status line: 1500 / 1000 = 1 is
    // too short for a count-down. The timer's period is then the whole 1500 ms, so one advance
    // ends the wait.
    pump_.Post([&] { statusHidden = box.StatusLine()->isHidden(); });
    std::thread driver([&clock] {
        if (clock.AwaitWaiters(1)) clock.Advance(1500ms);
    });
    EXPECT_EQ(IDNO, box.Run(1500, IDNO));
    driver.join();
    EXPECT_TRUE(statusHidden);
    EXPECT_FALSE(box.StatusLine()->isHidden()) << "shown again after the wait";
}

// The default push button and the count-down's name of the default answer, by the default answer.
TEST_F(TimedMessageBoxTest, ButtonsAndDefaultByAnswer) {
    struct Case {
        const char* name;
        int defaultAnswer;
        int click;
        int answer;
        bool yesShown;
        const char* noText;
        int defaultButton;
        const char* countDown;
    };
    // The OK button is the No button with another text, so the "ok box" row clicks IDNO and gets
    // IDOK. Answer 3 is neither OK, Yes nor No: the count-down names it UNKNOWN and Yes becomes
    // the default button.
    const Case cases[] = {
        {"yes default", IDYES, IDNO, IDNO, true, "No", IDYES,
         "5 seconds until \"Yes\" is automatically selected"},
        {"no default", IDNO, IDYES, IDYES, true, "No", IDNO,
         "5 seconds until \"No\" is automatically selected"},
        {"ok box", IDOK, IDNO, IDOK, false, "OK", IDNO, "5 seconds until \"OK\" is automatically selected"},
        {"other", 3, IDYES, IDYES, true, "No", IDYES, "5 seconds until UNKNOWN is automatically selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTimedMessageBox box(pump_, &main_);
        box.Open();
        bool yesShown = false, defaultSet = false;
        std::string noText, status;
        // Everything is read during the wait, because Run hides the buttons and puts the old
        // status text back before it returns. The click comes last, as it ends the wait.
        pump_.Post([&] {
            yesShown = box.Button(IDYES)->isVisible();
            noText = box.Button(IDNO)->text().toStdString();
            defaultSet = box.Button(c.defaultButton)->isDefault();
            status = box.StatusLine()->text().toStdString();
            box.Button(c.click)->click();
        });
        EXPECT_EQ(c.answer, box.Run(5000, c.defaultAnswer));
        EXPECT_EQ(c.yesShown, yesShown);
        EXPECT_EQ(c.noText, noText);
        EXPECT_TRUE(defaultSet);
        EXPECT_EQ(c.countDown, status);
    }
}

// Without a time-out only a click answers: Enter, Escape and the window's close do nothing.
TEST_F(TimedMessageBoxTest, OnlyAClickAnswers) {
    CTimedMessageBox box(pump_, &main_);
    box.Open();
    bool stillOpen = false;
    pump_.Post([&] {
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&box, &press);
        }
        box.close();
        stillOpen = box.isVisible();
    });
    ClickLater(box, IDYES);
    EXPECT_EQ(IDYES, box.Run(0, IDNO));
    EXPECT_TRUE(stillOpen);
}

TEST_F(TimedMessageBoxTest, AHiddenMainWindowHidesTheBoxUnlessItWaitsForEver) {
    main_.hide();
    CTimedMessageBox box(pump_, &main_);
    box.Open();
    EXPECT_FALSE(box.isVisible());
    bool shown = false;
    // Run forces the box into view for a time-out of 0 before it delivers this. With any other
    // time-out the box would stay hidden.
    pump_.Post([&] {
        shown = box.isVisible();
        box.Button(IDNO)->click();
    });
    EXPECT_EQ(IDOK, box.Run(0, IDOK));
    EXPECT_TRUE(shown);
}

TEST_F(TimedMessageBoxTest, TextIsPlainAndCentredUpToFortyCharacters) {
    CTimedMessageBox box(pump_, &main_);
    // The limit is inclusive and counts the bytes of the std::string: 40 is still centred, 41 is
    // not.
    box.SetText(std::string(40, 'x'));
    EXPECT_TRUE(box.MessageLine()->alignment() & Qt::AlignHCenter);
    box.SetText(std::string(41, 'x'));
    EXPECT_TRUE(box.MessageLine()->alignment() & Qt::AlignLeft);
    box.SetText("<b>100%</b>");
    EXPECT_EQ(Qt::PlainText, box.MessageLine()->textFormat());
    EXPECT_EQ("<b>100%</b>", box.MessageLine()->text().toStdString());
}

// Hidden boxes count too, so equal counts before and after a call show that it left no box behind.
int OpenBoxes() {
    int boxes = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (dynamic_cast<CTimedMessageBox*>(widget)) ++boxes;
    return boxes;
}

// Quiet: no window; a report is only logged (unchanged, '%' and '<' included) and echoed; a question takes
// its default and is not echoed (the failure it asks about was reported: stderr says it once). From another
// thread: logged, no widget made there.
TEST_F(TimedMessageBoxTest, QuietMessagesAndOtherThreads) {
    testsupport::TempDir dir(true);
    std::filesystem::create_directory(kLogFolder);
    std::ostringstream err;
    CShellMessages quiet(pump_, testsupport::TestLog(), {true, true, &err});
    const int before = OpenBoxes();
    quiet.ReportMessage("Rate 100% <b>up</b> %s", true, 0);
    EXPECT_EQ(IDNO, quiet.AskWithTimeout("Retry?", IDNO, 0));
    EXPECT_EQ(before, OpenBoxes());
    EXPECT_TRUE(testsupport::AwaitLogged("Rate 100% <b>up</b> %s"));
    EXPECT_EQ("Rate 100% <b>up</b> %s\n", err.str());

    CShellMessages shown(pump_, testsupport::TestLog(), {false, false, &err});
    shown.SetMainWindow(&main_);
    int answer = 0;
    std::thread other([&] {
        answer = shown.AskWithTimeout("From a worker?", IDYES, 0);
        shown.ReportMessage("Posted from a worker", true, 0);
    });
    // Joining before the pump runs shows that neither call waits for the GUI thread: if one did,
    // the test would hang here. The join also makes `answer` readable without a lock.
    other.join();
    EXPECT_EQ(IDYES, answer);
    EXPECT_TRUE(testsupport::AwaitLogged("Posted from a worker"));
    // The report's box comes up on the GUI thread; a click there ends it.
    bool boxSeen = false;
    // Queued behind the worker's box, so the inner wait of that box's Run delivers it. The click
    // on the No button, which is the OK button here, ends that wait, and the outer RunUntil then
    // finds `boxSeen` set.
    pump_.Post([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<CTimedMessageBox*>(widget); box && box->isVisible()) {
                boxSeen = box->MessageLine()->text() == QStringLiteral("Posted from a worker");
                box->Button(IDNO)->click();
            }
    });
    pump_.RunUntil([&] { return boxSeen; });
    EXPECT_TRUE(boxSeen);
}

TEST_F(TimedMessageBoxTest, AClosingProgramEndsAWaitingBoxAndShowsNoMore) {
    std::ostringstream err;
    CShellMessages messages(pump_, testsupport::TestLog(), {false, false, &err});
    messages.SetMainWindow(&main_);
    // A question waiting for ever, as the processor's Retry does, ends with No: nothing is tried again.
    bool dismissed = false;
    pump_.Post([&] { dismissed = messages.DismissBoxes(); });
    // The default is Yes, so a No can only come from the dismissal.
    EXPECT_EQ(IDNO, messages.AskWithTimeout("Failed to Connect to WorldPay! Retry?", IDYES, 0));
    EXPECT_TRUE(dismissed);
    // Afterwards nothing is shown: a report returns at once and a question is answered No.
    const int before = OpenBoxes();
    // With a time-out of 0 a box would wait for ever if it were shown, so returning at all is part
    // of the check.
    messages.ReportMessage("Configuration not Set!", false, 0);
    EXPECT_EQ(IDNO, messages.AskWithTimeout("Retry?", IDYES, 0));
    EXPECT_EQ(before, OpenBoxes());

    // An OK box ends as if OK had been clicked.
    CTimedMessageBox box(pump_, &main_);
    ASSERT_TRUE(box.Open());
    box.SetText("Configuration not Set!");
    pump_.Post([&] { box.EndWait(IDNO); });
    EXPECT_EQ(IDOK, box.Run(0, IDOK));
    box.EndWait(IDNO);  // not waiting: nothing to end, and the next wait is not cut short
    // The click is Yes while the default and the earlier request are No, so the answer shows that
    // the click ended this wait.
    ClickLater(box, IDYES);
    EXPECT_EQ(IDYES, box.Run(0, IDNO));
    box.DestroyWindow();
}

}  // namespace
