/*
 * Speaks the client side of the POS protocol over one TCP socket, with free functions for hex,
 * RC4, frames and key blobs under the PosClient class. A session runs in order: Connect,
 * ReadGreeting, Login, then SendRequest, ReadFrame and Document for each exchange. The builders
 * leave behind the state their replies need: BuildLogin stores the login key and own challenge for
 * ReadLoginReply, and BuildRequest stores the session key for Document. Connect does not clear
 * greeting_, so after reconnecting ReadGreeting must run before a login or request is built.
 */
#include "tools/PosClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iterator>

namespace tools {

namespace {

// CryptoAPI algorithm identifiers, written into the SIMPLEBLOB header to name the wrapped key's
// cipher and the algorithm that wraps it.
constexpr uint32_t kCalgRc4 = 0x6801;
constexpr uint32_t kCalgRsaKeyx = 0xA400;

// Appends the lowest byte first, so 0x6801 becomes 01 68 00 00.
void PutLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller must make sure that four bytes exist from `at` on. The top byte is widened to
// unsigned before its shift, because a byte of 0x80 or more would otherwise reach the sign bit of
// an int. Bytes 00 04 00 00 give 1024.
uint32_t GetLe32(const Bytes& in, size_t at) {
    return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

// Returns -1 for a character that is not a hex digit, which FromHex tests before it combines two
// digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

Bytes RandomBytes(size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

// The RC4 key CryptoAPI uses for a session key: a 40-bit key is padded with 11 zero salt bytes.
Bytes EffectiveKey(const Bytes& key) {
    Bytes k = key;
    // Only a 5-byte key is extended; a 16-byte key passes through. The padded form is for the
    // cipher alone, as BuildRequest wraps the 5 bytes themselves.
    if (k.size() == 5) k.resize(16, 0);
    return k;
}

}  // namespace

std::string ToHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// An odd length leaves `out` untouched, while a bad character leaves the bytes decoded before it,
// so `out` has meaning only when true is returned.
bool FromHex(const std::string& hex, Bytes* out) {
    if (hex.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// Encrypts and decrypts alike, since XOR with the same key stream undoes itself. The permutation
// is rebuilt on each call, so no stream position carries over between messages.
Bytes Rc4(const Bytes& key, const Bytes& data) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    // With an empty key the modulo below would divide by zero, so the data comes back unchanged.
    if (key.empty()) return data;
    // Key scheduling: the key is repeated over all 256 positions to shuffle the table.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 255;
        std::swap(s[i], s[j]);
    }
    Bytes out(data.size());
    for (size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        out[n] = data[n] ^ s[(s[i] + s[j]) & 255];
    }
    return out;
}

std::optional<Frame> ParseFrame(const std::string& raw) {
    // Six bytes is the smallest frame, one with an empty payload. The length test comes first
    // because the tests after it index up to position 4.
    if (raw.size() < 6 || raw[0] != kFS || raw.substr(2, 2) != "00" || raw[4] != kSTX || raw.back() != kETX)
        return std::nullopt;
    Frame f;
    f.type = raw[1];
    // Five bytes stand before the payload and one after it, so a 10-byte frame has a payload of 4.
    f.payload = raw.substr(5, raw.size() - 6);
    f.raw = raw;
    return f;
}

// A plain text search: the opening tag must match exactly, without attributes, and the text ends
// at the first closing tag after it. Entities are not decoded.
std::optional<std::string> ElementText(const std::string& document, const std::string& name) {
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    size_t a = document.find(open);
    if (a == std::string::npos) return std::nullopt;
    a += open.size();
    size_t b = document.find(close, a);
    if (b == std::string::npos) return std::nullopt;
    return document.substr(a, b - a);
}

std::optional<Greeting> ParseGreeting(const Frame& frame) {
    auto text = ElementText(frame.payload, "TextResponse");
    if (!text) return std::nullopt;
    Greeting g;
    g.frame = frame;
    g.text = *text;
    // The first occurrence of each control character counts. The order within each pair is checked
    // below, since otherwise the substring lengths would wrap around; the two pairs may come in
    // either order.
    size_t dc1 = text->find(kDC1), dc2 = text->find(kDC2);
    size_t rs = text->find(kRS), us = text->find(kUS);
    if (dc1 == std::string::npos || dc2 == std::string::npos || rs == std::string::npos ||
        us == std::string::npos || dc2 < dc1 || us < rs)
        return std::nullopt;
    if (!FromHex(text->substr(dc1 + 1, dc2 - dc1 - 1), &g.publicKeyBlob)) return std::nullopt;
    if (!FromHex(text->substr(rs + 1, us - rs - 1), &g.challenge) || g.challenge.size() != 16)
        return std::nullopt;
    return g;
}

std::optional<RsaPublicKey> ParsePublicKeyBlob(const Bytes& blob) {
    // BLOBHEADER (type 6, version 2, reserved, key algorithm) then RSAPUBKEY ("RSA1", bits, exponent),
    // modulus.
    if (blob.size() < 20 || blob[0] != 0x06 || blob[1] != 0x02) return std::nullopt;
    if (std::memcmp(&blob[8], "RSA1", 4) != 0) return std::nullopt;
    RsaPublicKey key;
    key.bits = GetLe32(blob, 12);
    key.exponent = GetLe32(blob, 16);
    // The blob must hold exactly the 20 header bytes and the modulus: 1024 bits make 128 bytes, so
    // 148 in all. This check also keeps the reversed copy below within the modulus.
    size_t len = key.bits / 8;
    if (key.bits == 0 || blob.size() != 20 + len) return std::nullopt;
    key.modulus.assign(blob.rbegin(), blob.rbegin() + static_cast<long>(len));  // little- to big-endian
    return key;
}

Bytes BuildSimpleBlob(const RsaPublicKey& server, const Bytes& sessionKey) {
    Bytes wrapped;
    // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so they are freed only
    // at the end.
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(server.modulus.data(), static_cast<int>(server.modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, server.exponent);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* fromCtx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    if (params && fromCtx && EVP_PKEY_fromdata_init(fromCtx) == 1 &&
        EVP_PKEY_fromdata(fromCtx, &pkey, EVP_PKEY_PUBLIC_KEY, params) == 1) {
        EVP_PKEY_CTX* enc = EVP_PKEY_CTX_new(pkey, nullptr);
        size_t outLen = 0;
        if (enc && EVP_PKEY_encrypt_init(enc) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(enc, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_encrypt(enc, nullptr, &outLen, sessionKey.data(), sessionKey.size()) == 1) {
            wrapped.resize(outLen);
            if (EVP_PKEY_encrypt(enc, wrapped.data(), &outLen, sessionKey.data(), sessionKey.size()) == 1)
                wrapped.resize(outLen);
            else
                wrapped.clear();
        }
        EVP_PKEY_CTX_free(enc);
    }
    // Success and failure share this cleanup, which works because these free functions accept
    // null. An empty `wrapped` is the sign of failure.
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(fromCtx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
    if (wrapped.empty()) return {};

    Bytes blob = {0x01, 0x02, 0x00, 0x00};  // SIMPLEBLOB, version 2, reserved
    PutLe32(blob, kCalgRc4);
    PutLe32(blob, kCalgRsaKeyx);
    blob.insert(blob.end(), wrapped.rbegin(), wrapped.rend());
    return blob;
}

PosClient::Keys PosClient::PublishedLoginKeys() {
    // The two fixed RC4-128 login keys as docs/protocol.md publishes them for POS client writers.
    return Keys{
        {0x6B, 0xEF, 0x11, 0x85, 0x70, 0x23, 0x37, 0x16, 0x3C, 0x16, 0x7C, 0x71, 0x9A, 0x6F, 0x5A, 0xFF},
        {0xD5, 0x10, 0x0B, 0xD8, 0xF3, 0xD8, 0x40, 0xD4, 0xCA, 0xDD, 0x0F, 0x70, 0x7A, 0x10, 0x2F, 0x13}};
}

PosClient::PosClient(Keys keys) : keys_(std::move(keys)) {}

PosClient::~PosClient() {
    Close();
}

bool PosClient::Connect(const std::string& host, uint16_t port) {
    // Dropping an earlier connection first keeps its descriptor from being lost when fd_ is
    // overwritten.
    Close();
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // The lookup is limited to IPv4, and only the first address it yields is tried.
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return false;
    int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) == 0;
    // The address list is freed only after connect, which reads the address out of it.
    freeaddrinfo(res);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    fd_ = fd;
    // Leftover bytes of an earlier connection would otherwise be taken for the start of the new
    // one's first frame.
    pending_.clear();
    return true;
}

// Can be called repeatedly, as -1 marks a closed socket. Bytes in pending_ are kept, so complete
// frames already received can still be read.
void PosClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool PosClient::SendRaw(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    // Without a connection even an empty message reports failure.
    return fd_ >= 0;
}

std::optional<Frame> PosClient::ReadFrame(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered bytes are examined before the socket and the deadline, so several frames that
        // arrive in one recv are handed out by successive calls without waiting.
        size_t etx = pending_.find(kETX);
        if (etx != std::string::npos) {
            std::string raw = pending_.substr(0, etx + 1);
            pending_.erase(0, etx + 1);
            auto frame = ParseFrame(raw);
            if (!frame) {
                // Bytes that end in ETX but do not form a frame are still returned, with type 0,
                // an empty payload and the bytes in `raw`, so the caller can tell them from a
                // time-out.
                frame = Frame{};
                frame->raw = raw;
            }
            return frame;
        }
        if (fd_ < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, and the deadline check above decides
        // whether to stop. The wait is recomputed each time, so data trickling in does not extend
        // it.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            Close();
            return std::nullopt;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::optional<Greeting> PosClient::ReadGreeting(int timeoutMs) {
    auto frame = ReadFrame(timeoutMs);
    if (!frame) return std::nullopt;
    // A frame that is not a greeting replaces the stored one with nullopt, while a time-out leaves
    // the stored one as it was.
    greeting_ = ParseGreeting(*frame);
    return greeting_;
}

std::string PosClient::BuildLogin(const std::string& form, const std::string& password,
                                  bool withClientChallenge) {
    loginKey_ = form == "M" ? keys_.loginKey3 : keys_.loginKey1;
    // Without a greeting, 16 zero bytes stand in, so a message of the usual shape can still be
    // built.
    Bytes challenge = greeting_ ? greeting_->challenge : Bytes(16, 0);
    std::string msg;
    msg += kFS;
    msg += form;
    msg += kRS;
    msg += ToHex(Rc4(loginKey_, challenge));
    msg += kUS;
    // Cleared first so that a login without the field does not leave an earlier login's challenge
    // for ReadLoginReply to compare with.
    clientChallenge_.clear();
    if (withClientChallenge) {
        clientChallenge_ = RandomBytes(16);
        msg += kDC1;
        msg += ToHex(clientChallenge_);
        msg += kDC2;
    }
    msg += password;
    msg += kETX;
    return msg;
}

std::optional<Frame> PosClient::Login(const std::string& form, const std::string& password, bool* verified) {
    if (verified) *verified = false;
    if (!SendRaw(BuildLogin(form, password))) return std::nullopt;
    return ReadLoginReply(verified);
}

std::optional<Frame> PosClient::ReadLoginReply(bool* verified, int timeoutMs) {
    if (verified) *verified = false;
    auto frame = ReadFrame(timeoutMs);
    if (frame && verified) {
        auto text = ElementText(frame->payload, "TextResponse").value_or("");
        // Only a server that knows the login key can return our challenge encrypted under it, so
        // the whole text is compared, not just its wording.
        std::string expected =
            std::string("Login Verified.") + kRS + ToHex(Rc4(loginKey_, clientChallenge_)) + kUS;
        *verified = text == expected;
    }
    return frame;
}

std::string PosClient::BuildRequest(const std::string& clearText, const std::string& trace, char form,
                                    bool fortyBit) {
    // Replaces the key of the request before, so a reply must be decrypted with Document before
    // the next request is built.
    sessionKey_ = RandomBytes(fortyBit ? 5 : 16);
    // Without a usable greeting key the blob stays empty, and DC1 and DC2 stand next to each other
    // in the message.
    Bytes blob;
    if (greeting_) {
        if (auto key = ParsePublicKeyBlob(greeting_->publicKeyBlob))
            blob = BuildSimpleBlob(*key, sessionKey_);
    }
    Bytes clear(clearText.begin(), clearText.end());
    std::string msg = trace;
    msg += kFS;
    msg += form;
    msg += "00";
    msg += kSTX;
    msg += kDC1;
    msg += ToHex(blob);
    msg += kDC2;
    msg += ToHex(Rc4(EffectiveKey(sessionKey_), clear));
    msg += kETX;
    return msg;
}

bool PosClient::SendRequest(const std::string& clearText, const std::string& trace, char form) {
    return SendRaw(BuildRequest(clearText, trace, form));
}

std::string PosClient::Document(const Frame& frame) const {
    // Type '2' alone marks cipher text. Other frames, including unparsed ones with their empty
    // payload, return the payload as it stands.
    if (frame.type != '2') return frame.payload;
    Bytes cipher;
    if (!FromHex(frame.payload, &cipher)) return {};
    Bytes clear = Rc4(EffectiveKey(sessionKey_), cipher);
    return std::string(clear.begin(), clear.end());
}

}  // namespace tools
