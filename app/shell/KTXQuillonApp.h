// CKTXQuillonApp: the process: the start-up checks and steps (single instance, service and management mode,
// log folder, merchant parameters, crypto service, TLS provider), the main window with the traffic view that
// starts the interfaces, the Qt event loop, and the exit steps after the close path has stopped everything.
// One instance, on the program's main thread (the GUI thread).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Layer.h"
#include "platform/NamedLock.h"
#include "platform/WorkingFolderLock.h"

class CKTXView;
class CMainFrame;
class CProgram;
class COffTableLog;
class CProgramManagement;
class CProgramInterfaces;
class CQtMessagePump;
class CShellMessages;
class CStopSignals;
class CTrafficModel;
class QApplication;

inline constexpr char kServiceSwitch[] = "/started_as_service";
inline constexpr char kManagementSwitch[] = "/launched_by_management";
// The file-creation mask of every run of the program (the server and the parameter import): its database,
// logs, configuration store, state files and their folders are its user's alone.
inline constexpr unsigned kProgramFileMask = 077;

class CKTXQuillonApp {
public:
    // The lock names of the two single-instance mutexes and of the lock that serialises their check.
    static constexpr char kDesktopLockName[] = "KtxQuillon";
    static constexpr char kServiceLockName[] = "KtxQuillon_SERVICE";
    static constexpr char kCheckLockName[] = "KtxQuillon_CHECK";
    // The lock file of the copy that serves the working folder, in that folder.
    static constexpr char kWorkingFolderLockFile[] = "KTXQuillon.lock";
    // The check lock is held only while a starting copy looks at the other two; a longer wait means another
    // account holds it, and the start is refused.
    static constexpr uint32_t kCheckLockWaitMs = 5000;

    explicit CKTXQuillonApp(std::ostream& err);
    ~CKTXQuillonApp();
    CKTXQuillonApp(const CKTXQuillonApp&) = delete;
    CKTXQuillonApp& operator=(const CKTXQuillonApp&) = delete;

    // The whole process: 0 after an orderly stop; a start that did not come up ends with the exit status of
    // its failure (app/shell/ExitStatus.h): kExitStartFailed for one that may pass (another copy runs, the
    // processor is out of reach), kExitCannotStart for one a restart cannot cure.
    int Run(int argc, char** argv);

    bool StartedAsService() const { return m_StartedAsService; }
    bool LaunchedByManager() const { return m_LaunchedByManager; }
    // No dialogs: service mode, or a desktop start that found no display.
    bool Quiet() const { return m_Quiet; }

private:
    bool InitInstance();
    int ExitInstance();
    // Every start that does not come up ends here: keeps `exitStatus` as the process's exit status and
    // returns false, for InitInstance to return.
    bool CannotStart(int exitStatus);
    // A service's start of the interfaces that did not come up: the program ends with `exitStatus` once the
    // start sequence is over, without a second stop sequence.
    void EndAfterFailedStart(int exitStatus);
    // SIGTERM, SIGINT or SIGHUP: the main window's close once it exists; before that, a start-up box waiting
    // for the operator ends as answered No and the start ends.
    void OnStopSignal();
    // Single instance: false when this copy must end (reported as the mode asks, and always one line on the
    // error stream in service mode), the exit status kept through CannotStart.
    bool TakeInstanceLock();
    // One copy per working folder, taken before the configuration store is read: false when another copy
    // serves it, the lock file is another account's or the lock cannot be taken (said on stderr and in the
    // log; the exit status kept through CannotStart).
    bool TakeWorkingFolderLock();
    // The working folder's lock file `path`, held by a process of another account: taken over on a new file
    // under the instance check lock; kHeld when that lock cannot be had.
    platform::WorkingFolderLock::Result TakeFolderLockOver(const std::string& path);
    void Report(const std::string& text, bool log);

    std::ostream& m_Err;
    int m_Argc = 0;  // QApplication keeps a reference to it
    std::string m_CommandLine;
    bool m_StartedAsService = false;
    bool m_LaunchedByManager = false;
    bool m_Quiet = false;
    bool m_Headless = false;  // the offscreen platform: no display shows the window
    int m_ExitStatus = 0;
    bool m_StopRequested = false;          // a stop signal came before the main window existed
    bool m_EndedAfterFailedStart = false;  // the quit came from EndAfterFailedStart
    platform::NamedLock m_Mutex;
    std::vector<std::string> m_LockNotices;  // instance lock files set to 0600, for the log
    platform::WorkingFolderLock m_FolderLock;
    std::unique_ptr<QApplication> m_Application;
    std::unique_ptr<CQtMessagePump> m_Pump;
    std::unique_ptr<CProgram> m_Program;          // every program-wide object; outlives all that use them
    std::unique_ptr<COffTableLog> m_OffTableLog;  // writes outside the request state table go to its log
    std::unique_ptr<CShellMessages> m_Messages;
    std::unique_ptr<CStopSignals> m_Signals;
    std::unique_ptr<CTrafficModel> m_Model;
    std::unique_ptr<CProgramManagement> m_Management;  // the management pipe and its answers
    std::unique_ptr<CProgramInterfaces> m_Interfaces;
    std::unique_ptr<CMainFrame> m_Frame;
    CKTXView* m_View = nullptr;  // owned by the frame
};
