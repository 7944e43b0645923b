// A POS test client, written from the POS protocol as a client writer reads it: greeting, challenge/response
// login, RC4-encrypted requests under a key wrapped with the server's public key, and framed XML replies.
// It shares no code with the server. One PosClient is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/Layer.h"

namespace tools {

using Bytes = std::vector<uint8_t>;

// Control characters of the POS framing.
constexpr char kSTX = 0x02, kETX = 0x03, kDC1 = 0x11, kDC2 = 0x12, kFS = 0x1C, kRS = 0x1E, kUS = 0x1F;

// Upper-case hex, two characters per byte; and back (strict: false on odd length or a non-hex character).
std::string ToHex(const Bytes& bytes);
bool FromHex(const std::string& hex, Bytes* out);
// RC4 over `data` with `key`, from a fresh key stream.
Bytes Rc4(const Bytes& key, const Bytes& data);

// One frame from the server: FS, type ('0' clear, '2' encrypted), "00", STX, payload, ETX.
struct Frame {
    char type = 0;
    std::string payload;  // the document, or its hex cipher text for type '2'
    std::string raw;      // the whole frame as received
};
// Parses a frame; nullopt when the bytes are not one.
std::optional<Frame> ParseFrame(const std::string& raw);
// The text of element <name>...</name> in a reply document, or nullopt.
std::optional<std::string> ElementText(const std::string& document, const std::string& name);

// The server's greeting, taken apart.
struct Greeting {
    Frame frame;
    std::string text;     // TextResponse
    Bytes publicKeyBlob;  // the bytes between DC1 and DC2
    Bytes challenge;      // the 16 bytes between RS and US
};
std::optional<Greeting> ParseGreeting(const Frame& frame);

// The RSA public key inside a CryptoAPI PUBLICKEYBLOB: modulus and exponent, big-endian, as OpenSSL wants
// them.
struct RsaPublicKey {
    Bytes modulus;
    uint32_t exponent = 0;
    uint32_t bits = 0;
};
std::optional<RsaPublicKey> ParsePublicKeyBlob(const Bytes& blob);
// A CryptoAPI SIMPLEBLOB holding an RC4 session key wrapped under `server` with PKCS#1 v1.5 padding
// (the wrapped key byte-reversed, as CryptoAPI stores numbers). Empty on failure.
Bytes BuildSimpleBlob(const RsaPublicKey& server, const Bytes& sessionKey);

class PosClient {
public:
    struct Keys {
        Bytes loginKey1;  // RC4 key of the login for every form but "M"
        Bytes loginKey3;  // RC4 key of the login for the form "M"
    };
    // The two login keys every server uses (they are published for client writers).
    static Keys PublishedLoginKeys();
    explicit PosClient(Keys keys);
    ~PosClient();
    PosClient(const PosClient&) = delete;
    PosClient& operator=(const PosClient&) = delete;

    bool Connect(const std::string& host, uint16_t port);
    void Close();
    bool IsConnected() const { return fd_ >= 0; }

    // Reads one frame (everything up to and including the next ETX). nullopt on time-out or a closed socket.
    std::optional<Frame> ReadFrame(int timeoutMs = 35000);
    bool SendRaw(const std::string& bytes);

    // Reads the greeting and keeps the server's key and challenge.
    std::optional<Greeting> ReadGreeting(int timeoutMs = 35000);
    // The login message for the greeting read last: FS, form, RS, answer, US, DC1, own challenge, DC2,
    // password, ETX. `withClientChallenge` false leaves out the DC1..DC2 field (an old client).
    std::string BuildLogin(const std::string& form, const std::string& password,
                           bool withClientChallenge = true);
    // Sends the login and reads the server's answer; `verified` tells whether it was "Login Verified." with
    // our own challenge correctly encrypted back.
    std::optional<Frame> Login(const std::string& form, const std::string& password,
                               bool* verified = nullptr);
    // Reads the server's answer to a login sent by hand (BuildLogin, then SendRaw, possibly in pieces).
    std::optional<Frame> ReadLoginReply(bool* verified = nullptr, int timeoutMs = 35000);

    // An encrypted request: trace text, FS, form, "00", STX, DC1, key blob hex, DC2, cipher hex, ETX. A fresh
    // session key (16 bytes, or 5 when `fortyBit`) is made for each request and kept for its reply.
    std::string BuildRequest(const std::string& clearText, const std::string& trace = "", char form = '2',
                             bool fortyBit = false);
    bool SendRequest(const std::string& clearText, const std::string& trace = "", char form = '2');
    // Decrypts an encrypted frame with the last request's session key; a clear frame is returned as it is.
    std::string Document(const Frame& frame) const;

    const std::optional<Greeting>& greeting() const { return greeting_; }

private:
    Keys keys_;
    int fd_ = -1;
    std::string pending_;  // bytes received after the last ETX
    std::optional<Greeting> greeting_;
    Bytes clientChallenge_;
    Bytes loginKey_;
    Bytes sessionKey_;
};

}  // namespace tools
