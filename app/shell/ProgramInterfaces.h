// CProgramInterfaces: the server's real interfaces bound for the application shell, on the program object:
// the start-up steps of the program (merchant parameters, crypto seed, crypto service, TLS provider), the
// management pipe server, the reversal worker, the database thread, the processor interface, the dial backup
// and the POS client server. The one place that names the program's objects for the shell; every controller
// works with the program's one context, to which it adds the shell's operator seam.
// GUI thread only (the controllers' own threads are theirs; see their headers).
#pragma once

#include <memory>
#include <string>

#include "app/Layer.h"
#include "app/shell/ShellInterfaces.h"
#include "platform/MessagePump.h"
#include "processor/ProcessorContext.h"

class CClientTcpServer;
class CManagementPipe;
class CDBProcessingThread;
class CDialBackup;
class COperatorSeam;
class CProgram;
class CReverseWorker;
class CWorldPayInterface;

// The port the POS client server listens on unless the environment variable KTX_POS_PORT names another.
inline constexpr char kPosPortVariable[] = "KTX_POS_PORT";

class CProgramInterfaces : public CShellInterfaces {
public:
    // Start-up steps on the program, before any interface: `error` holds the text to report when one fails.
    static void PrepareProgram(CProgram& program, bool launchedByManager);
    static bool LoadParameters(CProgram& program, std::string& error);
    static bool StartCrypto(CProgram& program);
    static void StopCrypto(CProgram& program);
    static bool LoadSspi(CProgram& program);
    static void UnloadSspi(CProgram& program);

    // The controllers are built, not started; `pump` is the GUI thread's, `seam` their way to the operator.
    // `program` outlives this object.
    CProgramInterfaces(CProgram& program, platform::MessagePump& pump, COperatorSeam& seam);
    ~CProgramInterfaces() override;
    CProgramInterfaces(const CProgramInterfaces&) = delete;
    CProgramInterfaces& operator=(const CProgramInterfaces&) = delete;

    // The window the processor's threads post their traffic lines to; set before any interface starts.
    void SetTrafficWindow(const platform::WindowHandle& window);
    // The management pipe that StartPipeServer starts (it must outlive this object's use of it).
    void SetManagementPipe(CManagementPipe* pipe) { m_ManagementPipe = pipe; }

    bool StartPipeServer(int& errorCode) override;
    void EmptyRequestQueue() override;
    bool CheckConfigurationSet(std::string& message) override;
    bool CheckCriticalStop(std::string& message) override;
    bool StartReversal() override;
    void StopReversal() override;
    bool StartDatabase() override;
    std::string DatabaseErrorText() const override;
    bool DatabaseFailureIsLasting() const override;
    bool IsDatabaseVersionCurrent() const override;
    void StopDatabase() override;
    void ListReversalsNotCarriedOut() override;
    bool StartProcessor() override;
    void CancelProcessorStart() override;
    void StopProcessor() override;
    std::string ProcessorStatusText() const override;
    int TransportMethod() const override;
    int ModemComPort() const override;
    bool StartDial(int comPort) override;
    void StopDial() override;
    std::string DialErrorText() const override;
    bool HasClientServer() const override;
    bool CreateClientServer() override;
    int StartClientServer() override;
    int StopAccept() override;
    void SetGoingOffline() override;
    int ConnectionCount() const override;
    void DeleteClientServer() override;
    int RequestCount() const override;

private:
    CProgram& m_Program;
    CProcessorContext m_Context;  // the program's context with the operator seam
    std::unique_ptr<CReverseWorker> m_Reverse;
    std::unique_ptr<CDBProcessingThread> m_Database;
    std::unique_ptr<CWorldPayInterface> m_Processor;
    std::unique_ptr<CDialBackup> m_Dial;
    std::unique_ptr<CClientTcpServer> m_ClientServer;
    CManagementPipe* m_ManagementPipe = nullptr;
};
