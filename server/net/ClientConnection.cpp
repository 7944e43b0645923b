#include "server/net/ClientConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "server/crypto/CryptoService.h"
#include "server/crypto/HexCodec.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogMasking.h"
#include "server/log/LogWriter.h"
#include "server/net/ConversationTexts.h"
#include "server/net/SocketServer.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/protocol/ControlChars.h"
#include "server/request/CmdResponse.h"
#include "server/request/ReplyFrame.h"
#include "server/request/TranRequest.h"

namespace {

// Codes (sent as "%06d") and texts of the login and of the refusals the connection sends itself.
constexpr int32_t kClientCodeLoginVerified = 2000;
constexpr int32_t kClientCodeLoginFailed = 2002;
constexpr int32_t kClientCodeMaxConnections = 2006;
constexpr int32_t kClientCodePasswordFailed = 2009;
constexpr int32_t kClientCodeChallengeFailed = 2010;
constexpr int32_t kClientCodeUpgradeRequired = 2020;
constexpr char kGreetingBanner[] = "CONNECTED to KTX_IP! -- Password ?";
constexpr char kLoginVerifiedText[] = "Login Verified.";
constexpr char kLoginFailedText[] = "Login Failed! -- Disconnecting.";
constexpr char kMaxConnectionsText[] = "REFUSED - Max Connections (Failed)";
constexpr char kPasswordFailedText[] = "Password Failed!(Client/Server) -- Disconnecting.";
constexpr char kChallengeFailedText[] = "Password Failed!(Challenge/Response) -- Disconnecting.";
constexpr char kUpgradeRequiredText[] =
    "Requires KTXClientX Upgrade to 3.xx or Above. - Failed! -- Disconnecting.";

// Log lines of the connection.
constexpr char kLogSocketConnect[] = "Socket Connect from %s";
constexpr char kLogRandomFailed[] = "Random Buffer Generator Failed!!!";
constexpr char kLogEncryptionFailed[] = "Encryption failed on Random Block!!!";
constexpr char kLogSentTo[] = "[%s] sent to %s";
constexpr char kLogSentToFailed[] = "[%s] sent to %s ** FAILED ** ";

// Login limits.
constexpr uint32_t kLoginTimeoutMs = 30000;   // the whole login message must arrive within this
constexpr size_t kLoginMessageLimit = 32767;  // bytes of a login message, its ETX included

constexpr int kReceiveChunk = 1023;             // bytes asked of one receive
constexpr int kReceiveWaitSeconds = 1;          // each receive waits this long for data
constexpr size_t kMaxClientChallengeHex = 511;  // longest client challenge text decoded (255 bytes)
constexpr uint32_t kClientChallengeBuffer = 256;

// The logged copy of a warning: every "Error" reads "Warning".
std::string ErrorToWarning(std::string text) {
    static const std::string from = kStatusError, to = "Warning";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

CClientConnection::CClientConnection(const CServerContext& context) : m_Context(context) {}

CClientConnection::~CClientConnection() {
    if (!m_PendingNumbers.empty() && m_Context.queue) m_Context.queue->ReleaseWakes(m_PendingNumbers);
}

void CClientConnection::OnConnect() {
    uint8_t challenge[kLoginChallengeBytes] = {};
    if (!OpenConversation(challenge)) return;
    std::string clientChallenge;
    const int result = Login(challenge, kLoginChallengeBytes, clientChallenge);
    if (result != kLoginVerified) {
        SendLoginRefusal(result);
        return;
    }
    // Refuse first on a critical stop, so that no request of this client can reach the queue.
    if (m_Context.criticalStop->IsSet()) {
        SendClearReply(kClientCodeCriticalStop, kStatusLetterError, kCriticalStopText);
        return;
    }
    RestartIdleDeadline();
    SendClearReply(kClientCodeLoginVerified, kStatusLetterSuccess,
                   std::string(kLoginVerifiedText) + kRS + clientChallenge + kUS);
    RunRequestLoop();
}

void CClientConnection::OnMaxConnect() {
    uint8_t challenge[kLoginChallengeBytes] = {};
    if (!OpenConversation(challenge)) return;
    std::string clientChallenge;
    const int result = Login(challenge, kLoginChallengeBytes, clientChallenge);
    if (result != kLoginVerified) {
        SendLoginRefusal(result);
        return;
    }
    SendClearReply(kClientCodeMaxConnections, kStatusLetterError, kMaxConnectionsText);
}

int CClientConnection::Login(const uint8_t* challenge, int count, std::string& textOut) {
    textOut.clear();
    if (count < 0 || count > kLoginChallengeBytes) return kLoginBadAnswer;
    // Collect the message up to its first ETX, one-second receives, within the time-out. A message
    // that reaches the limit without an ETX is refused like a silent one.
    std::string message;
    size_t etx = std::string::npos;
    const uint32_t start = platform::GetTickCount();
    char buffer[kReceiveChunk];
    while (IsConnected() && platform::TickDiff(platform::GetTickCount(), start) < kLoginTimeoutMs) {
        const size_t room = std::min<size_t>(kReceiveChunk, kLoginMessageLimit - message.size());
        const int got = Receive(buffer, static_cast<int>(room), kReceiveWaitSeconds);
        if (got > 0) {
            const size_t searchFrom = message.size();
            message.append(buffer, static_cast<size_t>(got));
            etx = message.find(kETX, searchFrom);
            if (etx != std::string::npos) break;
            if (message.size() >= kLoginMessageLimit) return kLoginNoMessage;
        }
        if (IsServerGoingOffline()) {
            SendClearReply(kClientCodeGoingOffline, kStatusLetterError, kGoingOfflineText);
            return kLoginWentOffline;
        }
    }
    // No complete message.
    if (etx == std::string::npos) return kLoginNoMessage;
    return CheckLoginMessage(message, challenge, count, textOut);
}

int CClientConnection::CheckLoginMessage(const std::string& text, const uint8_t* challenge, int count,
                                         std::string& textOut) {
    textOut.clear();
    if (count < 0 || count > kLoginChallengeBytes) return kLoginBadAnswer;
    const size_t etx = text.find(kETX);
    if (etx == std::string::npos) return kLoginNoMessage;
    const std::string message = text.substr(0, etx + 1);  // what came after the ETX is not part of the login

    // The answer: between the first RS and the first US after it.
    const size_t rs = message.find(kRS);
    if (rs == std::string::npos) return kLoginBadAnswer;
    const size_t us = message.find(kUS, rs + 1);
    if (us == std::string::npos) return kLoginBadAnswer;

    // The form between the first FS and the RS selects the key: exactly "M" is key 3, anything else key 1.
    const size_t fs = message.find(kFS);
    const std::string form = fs == std::string::npos
                                 ? ""
                                 : SafeMid(message, static_cast<int>(fs) + 1, static_cast<int>(rs - fs) - 1);
    const bool keyThree = form == "M";

    // The answer must be our challenge under that key.
    std::vector<uint8_t> expected(challenge, challenge + count);
    uint32_t length = static_cast<uint32_t>(count);
    if (!EncryptUnderLoginKey(keyThree, expected.data(), length, length)) {
        WriteLogLine(*m_Context.log, "%s", kLogEncryptionFailed);
        return kLoginBadAnswer;
    }
    if (!VerifyChallengeAnswer(message.substr(rs + 1, us - rs - 1), expected.data(), count))
        return kLoginBadAnswer;

    // The client's own challenge between DC1 and DC2 marks a current client; it goes back encrypted.
    const size_t dc1 = message.find(kDC1);
    const size_t dc2 = dc1 == std::string::npos ? std::string::npos : message.find(kDC2, dc1);
    const bool current = dc2 != std::string::npos;
    if (current) {
        const std::string hex = message.substr(dc1 + 1, dc2 - dc1 - 1);
        if (hex.size() <= kMaxClientChallengeHex && hex.size() % 2 == 0) {
            uint8_t bytes[kClientChallengeBuffer] = {};
            const uint32_t n = static_cast<uint32_t>(hex.size() / 2);
            for (uint32_t i = 0; i < n; ++i) bytes[i] = HexPairToByte(hex[2 * i], hex[2 * i + 1]);
            if (n > 0 && !EncryptUnderLoginKey(keyThree, bytes, n, kClientChallengeBuffer))
                WriteLogLine(*m_Context.log, "%s", kLogEncryptionFailed);
            textOut = BytesToHex(n, bytes);
        }
    }

    // The client/server password: the last characters before the ETX, compared exactly.
    CParmFieldMap parms;
    m_Context.params->GetParamSettings().GetParmMap(parms);
    if (parms.GetValueText(kParmUsePassword) == "Y") {
        const std::string password = parms.GetValueText(kParmPassword);
        if (etx < password.size() + 1) return kLoginBadPassword;
        if (message.compare(etx - password.size(), password.size(), password) != 0) return kLoginBadPassword;
    }

    // Verified: a current client, or an old one that sent no challenge of its own.
    return current ? kLoginVerified : kLoginOldClient;
}

bool CClientConnection::VerifyChallengeAnswer(const std::string& answerHex, const uint8_t* expected,
                                              int count) {
    if (answerHex.size() % 2 != 0 || answerHex.size() / 2 > 128) return false;
    if (count < 0 || answerHex.size() / 2 != static_cast<size_t>(count)) return false;
    for (int i = 0; i < count; ++i) {
        if (HexPairToByte(answerHex[2 * i], answerHex[2 * i + 1]) != expected[i]) return false;
    }
    return true;
}

// A reply can carry what the client sent (its trace text): it is sent as it is and logged whole, never cut
// at a zero byte, its control bytes shown escaped.
int CClientConnection::SendReply(const std::string& framed) {
    return SendLoggedAs(framed, ReplyForTheLog(framed));
}

int CClientConnection::SendLoggedAs(const std::string& framed, const std::string& logged) {
    const int sent = Send(framed);
    WriteLogText(*m_Context.log, sent == -1 ? kLogSentToFailed : kLogSentTo, {logged, m_PeerText});
    return sent;
}

int CClientConnection::SendErrorReply(CTranRequest& request) {
    const std::string framed = request.BuildErrorReply(m_Context);
    return SendLoggedAs(framed, request.ErrorReplyForTheLog());
}

int CClientConnection::SendWarningReply(const std::string& framed) {
    const int sent = Send(framed);
    WriteLogText(*m_Context.log, sent == -1 ? kLogSentToFailed : kLogSentTo,
                 {ReplyForTheLog(ErrorToWarning(framed)), m_PeerText});
    return sent;
}

bool CClientConnection::OpenConversation(uint8_t* challenge) {
    // A fresh conversation under the peer's name.
    m_OwnRecords.clear();
    char peer[64];
    std::snprintf(peer, sizeof peer, "%s:%04d", PeerAddressText().c_str(), static_cast<int>(GetSocket()));
    m_PeerText = peer;
    // Nobody new while the server goes off line.
    if (IsServerGoingOffline()) {
        SendClearReply(kClientCodeGoingOffline, kStatusLetterError, kGoingOfflineText);
        return false;
    }
    // A new challenge for every connection; a failing source leaves it zero, and says so.
    WriteLogLine(*m_Context.log, kLogSocketConnect, m_PeerText.c_str());
    std::memset(challenge, 0, kLoginChallengeBytes);
    if (!m_Context.crypto->GenRandom(kLoginChallengeBytes, challenge))
        WriteLogLine(*m_Context.log, "%s", kLogRandomFailed);
    // The greeting: banner, DC1 public key DC2, RS challenge US.
    SendClearReply(kClientCodeGreeting, kStatusLetterSuccess,
                   std::string(kGreetingBanner) + m_Context.crypto->GetPublicKeyText() + kRS +
                       BytesToHex(kLoginChallengeBytes, challenge) + kUS);
    return true;
}

void CClientConnection::SendLoginRefusal(int result) {
    switch (result) {
        case kLoginNoMessage:
            SendWarningReply(ClearReplyText(kClientCodeLoginFailed, kStatusLetterError, kLoginFailedText));
            break;
        case kLoginBadPassword:
            SendClearReply(kClientCodePasswordFailed, kStatusLetterError, kPasswordFailedText);
            break;
        case kLoginBadAnswer:
            SendClearReply(kClientCodeChallengeFailed, kStatusLetterError, kChallengeFailedText);
            break;
        case kLoginOldClient:
            SendClearReply(kClientCodeUpgradeRequired, kStatusLetterError, kUpgradeRequiredText);
            break;
        default:  // kLoginWentOffline: the login has answered already
            break;
    }
}

std::string CClientConnection::ClearReplyText(int32_t code, const char* statusLetter, const std::string& text,
                                              const std::string& trace) {
    CCmdResponse response;
    std::string document;
    response.BuildDocument(document, code, statusLetter, text, trace);
    return FrameClientReply(document, false);
}

int CClientConnection::SendClearReply(int32_t code, const char* statusLetter, const std::string& text,
                                      const std::string& trace) {
    return SendReply(ClearReplyText(code, statusLetter, text, trace));
}

int CClientConnection::SendClearDetailReply(int32_t code, const char* statusLetter, const CClientText& text) {
    return SendLoggedAs(ClearReplyText(code, statusLetter, text.Raw()),
                        ClearReplyText(code, statusLetter, text.ForTheLog()));
}

bool CClientConnection::IsServerGoingOffline() const {
    const CSocketServer* server = GetServer();
    return server && server->IsGoingOffline();
}

bool CClientConnection::EncryptUnderLoginKey(bool keyThree, uint8_t* data, uint32_t length,
                                             uint32_t bufferLength) {
    uint32_t dataLength = length;
    return keyThree ? m_Context.crypto->EncryptRc4Key3(data, &dataLength, bufferLength)
                    : m_Context.crypto->EncryptRc4Key1(data, &dataLength, bufferLength);
}
