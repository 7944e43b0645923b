// CShellInterfaces: the interfaces of the server as the traffic view starts and stops them: the management
// pipe, the start-up checks, the reversal worker, the database thread, the processor interface, the dial
// backup and the POS client server. The program binds them to its objects (ProgramInterfaces.h); tests bind
// fakes. GUI thread only, except RequestCount and ConnectionCount (read without locks, any thread).
#pragma once

#include <string>

#include "app/Layer.h"

class CShellInterfaces {
public:
    virtual ~CShellInterfaces() = default;

    // The management pipe server; a server already running counts as started. False with the system's error.
    virtual bool StartPipeServer(int& errorCode) = 0;
    virtual void EmptyRequestQueue() = 0;
    // The checks before any interface starts: false with the text to report.
    virtual bool CheckConfigurationSet(std::string& message) = 0;
    virtual bool CheckCriticalStop(std::string& message) = 0;

    virtual bool StartReversal() = 0;
    virtual void StopReversal() = 0;

    virtual bool StartDatabase() = 0;
    virtual std::string DatabaseErrorText() const = 0;
    // After a failed StartDatabase: a restart cannot cure the failure (a damaged batch database or counter
    // file).
    virtual bool DatabaseFailureIsLasting() const = 0;
    virtual bool IsDatabaseVersionCurrent() const = 0;
    virtual void StopDatabase() = 0;
    // After the database thread's stop: logs every reversal that was not carried out.
    virtual void ListReversalsNotCarriedOut() = 0;

    virtual bool StartProcessor() = 0;
    // The program stops while StartProcessor waits: its start-up test connection ends at once and it
    // returns false without a report. Nothing outside StartProcessor.
    virtual void CancelProcessorStart() = 0;
    virtual void StopProcessor() = 0;
    virtual std::string ProcessorStatusText() const = 0;

    // Merchant parameters 12 (transport method) and 13 (modem COM port), read afresh; 0 when not numeric.
    virtual int TransportMethod() const = 0;
    virtual int ModemComPort() const = 0;
    virtual bool StartDial(int comPort) = 0;
    virtual void StopDial() = 0;
    virtual std::string DialErrorText() const = 0;

    // The POS client server: made, started (0 or the failure's result code), told to stop accepting (1 when
    // the accept thread had to be left), told that the server goes off line, its connection count, deleted.
    virtual bool HasClientServer() const = 0;
    virtual bool CreateClientServer() = 0;
    virtual int StartClientServer() = 0;
    virtual int StopAccept() = 0;
    virtual void SetGoingOffline() = 0;
    virtual int ConnectionCount() const = 0;
    virtual void DeleteClientServer() = 0;

    // The request queue's count.
    virtual int RequestCount() const = 0;
};
