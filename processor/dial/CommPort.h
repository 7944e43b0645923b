// One serial port driven for the dial backup: opens and configures it, runs the event thread that turns the
// port's arrivals and line changes into events, writes with a transmit time-out, reads, reports the modem
// lines and offers the modem operations the dial thread needs. Every wait takes its deadline from the
// platform clock and ends at once when the owner's stop event is set. The owner thread (the dial thread)
// makes every call; the event thread is the port's own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/Event.h"
#include "platform/SerialPort.h"
#include "platform/Thread.h"
#include "processor/dial/Layer.h"

class CLogWriter;
class COperatorSeam;

inline constexpr char kCommThreadFailedText[] =
    "The COM Port event thread could NOT be started.\r\nThis error is FATAL!";

// Results of the writing and waiting operations.
inline constexpr int kCommDone = 0;
inline constexpr int kCommWriteError = 1;
inline constexpr int kCommTimeout = 5;
inline constexpr int kCommStopped = 6;
inline constexpr int kCommCarrierLost = 9;

class CCommPort {
public:
    static constexpr int kTransmitBufferSize = 4096;
    static constexpr int kReceiveBufferSize = 1024;  // a read takes at most 1023 bytes

    // `log` gets the transmit time-outs and a failed start; null for none.
    explicit CCommPort(CLogWriter* log = nullptr);
    // Closes the port.
    virtual ~CCommPort();
    CCommPort(const CCommPort&) = delete;
    CCommPort& operator=(const CCommPort&) = delete;
    // Where a start failure is reported (null: only logged); set before Open.
    void SetOperatorSeam(COperatorSeam* seam) { m_Seam = seam; }

    // Closes an open port first, then opens port number 1 to 255 (its device: platform/SerialDevices.h) at
    // 300, 1200, 2400, 9600, 19200 or 115200 baud, parity 'E', 'N' or 'O' (either case), data bits '7' or
    // '8', stop bits '1' or '2', with CTS output flow control, DTR and RTS raised, and starts the event
    // thread. False, with the port closed, on any refusal or failure; a number out of range touches no
    // device. An event thread that cannot be created is reported (kCommThreadFailedText).
    bool Open(int port, int baud, char parity, char dataBits, char stopBits);
    // Open with the number in a port text ("COM3", "COM 03").
    bool OpenByText(const std::string& portText, int baud, char parity, char dataBits, char stopBits);
    // Stops and joins the event thread, discards held output, drops DTR and closes. True when closed already.
    bool Close();
    // The owner's stop event; every wait of the port also ends when it is set. It must outlive the port.
    void SetStopEvent(platform::Event* stop) { m_ExternalStop = stop; }

    // Writes `length` bytes within `timeoutMs`: kCommDone, kCommWriteError (also for more than 4096 bytes,
    // which are refused whole), kCommTimeout (logged) or kCommStopped. Output held by a low CTS counts
    // against the time-out.
    int Write(const char* data, int length, uint32_t timeoutMs);
    int WriteString(const std::string& text, uint32_t timeoutMs);
    // Sends the first `length` bytes of the transmit buffer.
    int TransmitBuffer(int length, uint32_t timeoutMs);
    // How many bytes of the last write left the port (all of them when it succeeded; after a failure those
    // the device took and no longer holds, counted as gone when the device cannot tell).
    size_t LastWriteLeft() const { return m_LastWriteLeft; }

    // Bytes received and not read yet.
    int GetInQueueCount();
    // Takes what has arrived, at most `maximum` bytes (-1: as many as a read takes); "" when nothing has.
    std::string Read(int maximum = -1);
    // Drops everything received and not read yet (the receive side only).
    void Purge();

    // kCommStopped when the stop event is set within `ms`, else kCommTimeout.
    int WaitStop(uint32_t ms);
    // Waits up to `ms` for bytes to arrive or a modem line to change: kCommDone, kCommTimeout or
    // kCommStopped.
    int WaitForActivity(uint32_t ms);
    // Waits up to `ms` for `wake` (an event of the caller's, left set) or a modem-line change: kCommDone,
    // kCommTimeout or kCommStopped.
    int WaitForWakeOrLineChange(platform::Event& wake, uint32_t ms);
    // True as soon as the carrier is on; false at the time-out or on stop.
    bool WaitForCarrier(uint32_t ms);
    // With the carriage return: the text, 40 ms for the modem's echo, a purge of that echo, then CR. Without
    // it: a purge, then the text. kCommDone or the first failing write's result (kCommStopped when stopped
    // during the echo wait).
    int SendCommand(const std::string& text, bool withCr);
    // One response line: CR dropped, an LF on an empty line skipped, an LF after text ends the line; bytes
    // after that LF are kept for the next read. kCommDone, kCommTimeout or kCommStopped.
    int ReadLine(uint32_t timeoutMs, std::string& line);
    // Reads until the text collected holds "OK" or "0\r": kCommDone, kCommTimeout or kCommStopped.
    int WaitForOk(uint32_t timeoutMs);
    // DTR drop, else the "+++" escape and "ATH0".
    bool HangUp();
    // DTR off; the carrier must drop within 300 ms and the modem then say OK within 2000 ms. DTR is raised
    // again in every case.
    bool DropDtrHangUp();

    // Collects characters until a '?' followed by a blank: kCommDone, kCommTimeout, kCommStopped, or
    // kCommCarrierLost when the carrier drops meanwhile. `text` gets what was collected.
    int ReadPrompt(std::string& text, uint32_t timeoutMs);
    // Waits for received data: kCommDone when the first byte read is `c`, kCommWriteError (1) when it is
    // another, kCommTimeout or kCommStopped.
    int WaitForChar(char c, uint32_t timeoutMs);
    // The command with CR, then the replies (parity bit stripped) until "\r\nOK\r\n" or "0\r" (kCommDone); a
    // reply of "PARITY ERROR", "COMMAND ERROR", "124\r" or "125\r" has the command sent once more after 50 ms
    // and a purge. kCommTimeout or kCommStopped otherwise.
    int SendAndWaitOk(const std::string& command, uint32_t timeoutMs);
    // Sends one character at once.
    void TransmitChar(char c);

    bool IsOpen() const { return m_Port.IsOpen(); }
    bool IsDsrOn() const;
    bool IsCtsOn() const;
    bool IsCarrierOn() const;
    // The raw modem status: kModemCts, kModemDsr, kModemRing and kModemCarrier bits; 0 when closed.
    uint32_t GetModemStatus() const;
    static constexpr uint32_t kModemCts = 0x10;
    static constexpr uint32_t kModemDsr = 0x20;
    static constexpr uint32_t kModemRing = 0x40;
    static constexpr uint32_t kModemCarrier = 0x80;
    void SetDtr();
    void ClearDtr();
    void SetRts();
    void ClearRts();
    // 300, 1200, 2400, 9600 or 19200 on an open port (115200 is refused here).
    bool SetBaudRate(int baud);
    int GetPortNumber() const { return m_PortNumber; }

    // "COMSTAT [cbInQue = %d,cbOutQue = %d, ctsHold = %d,DsrHold = %d]".
    static std::string FormatComStat(int inQueue, int outQueue, bool ctsHold, bool dsrHold);

private:
    void EventThreadProc();
    // Waits up to `ms` (of the clock) for the stop event or one of `others`: kCommDone for one of the others,
    // kCommStopped or kCommTimeout.
    int WaitFor(std::initializer_list<platform::Event*> others, uint32_t ms);
    bool StopSet() const;
    // Bytes kept from the last read, else what the device has now.
    std::string TakeArrived(size_t maximum);

    CLogWriter* m_Log;
    COperatorSeam* m_Seam = nullptr;
    int m_PortNumber = 0;
    platform::SerialSettings m_Settings;
    platform::SerialDevice m_Device;
    platform::SerialPort m_Port;
    platform::Event* m_ExternalStop = nullptr;
    std::unique_ptr<platform::Thread> m_EventThread;
    platform::Event m_RingEvent{false};
    platform::Event m_DsrEvent{false};
    platform::Event m_RxCharEvent{false};
    platform::Event m_CarrierEvent{false};  // any modem-line change (carrier, CTS, DSR) or a hang-up
    platform::Event m_ThreadFailed{true};
    platform::Event m_ThreadStarted{true};
    platform::Event m_PortStop{true};
    std::string m_Kept;  // bytes read past the end of a response line
    size_t m_LastWriteLeft = 0;
    char m_TransmitBuffer[kTransmitBufferSize] = {};
};
