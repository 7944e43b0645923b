// The dial-up transport to the processor: a thread that owns a modem on a COM port, serves every queued
// record handed to it (state handed to the dial line: authorisations of class 0 and batch upload messages of
// class 3), dialling when there is no carrier, claiming the record (claimed by the dial thread) right before
// it sends it, exchanging the message over the dial-up link and answering the record with dial answered or
// dial failed (with the text in its error text; an authorisation whose reply arrived but could not be
// acknowledged keeps that reply). An authorisation's record also says what became of its message (its dial
// fate: nothing left, refused by three NAKs, may have left, taken by an ACK or a reply). The receive side is
// purged before each frame, and a reply counts only when it echoes the message's merchant, terminal, lane and
// trace (a batch record's: its fixed part); any other frame is acknowledged, logged and set aside, and the
// wait goes on. A bare ACK answers no batch record. A call found up at the start is hung up. It writes back
// only over the state it left the record in and logs an answer whose record has gone. It keeps the dial-line
// event set while the modem has carrier. Start, Stop and GetErrorText are for the thread that owns the object
// (the window's thread); everything else runs on the dial thread. The handing threads meet it only through
// the queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Event.h"
#include "platform/PlainMutex.h"
#include "platform/Thread.h"
#include "processor/ProcessorContext.h"
#include "processor/dial/CommPort.h"
#include "processor/dial/Layer.h"
#include "server/request/ClientText.h"
#include "server/request/RequestState.h"

class CTranRequest;

inline constexpr char kDialThreadFailedText[] =
    "The Dial Backup thread could NOT be started.\r\nThis error is FATAL!";

class CDialBackup {
public:
    // Serves the context's request queue with the dial prefix and phone number of its parameter store, logs
    // to its log, keeps its dial-line event and holds its dial-backup flag up while it serves. When it starts
    // from a window's thread, Start delivers that thread's `pump` messages while it waits (null: it waits
    // without delivering them).
    explicit CDialBackup(const CProcessorContext& context, platform::MessagePump* pump = nullptr);
    // Stops the thread, then closes the port.
    virtual ~CDialBackup();
    CDialBackup(const CDialBackup&) = delete;
    CDialBackup& operator=(const CDialBackup&) = delete;

    // Starts the dial thread on COM port `portNumber` and waits until the modem's lines were found ready
    // (true) or the start failed (false; GetErrorText says why). A running thread is stopped first. A thread
    // that cannot be created is reported (kDialThreadFailedText, also the error text).
    bool Start(int portNumber);
    // Ends every wait of the thread and the port, joins the thread (the port is closed without a hang-up; its
    // close drops DTR) and resets the dial-line event. Safe to call when not started.
    bool Stop();
    // The last failure text (of the start, or of the last exchange). A modem's response line comes from
    // outside, so the text is a client value: a log line takes it only escaped.
    CClientText GetErrorText() const KX_EXCLUDES(m_ErrorLock);
    // Why the last Start failed, in the server's own words (for the operator); "" after a start that worked.
    std::string GetStartErrorText() const KX_EXCLUDES(m_ErrorLock);

private:
    void ThreadProc();
    bool StartPort();
    // A call found up when the thread starts is hung up; one that cannot be is hung up before the next
    // message (m_CallLeftUp).
    void HangUpCallFoundAtStart();
    // True when the record is left waiting for the line (no carrier after dialling): served again at the
    // next look at the line.
    bool Serve(CTranRequest& record);
    void Fail(CTranRequest& record, const CClientText& text);
    // Writes the record back over m_ExpectedState; logs the outcome when the record has gone or moved on.
    void WriteBack(const CTranRequest& record, const char* outcome);
    // The record as queued now, when it still waits for the dial line (still handed to the dial line,
    // unclaimed).
    bool Reread(CTranRequest& record) const;
    bool InitModem();
    bool Dial();
    bool HangUp();
    bool WaitForEnq();
    bool SendTransaction(CTranRequest& record);
    bool SendBatchMessage(CTranRequest& record);
    // A reply frame that does not echo what was sent (`sent`, a `what`), set aside: logged once with the
    // merchant, terminal, lane and trace it echoes beside those sent.
    void LogSetAside(const CTranRequest& record, const std::string& reply, const std::string& sent,
                     const char* what);
    bool Send(const std::string& frame);
    void SetErrorText(const CClientText& text) KX_EXCLUDES(m_ErrorLock);
    // The start's failure: both texts.
    void SetStartErrorText(const std::string& text) KX_EXCLUDES(m_ErrorLock);
    bool Stopping() const { return m_PortStop.IsSet(); }

    CProcessorContext m_Context;
    platform::MessagePump* m_Pump;
    CCommPort m_CommPort;
    int m_PortNumber = 0;
    std::string m_PortText;  // "COM %02d"
    std::unique_ptr<platform::Thread> m_Thread;
    platform::Event m_Failed{false};
    platform::Event m_Started{true};
    platform::Event m_Stop{true};
    platform::Event m_PortStop{true};  // the COM port's stop event: ends every wait
    platform::Event m_Wake{true};      // set by the queue when a record is handed to the dial line
    mutable platform::PlainMutex m_ErrorLock;
    CClientText m_ErrorText KX_GUARDED_BY(m_ErrorLock);
    std::string m_StartErrorText KX_GUARDED_BY(m_ErrorLock);
    bool m_JustConnected = false;  // dial thread: set by a dial until the next authorisation's ENQ
    bool m_BatchMode = false;      // dial thread: the call carries a batch upload
    bool m_CallLeftUp = false;     // dial thread: a call found up at the start is still up
    ERequestState m_ExpectedState =
        kStateBuilt;  // dial thread: the state the record being served is queued in
};
