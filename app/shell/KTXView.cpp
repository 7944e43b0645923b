#include "app/shell/KTXView.h"

#include <QApplication>
#include <QCursor>
#include <cstdio>
#include <utility>

#include "app/shell/ExitStatus.h"
#include "app/shell/TimedMessageBox.h"
#include "app/ui/GuiThread.h"
#include "platform/Clock.h"
#include "server/log/LogWriter.h"

namespace {

// Texts of the start and stop sequences.
constexpr char kStatusCrypto[] = "Starting Cryptographic Service Provider ... ";
constexpr char kStatusReversal[] = "Starting the Server Transaction Reversal Thread ...";
constexpr char kStatusStoppingDataWriter[] = "Stopping DataWriter ... ";
constexpr char kStatusProcessor[] = "Attempting to Connect to WORLDPAY ...";
constexpr char kStatusDial[] = "Starting Dial Backup Support...";
constexpr char kStatusClients[] = "Initializing Client TCP/IP Interface....";
constexpr char kStatusStopAccept[] = "Stopping New Client Connections ...";
constexpr char kStatusStopReversal[] = "Shutting down the Server Transaction Reversal Thread ...";
constexpr char kStatusStopProcessor[] = "Shutting down WORLDPAY Interface ...";
constexpr char kStatusStopDial[] = "Shutting down Dial Backup...";
constexpr char kStatusStopClients[] = "Shutting down Clients...";
constexpr char kStatusStopDatabase[] = "Flushing ODBC Writes...";

constexpr char kReversalFailedText[] = "Failed to Server Transaction Reversal Thread!";
constexpr char kDatabaseFailedPrefix[] = "ODBC Failed Reason: ";
constexpr char kDatabaseFailedSuffix[] = "\r\nFATAL ERROR!";
constexpr char kDatabaseIncompatibleText[] =
    "This Version of the 'dbCorvane' Database is NOT compatible\r\nwith this version of Corvane! - FATAL "
    "Error";
constexpr char kRetrySuffix[] = "\r\n   Retry?";
constexpr char kAllocationFailedText[] = "Failed to Allocate memory for TCP/IP Server!";
constexpr char kClientStartFailedText[] = "Failed to start TCP/IP Server!";
constexpr char kClientStartFailedLog[] = "Failed to initialize TCP/IP Server interface return code: %d.";
constexpr char kClientServerUpLog[] = "TCP/IP Server initialized successfully.";
constexpr char kInterfacesUpLog[] = "Interfaces initialized successfully.";
constexpr char kAcceptStopFailedText[] = "Error Stopping TCP/IP Accept thread!";
constexpr char kClientsLeftLog[] =
    "Shutting down Clients: %d connections still open after %u ms; the stop goes on without them.";
constexpr char kInterfacesStoppedLog[] = "Interfaces Stopped.";
constexpr char kStartCutShortLog[] = "The start of the interfaces ends early: the program is stopping.";
// What follows a start that did not come up: on the desktop the operator may confirm the parameters again;
// without a window to use the server idles until started again; a service ends with an exit status that tells
// its service manager whether to start it again.
constexpr char kIdleNotice[] =
    "The interfaces did not start; the server stays idle until the merchant parameters are confirmed in "
    "Setup | Merchant Parameters or the program is started again.";
constexpr char kQuietIdleNotice[] =
    "The interfaces did not start; the server stays idle until the program is started again.";
constexpr char kEndRestartNotice[] =
    "The interfaces did not start; the server ends with exit status %d, and its service manager starts it "
    "again after a pause.";
constexpr char kEndNoRestartNotice[] =
    "The interfaces did not start; the server ends with exit status %d, and is not started again until the "
    "cause is mended.";

constexpr int kTransportIpWithDial = 1;
constexpr int kTransportDialOnly = 2;
// StartChecked's result for a start that a close ended early: no failure, the close's stop follows.
constexpr int kStartCutShort = -1;

// The progress display of a sequence: the box (disabling the main window) and the wait cursor, both gone on
// every way out.
class CProgress {
public:
    CProgress(CShellMessages& messages) : m_Box(messages.Pump(), messages.MainWindow()) {
        m_Box.Open();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ShowNow();
    }
    ~CProgress() {
        QApplication::restoreOverrideCursor();
        m_Box.DestroyWindow();
    }
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // The status line, painted at once: the box's pending window events (mapping, exposure, painting) run
    // here, without user input and without the pump's deliveries, since the stop sequence delivers no
    // messages while it waits.
    void Status(const char* text) {
        m_Box.SetText(text);
        ShowNow();
    }
    void ShowNow() {
        if (!m_Box.isVisible()) return;
        m_Box.repaint();
        m_Box.ShowPending();
    }
    CTimedMessageBox& Box() { return m_Box; }

private:
    CTimedMessageBox m_Box;
};

}  // namespace

CKTXView::CKTXView(CShellInterfaces& interfaces, CShellMessages& messages, CTrafficModel& model,
                   CLogWriter& log, Settings settings, QWidget* parent)
    : QTreeWidget(parent),
      m_Interfaces(interfaces),
      m_Messages(messages),
      m_Model(model),
      m_Log(log),
      m_Settings(settings),
      m_Window(platform::WindowHandle::Create(messages.Pump(),
                                              [this](const platform::Message& m) { OnMessage(m); })),
      m_StatusTimer(messages.Pump(), kStatusTimerMs, [this] { m_Window.Post(WM_APP_UPDATE_STATUS); }) {}

CKTXView::~CKTXView() {
    m_StatusTimer.Stop();
    m_Window.Close();
}

void CKTXView::OnInitialUpdate() {
    setColumnCount(1);
    setRootIsDecorated(false);
    setHeaderLabel(QString::fromLatin1(kTrafficColumnTitle));
    m_Window.Post(WM_APP_START_INTERFACES);
}

void CKTXView::OnMessage(const platform::Message& message) {
    AssertInGuiThread("CKTXView::OnMessage");
    switch (message.id) {
        case WM_APP_START_INTERFACES:
            OnStartInterfaces();
            break;
        case WM_APP_UPDATE_STATUS:
            UpdateStatusTitle();
            break;
        case WM_APP_STOP_INTERFACES:
            StopInterfaces();
            break;
        case WM_APP_TRAFFIC_SENT:
        case WM_APP_TRAFFIC_RECEIVED:
            AddTrafficLine(TrafficText(message.id, message.wParam));
            break;
        case WM_APP_SET_OFFLINE:
            SetTitle(kOfflineTitle);
            break;
        default:
            break;
    }
}

void CKTXView::Report(const std::string& text, bool log) {
    m_Messages.ReportMessage(text, log, 0);
}

void CKTXView::OnStartInterfaces() {
    AssertInGuiThread("CKTXView::OnStartInterfaces");
    ++m_Depth;
    // The OFFLINE title, shown as soon as messages are next delivered.
    m_Window.Post(WM_APP_SET_OFFLINE);
    // The management pipe, only in management mode; the pipe logs a failed start itself and the program goes
    // on without it.
    if (m_Settings.launchedByManager) {
        int error = 0;
        m_Interfaces.StartPipeServer(error);
    }
    m_Interfaces.EmptyRequestQueue();
    {
        // The interfaces, one by one under a progress box.
        CProgress progress(m_Messages);
        progress.Status(kStatusCrypto);
        platform::Sleep(kCryptoPauseMs);
        const int failed = StartChecked(progress.Box());
        if (failed == kStartCutShort) {
            WriteLogLine(m_Log, "%s", kStartCutShortLog);
        } else if (failed != 0) {
            AfterFailedStart(failed);
        }
    }
    EndSequence();
}

void CKTXView::AfterFailedStart(int exitStatus) {
    if (!m_Settings.endAfterFailedStart) {
        m_Messages.Notice(m_Settings.quiet ? kQuietIdleNotice : kIdleNotice);
        return;
    }
    char notice[256];
    std::snprintf(notice, sizeof notice,
                  exitStatus == kExitCannotStart ? kEndNoRestartNotice : kEndRestartNotice, exitStatus);
    m_Messages.Notice(notice);
    m_Settings.endAfterFailedStart(exitStatus);
}

int CKTXView::StartChecked(CTimedMessageBox& progress) {
    std::string message;
    // Neither check runs the stop sequence: nothing has started yet. A restart cures neither.
    if (!m_Interfaces.CheckConfigurationSet(message) || !m_Interfaces.CheckCriticalStop(message)) {
        Report(message);
        return kExitCannotStart;
    }
    progress.SetText(kStatusReversal);
    if (!m_Interfaces.StartReversal()) {
        Report(kReversalFailedText);
        StopInterfaces();
        return kExitStartFailed;
    }
    if (!m_Interfaces.StartDatabase()) {
        Report(kDatabaseFailedPrefix + m_Interfaces.DatabaseErrorText() + kDatabaseFailedSuffix);
        const bool lasting = m_Interfaces.DatabaseFailureIsLasting();
        StopInterfaces();
        // A damaged batch database or counter file stays damaged; a busy file or an I/O error may pass.
        return lasting ? kExitCannotStart : kExitStartFailed;
    }
    // A batch database of an older layout stays so until it is converted: a restart does not cure it.
    if (!m_Interfaces.IsDatabaseVersionCurrent()) {
        Report(kDatabaseIncompatibleText);
        progress.SetText(kStatusStoppingDataWriter);
        m_Interfaces.StopDatabase();
        StopInterfaces();
        return kExitCannotStart;
    }
    // A close that came meanwhile stops what has started; the processor's test connection is not begun.
    if (m_Closing) return kStartCutShort;
    // Any answer but No tries again; service mode answers No at once.
    progress.SetText(kStatusProcessor);
    while (!m_Interfaces.StartProcessor()) {
        // A close during the test connection ended it: the program stops, nothing failed.
        if (m_Closing) return kStartCutShort;
        const int defaultAnswer = m_Settings.quiet ? IDNO : IDYES;
        const std::string question = m_Interfaces.ProcessorStatusText() + kRetrySuffix;
        if (m_Messages.AskWithTimeout(question, defaultAnswer, 0) == IDNO) {
            StopInterfaces();
            return kExitStartFailed;
        }
        m_Interfaces.StopProcessor();
    }
    // The dial backup, when the merchant dials.
    const int transport = m_Interfaces.TransportMethod();
    if (transport == kTransportIpWithDial || transport == kTransportDialOnly) {
        progress.SetText(kStatusDial);
        if (!m_Interfaces.StartDial(m_Interfaces.ModemComPort())) {
            Report(m_Interfaces.DialErrorText());
            StopInterfaces();
            return kExitStartFailed;
        }
    }
    progress.SetText(kStatusClients);
    if (!m_Interfaces.HasClientServer() && !m_Interfaces.CreateClientServer()) {
        StopInterfaces();
        Report(kAllocationFailedText);
        return kExitStartFailed;
    }
    // A client server that does not start: shown, not logged; its result code is logged after the stop.
    if (const int result = m_Interfaces.StartClientServer(); result != 0) {
        Report(kClientStartFailedText, false);
        m_Interfaces.DeleteClientServer();
        StopInterfaces();
        WriteLogLine(m_Log, kClientStartFailedLog, result);
        return kExitStartFailed;
    }
    WriteLogLine(m_Log, "%s", kClientServerUpLog);
    m_StatusTimer.Start();
    WriteLogLine(m_Log, "%s", kInterfacesUpLog);
    return 0;
}

void CKTXView::StopInterfaces() {
    AssertInGuiThread("CKTXView::StopInterfaces");
    ++m_Depth;
    m_StatusTimer.Stop();
    {
        CProgress progress(m_Messages);
        progress.Status(kStatusStopAccept);
        if (m_Interfaces.HasClientServer() && m_Interfaces.StopAccept() == 1) Report(kAcceptStopFailedText);
        // The dial backup is stopped whether or not it was started.
        progress.Status(kStatusStopReversal);
        m_Interfaces.StopReversal();
        progress.Status(kStatusStopProcessor);
        m_Interfaces.StopProcessor();
        progress.Status(kStatusStopDial);
        m_Interfaces.StopDial();
        progress.Status(kStatusStopClients);
        if (m_Interfaces.HasClientServer()) {
            m_Interfaces.SetGoingOffline();
            WaitForClients([&progress] { progress.ShowNow(); });
            m_Interfaces.DeleteClientServer();
        }
        // Reversals that can no longer be carried out are listed once the database thread has stopped.
        progress.Status(kStatusStopDatabase);
        m_Interfaces.StopDatabase();
        m_Interfaces.ListReversalsNotCarriedOut();
        WriteLogLine(m_Log, "%s", kInterfacesStoppedLog);
    }
    EndSequence();
}

void CKTXView::WaitForClients(const std::function<void()>& between) {
    // These sleeps deliver no messages; the window's own events run between them, so it keeps its picture.
    // The whole wait is bounded: a client that never goes does not hold the stop for ever.
    const uint32_t start = platform::GetTickCount();
    auto capped = [&] {
        return platform::TickDiff(platform::GetTickCount(), start) >= m_Settings.clientWaitCapMs;
    };
    auto waitForNone = [&] {
        while (m_Interfaces.ConnectionCount() > 0 && !capped()) {
            platform::Sleep(m_Settings.clientPollMs);
            between();
        }
    };
    waitForNone();
    const uint32_t graceStart = platform::GetTickCount();
    while (!capped() && platform::TickDiff(platform::GetTickCount(), graceStart) < m_Settings.clientGraceMs) {
        platform::Sleep(m_Settings.clientPollMs);
        between();
        waitForNone();
    }
    if (const int left = m_Interfaces.ConnectionCount(); left > 0)
        WriteLogLine(m_Log, kClientsLeftLog, left, m_Settings.clientWaitCapMs);
}

void CKTXView::RestartInterfaces() {
    StopInterfaces();
    OnStartInterfaces();
}

void CKTXView::DeferClose(std::function<void()> close) {
    m_DeferredClose = std::move(close);
    if (std::exchange(m_Closing, true)) return;
    m_Interfaces.CancelProcessorStart();
}

void CKTXView::EndSequence() {
    if (--m_Depth > 0 || !m_DeferredClose) return;
    std::function<void()> close = std::move(m_DeferredClose);
    m_DeferredClose = nullptr;
    m_Messages.Pump().Post(std::move(close));
}

void CKTXView::UpdateStatusTitle() {
    // Only while a client server exists; the counts are read without their locks.
    if (!m_Interfaces.HasClientServer()) return;
    SetTitle(StatusTitle(m_Interfaces.RequestCount(), m_Interfaces.ConnectionCount(), platform::Now()));
}

void CKTXView::SetTitle(const std::string& title) {
    AssertInGuiThread("CKTXView::SetTitle");
    m_Model.SetTitle(title);
    if (QWidget* main = m_Messages.MainWindow()) main->setWindowTitle(QString::fromStdString(title));
}

void CKTXView::AddTrafficLine(const std::string& text) {
    AssertInGuiThread("CKTXView::AddTrafficLine");
    const bool trimmed = m_Model.AddLine(text, platform::Now());
    if (!m_Settings.showTrafficList) return;
    insertTopLevelItem(0, new QTreeWidgetItem(QStringList{QString::fromStdString(m_Model.Rows().front())}));
    if (!trimmed) return;
    // The 51st line leaves the 25 newest.
    setUpdatesEnabled(false);
    while (topLevelItemCount() > static_cast<int>(CTrafficModel::kTrimTo))
        delete takeTopLevelItem(static_cast<int>(CTrafficModel::kTrimTo));
    setUpdatesEnabled(true);
}
