/*
 * Carries out the shell's start and stop steps by passing each one to a controller or to the
 * program object. The static steps work on the program before an instance is needed. The
 * constructor then builds the reversal worker, the database thread, the processor interface and
 * the dial backup on one shared context, without starting them, and they stay until the
 * destructor. The POS client server is instead made and deleted on demand, so its pointer can be
 * null while the others exist.
 */
#include "app/shell/ProgramInterfaces.h"

#include <unistd.h>

#include <cstdlib>

#include "app/StartupChecks.h"
#include "app/manage/ManagementPipe.h"
#include "app/program/Program.h"
#include "app/res/BatchSchemaScripts.h"
#include "foundation/db/kxCDatabase.h"
#include "platform/Socket.h"
#include "processor/OperatorSeam.h"
#include "processor/batch/BatchSettlement.h"
#include "processor/db/BatchRowsAtRest.h"
#include "processor/db/DBProcessingThread.h"
#include "processor/dial/DialBackup.h"
#include "processor/link/Gateway.h"
#include "processor/link/SspiProvider.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/ReverseWorker.h"
#include "processor/worker/WorldPayInterface.h"
#include "server/OpenItemsCounter.h"
#include "server/ServerContext.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/net/ClientTcpServer.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/params/ParmFieldMap.h"
#include "server/request/RequestQueue.h"

namespace {

// The start-up refuses a setting that is no port number (CheckPortSettings).
int PosPort() {
    const char* text = std::getenv(kPosPortVariable);
    const int port = text ? platform::ParsePortNumber(text) : 0;
    // With KTX_POS_PORT set to 9100 the result is 9100; when it is unset, or its text parses to 0,
    // the result is kClientPort.
    return port != 0 ? port : CClientTcpServer::kClientPort;
}

// The map is filled from the store at each call, so a parameter changed between two starts counts
// at the next one.
int32_t Parameter(const CParamStore& store, int number) {
    CParmFieldMap parameters;
    store.GetParamSettings().GetParmMap(parameters);
    return parameters.GetIntValue(number);
}

}  // namespace

void CProgramInterfaces::PrepareProgram(CProgram& program, bool launchedByManager) {
    RegisterBatchSchemaScripts();  // the program owns the batch database and its schema
    COpenItemsPublication publication;
    publication.launchedByManager = launchedByManager;
    program.openItemsCounter.SetPublication(publication);
}

bool CProgramInterfaces::LoadParameters(CProgram& program, std::string& error) {
    // A new crypto seed never while a batch database holds card data encrypted under the one before, or
    // may hold it (a file that cannot be read).
    std::string cardData;
    // The finding travels in cardData to InitCryptoSeed, so this scan has to come before the seed
    // step.
    BatchFilesHoldCardData(kxCDatabase::kDatabaseFolder, cardData);
    // The seed is not touched when loading fails, because && stops there. Both failures report
    // through the store's status text; on success error is left as it was.
    if (program.paramStore.Load() && program.paramStore.InitCryptoSeed(cardData)) return true;
    error = program.paramStore.GetStatusText();
    return false;
}

bool CProgramInterfaces::StartCrypto(CProgram& program) {
    if (program.cryptoService.Start()) return true;
    // A failed start is followed by its stop here, so the caller needs no StopCrypto after false.
    program.cryptoService.Stop();
    return false;
}

void CProgramInterfaces::StopCrypto(CProgram& program) {
    program.cryptoService.Stop();
}

bool CProgramInterfaces::LoadSspi(CProgram& program) {
    if (program.sspiProvider.Load()) {
        LogProcessorGateway(program.log);
        return true;
    }
    program.sspiProvider.Unload();
    return false;
}

void CProgramInterfaces::UnloadSspi(CProgram& program) {
    program.sspiProvider.Unload();
}

CProgramInterfaces::CProgramInterfaces(CProgram& program, platform::MessagePump& pump, COperatorSeam& seam)
    : m_Program(program), m_Context(program.Context()) {
    // Set before the controllers are built, so that each of them is handed a context that already
    // names the seam.
    m_Context.operatorSeam = &seam;
    m_Reverse = std::make_unique<CReverseWorker>(pump, m_Context);
    // The database thread's callback keeps this plain pointer, not ownership. The reversal worker
    // must therefore be built before the database thread and destroyed after it.
    CReverseWorker* reverse = m_Reverse.get();
    m_Database = std::make_unique<CDBProcessingThread>(
        m_Context, pump,
        [reverse](const CTranRequest& record, const std::string& reason) {
            reverse->AddReversal(record, reason);
        },
        [&seam](const std::string& text) { seam.ReportMessage(text, true); });
    // The settlement works on the database object by reference and is owned by it, so it can be
    // attached only once that object exists.
    m_Database->SetBatchSettlement(std::make_unique<CBatchSettlement>(*m_Database));
    m_Processor = std::make_unique<CWorldPayInterface>(pump, m_Context);
    m_Dial = std::make_unique<CDialBackup>(m_Context, &pump);
}

CProgramInterfaces::~CProgramInterfaces() {
    // The client server first, then every controller stops itself, in reverse order of building.
    m_ClientServer.reset();
    m_Dial.reset();
    m_Processor.reset();
    // Must come before the reversal worker goes, since the database's callback still points at
    // that worker.
    m_Database.reset();
    m_Reverse.reset();
}

void CProgramInterfaces::SetTrafficWindow(const platform::WindowHandle& window) {
    m_Program.trafficViewHwnd = window;
}

// False with errorCode 0 means that no pipe was set with SetManagementPipe; a pipe that failed to
// start gives its own error code.
bool CProgramInterfaces::StartPipeServer(int& errorCode) {
    errorCode = 0;
    if (m_ManagementPipe == nullptr) return false;
    // Started once: a restart keeps the running pipe, which goes on answering.
    if (m_ManagementPipe->Start(static_cast<uint32_t>(::getpid()))) return true;
    errorCode = m_ManagementPipe->StartError();
    return false;
}

void CProgramInterfaces::EmptyRequestQueue() {
    m_Program.requestQueue.RemoveAll();
}

bool CProgramInterfaces::CheckConfigurationSet(std::string& message) {
    return ::CheckConfigurationSet(m_Program.paramStore, message);
}

bool CProgramInterfaces::CheckCriticalStop(std::string& message) {
    // The leading :: is essential: without it this method would call itself without end instead of
    // the start-up check of the same name.
    return ::CheckCriticalStop(message);
}

bool CProgramInterfaces::StartReversal() {
    return m_Reverse->Start();
}

void CProgramInterfaces::StopReversal() {
    m_Reverse->Stop();
}

bool CProgramInterfaces::StartDatabase() {
    return m_Database->Start();
}

std::string CProgramInterfaces::DatabaseErrorText() const {
    return m_Database->GetErrorText();
}

bool CProgramInterfaces::DatabaseFailureIsLasting() const {
    return m_Database->CannotBeCuredByRestart();
}

bool CProgramInterfaces::IsDatabaseVersionCurrent() const {
    return m_Database->IsDatabaseVersionCurrent();
}

void CProgramInterfaces::StopDatabase() {
    // The thread is stopped first because it could otherwise issue further numbers after the
    // write-back, and the counter files would lag behind.
    m_Database->Stop();
    // Nothing takes a trace or item number any more: the counter files get the last numbers issued.
    m_Context.stan->WriteBackLastIssued();
}

void CProgramInterfaces::ListReversalsNotCarriedOut() {
    // Nothing adds or answers a reversal any more: what is left is listed and waits for the next start.
    ::ListReversalsNotCarriedOut(m_Context.server);
}

bool CProgramInterfaces::StartProcessor() {
    return m_Processor->Start();
}

void CProgramInterfaces::CancelProcessorStart() {
    m_Processor->CancelStart();
}

void CProgramInterfaces::StopProcessor() {
    m_Processor->Stop();
}

std::string CProgramInterfaces::ProcessorStatusText() const {
    return m_Processor->GetStatusText();
}

int CProgramInterfaces::TransportMethod() const {
    return Parameter(m_Program.paramStore, kParmTransportMethod);
}

int CProgramInterfaces::ModemComPort() const {
    return Parameter(m_Program.paramStore, kParmModemComPort);
}

bool CProgramInterfaces::StartDial(int comPort) {
    return m_Dial->Start(comPort);
}

void CProgramInterfaces::StopDial() {
    m_Dial->Stop();
}

std::string CProgramInterfaces::DialErrorText() const {
    return m_Dial->GetStartErrorText();
}

bool CProgramInterfaces::HasClientServer() const {
    return m_ClientServer != nullptr;
}

// Only makes the server; StartClientServer opens it. StartClientServer, StopAccept and
// SetGoingOffline use the pointer unchecked, so this call must come before them. If a server is
// still held, the new one is built before the old one is destroyed.
bool CProgramInterfaces::CreateClientServer() {
    m_ClientServer = std::make_unique<CClientTcpServer>(m_Context.server);
    return true;
}

int CProgramInterfaces::StartClientServer() {
    // The port is worked out at each start, not when the server is made.
    return m_ClientServer->Start(PosPort());
}

int CProgramInterfaces::StopAccept() {
    return m_ClientServer->StopAccept();
}

void CProgramInterfaces::SetGoingOffline() {
    m_ClientServer->SetGoingOffline(true);
}

int CProgramInterfaces::ConnectionCount() const {
    // Before the server is made and after it is deleted the count is 0, so callers need not ask
    // HasClientServer first.
    return m_ClientServer ? m_ClientServer->GetConnectionCount() : 0;
}

void CProgramInterfaces::DeleteClientServer() {
    m_ClientServer.reset();
}

int CProgramInterfaces::RequestCount() const {
    return m_Program.requestQueue.GetCount();
}
