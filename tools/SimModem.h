// A simulated dial-up modem with the processor behind it, for tests and for anyone trying the dial backup: it
// owns a pseudo-terminal's master and plays a modem on it (AT commands, dialling, carrier, the "+++" escape
// and DTR hang-up) and, once connected, the processor's side of the dial-up link (ENQ, STX ... ETX LRC
// frames, ACK, NAK, EOT). The line runs at seven data bits with even parity (7E1), as the dial backup's does:
// of every byte in either direction only its low seven bits arrive, so its records and the processor behind
// it see what a real line delivers (a UTF-8 letter as the control bytes it becomes). Pseudo-terminals have no
// modem lines, so it keeps DSR, CTS, CD and RI itself and takes DTR and RTS from the port through
// Lines/SetDtr/SetRts (a line provider on the port's side forwards to them). Written from the link's
// description, sharing no code with the server. Thread safe: any thread may call it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/Layer.h"

namespace tools {

enum class SimInitAnswer { kOk, kError, kSilent, kGarbage };
enum class SimDialAnswer {
    kConnect,
    kBusy,
    kNoCarrier,
    kSilent,
    kOwnLine,  // the options' dialLine, whatever its bytes, as the one line of the answer
};
enum class SimEnq {
    kSeparate,     // ENQ in a write of its own after the CONNECT line
    kWithConnect,  // ENQ in the same write as the CONNECT line
    kNone,         // no ENQ
};

// How the processor answers one well-formed frame.
enum class SimFrameAnswer {
    kReply,           // a reply frame; EOT once the terminal ACKs it
    kReplyNoEot,      // a reply frame and nothing after the ACK
    kReplyDropOnAck,  // a reply frame; the carrier drops once the terminal ACKs it (no EOT)
    kReplyHoldCts,    // a reply frame, then CTS off: the terminal cannot send its ACK
    kAck,             // a bare ACK
    kNak,             // NAK (the terminal sends the frame again)
    kNakEnq,          // NAK, then ENQ asking for the frame again
    kBadLrc,          // the reply frame with a wrong LRC; the good one when the terminal NAKs it; then EOT
    kNothing,         // silence
    kDropCarrier,     // carrier dropped instead of an answer
    kGarbage,         // bytes that are neither a frame nor a link control character
    kBadLrcAlways,    // the reply frame with a wrong LRC, and so again on every NAK
    kReplyRepeated,   // a reply frame, EOT once the terminal ACKs it; the same reply frame comes once more
                      // right behind the answer to the next frame on this call (a processor that missed the
                      // ACK repeats its reply late)
    kAckLateReply,    // a bare ACK, then, late, the reply to the frame before on this call (EOT once that is
                      // ACKed); this frame's own reply never comes
    kStaleReply,      // first a reply to another message (this frame's reply with the trace it echoes,
                      // characters 35 to 38, one lower), then this frame's own reply; EOT once both are ACKed
};

struct SimModemLines {
    bool dsr = false;
    bool cts = false;
    bool cd = false;
    bool ring = false;
    bool dtr = false;  // as the port set it
    bool rts = false;
};

// The reply text to a received message (the frame's text between STX and ETX); nullopt answers nothing.
using SimModemResponder = std::function<std::optional<std::string>(const std::string& message)>;

struct SimModemOptions {
    SimInitAnswer init = SimInitAnswer::kOk;
    SimDialAnswer dial = SimDialAnswer::kConnect;
    std::string dialLine;  // the answer to a dial for kOwnLine
    SimEnq enq = SimEnq::kSeparate;
    bool echo = true;       // echo command characters until a command turns it off with E0
    bool honourDtr = true;  // a DTR drop hangs up (carrier off, then OK); false: DTR is ignored
    bool dsr = true;
    bool cts = true;
    bool callUp = false;  // a call is up from the start (carrier on, data mode), as a run killed mid-call
                          // leaves it
    std::vector<SimFrameAnswer> answers;  // answers to successive frames; kReply once they run out
    SimModemResponder responder;          // empty: the reply repeats the message
};

class SimModem {
public:
    // Opens the pseudo-terminal and starts serving; IsRunning tells whether it worked, Error why not.
    explicit SimModem(SimModemOptions options = {});
    // Stops (see Stop).
    ~SimModem();
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;

    bool IsRunning() const { return running_; }
    const std::string& Error() const { return error_; }
    // The device node the port opens.
    const std::string& DevicePath() const { return slavePath_; }

    // The lines, as a port's line provider reads and sets them. `changed` is called (without the modem's
    // lock) whenever DSR, CTS, CD or RI change.
    SimModemLines Lines() const;
    void SetDtr(bool on);
    void SetRts(bool on);
    void OnLinesChanged(std::function<void()> changed);

    // Switches for what happens from now on.
    void SetDsr(bool on);
    void SetCts(bool on);
    void DropCarrier();
    void SetInitAnswer(SimInitAnswer answer);
    void SetDialAnswer(SimDialAnswer answer);
    void SetAnswers(std::vector<SimFrameAnswer> answers);

    // Records.
    std::vector<std::string> Commands() const;  // command lines without their CR, in order
    std::vector<std::string> Messages() const;  // texts of well-formed frames, in order (resends included)
    int BadFrames() const;                      // frames whose LRC was wrong
    int AcksReceived() const;
    int NaksReceived() const;
    int DtrDrops() const;
    int Escapes() const;           // "+++" sequences seen while connected
    std::string Received() const;  // every byte received, as the line delivered it (seven bits)
    std::string Sent() const;      // every byte written to the port (seven bits), once written
    // Waits, up to `limit` of real time, until `done` holds over the modem's records; false when it did not.
    bool WaitUntil(const std::function<bool(const SimModem&)>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Closes the pseudo-terminal and joins the thread. Safe to call twice.
    void Stop();

private:
    void Serve();
    void Take(char c, std::vector<std::string>& out, bool& linesChanged);
    void Command(const std::string& received, std::vector<std::string>& out, bool& linesChanged);
    void Frame(const std::string& text, std::vector<std::string>& out, bool& linesChanged);
    void Send(const std::vector<std::string>& writes);
    void NotifyLines();

    SimModemOptions options_;
    std::string error_;
    bool running_ = false;
    int master_ = -1;
    int slave_ = -1;  // held open so the master never sees a hang-up while the port is closed
    int wake_[2] = {-1, -1};
    std::string slavePath_;
    std::thread thread_;
    std::mutex writeLock_;  // one write to the master at a time

    mutable std::mutex lock_;  // guards everything below
    mutable std::condition_variable changed_;
    std::function<void()> onLines_;
    SimModemLines lines_;
    bool echo_;
    bool echoing_ = false;    // the last answer of this read is echo
    bool connected_ = false;  // data mode: the processor's link
    std::string commandLine_;
    int pluses_ = 0;
    enum class FrameState { kIdle, kInFrame, kLrc } frameState_ = FrameState::kIdle;
    std::string frame_;
    std::string lastReply_;     // the good reply frame, resent on a NAK
    std::string earlierReply_;  // the last reply frame sent on this call (a late reply repeats it)
    int acksBeforeEot_ = 0;     // EOT goes once this many more ACKs came (0: none goes)
    bool dropOnAck_ = false;
    std::string repeatNext_;  // a reply repeated behind the answer to the next frame
    bool badLrcAlways_ = false;
    std::deque<SimFrameAnswer> answers_;
    std::vector<std::string> commands_;
    std::vector<std::string> messages_;
    int badFrames_ = 0;
    int acks_ = 0;
    int naks_ = 0;
    int dtrDrops_ = 0;
    int escapes_ = 0;
    std::string received_;
    std::string sent_;
};

// STX, the text, ETX and the LRC (exclusive OR of the text and ETX).
std::string SimDialFrame(const std::string& text);

}  // namespace tools
