/*
 * Drives the main window over a fake traffic model and a set of recording callbacks, then checks
 * what the operator would see and which callbacks ran. The hooks append to one shared call list,
 * so a test compares both the requests and their order. Two fixture fields supply the tray
 * parameter and the presence of a tray, and tests may change them while a window is alive. Opening
 * a modal dialog blocks the test, so its handler is registered before the command that opens it.
 * Changes that arrive later need the event loop to turn, through processEvents or the bounded spin
 * helper.
 */
#include "app/ui/MainFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>
#include <QTreeView>
#include <thread>

#include "tests/support/UiTestSupport.h"

namespace {

// A frame over a fake model, with hooks that record what they were asked to do.
class MainFrameTest : public ::testing::Test {
protected:
    // Qt needs a QApplication before any widget is built, so this runs ahead of each test body.
    void SetUp() override { uitest::App(); }

    // The lambdas capture the fixture, not copies of its fields, so changing tray_ or trayPresent_
    // after the window is built changes what the next call of the hook returns. lockKeys and
    // deferClose are left to the tests that need them.
    FrameHooks Hooks() {
        FrameHooks hooks;
        hooks.params = [this] { return uitest::Params({{11, tray_}}); };
        hooks.stopInterfaces = [this] {
            // Also records whether a modal dialog was still up at the moment of the stop. The exit
            // tests expect a plain "stop", so stopping under an open dialog fails their list
            // comparison.
            calls_.push_back(QApplication::activeModalWidget() == nullptr ? "stop" : "stop under a dialog");
        };
        hooks.restartInterfaces = [this] { calls_.push_back("restart"); };
        hooks.trayAvailable = [this] { return trayPresent_; };
        hooks.quit = [this] { calls_.push_back("quit"); };
        return hooks;
    }

    // Runs the event loop until `done` holds (bounded, so that a fault fails instead of hanging).
    static void SpinUntil(const std::function<bool()>& done) {
        // At most 2000 passes of up to 5 ms each, so roughly ten seconds. A condition that already
        // holds costs no pass. Running out is not reported here; the caller's next expectation is
        // what fails.
        for (int pass = 0; pass < 2000 && !done(); ++pass)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::string tray_ = "N";
    bool trayPresent_ = true;
    std::vector<std::string> calls_;
    // The frames are locals of the test bodies, so they are destroyed before this model, which
    // they are built on.
    uitest::FakeTrafficModel model_;
};

QStringList MenuTitles(QMainWindow& frame) {
    QStringList titles;
    for (QAction* menu : frame.menuBar()->actions()) titles << menu->text();
    return titles;
}

TEST_F(MainFrameTest, MenusToolbarAndTheirCommands) {
    CMainFrame frame(model_, Hooks());
    EXPECT_EQ(MenuTitles(frame), QStringList({"&File", "Setup", "&Help"}));
    const QList<QAction*> menus = frame.menuBar()->actions();
    // The lists compare action pointers, so each menu must hold exactly one command, and it must
    // be the same object the accessor returns.
    EXPECT_EQ(menus[0]->menu()->actions(), QList<QAction*>({frame.ExitAction()}));
    EXPECT_EQ(menus[1]->menu()->actions(), QList<QAction*>({frame.SetupAction()}));
    EXPECT_EQ(menus[2]->menu()->actions(), QList<QAction*>({frame.AboutAction()}));
    EXPECT_EQ(frame.ExitAction()->text(), "E&xit");
    EXPECT_EQ(frame.SetupAction()->text(), "&Merchant Parameters");
    EXPECT_EQ(frame.SetupAction()->statusTip(), "Setup Merchant Parameters");
    EXPECT_EQ(frame.SetupAction()->toolTip(), "Setup");
    EXPECT_EQ(frame.AboutAction()->text(), "&About");

    // Toolbar: Setup, a separator, About, each the menu's own command.
    const QList<QAction*> buttons = frame.ToolBar()->actions();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0], frame.SetupAction());
    EXPECT_TRUE(buttons[1]->isSeparator());
    EXPECT_EQ(buttons[2], frame.AboutAction());
    EXPECT_EQ(frame.ToolBar()->iconSize(), QSize(16, 16));
    EXPECT_FALSE(frame.SetupAction()->icon().isNull());
    EXPECT_FALSE(frame.AboutAction()->icon().isNull());

    // The toolbar's buttons open the form and the About box.
    QStringList opened;
    for (QAction* button : {buttons[0], buttons[2]}) {
        // Registered before the click, because the click returns only after the dialog has closed;
        // the handler runs while it is open.
        uitest::WhenModalOpens([&](QWidget* dialog) {
            opened << dialog->windowTitle();
            static_cast<QDialog*>(dialog)->reject();
        });
        // widgetForAction gives the button the toolbar made for this action. click is a slot, so
        // it can be called by name without knowing the button's type, and within one thread the
        // call is direct.
        frame.ToolBar()->widgetForAction(button)->metaObject()->invokeMethod(
            frame.ToolBar()->widgetForAction(button), "click");
    }
    EXPECT_EQ(opened, QStringList({"Setup Merchant Parameters", "About"}));
    EXPECT_EQ(calls_, std::vector<std::string>());  // Cancel on the form restarts nothing
}

TEST_F(MainFrameTest, SetupOkRestartsTheInterfacesAndCancelDoesNothing) {
    CMainFrame frame(model_, Hooks());
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        calls_.clear();
        uitest::WhenModalOpens([ok](QWidget* dialog) {
            ok ? static_cast<QDialog*>(dialog)->accept() : static_cast<QDialog*>(dialog)->reject();
        });
        // Returns once the handler has closed the form, so the call list can be compared straight
        // away.
        frame.SetupAction()->trigger();
        EXPECT_EQ(calls_, ok ? std::vector<std::string>{"restart"} : std::vector<std::string>());
    }
}

TEST_F(MainFrameTest, TitleAndRowsComeOnlyFromTheModel) {
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    model_.Set("Corvane 5.20 WorldPay OFFLINE       OFFLINE", {});
    CMainFrame frame(model_, Hooks());
    frame.show();
    EXPECT_EQ(frame.windowTitle(), "Corvane 5.20 WorldPay OFFLINE       OFFLINE");
    // The display name falls back to the application name when none is set. On some desktops Qt
    // adds the display name to window titles, so a separate one could show up beside the model's
    // title.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QGuiApplication::applicationName());
    EXPECT_EQ(frame.TrafficList()->model()->headerData(0, Qt::Horizontal).toString(), "Network Traffic");
    EXPECT_EQ(frame.TrafficList()->model()->rowCount(), 0);

    // A change from a worker thread reaches the window through the event loop.
    const std::string title = "  Corvane 5.20 (WorldPay) #Requests-> 1    #Sockets-> 2     10:11:12";
    std::thread worker([&] {
        model_.Set(title, {"[01/02/26 10:11:12] second", "[01/02/26 10:11:11] first"});
    });
    // Joining first means the model's change is complete; the spin below waits only for its
    // delivery to the window.
    worker.join();
    // Waits for the title to differ from the old one, not to equal the new one, so a wrong title
    // is reported by the comparison below with both texts.
    SpinUntil([&] { return frame.windowTitle() != "Corvane 5.20 WorldPay OFFLINE       OFFLINE"; });
    EXPECT_EQ(frame.windowTitle().toStdString(), title);
    QAbstractItemModel* rows = frame.TrafficList()->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 0).data().toString(), "[01/02/26 10:11:12] second");
    EXPECT_EQ(rows->index(1, 0).data().toString(), "[01/02/26 10:11:11] first");

    // An empty title from the view stays empty: nothing else fills it in.
    model_.Set("", {});
    SpinUntil([&] { return frame.windowTitle().isEmpty(); });
    EXPECT_EQ(frame.windowTitle(), "");
    // With no title set, Qt can build one from the window's file path, so the path has to be empty
    // as well.
    EXPECT_TRUE(frame.windowFilePath().isEmpty());
}

TEST_F(MainFrameTest, TrayIconWithItsTipIsAddedWhateverTheParameters) {
    for (const char* tray : {"N", "Y"}) {
        tray_ = tray;
        CMainFrame frame(model_, Hooks());
        ASSERT_NE(frame.TrayIcon(), nullptr);
        EXPECT_EQ(frame.TrayIcon()->toolTip(), "QN 5.20");
        EXPECT_TRUE(frame.TrayIcon()->isVisible());
        EXPECT_FALSE(frame.TrayIcon()->icon().isNull());
    }
}

// Hiding needs both an exact "Y" and a tray, while restoring by double-click depends on the
// parameter alone. In the last row, "Y" without a tray, the minimised window therefore stays
// visible, yet the double-click restores it.
TEST_F(MainFrameTest, MinimiseHidesInTheTrayOnlyWithParameterElevenYAndATray) {
    const struct {
        const char* label;
        std::string tray;
        bool present;
        bool hides;
        bool restores;  // by a double-click on the tray icon
    } cases[] = {
        {"Y with a tray", "Y", true, true, true},
        {"N", "N", true, false, false},
        {"lower-case y", "y", true, false, false},
        {"Y without a tray", "Y", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tray_ = c.tray;
        trayPresent_ = c.present;
        CMainFrame frame(model_, Hooks());
        frame.show();
        frame.showMinimized();
        QApplication::processEvents();
        EXPECT_EQ(frame.isVisible(), !c.hides);
        EXPECT_EQ(frame.IsHiddenInTray(), c.hides);
        // A window hidden in the tray keeps its minimised state, so this holds in each row
        // whatever the visibility.
        EXPECT_TRUE(frame.isMinimized());

        // A double-click on the tray icon shows the window normally only with parameter 11 "Y".
        emit frame.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        // True in each row: either the window was not hidden or the double-click brought it back.
        EXPECT_TRUE(frame.isVisible());
        EXPECT_EQ(frame.isMinimized(), !c.restores);
        EXPECT_FALSE(frame.IsHiddenInTray());
    }
}

// One window lives through each change of tray_, so a value remembered from construction or from
// an earlier event would fail here.
TEST_F(MainFrameTest, ParameterElevenIsReadAgainAtEachEvent) {
    tray_ = "N";
    CMainFrame frame(model_, Hooks());
    frame.show();
    frame.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(frame.isVisible());

    // Set to Y while minimised: a double-click now restores the minimised window.
    tray_ = "Y";
    emit frame.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(frame.isMinimized());
    // The next minimise hides.
    frame.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());

    // Set back to N while hidden: the double-click still brings the window back, since nothing else could.
    tray_ = "N";
    emit frame.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(frame.isMinimized());
}

TEST_F(MainFrameTest, OtherTrayEventsAreIgnoredAndBoxesStayHiddenInTheTray) {
    tray_ = "Y";
    CMainFrame frame(model_, Hooks());
    frame.show();
    EXPECT_TRUE(frame.MayShowBox(false));
    frame.showMinimized();
    QApplication::processEvents();
    // An ASSERT, since the loop below only has meaning for a window that is already hidden.
    ASSERT_FALSE(frame.isVisible());
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick,
                        QSystemTrayIcon::Unknown}) {
        emit frame.TrayIcon()->activated(reason);
        EXPECT_FALSE(frame.isVisible()) << reason;
    }
    // Hidden in the tray: progress and timed boxes stay hidden, a box that waits for the operator shows.
    EXPECT_FALSE(frame.MayShowBox(false));
    EXPECT_TRUE(frame.MayShowBox(true));
    emit frame.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(frame.MayShowBox(false));
}

TEST_F(MainFrameTest, StatusBarShowsTheLockKeysThatAreOn) {
    unsigned on = 0;
    FrameHooks hooks = Hooks();
    hooks.lockKeys = [&] { return on; };
    CMainFrame frame(model_, hooks);
    frame.show();
    EXPECT_EQ(frame.Indicators(), QStringList({"", "", ""}));
    // The hook returns a set of bits: 5 is 4 + 1 and lights the two outer panes, while 2 alone
    // lights the middle one.
    on = 5;  // Caps Lock and Scroll Lock
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_CapsLock, Qt::NoModifier);
    // Sent to the list and not to the frame, as when a key is let go while the list has the focus.
    // sendEvent delivers at once, so the panes can be read on the next line.
    QApplication::sendEvent(frame.TrafficList(), &release);
    EXPECT_EQ(frame.Indicators(), QStringList({"CAP", "", "SCRL"}));
    on = 2;
    QApplication::sendEvent(frame.TrafficList(), &release);
    EXPECT_EQ(frame.Indicators(), QStringList({"", "NUM", ""}));
}

TEST_F(MainFrameTest, TheWindowManagersCloseIsRefused) {
    CMainFrame frame(model_, Hooks());
    frame.show();
    EXPECT_FALSE(frame.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(frame.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(frame.close());
    // A new QCloseEvent starts out accepted, so finding it not accepted afterwards shows that the
    // window refused it.
    QCloseEvent event;
    QApplication::sendEvent(&frame, &event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(calls_, std::vector<std::string>());
}

TEST_F(MainFrameTest, ExitRunsTheStopSequenceOnceAndRemovesTheTrayIcon) {
    CMainFrame frame(model_, Hooks());
    frame.show();
    frame.ExitAction()->trigger();
    EXPECT_EQ(calls_, (std::vector<std::string>{"stop", "quit"}));
    // A null tray icon marks an exit that was carried out; the deferred close test below relies on
    // the icon still being there until then.
    EXPECT_EQ(frame.TrayIcon(), nullptr);
    EXPECT_FALSE(frame.isVisible());
    // A second close (a signal during the stop, a late posted close) changes nothing.
    frame.OnClose();
    frame.ExitAction()->trigger();
    EXPECT_EQ(calls_, (std::vector<std::string>{"stop", "quit"}));
}

TEST_F(MainFrameTest, ACloseWhileADialogIsOpenClosesItFirst) {
    const struct {
        const char* label;
        // Each opener blocks until its dialog has closed, so the close has to come from the
        // handler registered before it.
        std::function<void(CMainFrame&)> open;
        bool okFirst;  // the operator pressed OK just before the close came
    } cases[] = {
        {"Setup form", [](CMainFrame& frame) { frame.SetupAction()->trigger(); }, false},
        {"Setup form with OK pressed", [](CMainFrame& frame) { frame.SetupAction()->trigger(); }, true},
        {"About box", [](CMainFrame& frame) { frame.AboutAction()->trigger(); }, false},
        {"message box", [](CMainFrame& frame) { QMessageBox::information(&frame, "KTXQuillon", "text"); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        calls_.clear();
        // A new window for each case, since a window goes through its exit only once.
        CMainFrame frame(model_, Hooks());
        frame.show();
        // The signal's close arrives while the dialog waits for the operator.
        uitest::WhenModalOpens([&](QWidget* dialog) {
            // accept() marks the form as accepted, but the command that opened it has not returned
            // yet. The close thus arrives between OK and the restart that OK would normally bring.
            if (c.okFirst) static_cast<QDialog*>(dialog)->accept();
            frame.OnClose();
        });
        c.open(frame);
        EXPECT_EQ(calls_, std::vector<std::string>());  // the stop waits for the main loop
        SpinUntil([&] { return !calls_.empty(); });
        EXPECT_EQ(calls_, (std::vector<std::string>{"stop", "quit"}));  // never a restart
        EXPECT_EQ(frame.TrayIcon(), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Once exit has begun, the menu opens nothing.
        frame.SetupAction()->trigger();
        frame.AboutAction()->trigger();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(MainFrameTest, ACloseDuringASequenceGoesOnWhenTheSequenceEnds) {
    FrameHooks hooks = Hooks();
    bool inSequence = true;
    std::function<void()> deferred;
    // Returning true means that the hook has kept the callback and the close must wait; false lets
    // the close go ahead at once.
    hooks.deferClose = [&](std::function<void()> again) {
        if (!inSequence) return false;
        deferred = std::move(again);
        return true;
    };
    CMainFrame frame(model_, hooks);
    frame.OnClose();
    EXPECT_EQ(calls_, std::vector<std::string>());
    EXPECT_NE(frame.TrayIcon(), nullptr);
    // The start sequence ends: the shell calls the close again.
    inSequence = false;
    // Calling an empty std::function throws, so the test ends here if the close was not handed
    // over.
    ASSERT_TRUE(deferred);
    deferred();
    EXPECT_EQ(calls_, (std::vector<std::string>{"stop", "quit"}));
    EXPECT_EQ(frame.TrayIcon(), nullptr);
}

TEST_F(MainFrameTest, TheFrameStopsListeningToTheModelWhenItGoes) {
    {
        // The inner scope destroys the window while the model lives on, which is the order this
        // test is about.
        CMainFrame frame(model_, Hooks());
        EXPECT_TRUE(model_.HasListener());
    }
    EXPECT_FALSE(model_.HasListener());
    model_.Set("after", {});  // nothing left to call
    // Turns the loop so that a call still queued for the destroyed window would come out within
    // this test.
    QApplication::processEvents();
}

}  // namespace
