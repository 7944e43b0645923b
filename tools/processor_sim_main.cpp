// processor_sim: a simulated card processor on 127.0.0.1 for trying the server and its processor link.
//   processor_sim [--port P] [--host NAME] [--folder DIR] [--certificate KIND] [--tls VERSIONS] [--fault
//   FAULT]
//                 [--trickle-ms N] [--reply TEXT | --echo] [--no-resumption] [--timestamps]
// It writes its test CA to DIR/ca.pem (point the server's SSL_CERT_FILE at it), prints where it listens and
// every message it receives, and answers each as a processor would (by the amount's cents, see SimAnswers.h;
// reversals only of approvals it gave, see SimApprovals.h), or with an echo or the fixed TEXT, until SIGINT
// or SIGTERM; then it prints how many handshakes it made.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tools/SimAnswers.h"
#include "tools/SimApprovals.h"
#include "tools/SimBatchResponder.h"
#include "tools/SimProcessor.h"

namespace {

// Written by the signal handler and polled by the wait loop in main. volatile sig_atomic_t is a
// type the language allows a handler to store to while the interrupted code reads it.
volatile std::sig_atomic_t g_stop = 0;
// Only sets the flag: printing or stopping the server here would not be async-signal-safe, so main
// does both once it sees the flag.
void OnSignal(int) {
    g_stop = 1;
}

// The keys are both the words accepted after --certificate (through Pick) and the list shown in
// the help (through Names), so a new entry here reaches both. The two maps below work the same way
// for --tls and --fault.
const std::map<std::string, tools::SimCertificate> kCertificates = {
    {"valid", tools::SimCertificate::kValid},
    {"expired", tools::SimCertificate::kExpired},
    {"other-name", tools::SimCertificate::kOtherName},
    {"self-signed", tools::SimCertificate::kSelfSigned},
    {"client-purpose", tools::SimCertificate::kClientPurpose},
};
const std::map<std::string, tools::SimTlsVersions> kVersions = {
    {"any", tools::SimTlsVersions::kAny},
    {"1.2", tools::SimTlsVersions::kTls12Only},
    {"1.1", tools::SimTlsVersions::kTls11Only},
};
const std::map<std::string, tools::SimFault> kFaults = {
    {"none", tools::SimFault::kNone},
    {"refuse", tools::SimFault::kRefuseConnections},
    {"no-handshake", tools::SimFault::kNoHandshake},
    {"reset-in-handshake", tools::SimFault::kResetInHandshake},
    {"garbage-in-handshake", tools::SimFault::kGarbageInHandshake},
    {"no-reply", tools::SimFault::kNoReply},
    {"split-reply", tools::SimFault::kSplitReply},
    {"trickle-reply", tools::SimFault::kTrickleReply},
    {"close-notify-mid-reply", tools::SimFault::kCloseNotifyMidReply},
    {"reset-mid-reply", tools::SimFault::kResetMidReply},
    {"renegotiate-mid-reply", tools::SimFault::kRenegotiateMidReply},
    {"overlong-length", tools::SimFault::kOverlongLength},
};

// Joins a map's keys with "|" for the help text. std::map iterates in sorted key order, not in the
// order written above, so kVersions gives "1.1|1.2|any".
template <class Map>
std::string Names(const Map& map) {
    std::string names;
    for (auto& [name, value] : map) names += (names.empty() ? "" : "|") + name;
    return names;
}

// The text is a printf format: its three %s take the certificate, TLS and fault names in that
// order, and a literal percent sign added to it must be doubled. --help sends it to stdout, a
// usage error to stderr.
void PrintHelp(FILE* out) {
    std::fprintf(
        out,
        "usage: processor_sim [options]\n"
        "A simulated card processor: a TLS server on 127.0.0.1 speaking the processor link's framing\n"
        "(2-byte big-endian length, then the message). Runs until SIGINT or SIGTERM.\n"
        "It answers authorisations, debit and balance messages and reversals by the cents of their amount:\n"
        "  .01 declined, .02 no answer, .03 partial approval of half the amount, any other cents approved\n"
        "  (a balance of 123.45 for a balance inquiry); completions are acknowledged. It remembers its\n"
        "  approvals: a reversal is approved only when it takes back one still standing, found by its\n"
        "  field 2 or, without one, by batch, item and amount; any other is declined with a line printed.\n"
        "  \"REPLY NOT RECVD\" takes an approval back. Batch records as the\n"
        "  processor does: the header \"READY FOR BATCH\", each detail \"ITEM UPLOADED\", the trailer\n"
        "  \"BATCH CLOSED\" when its count matches the details.\n"
        "  --port P            port to listen on (default 6661; 0 picks a free one)\n"
        "  --host NAME         host name or dotted address the certificate is issued for (default "
        "localhost)\n"
        "  --folder DIR        where the test CA is written as ca.pem (default: the current folder)\n"
        "  --certificate KIND  %s (default valid)\n"
        "  --tls VERSIONS      %s (default any: TLS 1.2 and 1.3)\n"
        "  --fault FAULT       %s (default none)\n"
        "  --trickle-ms N      pause between the bytes of a trickled reply (default 20)\n"
        "  --reply TEXT        answer every message with TEXT\n"
        "  --echo              answer every message with itself\n"
        "  --no-resumption     no session tickets or cache: every handshake is a full one\n"
        "  --timestamps        start each message's line with the monotonic clock in seconds (the clock\n"
        "                      of CLOCK_MONOTONIC, which other programs on the machine can read too)\n"
        "  --help              this text\n"
        "Point the server at it with KTX_PROCESSOR_HOST=NAME KTX_PROCESSOR_PORT=P and, when it verifies\n"
        "certificates (parameter 10 \"Y\"), SSL_CERT_FILE=DIR/ca.pem.\n",
        Names(kCertificates).c_str(), Names(kVersions).c_str(), Names(kFaults).c_str());
}

// Looks up an option's word and stores the matching enum value. On an unknown word it returns
// false and leaves *out as it was.
template <class Map>
bool Pick(const Map& map, const char* value, typename Map::mapped_type* out) {
    auto it = map.find(value);
    if (it == map.end()) return false;
    *out = it->second;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    tools::SimProcessorOptions options;
    // This default is also stated in PrintHelp; change both together.
    options.port = 6661;
    options.folder = std::filesystem::current_path().string();
    std::string fixedReply;
    // Kept apart from the text so that --reply "" still counts as a fixed reply, an empty one.
    bool haveFixedReply = false;
    bool echo = false;
    bool timestamps = false;
    // Options are handled left to right, so a repeated one overrides the earlier, and --help exits
    // as soon as it is reached. Flags without a value end in continue; whatever gets past them is
    // taken to need a value.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp(stdout);
            return 0;
        }
        if (arg == "--echo") {
            echo = true;
            continue;
        }
        if (arg == "--no-resumption") {
            options.resumption = false;
            continue;
        }
        if (arg == "--timestamps") {
            timestamps = true;
            continue;
        }
        // Also reached by an unknown word in last place, which then gets the usage text without
        // the "bad option" line.
        if (i + 1 >= argc) {
            PrintHelp(stderr);
            return 2;
        }
        // Takes the next argument whatever it looks like: "--reply --echo" sets the fixed text
        // "--echo" and does not turn echo on.
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--port") {
            char* end = nullptr;
            long port = std::strtol(value, &end, 10);
            // Rejects an empty value, trailing characters ("80x" leaves end at the x) and numbers
            // outside 0 to 65535. The cast below may cut a rejected number short, but main then
            // returns before the port is used.
            ok = *value && !*end && port >= 0 && port <= 65535;
            options.port = static_cast<uint16_t>(port);
        } else if (arg == "--host") {
            options.hostName = value;
        } else if (arg == "--folder") {
            options.folder = value;
        } else if (arg == "--certificate") {
            ok = Pick(kCertificates, value, &options.certificate);
        } else if (arg == "--tls") {
            ok = Pick(kVersions, value, &options.versions);
        } else if (arg == "--fault") {
            ok = Pick(kFaults, value, &options.fault);
        } else if (arg == "--trickle-ms") {
            options.trickleDelay = std::chrono::milliseconds(std::atoi(value));
        } else if (arg == "--reply") {
            fixedReply = value;
            haveFixedReply = true;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "processor_sim: bad option %s %s\n", arg.c_str(), value);
            PrintHelp(stderr);
            return 2;
        }
    }
    // The responder holds batch and approvals by reference, so both must outlive the server. Being
    // declared before sim, they are destroyed after it.
    tools::SimBatchResponder batch;
    tools::SimApprovals approvals([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        // Flushed per line because stdout is usually block-buffered when it goes to a pipe or
        // file, and a reader there would see nothing for a long time.
        std::fflush(stdout);
    });
    options.responder = [haveFixedReply, fixedReply, echo, timestamps, &batch,
                         &approvals](const tools::SimMessage& message) {
        // One printf per line, so that lines of several connections do not interleave.
        if (timestamps) {
            // duration<double> counts in seconds, so 12345678900 ns prints as 12.345679.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("%.6f [connection %d] %s\n", std::chrono::duration<double>(now).count(),
                        message.connection, message.text.c_str());
        } else {
            std::printf("[connection %d] %s\n", message.connection, message.text.c_str());
        }
        std::fflush(stdout);
        // The fixed text wins over echo, and both return before batch and approvals see the
        // message, so neither keeps a record of it in these modes. The explicit optional gives
        // each return the same type, which the lambda's deduced return type requires.
        if (haveFixedReply) return std::optional<std::string>(fixedReply);
        if (echo) return std::optional<std::string>(message.text);
        if (tools::SimBatchResponder::IsBatchRecord(message.text))
            return batch.Answer(message.text, message.connection);
        // Unlike the batch call, this passes no connection number: one set of approvals serves all
        // connections.
        return approvals.Answer(message.text);
    };

    // Installed before the server starts, so a signal during start-up still leads to the orderly
    // stop below instead of killing the process.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    tools::SimProcessor sim(options);
    // Exit code 1 means the server did not start; 2 is kept for bad command lines.
    if (!sim.IsRunning()) {
        std::fprintf(stderr, "processor_sim: %s\n", sim.Error().c_str());
        return 1;
    }
    // Prints the port from sim, not from options, because --port 0 asks for a free one.
    std::printf("Simulated processor on 127.0.0.1:%u for %s; CA certificate %s\n", sim.Port(),
                options.hostName.c_str(), sim.CaFile().c_str());
    std::fflush(stdout);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reached within about 100 ms of a signal, the loop's polling interval. The handshake counts
    // are read only after the stop.
    sim.Stop();
    std::printf("Handshakes: %d, of them resumed: %d\n", sim.Handshakes(), sim.ResumedHandshakes());
    return 0;
}
