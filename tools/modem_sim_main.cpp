// modem_sim: a simulated dial-up modem, with the processor behind it, on a pseudo-terminal, for trying the
// server's dial backup without a modem. Run `modem_sim --help` for the switches.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "tools/SimAnswers.h"
#include "tools/SimBatchResponder.h"
#include "tools/SimModem.h"

namespace {

// The type a signal handler may write to under the C++ standard; the main loop polls it once per
// round.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

const char kHelp[] =
    "usage: modem_sim [options]\n"
    "A simulated modem on a pseudo-terminal. It prints the device to use and keeps a line file beside it:\n"
    "six characters '0' or '1': DSR, CTS, CD and RI (the modem's), then DTR and RTS (the port's). Point the\n"
    "server at both, e.g. for COM port 1: KTX_COM1=<device> KTX_COM1_LINES=<line file>.\n"
    "The line carries seven data bits (7E1): of every byte, either way, only its low seven bits arrive.\n"
    "It answers the init string with OK, a dial with CONNECT 19200 followed by ENQ, and each frame with a "
    "reply\n"
    "frame, then EOT once the reply is ACKed: the TEXT of --reply, else what processor_sim would answer\n"
    "(transactions by the amount's cents; batch header, detail and trailer records as the processor does).\n"
    "  --lines FILE       the line file (default: /tmp/modem_sim.<pid>.lines)\n"
    "  --init ANSWER      ok | error | silent | garbage\n"
    "  --dial ANSWER      connect | busy | no-carrier | silent\n"
    "  --enq WHEN         separate | with-connect | none\n"
    "  --answers LIST     answers to successive frames, comma-separated: reply, reply-no-eot, ack, nak,\n"
    "                     nak-enq, bad-lrc, nothing, drop-carrier, garbage, reply-drop-on-ack (carrier\n"
    "                     dropped after the ACK, no EOT), reply-hold-cts (CTS off after the reply),\n"
    "                     bad-lrc-always (every copy of the reply with a wrong LRC), reply-repeated (the\n"
    "                     reply sent once more behind the next frame's answer), ack-late-reply (ACK, then,\n"
    "                     late, the reply to the frame before on this call; this frame's own never comes),\n"
    "                     stale-reply (first a reply echoing the trace one lower, then the frame's own)\n"
    "                     (then reply for the rest)\n"
    "  --reply TEXT       the text of every reply frame, with the message's merchant, terminal, lane and\n"
    "                     trace (its characters 9 to 38) echoed in place, as the processor does\n"
    "  --call-up          start with a call up (carrier on), as a run killed mid-call leaves the modem\n"
    "  --no-echo          do not echo commands\n"
    "  --ignore-dtr       do not hang up when DTR drops (the port falls back to +++ and ATH0)\n"
    "  --help             this text\n"
    "It prints every command and message it receives until SIGINT or SIGTERM.\n";

// An unknown word returns false and leaves out as it was, which main turns into the "bad argument"
// message.
template <class T>
bool Pick(const std::map<std::string, T>& table, const char* text, T& out) {
    auto it = table.find(text);
    if (it == table.end()) return false;
    out = it->second;
    return true;
}

// Overwrites only the first four characters, the modem's side of the file. The port's two, at
// offsets 4 and 5, stay: with DSR and CTS on, "000011" becomes "110011".
void WriteLines(const std::string& file, const tools::SimModemLines& lines) {
    // Opened without O_TRUNC, since emptying the file would wipe the port's DTR and RTS.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char text[4] = {lines.dsr ? '1' : '0', lines.cts ? '1' : '0', lines.cd ? '1' : '0',
                          lines.ring ? '1' : '0'};
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, text, sizeof text, 0);
    ::close(fd);
}

// Returns the DTR and RTS characters, in that order, or an empty text when the file cannot be
// opened or holds fewer than six characters. The main loop ignores an empty result and keeps the
// last known state.
std::string ReadPortLines(const std::string& file) {
    char text[6] = {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    ::close(fd);
    return n == 6 ? std::string(text + 4, 2) : "";
}

// The reply `text` with the message's merchant, terminal, lane and trace (characters 9 to 38) in place, as
// the processor echoes them; a text or message too short for them is left as it is.
std::string EchoFixedPart(std::string text, const std::string& message) {
    // Counted from zero, so offset 8 is character 9, and 8 + 30 = 38 is the shortest length at
    // which the exchange takes place.
    constexpr size_t kFrom = 8;
    constexpr size_t kWidth = 30;
    if (text.size() >= kFrom + kWidth && message.size() >= kFrom + kWidth)
        text.replace(kFrom, kWidth, message, kFrom, kWidth);
    return text;
}

// Writes everything outside printable ASCII as hex, line ends included, so each command or message
// stays on one output line: "AT" with a carriage return becomes "AT<0D>".
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// Reads the options, starts the modem, creates the line file and then carries changes between file
// and modem until a signal arrives. The exit status is 0 after a signal, 1 when the modem or the
// line file cannot be set up and 2 for a bad argument.
int main(int argc, char** argv) {
    // The words in these tables are the ones the help text lists, so a new answer needs an entry
    // in both places.
    const std::map<std::string, tools::SimInitAnswer> inits = {{"ok", tools::SimInitAnswer::kOk},
                                                               {"error", tools::SimInitAnswer::kError},
                                                               {"silent", tools::SimInitAnswer::kSilent},
                                                               {"garbage", tools::SimInitAnswer::kGarbage}};
    const std::map<std::string, tools::SimDialAnswer> dials = {
        {"connect", tools::SimDialAnswer::kConnect},
        {"busy", tools::SimDialAnswer::kBusy},
        {"no-carrier", tools::SimDialAnswer::kNoCarrier},
        {"silent", tools::SimDialAnswer::kSilent}};
    const std::map<std::string, tools::SimEnq> enqs = {{"separate", tools::SimEnq::kSeparate},
                                                       {"with-connect", tools::SimEnq::kWithConnect},
                                                       {"none", tools::SimEnq::kNone}};
    const std::map<std::string, tools::SimFrameAnswer> answers = {
        {"reply", tools::SimFrameAnswer::kReply},
        {"reply-no-eot", tools::SimFrameAnswer::kReplyNoEot},
        {"ack", tools::SimFrameAnswer::kAck},
        {"nak", tools::SimFrameAnswer::kNak},
        {"nak-enq", tools::SimFrameAnswer::kNakEnq},
        {"bad-lrc", tools::SimFrameAnswer::kBadLrc},
        {"nothing", tools::SimFrameAnswer::kNothing},
        {"drop-carrier", tools::SimFrameAnswer::kDropCarrier},
        {"garbage", tools::SimFrameAnswer::kGarbage},
        {"reply-drop-on-ack", tools::SimFrameAnswer::kReplyDropOnAck},
        {"reply-hold-cts", tools::SimFrameAnswer::kReplyHoldCts},
        {"bad-lrc-always", tools::SimFrameAnswer::kBadLrcAlways},
        {"reply-repeated", tools::SimFrameAnswer::kReplyRepeated},
        {"ack-late-reply", tools::SimFrameAnswer::kAckLateReply},
        {"stale-reply", tools::SimFrameAnswer::kStaleReply}};

    // The responder below holds a reference to this object, so it is declared ahead of the modem
    // and destroyed after it.
    tools::SimBatchResponder batch;
    tools::SimModemOptions options;
    // The default answers: batch records go to the batch responder, all other messages to the
    // general one. --reply replaces this function as a whole, so its text then answers batch
    // records too.
    options.responder = [&batch](const std::string& message) {
        return tools::SimBatchResponder::IsBatchRecord(message) ? batch.Answer(message, 1)
                                                                : tools::Answer(message);
    };
    // The process id in the name keeps two simulators running at once from sharing a file.
    std::string linesFile = "/tmp/modem_sim." + std::to_string(::getpid()) + ".lines";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only a look ahead; the branches that use the value step over it with ++i. Switches
        // without a value are tested before the null check, so they also work as the last
        // argument.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--no-echo") {
            options.echo = false;
        } else if (arg == "--ignore-dtr") {
            options.honourDtr = false;
        } else if (arg == "--call-up") {
            options.callUp = true;
        } else if (value == nullptr) {
            ok = false;
        } else if (arg == "--lines") {
            linesFile = argv[++i];
        } else if (arg == "--init") {
            ok = Pick(inits, argv[++i], options.init);
        } else if (arg == "--dial") {
            ok = Pick(dials, argv[++i], options.dial);
        } else if (arg == "--enq") {
            ok = Pick(enqs, argv[++i], options.enq);
        } else if (arg == "--reply") {
            const std::string reply = argv[++i];
            // Captures the text by copy, because the local variable is gone by the time a frame
            // arrives.
            options.responder = [reply](const std::string& message) -> std::optional<std::string> {
                return EchoFixedPart(reply, message);
            };
        } else if (arg == "--answers") {
            std::string list = argv[++i];
            size_t start = 0;
            // For "ack,nak" the first round takes "ack" and sets start to 4, the second takes
            // "nak" and sets it to 8, past the length of 7. As start may equal the length, a
            // trailing comma yields an empty last item, which Pick refuses.
            while (ok && start <= list.size()) {
                // For the last item find returns npos, which min turns into the end of the list.
                const size_t comma = std::min(list.find(',', start), list.size());
                tools::SimFrameAnswer answer;
                ok = Pick(answers, list.substr(start, comma - start).c_str(), answer);
                // Appends, so a second --answers continues the sequence of the first.
                if (ok) options.answers.push_back(answer);
                start = comma + 1;
            }
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "modem_sim: bad argument %s (see --help)\n", arg.c_str());
            return 2;
        }
    }

    // Installed before the line file is created, so that an early signal still leads through the
    // loop's exit, where the file is removed.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    tools::SimModem modem(options);
    if (!modem.IsRunning()) {
        std::fprintf(stderr, "modem_sim: %s\n", modem.Error().c_str());
        return 1;
    }
    {
        // Lays down all six characters and drops whatever an older file held. ReadPortLines
        // accepts nothing shorter, and WriteLines fills in only four.
        const int fd = ::open(linesFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, "000000", 6) != 6) {
            std::fprintf(stderr, "modem_sim: cannot write %s: %s\n", linesFile.c_str(), std::strerror(errno));
            return 1;
        }
        ::close(fd);
    }
    // Puts the modem's starting state in the file, such as the carrier that --call-up switches on;
    // later changes arrive through the callback.
    WriteLines(linesFile, modem.Lines());
    modem.OnLinesChanged([&] { WriteLines(linesFile, modem.Lines()); });
    std::printf("device %s\nlines %s\n", modem.DevicePath().c_str(), linesFile.c_str());
    // Output to a pipe is held back by the C library, so without this flush a script waiting for
    // the device path would not see it yet.
    std::fflush(stdout);

    // Matches the zeros just written to the file, so the modem hears of DTR and RTS only once the
    // port changes them.
    std::string portLines = "00";
    // How many commands have been printed so far; messages does the same for the other list. Both
    // carry over from round to round.
    size_t commands = 0;
    size_t messages = 0;
    while (!g_stop) {
        // Sets the pace of the polling: a change of DTR or RTS waits about 10 ms before the modem
        // learns of it, and a change undone between two reads goes unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string now = ReadPortLines(linesFile);
        if (now.size() == 2 && now != portLines) {
            portLines = now;
            // Both lines are passed on even if just one changed. RTS goes first, so it is already
            // current when the modem is told about DTR.
            modem.SetRts(now[1] == '1');
            modem.SetDtr(now[0] == '1');
        }
        // Works on one copy of the list per round and prints from the first new entry: with 3
        // printed and 5 in the list, entries 3 and 4 follow. This relies on the list only growing
        // at its end.
        for (const auto all = modem.Commands(); commands < all.size(); ++commands) {
            std::printf("command %s\n", Printable(all[commands]).c_str());
        }
        for (const auto all = modem.Messages(); messages < all.size(); ++messages) {
            std::printf("message %s\n", Printable(all[messages]).c_str());
        }
        std::fflush(stdout);
    }
    // The callback goes first, because WriteLines creates a missing file: a line change during
    // Stop or after the unlink would otherwise bring the line file back.
    modem.OnLinesChanged({});
    modem.Stop();
    ::unlink(linesFile.c_str());
    return 0;
}
