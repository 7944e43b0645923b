#include "app/shell/KTXQuillonApp.h"

#include <sys/stat.h>

#include <QApplication>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/StartupChecks.h"
#include "app/manage/ProgramManagement.h"
#include "app/program/OffTableLog.h"
#include "app/program/Program.h"
#include "app/shell/ExitStatus.h"
#include "app/shell/FrameWiring.h"
#include "app/shell/KTXView.h"
#include "app/shell/ProgramInterfaces.h"
#include "app/shell/QtMessagePump.h"
#include "app/shell/ServiceQtMessages.h"
#include "app/shell/ShellMessages.h"
#include "app/shell/StopSignals.h"
#include "app/shell/TimedMessageBox.h"
#include "app/shell/TrafficModel.h"
#include "app/ui/MainFrame.h"
#include "platform/LocalPipe.h"
#include "platform/RuntimeFolder.h"
#include "processor/link/Gateway.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"

namespace {

constexpr char kOneInstanceText[] = "Only one instance of KTX Quillon may be run at a time!";
constexpr char kServiceRunsText[] =
    "Only one instance of KTX Quillon may be run at a time! The other instance is running as a Service.";
constexpr char kLockFailedText[] = "KTX Quillon cannot check that it runs only once: ";
constexpr char kSignalsFailedText[] = "KTX Quillon cannot watch its stop signals: ";
constexpr char kSignalsFailedEnd[] = ": the server does not start.";
constexpr char kFolderServedText[] = "Another copy of KTX Quillon already serves the working folder ";
constexpr char kFolderServedEnd[] = ": this copy ends.";
constexpr char kHolderUnnamedText[] = " (the holder could not be named)";
constexpr char kFolderLockFailedText[] = "KTX Quillon cannot lock its working folder: ";
constexpr char kLogFolderFailedText[] = "Unable to create Log Directory - logging disabled!";
constexpr char kParametersFailedPrefix[] = "Failed ->";
constexpr char kCryptoFailedText[] =
    "Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!";
constexpr char kSspiFailedText[] =
    "Could Not Start SSPI \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!";
constexpr char kStartupLog[] = "Server Startup (Standard Product): %s %s - %s";
constexpr char kShutdownLog[] = "Server Shutdown . . .";
constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";

}  // namespace

CKTXQuillonApp::CKTXQuillonApp(std::ostream& err) : m_Err(err) {}

CKTXQuillonApp::~CKTXQuillonApp() {
    // A settings picture still waited for lets go of the GUI thread before the pipe server is joined.
    if (m_Management) m_Management->Cancel();
}

int CKTXQuillonApp::Run(int argc, char** argv) {
    ::umask(kProgramFileMask);
    // Before QApplication and before any thread: every thread inherits the blocked stop signals.
    CStopSignals::Block();
    for (int i = 0; i < argc; ++i) m_CommandLine += (i ? " " : "") + std::string(argv[i]);
    m_StartedAsService = m_CommandLine.find(kServiceSwitch) != std::string::npos;
    m_LaunchedByManager = m_CommandLine.find(kManagementSwitch) != std::string::npos;

    // The service runs its widgets off screen; a desktop start without a display falls back to it.
    if (m_StartedAsService) {
        ::setenv(kPlatformVariable, "offscreen", 1);
        InstallServiceQtMessageFilter();
    } else if (!std::getenv(kPlatformVariable)) {
        ::setenv(kPlatformVariable, "xcb;offscreen", 1);
    }
    m_Argc = argc;
    m_Application = std::make_unique<QApplication>(m_Argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const bool headless = QGuiApplication::platformName() == QStringLiteral("offscreen");
    m_Headless = headless;
    m_Quiet = m_StartedAsService || headless;
    m_Pump = std::make_unique<CQtMessagePump>();
    // Every program-wide object, before any thread of the server starts.
    m_Program = std::make_unique<CProgram>(m_LaunchedByManager);
    m_OffTableLog = std::make_unique<COffTableLog>(m_Program->log);
    m_Messages = std::make_unique<CShellMessages>(*m_Pump, m_Program->log,
                                                  CShellMessages::Settings{m_Quiet, headless, &m_Err});
    // The stop signals from the first start-up box on.
    m_Signals = std::make_unique<CStopSignals>();
    if (!m_Signals->Watch(*m_Pump, [this] { OnStopSignal(); })) {
        // The signals are unblocked again; a server that no stop signal could stop in order does not start.
        m_Err << kSignalsFailedText << m_Signals->Error() << kSignalsFailedEnd << std::endl;
        return kExitStartFailed;
    }

    if (!InitInstance()) {
        m_Interfaces.reset();
        m_FolderLock.Release();
        m_Mutex.Release();
        m_Program->log.Flush();
        return m_ExitStatus;
    }
    QApplication::exec();
    // A quit that came some other way still takes the close path; a failed start has stopped everything.
    if (!m_Frame->IsClosing() && !m_EndedAfterFailedStart) m_Frame->OnClose();
    return ExitInstance();
}

bool CKTXQuillonApp::CannotStart(int exitStatus) {
    m_ExitStatus = exitStatus;
    return false;
}

void CKTXQuillonApp::EndAfterFailedStart(int exitStatus) {
    m_ExitStatus = exitStatus;
    m_EndedAfterFailedStart = true;
    m_Pump->PostQuit();
}

void CKTXQuillonApp::OnStopSignal() {
    if (m_Frame) {
        m_Frame->OnClose();
        return;
    }
    m_StopRequested = true;
    m_Messages->DismissBoxes();
}

bool CKTXQuillonApp::InitInstance() {
    // One copy at a time.
    if (!TakeInstanceLock()) return false;
    // The log folder; logging goes on without it.
    if (!CreateLogFolder()) Report(kLogFolderFailedText, false);
    for (const std::string& notice : m_LockNotices) m_Messages->Notice(notice);
    // A stop asked for while a start-up box waited: the program ends as it would after an orderly stop.
    if (m_StopRequested) return CannotStart(0);
    // One copy per working folder, before the configuration store is read.
    if (!TakeWorkingFolderLock()) return false;
    // A port setting that is no port number is refused, not silently replaced by the default.
    std::string error;
    if (!CheckPortSettings({kPosPortVariable, kGatewayPortVariable, kGatewayPort2Variable}, error)) {
        Report(error, true);
        return CannotStart(kExitCannotStart);
    }
    // Management mode publishes the open-item count; set before any thread starts.
    CProgramInterfaces::PrepareProgram(*m_Program, m_LaunchedByManager);
    platform::SetLocalPipeFolder(platform::RuntimeFolder());
    // The parameters, the crypto service and the TLS provider; a failure ends the start.
    if (!CProgramInterfaces::LoadParameters(*m_Program, error)) {
        // A damaged or unreadable store, or a crypto seed that cannot be had: a restart cannot cure it.
        Report(kParametersFailedPrefix + error, true);
        return CannotStart(kExitCannotStart);
    }
    if (!CProgramInterfaces::StartCrypto(*m_Program)) {
        Report(kCryptoFailedText, true);
        return CannotStart(kExitStartFailed);
    }
    if (!CProgramInterfaces::LoadSspi(*m_Program)) {
        CProgramInterfaces::StopCrypto(*m_Program);
        Report(kSspiFailedText, true);
        return CannotStart(kExitStartFailed);
    }
    // The main window and its view; the view posts the start of the interfaces.
    m_Model = std::make_unique<CTrafficModel>();
    m_Interfaces = std::make_unique<CProgramInterfaces>(*m_Program, *m_Pump, *m_Messages);
    // The management pipe's answers: the traffic model, and pictures of the setup form read from the store.
    CParamStore& store = m_Program->paramStore;
    CLogWriter& log = m_Program->log;
    m_Management = std::make_unique<CProgramManagement>(
        *m_Model,
        [&store] {
            return MakeSetupSettingsForm([&store] {
                CParmFieldMap map;
                store.GetParamSettings().GetParmMap(map);
                return map;
            });
        },
        [&log](const std::string& line) { WriteLogLine(log, "%s", line.c_str()); });
    m_Interfaces->SetManagementPipe(&m_Management->Pipe());
    CKTXView::Settings settings;
    settings.quiet = m_Quiet;
    settings.launchedByManager = m_LaunchedByManager;
    settings.showTrafficList = !m_Headless;
    // A service ends when its start fails, so that its service manager sees it; in management mode the
    // management program owns the process and reads its OFFLINE title, and on the desktop the operator acts.
    if (m_StartedAsService && !m_LaunchedByManager)
        settings.endAfterFailedStart = [this](int exitStatus) { EndAfterFailedStart(exitStatus); };
    m_View = new CKTXView(*m_Interfaces, *m_Messages, *m_Model, m_Program->log, settings);
    // The frame: menus, toolbar, status bar and tray icon around the view; File > Exit, the posted close and
    // the signals take its one OnClose, Setup OK stops, reloads the parameters and starts again.
    m_Frame =
        std::make_unique<CMainFrame>(*m_Model, ShellFrameHooks(*m_View, m_Program->paramStore, *m_Messages));
    m_Frame->SetView(m_View);
    m_Frame->setWindowTitle(QString::fromLatin1(kApplicationTitle));
    m_Messages->SetMainWindow(m_Frame.get());
    CMainFrame* frame = m_Frame.get();
    m_Messages->SetClose([frame] { frame->OnClose(); });
    CQtMessagePump* pump = m_Pump.get();
    m_Frame->SetExit([pump] { pump->PostQuit(); });
    m_Interfaces->SetTrafficWindow(m_View->Window());
    m_View->OnInitialUpdate();
    // Shown in service mode too: the title, the list and the forms exist for the management pipe. It opens
    // in the middle of the screen, and so do the boxes centred on it.
    if (const QScreen* screen = m_Frame->screen())
        m_Frame->move(screen->availableGeometry().center() - m_Frame->rect().center());
    m_Frame->show();
    WriteLogLine(m_Program->log, kStartupLog, "Quillon", "Corvane", "QN 5.20");
    return true;
}

int CKTXQuillonApp::ExitInstance() {
    CProgramInterfaces::UnloadSspi(*m_Program);
    CProgramInterfaces::StopCrypto(*m_Program);
    m_FolderLock.Release();
    m_Mutex.Release();
    WriteLogLine(m_Program->log, "%s", kShutdownLog);
    m_Program->log.Flush();
    return m_ExitStatus;
}

bool CKTXQuillonApp::TakeInstanceLock() {
    using Result = platform::NamedLock::Result;
    const std::string folder = platform::RuntimeFolder();
    const char* own = m_StartedAsService ? kServiceLockName : kDesktopLockName;
    const char* other = m_StartedAsService ? kDesktopLockName : kServiceLockName;
    std::string error;
    // Only a folder no other account can empty or fill with its own lock files keeps copies apart.
    if (!platform::EnsureSharedFolder(folder, error)) {
        m_Err << kLockFailedText << error << std::endl;
        return CannotStart(kExitCannotStart);
    }
    // Both names are checked under a third lock, so two copies started together never both end.
    platform::NamedLock check, probe;
    Result ownResult = Result::kFailed;
    Result otherResult = Result::kFailed;
    bool failed = false;
    bool refused = false;  // a lock file of another account in a private folder: a restart cannot cure it
    auto cannotTake = [](Result result) { return result == Result::kFailed || result == Result::kRefused; };
    // A lock of this user that a process of another account holds (opened while its mode let it) is taken
    // over on a new file; only a holder of this user or root keeps the program from starting.
    auto take = [&folder](platform::NamedLock& lock, const char* name, uint32_t waitMs = 0) {
        const Result result = lock.Take(folder, name, waitMs);
        return result == Result::kHeld && lock.HeldByAnotherAccount() ? lock.TakeOver(folder, name) : result;
    };
    const Result checkResult = take(check, kCheckLockName, kCheckLockWaitMs);
    if (checkResult != Result::kTaken) {
        failed = true;
        refused = checkResult == Result::kRefused;
        error = check.Error();
        if (checkResult == Result::kHeld)
            error += " (waited " + std::to_string(kCheckLockWaitMs / 1000) + " s)";
    } else if (cannotTake(ownResult = take(m_Mutex, own))) {
        failed = true;
        refused = ownResult == Result::kRefused;
        error = m_Mutex.Error();
    } else if (ownResult == Result::kTaken && cannotTake(otherResult = take(probe, other))) {
        failed = true;
        refused = otherResult == Result::kRefused;
        error = probe.Error();
    }
    // Lock files set to 0600 are logged once the log folder exists.
    for (const platform::NamedLock* lock : {&check, &m_Mutex, &probe})
        if (!lock->ModeNotice().empty()) m_LockNotices.push_back(lock->ModeNotice());
    probe.Release();
    check.Release();
    if (!failed && ownResult == Result::kTaken && otherResult == Result::kTaken) return true;
    // Another copy, or a lock another account holds: a start that may pass.
    CannotStart(refused ? kExitCannotStart : kExitStartFailed);
    if (failed) {
        // Reported in every mode: a service that ended silently here would never start again.
        m_Mutex.Release();
        m_Err << kLockFailedText << error << std::endl;
        return false;
    }
    m_Mutex.Release();
    const char* text =
        ownResult == Result::kTaken && !m_StartedAsService ? kServiceRunsText : kOneInstanceText;
    if (!m_StartedAsService) {
        Report(text, false);
    } else {
        // No dialog in service mode, but never a silent end: one line naming the lock and its holder.
        m_Err << text << " " << (ownResult == Result::kTaken ? probe.Error() : m_Mutex.Error()) << std::endl;
    }
    return false;
}

bool CKTXQuillonApp::TakeWorkingFolderLock() {
    using Result = platform::WorkingFolderLock::Result;
    std::error_code ignored;
    const std::string folder = std::filesystem::current_path(ignored).string();
    const std::string path = folder + "/" + kWorkingFolderLockFile;
    Result result = m_FolderLock.Take(path);
    if (result == Result::kHeld && m_FolderLock.HeldByAnotherAccount()) result = TakeFolderLockOver(path);
    if (!m_FolderLock.ModeNotice().empty()) m_Messages->Notice(m_FolderLock.ModeNotice());
    if (result == Result::kTaken) return true;
    std::string text;
    if (result == Result::kHeld) {
        // Two copies on one folder would hand out the same trace and item numbers. The holder is named as
        // the system's lock table names it; a holder it does not name is never taken over.
        text = kFolderServedText + folder;
        text += m_FolderLock.Holder().empty() ? kHolderUnnamedText : " (" + m_FolderLock.Holder() + ")";
        text += kFolderServedEnd;
        CannotStart(kExitStartFailed);
    } else {
        text = kFolderLockFailedText + m_FolderLock.Error();
        // A holder of another account that could not be replaced may be gone at the next start.
        CannotStart(m_FolderLock.HeldByAnotherAccount() ? kExitStartFailed : kExitCannotStart);
    }
    // In every mode on stderr and in the log; a desktop copy also shows it.
    m_Messages->Notice(text);
    if (!m_Quiet) Report(text, false);
    return false;
}

platform::WorkingFolderLock::Result CKTXQuillonApp::TakeFolderLockOver(const std::string& path) {
    using Result = platform::WorkingFolderLock::Result;
    // Under the instance check lock, so that no copy of the program takes the folder between the look and the
    // replacement.
    platform::NamedLock check;
    const std::string folder = platform::RuntimeFolder();
    platform::NamedLock::Result checked = check.Take(folder, kCheckLockName, kCheckLockWaitMs);
    if (checked == platform::NamedLock::Result::kHeld && check.HeldByAnotherAccount())
        checked = check.TakeOver(folder, kCheckLockName);
    if (!check.ModeNotice().empty()) m_Messages->Notice(check.ModeNotice());
    if (checked != platform::NamedLock::Result::kTaken) return Result::kHeld;
    return m_FolderLock.TakeOver(path);
}

void CKTXQuillonApp::Report(const std::string& text, bool log) {
    m_Messages->ReportMessage(text, log, 0);
}
