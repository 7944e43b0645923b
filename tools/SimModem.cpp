/*
 * Plays a modem and the host behind it on the master side of a pseudo-terminal, from a thread of
 * its own. Serve waits for bytes and hands them one by one to Take, which collects command lines
 * for Command or, in data mode, frames for Frame. These only change state and queue answers under
 * lock_; once it is released, Serve wakes waiters, reports line changes and lets Send write the
 * queue. Other threads change lines and scripted answers or read the records through the same
 * lock. Where both locks are held, writeLock_ is taken before lock_.
 */
#include "tools/SimModem.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tools {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEot = 0x04;
constexpr char kEnq = 0x05;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
const std::string kOk = "\r\nOK\r\n";
const std::string kErrorLine = "\r\nERROR\r\n";

// What a line of seven data bits (7E1) delivers of the bytes: the low seven bits of each; the eighth bit on
// the wire is the parity bit, which the receiving UART checks and drops.
void SevenBits(char* bytes, size_t length) {
    // The two UTF-8 bytes C3 A9 of an accented e, for example, arrive as 43 29, the text "C)".
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(bytes[i] & 0x7F);
}

// A frame with its LRC spoiled.
std::string Spoiled(std::string frame) {
    // The LRC is the last byte. The bits flipped lie within the low seven, so the damage survives
    // SevenBits. The frame must not be empty.
    frame.back() = static_cast<char>(frame.back() ^ 0x5A);
    return frame;
}

// A reply to another message: `reply` with the trace it echoes (characters 35 to 38) one lower; a reply too
// short to echo a trace gets its first character changed instead.
std::string OtherTrace(std::string reply) {
    constexpr size_t kTraceAt = 34;
    constexpr size_t kTraceWidth = 4;
    // Also makes sure that std::stoi below sees four digits and cannot throw.
    if (reply.size() < kTraceAt + kTraceWidth ||
        reply.substr(kTraceAt, kTraceWidth).find_first_not_of("0123456789") != std::string::npos) {
        if (!reply.empty()) reply[0] = reply[0] == '#' ? '$' : '#';
        return reply;
    }
    const int trace = std::stoi(reply.substr(kTraceAt, kTraceWidth));
    char text[16];
    // "0042" becomes "0041" and "0000" wraps to "9999"; four digits keep the length and the later
    // fields in place.
    std::snprintf(text, sizeof text, "%04d", trace == 0 ? 9999 : trace - 1);
    reply.replace(kTraceAt, kTraceWidth, text);
    return reply;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string SimDialFrame(const std::string& text) {
    // Starting from ETX includes it in the sum, while STX stays out: the text "A" gives 03 xor 41
    // = 42, so the frame is 02 41 03 42. Send's later cut to seven bits keeps the LRC right, since
    // exclusive OR works on each bit separately.
    char lrc = kEtx;
    for (char c : text) lrc ^= c;
    return std::string(1, kStx) + text + kEtx + lrc;
}

// State is set without the lock because the thread starts last. A failed step returns early with
// error_ set, no thread and running_ false; Stop closes whatever was opened by then.
SimModem::SimModem(SimModemOptions options) : options_(std::move(options)), echo_(options_.echo) {
    lines_.dsr = options_.dsr;
    lines_.cts = options_.cts;
    lines_.cd = options_.callUp;
    connected_ = options_.callUp;
    answers_.assign(options_.answers.begin(), options_.answers.end());
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error_ = std::string("no pseudo-terminal name: ") + std::strerror(errno);
        return;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
        error_ = std::string("cannot open ") + name + ": " + std::strerror(errno);
        return;
    }
    // Raw until the port sets its own mode: nothing the modem writes is echoed back to it.
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Serve polls without a time limit, so Stop needs this pipe to wake it.
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        error_ = std::string("no wake pipe: ") + std::strerror(errno);
        return;
    }
    running_ = true;
    thread_ = std::thread([this] { Serve(); });
}

SimModem::~SimModem() {
    Stop();
}

// The thread is joined before the descriptors close, as it still uses them until then. Setting
// them to -1 makes a second call harmless. Must not be called from the modem's own thread, for
// example in a lines callback, because a thread cannot join itself.
void SimModem::Stop() {
    if (thread_.joinable()) {
        const char stop = 'S';
        [[maybe_unused]] auto n = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    running_ = false;
    for (int* fd : {&master_, &slave_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void SimModem::Serve() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the master, so a stop wins over input that is still waiting.
        if (fds[0].revents != 0) return;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return;
        }
        // The line runs at seven data bits: only the low seven bits of each byte arrive.
        SevenBits(buffer, static_cast<size_t>(n));
        std::vector<std::string> out;
        bool linesChanged = false;
        {
            // The lock covers only the state changes. Send and NotifyLines take lock_ themselves,
            // and the mutex is not recursive, so calling them in this block would deadlock.
            std::lock_guard lock(lock_);
            echoing_ = false;
            received_.append(buffer, static_cast<size_t>(n));
            for (ssize_t i = 0; i < n; ++i) Take(buffer[i], out, linesChanged);
        }
        changed_.notify_all();
        // Line changes are reported before the answers go out, so the port hears of the carrier
        // before it can read CONNECT.
        if (linesChanged) NotifyLines();
        Send(out);
    }
}

// Called with lock_ held. connected_ decides whether a byte belongs to a command line or to the
// link, and it may change between two bytes of the same read.
void SimModem::Take(char c, std::vector<std::string>& out, bool& linesChanged) {
    if (!connected_) {
        if (echo_) {
            // The echo of one read leaves in one write.
            if (echoing_ && !out.empty()) {
                // "AT" and CR in one read leave as a single echo string, with the OK as a second
                // one.
                out.back() += c;
            } else {
                out.push_back(std::string(1, c));
            }
            echoing_ = true;
        }
        if (c == '\r') {
            // Ends the echo run, so that echo of bytes after the CR is not glued onto the modem's
            // answer.
            echoing_ = false;
            const std::string line = commandLine_;
            commandLine_.clear();
            if (!line.empty()) Command(line, out, linesChanged);
        } else if (c != '\n') {
            commandLine_ += c;
        }
        return;
    }
    // Inside a frame a byte is text until ETX, so a "+", ACK or NAK there has no effect of its
    // own.
    switch (frameState_) {
        case FrameState::kInFrame:
            if (c == kEtx) {
                frameState_ = FrameState::kLrc;
            } else {
                frame_ += c;
            }
            return;
        // The byte after ETX is taken as the LRC whatever its value, even if it equals STX or ETX.
        // A mismatch gets a NAK without reaching Frame, so it uses up no scripted answer.
        case FrameState::kLrc: {
            frameState_ = FrameState::kIdle;
            char lrc = kEtx;
            for (char f : frame_) lrc ^= f;
            if (lrc == c) {
                Frame(frame_, out, linesChanged);
            } else {
                ++badFrames_;
                out.push_back(std::string(1, kNak));
            }
            return;
        }
        case FrameState::kIdle:
            break;
    }
    // The three must follow each other directly, though they may come in separate reads: "++x+"
    // leaves the count at 1. No pause around them is required.
    if (c != '+') pluses_ = 0;
    if (c == kStx) {
        frameState_ = FrameState::kInFrame;
        frame_.clear();
    } else if (c == '+') {
        if (++pluses_ == 3) {
            pluses_ = 0;
            ++escapes_;
            connected_ = false;  // command mode, the call still up
            out.push_back(kOk);
        }
    } else if (c == kAck) {
        ++acks_;
        // After a stale reply the count is 2: the first ACK lowers it to 1 and sends nothing, the
        // second brings it to 0 and sends EOT. Further ACKs find 0 and are only counted.
        if (acksBeforeEot_ > 0 && --acksBeforeEot_ == 0) out.push_back(std::string(1, kEot));
        if (dropOnAck_) {
            dropOnAck_ = false;
            lines_.cd = false;
            connected_ = false;
            linesChanged = true;
        }
    } else if (c == kNak) {
        ++naks_;
        // Resending leaves acksBeforeEot_ alone, so the EOT still follows the ACK of the good
        // copy.
        if (!lastReply_.empty()) out.push_back(badLrcAlways_ ? Spoiled(lastReply_) : lastReply_);
    }
}

void SimModem::Command(const std::string& received, std::vector<std::string>& out, bool& linesChanged) {
    // As a Hayes modem, anything before "AT" on the line (a "+++" sent in command mode) is ignored.
    const size_t at = Upper(received).find("AT");
    // Upper keeps the length, so the position also fits the original text: "+++ath" is recorded as
    // "ath", in the case it was sent.
    const std::string line = at == std::string::npos ? received : received.substr(at);
    commands_.push_back(line);
    const std::string command = Upper(line);
    // The longer prefixes are tested first, because the plain "AT" below matches them too.
    if (command.rfind("ATDT", 0) == 0) {
        switch (options_.dial) {
            case SimDialAnswer::kConnect: {
                lines_.cd = true;
                linesChanged = true;
                connected_ = true;
                // Forgets the reply state of the previous call; otherwise a NAK on the new call
                // could bring back an old reply. The scripted answers_ are kept and carry on
                // across calls.
                frameState_ = FrameState::kIdle;
                lastReply_.clear();
                earlierReply_.clear();
                acksBeforeEot_ = 0;
                dropOnAck_ = false;
                repeatNext_.clear();
                badLrcAlways_ = false;
                std::string connect = "\r\nCONNECT 19200\r\n";
                if (options_.enq == SimEnq::kWithConnect) connect += kEnq;
                out.push_back(connect);
                if (options_.enq == SimEnq::kSeparate) out.push_back(std::string(1, kEnq));
                break;
            }
            case SimDialAnswer::kBusy:
                out.push_back("\r\nBUSY\r\n");
                break;
            case SimDialAnswer::kNoCarrier:
                out.push_back("\r\nNO CARRIER\r\n");
                break;
            case SimDialAnswer::kSilent:
                break;
            case SimDialAnswer::kOwnLine:
                out.push_back("\r\n" + options_.dialLine + "\r\n");
                break;
        }
    } else if (command.rfind("ATH", 0) == 0) {
        // Without a carrier, ATH still gets its OK but reports no line change. connected_ is
        // already false, as commands are taken only in command mode.
        if (lines_.cd) linesChanged = true;
        lines_.cd = false;
        out.push_back(kOk);
    } else if (command.rfind("AT", 0) == 0) {
        // Takes effect whatever the init answer is, even silence. The line carrying E0 has itself
        // been echoed already.
        if (command.find("E0") != std::string::npos) echo_ = false;
        switch (options_.init) {
            case SimInitAnswer::kOk:
                out.push_back(kOk);
                break;
            case SimInitAnswer::kError:
                out.push_back(kErrorLine);
                break;
            case SimInitAnswer::kSilent:
                break;
            case SimInitAnswer::kGarbage:
                out.push_back("\r\n#~?GARBLED\r\n");
                break;
        }
    } else {
        out.push_back(kErrorLine);
    }
}

// Called with lock_ held for a frame whose LRC was right. A scripted answer is used up even if the
// responder then declines to reply.
void SimModem::Frame(const std::string& text, std::vector<std::string>& out, bool& linesChanged) {
    messages_.push_back(text);
    SimFrameAnswer answer = SimFrameAnswer::kReply;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // The responder runs on the modem's thread under lock_, so it must not call the modem's
    // locking methods, such as Lines or Messages.
    const std::optional<std::string> replyText = options_.responder ? options_.responder(text) : text;
    // The answers that send this frame's own reply. The others, such as kNak or kAck, go ahead
    // even when the responder gives none.
    const bool framed = answer == SimFrameAnswer::kReply || answer == SimFrameAnswer::kReplyNoEot ||
                        answer == SimFrameAnswer::kReplyDropOnAck ||
                        answer == SimFrameAnswer::kReplyHoldCts || answer == SimFrameAnswer::kBadLrc ||
                        answer == SimFrameAnswer::kBadLrcAlways || answer == SimFrameAnswer::kReplyRepeated ||
                        answer == SimFrameAnswer::kStaleReply;
    if (framed && !replyText) return;  // the processor does not answer this message
    const std::string reply = replyText ? SimDialFrame(*replyText) : std::string();
    badLrcAlways_ = false;
    // Not updated for kAckLateReply, which therefore still finds the reply to an earlier frame
    // here.
    if (framed) earlierReply_ = reply;
    // A reply to repeat goes right behind this frame's answer.
    const std::string repeat = std::move(repeatNext_);
    // A moved-from string has no specified content, so it is emptied explicitly before
    // kReplyRepeated may fill it for the next frame. The early return above leaves a waiting
    // repeat in place.
    repeatNext_.clear();
    switch (answer) {
        case SimFrameAnswer::kReply:
        case SimFrameAnswer::kReplyNoEot:
        case SimFrameAnswer::kReplyDropOnAck:
        case SimFrameAnswer::kReplyRepeated:
            lastReply_ = reply;
            acksBeforeEot_ =
                answer == SimFrameAnswer::kReply || answer == SimFrameAnswer::kReplyRepeated ? 1 : 0;
            dropOnAck_ = answer == SimFrameAnswer::kReplyDropOnAck;
            if (answer == SimFrameAnswer::kReplyRepeated) repeatNext_ = reply;
            out.push_back(reply);
            break;
        case SimFrameAnswer::kStaleReply:
            lastReply_ = reply;
            acksBeforeEot_ = 2;
            // The altered text gets an LRC of its own, so the frame is well formed and only its
            // content shows that it belongs elsewhere.
            out.push_back(SimDialFrame(OtherTrace(*replyText)));
            out.push_back(reply);
            break;
        case SimFrameAnswer::kReplyHoldCts:
            lastReply_ = reply;
            out.push_back(reply);
            // CTS stays off until SetCts turns it on again; a new call does not restore it.
            lines_.cts = false;
            linesChanged = true;
            break;
        case SimFrameAnswer::kBadLrc:
        case SimFrameAnswer::kBadLrcAlways:
            // Keeps the undamaged frame: a NAK then gets it as it is for kBadLrc, or damaged again
            // for kBadLrcAlways.
            lastReply_ = reply;
            acksBeforeEot_ = answer == SimFrameAnswer::kBadLrc ? 1 : 0;
            badLrcAlways_ = answer == SimFrameAnswer::kBadLrcAlways;
            out.push_back(Spoiled(reply));
            break;
        case SimFrameAnswer::kAck:
            // With nothing stored, a NAK after the bare ACK is counted but gets no answer.
            lastReply_.clear();
            out.push_back(std::string(1, kAck));
            break;
        case SimFrameAnswer::kAckLateReply:
            out.push_back(std::string(1, kAck));
            // The late reply becomes the one a NAK brings back. If no reply was made earlier on
            // this call, the bare ACK is all that goes out.
            lastReply_ = earlierReply_;
            acksBeforeEot_ = earlierReply_.empty() ? 0 : 1;
            if (!earlierReply_.empty()) out.push_back(earlierReply_);
            break;
        case SimFrameAnswer::kNak:
            out.push_back(std::string(1, kNak));
            break;
        case SimFrameAnswer::kNakEnq:
            out.push_back(std::string(1, kNak));
            out.push_back(std::string(1, kEnq));
            break;
        case SimFrameAnswer::kNothing:
            break;
        case SimFrameAnswer::kGarbage:
            out.push_back("#~?GARBLED\x03\x01");
            break;
        case SimFrameAnswer::kDropCarrier:
            lines_.cd = false;
            connected_ = false;
            linesChanged = true;
            break;
    }
    // After kReplyRepeated and then kReply, the second frame gets its own reply followed by the
    // first one again. A dropped carrier discards the repeat.
    if (!repeat.empty() && connected_) out.push_back(repeat);
}

void SimModem::Send(const std::vector<std::string>& writes) {
    // Held over the whole list, so the OK that SetDtr sends from another thread cannot land
    // between two answers or inside a frame.
    std::lock_guard lock(writeLock_);
    for (size_t i = 0; i < writes.size(); ++i) {
        // Separate answers leave as separate writes, a moment apart, as a modem's would.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Seven data bits towards the port too.
        std::string write = writes[i];
        SevenBits(write.data(), write.size());
        size_t done = 0;
        while (done < write.size() && master_ >= 0) {
            const ssize_t n = ::write(master_, write.data() + done, write.size() - done);
            if (n > 0) {
                {
                    // Records just the bytes the pseudo-terminal accepted, so after a partial
                    // write Sent shows only what has really gone.
                    std::lock_guard record(lock_);
                    sent_.append(write, done, static_cast<size_t>(n));
                }
                changed_.notify_all();
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                // The master is non-blocking and its buffer is full: wait up to 100 ms for the
                // reader to make room, then try the rest again.
                pollfd pfd{master_, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
            } else {
                break;
            }
        }
    }
}

// Calls a copy outside the lock, so the callback may use Lines or even replace itself. It runs on
// whichever thread caused the change, and a callback just replaced may still be called once.
void SimModem::NotifyLines() {
    std::function<void()> callback;
    {
        std::lock_guard lock(lock_);
        callback = onLines_;
    }
    if (callback) callback();
}

SimModemLines SimModem::Lines() const {
    std::lock_guard lock(lock_);
    return lines_;
}

void SimModem::SetDtr(bool on) {
    bool hungUp = false;
    {
        std::lock_guard lock(lock_);
        // Only a change from on to off counts; repeating off does nothing. The hang-up depends on
        // the carrier, not on connected_, so it also ends a call that "+++" had put in command
        // mode.
        if (lines_.dtr && !on) {
            ++dtrDrops_;
            if (options_.honourDtr && lines_.cd) {
                lines_.cd = false;
                connected_ = false;
                hungUp = true;
            }
        }
        lines_.dtr = on;
    }
    changed_.notify_all();
    if (hungUp) {
        NotifyLines();
        Send({kOk});
    }
}

// RTS is only stored for Lines to show; no callback follows and no answer waits for it.
void SimModem::SetRts(bool on) {
    std::lock_guard lock(lock_);
    lines_.rts = on;
}

// Replaces the previous callback; an empty function ends the notifications.
void SimModem::OnLinesChanged(std::function<void()> changed) {
    std::lock_guard lock(lock_);
    onLines_ = std::move(changed);
}

// The callback runs even if the value is the same as before, so it should read Lines rather than
// assume a change.
void SimModem::SetDsr(bool on) {
    {
        std::lock_guard lock(lock_);
        lines_.dsr = on;
    }
    NotifyLines();
}

void SimModem::SetCts(bool on) {
    {
        std::lock_guard lock(lock_);
        lines_.cts = on;
    }
    NotifyLines();
}

// Loses the call without any text to the port, unlike a DTR hang-up, which is followed by OK.
void SimModem::DropCarrier() {
    {
        std::lock_guard lock(lock_);
        lines_.cd = false;
        connected_ = false;
    }
    NotifyLines();
}

void SimModem::SetInitAnswer(SimInitAnswer answer) {
    std::lock_guard lock(lock_);
    options_.init = answer;
}

void SimModem::SetDialAnswer(SimDialAnswer answer) {
    std::lock_guard lock(lock_);
    options_.dial = answer;
}

// Replaces the answers not yet used. With an empty list the following frames get kReply.
void SimModem::SetAnswers(std::vector<SimFrameAnswer> answers) {
    std::lock_guard lock(lock_);
    answers_.assign(answers.begin(), answers.end());
}

// This and the getters below return copies made under the lock, so a result does not change while
// the modem runs on.
std::vector<std::string> SimModem::Commands() const {
    std::lock_guard lock(lock_);
    return commands_;
}
std::vector<std::string> SimModem::Messages() const {
    std::lock_guard lock(lock_);
    return messages_;
}
int SimModem::BadFrames() const {
    std::lock_guard lock(lock_);
    return badFrames_;
}
int SimModem::AcksReceived() const {
    std::lock_guard lock(lock_);
    return acks_;
}
int SimModem::NaksReceived() const {
    std::lock_guard lock(lock_);
    return naks_;
}
int SimModem::DtrDrops() const {
    std::lock_guard lock(lock_);
    return dtrDrops_;
}
int SimModem::Escapes() const {
    std::lock_guard lock(lock_);
    return escapes_;
}
std::string SimModem::Received() const {
    std::lock_guard lock(lock_);
    return received_;
}
std::string SimModem::Sent() const {
    std::lock_guard lock(lock_);
    return sent_;
}

// `done` is called without lock_, because the getters it uses take that lock themselves. It may
// run many times, so it should have no side effects.
bool SimModem::WaitUntil(const std::function<bool(const SimModem&)>& done,
                         std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done(*this)) return true;
        std::unique_lock lock(lock_);
        // A change between the check and the wait would go unnoticed, and setters such as SetCts
        // signal nothing, so each wait lasts at most 10 ms before `done` is asked again.
        if (changed_.wait_until(
                lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            // Released first so that `done` can lock. This last check catches a condition met just
            // as the time ran out.
            lock.unlock();
            return done(*this);
        }
    }
}

}  // namespace tools
