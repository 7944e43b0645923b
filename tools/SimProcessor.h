// A simulated card processor for tests and for anyone trying the server: a TLS server on loop-back that
// speaks the processor link's framing (2-byte big-endian length, then the message), serves many connections
// at once, records every message with its connection, and can be switched into the faults the link must
// survive. Written from the link's wire format, sharing no code with the server. Thread safe: any thread may
// call it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/Layer.h"
#include "tools/SimCertificates.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tools {

enum class SimFault {
    kNone,                 // answers every message with the responder's reply in one record
    kRefuseConnections,    // nothing listens on the port (set at start): connects are refused
    kNoHandshake,          // accepts and reads, but never answers the handshake
    kResetInHandshake,     // reads the client's first handshake bytes, then resets the connection
    kGarbageInHandshake,   // answers the handshake with bytes that are not TLS
    kNoReply,              // takes messages, never answers
    kSplitReply,           // the reply in three records and TCP writes: 1 byte, up to the middle, the rest
    kTrickleReply,         // the reply one byte per record and TCP write, `trickleDelay` apart
    kCloseNotifyMidReply,  // half the reply, then close_notify
    kResetMidReply,        // half the reply, then a connection reset
    kRenegotiateMidReply,  // half the reply, a renegotiation, then the rest (the connection is held to
                           // TLS 1.2)
    kOverlongLength,       // the reply's length announces 10 bytes more than follow
};

enum class SimTlsVersions {
    kAny,  // TLS 1.2 and 1.3
    kTls12Only,
    kTls11Only,  // an old peer the link must refuse
};

// One message as the simulator received it.
struct SimMessage {
    int connection = 0;  // 1 for the first accepted connection, and so on
    std::string text;    // the message without its length
    std::string frame;   // the bytes as framed on the wire: length and text
};

// The reply text for a message; nullopt sends nothing. Runs on the connection's thread.
using SimResponder = std::function<std::optional<std::string>(const SimMessage&)>;

struct SimProcessorOptions {
    std::string folder;                  // where the test CA (ca.pem) is written; required
    std::string hostName = "localhost";  // the name (or dotted address) the certificate is issued for
    uint16_t port = 0;                   // 0: any free port on 127.0.0.1
    SimCertificate certificate = SimCertificate::kValid;
    SimTlsVersions versions = SimTlsVersions::kAny;
    SimFault fault = SimFault::kNone;
    std::chrono::milliseconds trickleDelay{20};
    bool resumption = true;  // false: no session tickets or cache, so every handshake is a full one
    SimResponder responder;  // empty: echo the message
};

class SimProcessor {
public:
    // Mints the certificates and starts listening; IsRunning tells whether it worked, Error why not.
    explicit SimProcessor(SimProcessorOptions options);
    // Stops (see Stop).
    ~SimProcessor();
    SimProcessor(const SimProcessor&) = delete;
    SimProcessor& operator=(const SimProcessor&) = delete;

    bool IsRunning() const { return running_; }
    const std::string& Error() const { return error_; }
    uint16_t Port() const { return port_; }
    const std::string& CaFile() const { return certificates_.CaFile(); }

    // Switches the fault for connections and replies from now on (kRefuseConnections only works at start).
    void SetFault(SimFault fault) { fault_ = fault; }
    // Replaces the responder for messages from now on.
    void SetResponder(SimResponder responder);

    // Every message so far, in the order received.
    std::vector<SimMessage> Messages() const;
    int AcceptedConnections() const;
    // Connections whose first bytes arrived in a mode that never completes the handshake.
    int RawConnectionsSeen() const;
    // TLS handshakes completed, and those of them that resumed a session.
    int Handshakes() const;
    int ResumedHandshakes() const;
    // Renegotiations carried out for kRenegotiateMidReply.
    int RenegotiationsDone() const;
    // Reply bytes written so far (each byte counted once it left in its record).
    size_t ReplyBytesSent() const;
    // Wait (up to `timeout`, real time) until the count is reached; false when it was not.
    bool WaitForMessages(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitForRawConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitForReplyBytes(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connection threads not yet joined: one per open connection, and at most one that has ended (each
    // thread that ends joins the one that ended before it, so a long run does not pile up threads).
    int ConnectionThreads() const;
    bool WaitForConnectionThreads(int atMost,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Closes the listener and every connection, and joins every thread. Safe to call twice.
    void Stop();

private:
    bool Start();
    void AcceptLoop();
    void Serve(int fd, int connection, std::list<std::thread>::iterator self);
    void ServeRaw(int fd, SimFault fault);
    void ServeTls(int fd, int connection, SimFault fault);
    void DeliverReply(SSL* ssl, int fd, const std::string& frame, SimFault fault);
    void Record(SimMessage message);
    bool Pause(std::chrono::milliseconds delay);  // false when stopping
    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout) const;

    SimProcessorOptions options_;
    SimCertificates certificates_;
    SSL_CTX* ctx_ = nullptr;
    std::string error_;
    bool running_ = false;
    uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<SimFault> fault_;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex lock_;  // guards everything below
    mutable std::condition_variable changed_;
    SimResponder responder_;
    std::vector<SimMessage> messages_;
    std::map<int, int> openFds_;                // fd -> connection number
    std::list<std::thread> connectionThreads_;  // threads serving a connection
    std::thread ended_;                         // the last connection thread that ended, not yet joined
    int accepted_ = 0;
    int rawSeen_ = 0;
    size_t replyBytes_ = 0;
    int renegotiations_ = 0;
    int handshakes_ = 0;
    int resumedHandshakes_ = 0;
};

// The 2-byte big-endian length and the text.
std::string FrameMessage(const std::string& text);

}  // namespace tools
