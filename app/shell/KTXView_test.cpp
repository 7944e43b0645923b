#include "app/shell/KTXView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "app/shell/ExitStatus.h"
#include "app/shell/FrameWiring.h"
#include "app/shell/TimedMessageBox.h"
#include "app/ui/MainFrame.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "tests/support/ClockDriver.h"
#include "tests/support/QtApp.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace std::chrono_literals;

// The visible progress or message box, if any.
CTimedMessageBox* VisibleBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = dynamic_cast<CTimedMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Interfaces that record every call; a step named in `failing` fails.
struct FakeInterfaces : CShellInterfaces {
    std::vector<std::string> calls;
    std::set<std::string> failing;
    int processorFailures = 0;  // StartProcessor fails this many times
    bool versionCurrent = true;
    bool databaseLasting = false;  // a failed database start is one a restart cannot cure
    int transport = 0;
    int comPort = 3;
    int clientStartResult = 0;
    int stopAcceptResult = 0;
    std::vector<int> connections;  // ConnectionCount's answers in turn, the last one then for ever
    int requests = 0;
    bool server = false;
    // Called at each Start with the step's name, and at StopAccept and StopReversal with theirs.
    std::function<void(const std::string&)> onStart;
    std::function<void(const std::string&)> onStop;

    bool Step(const std::string& name) {
        calls.push_back(name);
        if (onStart) onStart(name);
        return !failing.count(name);
    }

    bool StartPipeServer(int& errorCode) override {
        errorCode = 2;
        return Step("StartPipeServer");
    }
    void EmptyRequestQueue() override { calls.push_back("EmptyRequestQueue"); }
    bool CheckConfigurationSet(std::string& message) override {
        message = "Configuration not Set! - Use Setup | Merchant Parameters";
        return Step("CheckConfigurationSet");
    }
    bool CheckCriticalStop(std::string& message) override {
        message = "Stopped for a reason";
        return Step("CheckCriticalStop");
    }
    bool StartReversal() override { return Step("StartReversal"); }
    void StopReversal() override {
        calls.push_back("StopReversal");
        if (onStop) onStop("StopReversal");
    }
    bool StartDatabase() override { return Step("StartDatabase"); }
    std::string DatabaseErrorText() const override { return "disk gone"; }
    bool DatabaseFailureIsLasting() const override { return databaseLasting; }
    bool IsDatabaseVersionCurrent() const override { return versionCurrent; }
    void StopDatabase() override { calls.push_back("StopDatabase"); }
    void ListReversalsNotCarriedOut() override { calls.push_back("ListReversalsNotCarriedOut"); }
    bool StartProcessor() override {
        Step("StartProcessor");
        if (processorFailures == 0) return true;
        --processorFailures;
        return false;
    }
    void CancelProcessorStart() override { calls.push_back("CancelProcessorStart"); }
    void StopProcessor() override { calls.push_back("StopProcessor"); }
    std::string ProcessorStatusText() const override { return "Failed to Connect to WorldPay!"; }
    int TransportMethod() const override { return transport; }
    int ModemComPort() const override { return comPort; }
    bool StartDial(int port) override { return Step("StartDial " + std::to_string(port)); }
    void StopDial() override { calls.push_back("StopDial"); }
    std::string DialErrorText() const override { return "No modem on COM3"; }
    bool HasClientServer() const override { return server; }
    bool CreateClientServer() override {
        server = Step("CreateClientServer");
        return server;
    }
    int StartClientServer() override {
        Step("StartClientServer");
        return clientStartResult;
    }
    int StopAccept() override {
        calls.push_back("StopAccept");
        if (onStop) onStop("StopAccept");
        return stopAcceptResult;
    }
    void SetGoingOffline() override { calls.push_back("SetGoingOffline"); }
    int ConnectionCount() const override {
        if (connections.empty()) return 0;
        const int count = connections.front();
        if (connections.size() > 1) const_cast<FakeInterfaces*>(this)->connections.erase(connections.begin());
        return count;
    }
    void DeleteClientServer() override {
        calls.push_back("DeleteClientServer");
        server = false;
    }
    int RequestCount() const override { return requests; }
};

const std::vector<std::string> kStopCalls = {
    "StopAccept",      "StopReversal",       "StopProcessor", "StopDial",
    "SetGoingOffline", "DeleteClientServer", "StopDatabase",  "ListReversalsNotCarriedOut"};
const std::vector<std::string> kStopCallsWithoutServer = {"StopReversal", "StopProcessor", "StopDial",
                                                          "StopDatabase", "ListReversalsNotCarriedOut"};

class KTXViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::QtApp();
        std::filesystem::create_directory(kLogFolder);
    }

    // The view in its main window; quiet (service mode) unless told otherwise.
    void Build(bool quiet = true, bool manager = false, bool showTrafficList = true) {
        messages_ = std::make_unique<CShellMessages>(pump_, testsupport::TestLog(),
                                                     CShellMessages::Settings{quiet, quiet, &err_});
        CKTXView::Settings settings;
        settings.quiet = quiet;
        settings.launchedByManager = manager;
        settings.showTrafficList = showTrafficList;
        settings.clientPollMs = 1;
        settings.clientGraceMs = 0;
        settings.endAfterFailedStart = endAfterFailedStart_;
        view_ = new CKTXView(fake_, *messages_, model_, testsupport::TestLog(), settings);
        FrameHooks hooks = ShellFrameHooks(*view_, params_, *messages_);
        hooks.trayAvailable = [] { return false; };
        frame_ = std::make_unique<CMainFrame>(model_, hooks);
        frame_->SetView(view_);
        messages_->SetMainWindow(frame_.get());
        frame_->SetExit([this] { ++exits_; });
        frame_->show();
    }

    // The calls after the start-up checks' first part (queue emptied).
    std::vector<std::string> Calls() const { return fake_.calls; }
    void Deliver() { pump_.DeliverPending(); }

    testsupport::TempDir dir_{true};
    CQtMessagePump pump_;
    std::ostringstream err_;
    FakeInterfaces fake_;
    CTrafficModel model_;
    CParamStore params_{testsupport::TestLog(), dir_ / "params.cfg"};
    std::unique_ptr<CShellMessages> messages_;
    std::unique_ptr<CMainFrame> frame_;
    CKTXView* view_ = nullptr;
    int exits_ = 0;
    std::function<void(int)> endAfterFailedStart_;  // the service's end after a failed start (none: idle)
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every interface in order, the window disabled behind the progress box while each one starts; the status
// timer runs at the end, and the stop takes them down in its own order.
TEST_F(KTXViewTest, StartsInOrderBehindTheProgressBoxAndStopsInOrder) {
    Build(true, true);
    fake_.transport = 1;
    std::vector<std::string> progress;
    fake_.onStart = [&](const std::string& step) {
        // The pipe server comes before the progress box.
        EXPECT_EQ(step == "StartPipeServer", frame_->isEnabled()) << step;
        CTimedMessageBox* box = VisibleBox();
        progress.push_back(box ? box->MessageLine()->text().toStdString() : "(no box)");
    };
    view_->OnStartInterfaces();
    const std::vector<std::string> start = {"StartPipeServer",   "EmptyRequestQueue", "CheckConfigurationSet",
                                            "CheckCriticalStop", "StartReversal",     "StartDatabase",
                                            "StartProcessor",    "StartDial 3",       "CreateClientServer",
                                            "StartClientServer"};
    EXPECT_EQ(start, Calls());
    EXPECT_EQ((std::vector<std::string>{
                  "(no box)", "Starting Cryptographic Service Provider ... ",
                  "Starting Cryptographic Service Provider ... ",
                  "Starting the Server Transaction Reversal Thread ...",
                  "Starting the Server Transaction Reversal Thread ...",
                  "Attempting to Connect to WORLDPAY ...", "Starting Dial Backup Support...",
                  "Initializing Client TCP/IP Interface....", "Initializing Client TCP/IP Interface...."}),
              progress);
    EXPECT_TRUE(frame_->isEnabled());
    EXPECT_EQ(nullptr, VisibleBox());
    EXPECT_TRUE(view_->IsStarted());
    const auto lines = testsupport::LogLines();
    const auto server = std::find(lines.begin(), lines.end(), "TCP/IP Server initialized successfully.");
    ASSERT_NE(lines.end(), server);
    ASSERT_NE(lines.end(), server + 1);
    EXPECT_EQ("Interfaces initialized successfully.", *(server + 1));
    EXPECT_EQ("", err_.str()) << "status lines are shown, not reported";

    fake_.calls.clear();
    view_->StopInterfaces();
    EXPECT_EQ(kStopCalls, Calls());
    EXPECT_FALSE(view_->IsStarted());
    EXPECT_TRUE(testsupport::AwaitLogged("Interfaces Stopped."));
}

// Each step's failure: what is reported (and whether logged), and whether the stop sequence runs.
TEST_F(KTXViewTest, EachFailureReportsAndStops) {
    struct Case {
        const char* name;
        std::function<void(FakeInterfaces&)> arrange;
        const char* report;  // echoed to stderr in service mode; empty: the view says nothing of its own
        bool logged;
        std::vector<std::string> calls;
        int status = kExitStartFailed;  // the service's exit status
    };
    const std::vector<std::string> none;
    const std::vector<std::string> upToDatabase = {"EmptyRequestQueue", "CheckConfigurationSet",
                                                   "CheckCriticalStop", "StartReversal", "StartDatabase"};
    const std::vector<Case> cases = {
        {"configuration",
         [](FakeInterfaces& f) { f.failing = {"CheckConfigurationSet"}; },
         "Configuration not Set! - Use Setup | Merchant Parameters",
         true,
         {"EmptyRequestQueue", "CheckConfigurationSet"},
         kExitCannotStart},
        {"critical stop",
         [](FakeInterfaces& f) { f.failing = {"CheckCriticalStop"}; },
         "Stopped for a reason",
         true,
         {"EmptyRequestQueue", "CheckConfigurationSet", "CheckCriticalStop"},
         kExitCannotStart},
        {"reversal", [](FakeInterfaces& f) { f.failing = {"StartReversal"}; },
         "Failed to Server Transaction Reversal Thread!", true,
         Joined({"EmptyRequestQueue", "CheckConfigurationSet", "CheckCriticalStop", "StartReversal"},
                kStopCallsWithoutServer)},
        {"database", [](FakeInterfaces& f) { f.failing = {"StartDatabase"}; },
         "ODBC Failed Reason: disk gone\r\nFATAL ERROR!", true,
         Joined(upToDatabase, kStopCallsWithoutServer)},
        {"damaged database",
         [](FakeInterfaces& f) {
             f.failing = {"StartDatabase"};
             f.databaseLasting = true;
         },
         "ODBC Failed Reason: disk gone\r\nFATAL ERROR!", true, Joined(upToDatabase, kStopCallsWithoutServer),
         kExitCannotStart},
        {"database version", [](FakeInterfaces& f) { f.versionCurrent = false; },
         "This Version of the 'dbCorvane' Database is NOT compatible\r\nwith this version of Corvane! - "
         "FATAL "
         "Error",
         true, Joined(Joined(upToDatabase, {"StopDatabase"}), kStopCallsWithoutServer), kExitCannotStart},
        // The processor's own start reports its failure; the Retry question, answered No without asking, adds
        // nothing on stderr.
        {"processor", [](FakeInterfaces& f) { f.processorFailures = 1; }, "", false,
         Joined(Joined(upToDatabase, {"StartProcessor"}), kStopCallsWithoutServer)},
        {"dial",
         [](FakeInterfaces& f) {
             f.transport = 2;
             f.failing = {"StartDial 3"};
         },
         "No modem on COM3", true,
         Joined(Joined(upToDatabase, {"StartProcessor", "StartDial 3"}), kStopCallsWithoutServer)},
        {"client server allocation", [](FakeInterfaces& f) { f.failing = {"CreateClientServer"}; },
         "Failed to Allocate memory for TCP/IP Server!", true,
         Joined(Joined(upToDatabase, {"StartProcessor", "CreateClientServer"}), kStopCallsWithoutServer)},
        {"client server start", [](FakeInterfaces& f) { f.clientStartResult = 3; },
         "Failed to start TCP/IP Server!", false,
         Joined(Joined(upToDatabase,
                       {"StartProcessor", "CreateClientServer", "StartClientServer", "DeleteClientServer"}),
                kStopCallsWithoutServer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir(true);
        std::filesystem::create_directory(kLogFolder);
        fake_ = FakeInterfaces();
        err_.str("");
        c.arrange(fake_);
        std::vector<int> ends;
        endAfterFailedStart_ = [&](int status) {
            // After the report and the stop: the program's end is the last step of the start.
            EXPECT_EQ(c.calls, Calls());
            ends.push_back(status);
        };
        Build();
        view_->OnStartInterfaces();
        EXPECT_EQ(c.calls, Calls());
        EXPECT_EQ(std::vector<int>{c.status}, ends);
        const std::string end =
            "The interfaces did not start; the server ends with exit status " + std::to_string(c.status) +
            (c.status == kExitCannotStart ? ", and is not started again until the cause is mended."
                                          : ", and its service manager starts it again after a pause.");
        if (*c.report) {
            EXPECT_EQ(0u, err_.str().find(std::string(c.report) + "\n")) << err_.str();
            std::string logged = c.report;
            std::erase(logged, '\r');
            EXPECT_EQ(c.logged, testsupport::Logged(logged));
        } else {
            EXPECT_EQ(end + "\n", err_.str());
        }
        EXPECT_FALSE(view_->IsStarted());
        EXPECT_TRUE(testsupport::AwaitLogged(end));
        EXPECT_NE(std::string::npos, err_.str().find(end + "\n")) << err_.str();
        EXPECT_FALSE(testsupport::Logged("Interfaces initialized successfully."));
        const bool stopped = std::find(c.calls.begin(), c.calls.end(), "StopDial") != c.calls.end();
        EXPECT_EQ(stopped, testsupport::Logged("Interfaces Stopped."));
        if (std::string(c.name) == "client server start") {
            EXPECT_TRUE(
                testsupport::AwaitLogged("Failed to initialize TCP/IP Server interface return code: 3."));
        }
        Deliver();
        EXPECT_EQ(kOfflineTitle, model_.Title());
        EXPECT_EQ(kOfflineTitle, frame_->windowTitle().toStdString());
    }
}

// What the screen shows of a window: its picture as last put on the screen, in one pixel format.
QImage OnScreen(QWidget* window) {
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The stop's progress box is on the screen with each status line while the stop runs (its steps deliver no
// messages): what the screen holds of the box is the box as it is drawn now, its line included.
TEST_F(KTXViewTest, TheStopsProgressBoxShowsEachLineOnTheScreen) {
    Build();
    view_->OnStartInterfaces();
    std::vector<std::string> shown;
    fake_.onStop = [&](const std::string& step) {
        CTimedMessageBox* box = VisibleBox();
        ASSERT_NE(nullptr, box) << step;
        const QImage screen = OnScreen(box);
        const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(screen.isNull()) << step;
        EXPECT_TRUE(screen == drawn) << step << ": the screen holds an older picture of the box";
        shown.push_back(box->MessageLine()->text().toStdString());
    };
    int delivered = 0;
    pump_.Post([&] { ++delivered; });
    view_->StopInterfaces();
    EXPECT_EQ((std::vector<std::string>{"Stopping New Client Connections ...",
                                        "Shutting down the Server Transaction Reversal Thread ..."}),
              shown);
    EXPECT_EQ(0, delivered) << "the stop runs no posted job";
    Deliver();
    EXPECT_EQ(1, delivered);
}

// Where the program does not end after a failed start it idles, and says what ends that: on the desktop
// Setup's OK or a new start, without a window to use (management mode, no display) only a new start.
TEST_F(KTXViewTest, AFailedStartThatDoesNotEndTheProgramSaysHowTheIdleEnds) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        testsupport::TempDir dir(true);
        std::filesystem::create_directory(kLogFolder);
        fake_ = FakeInterfaces();
        fake_.failing = {"StartReversal"};
        pump_.Post([] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<CTimedMessageBox*>(widget);
                    box && box->Button(IDNO)->isVisible())
                    box->Button(IDNO)->click();  // the report's OK
        });
        Build(quiet);
        view_->OnStartInterfaces();
        EXPECT_TRUE(testsupport::AwaitLogged(
            quiet ? "The interfaces did not start; the server stays idle until the program is started again."
                  : "The interfaces did not start; the server stays idle until the merchant parameters are "
                    "confirmed in Setup | Merchant Parameters or the program is started again."));
    }
}

// Outside service mode the processor's failure asks "Retry?" (Yes by default, no time-out): Yes stops and
// starts it again, No stops everything.
TEST_F(KTXViewTest, RetryAnswers) {
    Build(false);
    fake_.processorFailures = 2;
    std::vector<int> answers = {IDYES, IDNO};
    std::vector<std::string> questions;
    fake_.onStart = [&](const std::string& step) {
        if (step != "StartProcessor" || answers.empty()) return;
        const int answer = answers.front();
        answers.erase(answers.begin());
        pump_.Post([&questions, answer] {
            CTimedMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* b = dynamic_cast<CTimedMessageBox*>(widget); b && b->Button(IDYES)->isVisible())
                    box = b;
            ASSERT_NE(nullptr, box);
            EXPECT_TRUE(box->Button(IDYES)->isDefault());
            EXPECT_TRUE(box->StatusLine()->isHidden()) << "no time-out, no count-down";
            questions.push_back(box->MessageLine()->text().toStdString());
            box->Button(answer)->click();
        });
    };
    view_->OnStartInterfaces();
    const std::vector<std::string> calls = Calls();
    const std::vector<std::string> tail(calls.begin() + 5, calls.end());
    EXPECT_EQ(Joined({"StartProcessor", "StopProcessor", "StartProcessor"}, kStopCallsWithoutServer), tail);
    EXPECT_EQ(2u, questions.size());
    EXPECT_EQ("Failed to Connect to WorldPay!\r\n   Retry?", questions.front());
}

// Setup OK: a full stop, then a full start with the queue emptied again and a fresh client server.
TEST_F(KTXViewTest, RestartAfterSetup) {
    Build(true, true);
    view_->OnStartInterfaces();
    fake_.calls.clear();
    view_->RestartInterfaces();
    EXPECT_EQ(Joined(kStopCalls, {"StartPipeServer", "EmptyRequestQueue", "CheckConfigurationSet",
                                  "CheckCriticalStop", "StartReversal", "StartDatabase", "StartProcessor",
                                  "CreateClientServer", "StartClientServer"}),
              Calls());
    EXPECT_TRUE(view_->IsStarted());
}

TEST_F(KTXViewTest, TitleFormatsAndRefreshOnlyWithAClientServer) {
    platform::ManualClock clock(platform::FromLocalTime(2026, 3, 4, 9, 5, 7));
    platform::ScopedClock installed(clock);
    Build();
    view_->Window().Post(WM_APP_SET_OFFLINE);
    Deliver();
    EXPECT_EQ("Corvane 5.20 WorldPay OFFLINE       OFFLINE", frame_->windowTitle().toStdString());
    view_->UpdateStatusTitle();
    EXPECT_EQ("Corvane 5.20 WorldPay OFFLINE       OFFLINE", model_.Title()) << "no client server yet";
    fake_.server = true;
    fake_.requests = 12;
    fake_.connections = {3};
    view_->Window().Post(WM_APP_UPDATE_STATUS);
    Deliver();
    EXPECT_EQ("  Corvane 5.20 (WorldPay) #Requests-> 12    #Sockets-> 3     09:05:07", model_.Title());
    EXPECT_EQ(model_.Title(), frame_->windowTitle().toStdString());
}

// The status timer ticks on the clock once the start has finished.
TEST_F(KTXViewTest, StatusTimerRefreshesTheTitle) {
    platform::ManualClock clock(platform::FromLocalTime(2026, 3, 4, 9, 5, 7));
    platform::ScopedClock installed(clock);
    testsupport::ClockDriver driver(clock, 25ms);
    Build();
    view_->OnStartInterfaces();
    pump_.RunUntil([&] { return model_.Title().find("#Requests->") != std::string::npos; });
    EXPECT_NE(std::string::npos, model_.Title().find("#Sockets-> 0"));
}

TEST_F(KTXViewTest, TrafficLinesFromAWorkerThroughThePump) {
    platform::ManualClock clock(platform::FromLocalTime(2026, 3, 4, 9, 5, 7));
    platform::ScopedClock installed(clock);
    Build();
    struct Case {
        uint32_t message;
        intptr_t kind;
        const char* text;
    };
    const Case cases[] = {
        {WM_APP_TRAFFIC_SENT, 0, "Sending Auth Request (IP) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, 1, "Sending Batch Detail (IP) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, 2, "Sending Batch Trailer (IP) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, 3, "Sending Debit or Ebt Confirmation (IP) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, 7, "Sending Auth Request (IP) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, 20, "Sending Auth Request (Dial) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, 21, "Sending Batch Detail (Dial) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, 22, "Sending Batch Trailer (Dial) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, 23, "Sending Debit or Ebt Confirmation (Dial) to WorldPay."},
        {WM_APP_TRAFFIC_SENT, -1, "Sending Auth Request (IP) to WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 0, "Auth Response Received (IP) from WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 1, "Batch Response Received (IP) from WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 2, "Auth Response Received (IP) from WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 3, "Auth Response Received (IP) from WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 20, "Auth Response Received (Dial) from WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 21, "Batch Response Received (Dial) from WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 22, "Auth Response Received (IP) from WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 23, "Auth Response Received (IP) from WorldPay."},
        {WM_APP_TRAFFIC_RECEIVED, 99, "Auth Response Received (IP) from WorldPay."},
    };
    std::thread worker([&] {
        for (const Case& c : cases) view_->Window().Post(c.message, c.kind);
    });
    worker.join();
    const size_t count = std::size(cases);
    pump_.RunUntil([&] { return model_.Rows().size() == count; });
    const std::vector<std::string> rows = model_.Rows();
    ASSERT_EQ(count, rows.size());
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(std::string("[03/04/26 09:05:07] ") + cases[count - 1 - i].text, rows[i]) << i;
    EXPECT_EQ(static_cast<int>(count), view_->topLevelItemCount());
    EXPECT_EQ(QString::fromStdString(rows.front()), view_->topLevelItem(0)->text(0));
}

TEST_F(KTXViewTest, TheFiftyFirstLineTrimsToTheNewestTwentyFive) {
    Build();
    for (int i = 1; i <= 50; ++i) view_->AddTrafficLine("line " + std::to_string(i));
    EXPECT_EQ(50, view_->topLevelItemCount());
    view_->AddTrafficLine("line 51");
    ASSERT_EQ(25, view_->topLevelItemCount());
    ASSERT_EQ(25u, model_.Rows().size());
    EXPECT_TRUE(view_->topLevelItem(0)->text(0).endsWith("line 51"));
    EXPECT_TRUE(view_->topLevelItem(24)->text(0).endsWith("line 27"));
    EXPECT_TRUE(model_.Rows().back().ends_with("line 27"));
}

// Off screen the lines go to the model alone (trimmed the same way); the list widget stays empty.
TEST_F(KTXViewTest, OffScreenTheLinesFeedOnlyTheModel) {
    Build(true, false, false);
    for (int i = 1; i <= 51; ++i) view_->AddTrafficLine("line " + std::to_string(i));
    EXPECT_EQ(0, view_->topLevelItemCount());
    ASSERT_EQ(25u, model_.Rows().size());
    EXPECT_TRUE(model_.Rows().front().ends_with("line 51"));
    EXPECT_TRUE(model_.Rows().back().ends_with("line 27"));
}

// The stop waits for the clients, then 5000 ms more; clients that never go hold it only up to its cap.
TEST_F(KTXViewTest, TheWaitForClientsIsBounded) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    testsupport::ClockDriver driver(clock, 250ms);
    messages_ = std::make_unique<CShellMessages>(pump_, testsupport::TestLog(),
                                                 CShellMessages::Settings{true, true, &err_});
    CKTXView::Settings settings;
    settings.quiet = true;
    CKTXView view(fake_, *messages_, model_, testsupport::TestLog(), settings);
    fake_.server = true;
    fake_.connections = {2, 1, 0};
    const uint32_t start = platform::GetTickCount();
    view.StopInterfaces();
    EXPECT_GE(platform::TickDiff(platform::GetTickCount(), start), 5000u);
    EXPECT_FALSE(testsupport::Logged(
        "Shutting down Clients: 1 connections still open after 60000 ms; the stop goes on without them."));

    fake_.server = true;
    fake_.connections = {1};
    view.StopInterfaces();
    EXPECT_TRUE(testsupport::AwaitLogged(
        "Shutting down Clients: 1 connections still open after 60000 ms; the stop goes on without them."));
    EXPECT_FALSE(fake_.server) << "the client server is deleted all the same";
}

// A close during the start sequence runs the stop once the start has ended, once; a second close is absorbed.
// Before the processor's start the close ends the start there; during it, it cuts the processor's start-up
// test connection short (the processor's start then fails) and the start ends as a stop: no failure is
// reported, nothing is asked, and a service does not end with a failure's status. After it, the start runs
// to its end.
TEST_F(KTXViewTest, ACloseDuringTheStartEndsItAndTheStopFollows) {
    const struct {
        const char* name;
        const char* closeAt;
        std::vector<std::string> calls;  // from the start of the start sequence to its end
        bool up;
    } cases[] = {
        {"before the processor",
         "StartDatabase",
         {"EmptyRequestQueue", "CheckConfigurationSet", "CheckCriticalStop", "StartReversal", "StartDatabase",
          "CancelProcessorStart"},
         false},
        {"during the processor's test connection",
         "StartProcessor",
         {"EmptyRequestQueue", "CheckConfigurationSet", "CheckCriticalStop", "StartReversal", "StartDatabase",
          "StartProcessor", "CancelProcessorStart"},
         false},
        {"after the processor",
         "CreateClientServer",
         {"EmptyRequestQueue", "CheckConfigurationSet", "CheckCriticalStop", "StartReversal", "StartDatabase",
          "StartProcessor", "CreateClientServer", "CancelProcessorStart", "StartClientServer"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir(true);
        std::filesystem::create_directory(kLogFolder);
        fake_ = FakeInterfaces();
        exits_ = 0;
        int endedWith = -1;
        endAfterFailedStart_ = [&](int status) { endedWith = status; };
        Build();
        const bool duringProcessor = std::string(c.closeAt) == "StartProcessor";
        fake_.processorFailures = duringProcessor ? 1 : 0;  // the test connection ended by the stop
        fake_.onStart = [&](const std::string& step) {
            if (step != c.closeAt) return;
            frame_->OnClose();
            EXPECT_FALSE(frame_->IsClosing()) << "deferred";
        };
        view_->OnStartInterfaces();
        EXPECT_EQ(c.calls, Calls());
        EXPECT_EQ(c.up, view_->IsStarted());
        EXPECT_EQ(-1, endedWith) << "no failure's end";
        EXPECT_EQ("", err_.str()) << "nothing reported";
        EXPECT_EQ(!c.up,
                  testsupport::Logged("The start of the interfaces ends early: the program is stopping."));
        EXPECT_EQ(0, exits_);
        fake_.calls.clear();
        Deliver();
        EXPECT_EQ(c.up ? kStopCalls : kStopCallsWithoutServer, Calls());
        EXPECT_EQ(1, exits_);
        frame_->OnClose();
        EXPECT_EQ(1, exits_);
        EXPECT_EQ(c.up ? kStopCalls : kStopCallsWithoutServer, Calls());
        frame_.reset();
    }
}

// The window's commands run the view's sequences: File > Exit the stop sequence once, Setup OK the stop, the
// stored parameters taken up, the start; a close that arrives while the form is open (a signal, posted
// through the pump) closes the form first and never restarts.
TEST_F(KTXViewTest, TheWindowsCommandsRunTheViewsSequences) {
    Build();
    ASSERT_TRUE(params_.Load());
    view_->OnStartInterfaces();
    ASSERT_TRUE(view_->IsStarted());

    // Setup OK: stop, the record stored meanwhile (the import command) made live, start.
    const std::string imported =
        "3;17;123456789012345;12345678;7;1;Y;N;Y;pw;N;Y;N;0;2;9;19995551234;30;Corner Shop;";
    CParamSettings record;
    ASSERT_TRUE(record.Parse(imported));
    ASSERT_TRUE(CParamStore(testsupport::TestLog(), dir_ / "params.cfg").Store(record));
    fake_.calls.clear();
    uitest::WhenModalOpens([](QWidget* form) { static_cast<QDialog*>(form)->accept(); });
    frame_->SetupAction()->trigger();
    EXPECT_EQ(Joined(kStopCalls,
                     {"EmptyRequestQueue", "CheckConfigurationSet", "CheckCriticalStop", "StartReversal",
                      "StartDatabase", "StartProcessor", "CreateClientServer", "StartClientServer"}),
              Calls());
    EXPECT_EQ(imported, params_.GetParamSettings().Serialize());
    EXPECT_TRUE(view_->IsStarted());

    // A signal's close while the form is open: the form closes, then the stop runs once, without a restart.
    fake_.calls.clear();
    uitest::WhenModalOpens([this](QWidget*) { pump_.Post([this] { frame_->OnClose(); }); });
    frame_->SetupAction()->trigger();
    for (int pass = 0; pass < 1000 && exits_ == 0; ++pass)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(kStopCalls, Calls());
    EXPECT_EQ(1, exits_);
    EXPECT_EQ(nullptr, frame_->TrayIcon());

    // File > Exit afterwards changes nothing.
    frame_->ExitAction()->trigger();
    EXPECT_EQ(kStopCalls, Calls());
    EXPECT_EQ(1, exits_);
}

}  // namespace
