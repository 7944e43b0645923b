// CClientConnection: the conversation with one POS client on TCP port 9000: greeting with the server's public key
// and a challenge, challenge/response login (and the client/server password), then the request loop.
// Thread rule: each object lives on its own connection thread; only that thread calls it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "server/ClientServices.h"
#include "server/RequestQueue.h"
#include "server/SocketConnection.h"

// Codes of the messages the connection answers itself (sent as "%06d").
inline constexpr int32_t kClientCodeGreeting = 0;
inline constexpr int32_t kClientCodeLoginVerified = 2000;
inline constexpr int32_t kClientCodeLoginFailed = 2002;
inline constexpr int32_t kClientCodeGoingOffline = 2003;
inline constexpr int32_t kClientCodeDisconnecting = 2004;
inline constexpr int32_t kClientCodeMaxConnections = 2006;
inline constexpr int32_t kClientCodePasswordFailed = 2009;
inline constexpr int32_t kClientCodeChallengeFailed = 2010;
inline constexpr int32_t kClientCodeUpgradeRequired = 2020;
inline constexpr int32_t kClientCodeCriticalStop = 2022;

// Their texts.
inline constexpr char kGreetingBanner[] = "CONNECTED to KTX_IP! -- Password ?";
inline constexpr char kLoginVerifiedText[] = "Login Verified.";
inline constexpr char kLoginFailedText[] = "Login Failed! -- Disconnecting.";
inline constexpr char kGoingOfflineText[] = "System going off line - please try again later...";
inline constexpr char kDisconnectingText[] = "****Disconnecting****";
inline constexpr char kMaxConnectionsText[] = "REFUSED - Max Connections (Failed)";
inline constexpr char kPasswordFailedText[] = "Password Failed!(Client/Server) -- Disconnecting.";
inline constexpr char kChallengeFailedText[] = "Password Failed!(Challenge/Response) -- Disconnecting.";
inline constexpr char kUpgradeRequiredText[] =
    "Requires KTXClientX Upgrade to 3.xx or Above. - Failed! -- Disconnecting.";
inline constexpr char kCriticalStopText[] = "Critical Stop Condition Detected -- Failed.";

// Log lines of the connection.
inline constexpr char kLogSocketConnect[] = "Socket Connect from %s";
inline constexpr char kLogRandomFailed[] = "Random Buffer Generator Failed!!!";
inline constexpr char kLogEncryptionFailed[] = "Encryption failed on Random Block!!!";
inline constexpr char kLogSentTo[] = "[%s] sent to %s";
inline constexpr char kLogSentToFailed[] = "[%s] sent to %s ** FAILED ** ";

// Results of CClientConnection::Login.
enum : int {
    kLoginVerified = 0,       // answer right, current client, password (when asked for) right
    kLoginNoMessage = 1,      // no complete login message in time, too long a message, or the connection went
    kLoginBadPassword = 2,    // client/server password required and missing or wrong
    kLoginBadAnswer = 3,      // no answer, encryption failure or wrong answer
    kLoginOldClient = 4,      // no DC1..DC2 client challenge: a client older than 3.xx
    kLoginWentOffline = 5,    // the server went off line while waiting (2003 already sent)
};

// Login limits.
inline constexpr uint32_t kLoginTimeoutMs = 30000;    // the whole login message must arrive within this
inline constexpr size_t kLoginMessageLimit = 32767;   // bytes of a login message, its ETX included
inline constexpr int kLoginChallengeBytes = 16;

class CClientConnection : public CSocketConnection {
public:
    explicit CClientConnection(const CClientServices& services);
    ~CClientConnection() override = default;

    // The conversation of an admitted client: greeting, login, then the request loop or a refusal.
    void OnConnect() override;
    // The conversation of a client over the connection limit: greeting and login, then a refusal (2006 when
    // the login was right).
    void OnMaxConnect() override;

    // Reads the login message (up to its first ETX, at most kLoginMessageLimit bytes, within kLoginTimeoutMs)
    // and checks it against `challenge` (count bytes, kLoginChallengeBytes). A kLogin* result; `textOut`
    // receives the hex text of the client's challenge encrypted under the login key.
    int Login(const uint8_t* challenge, int count, std::string& textOut);
    // The checks of a login message (the text up to its first ETX; what follows is ignored; kLoginNoMessage
    // without one): answer, client challenge, password. kLoginVerified, kLoginBadPassword, kLoginBadAnswer or
    // kLoginOldClient; `textOut` as for Login.
    int CheckLoginMessage(const std::string& text, const uint8_t* challenge, int count, std::string& textOut);
    // TRUE when the hex answer (upper-case digits; any other character counts 0) decodes to exactly the
    // `count` expected bytes.
    bool VerifyChallengeAnswer(const std::string& answerHex, const uint8_t* expected, int count);

    // Sends the framed text in one send and logs it with the peer text ("** FAILED **" when the send failed).
    // What the send returned: the length, or -1.
    int SendReply(const std::string& framed);
    // As SendReply, but the logged copy reads "Warning" wherever the text says "Error".
    int SendWarningReply(const std::string& framed);

    // The peer's dotted address and the socket number, "%s:%04d"; set when the conversation opens.
    const std::string& GetPeerText() const { return m_PeerText; }

private:
    // Opening steps shared by both conversations; fills the challenge. FALSE when the server is going off line
    // (2003 sent): the conversation ends.
    bool OpenConversation(uint8_t* challenge);
    // Answers a refused login by its result (nothing for kLoginWentOffline).
    void SendLoginRefusal(int result);
    // A clear CmdResponse document with an empty trace, framed and sent with SendReply.
    int SendClearReply(int32_t code, const char* statusLetter, const std::string& text);
    bool IsServerGoingOffline() const;
    bool EncryptUnderLoginKey(bool keyThree, uint8_t* data, uint32_t length, uint32_t bufferLength);

    // The request loop after a verified login on an admitted connection; runs until the client goes.
    void RunRequestLoop();

    CClientServices m_Services;
    std::string m_PeerText;
    std::time_t m_IdleDeadline = 0;       // when the request loop gives up on a silent client
    CTranRequestList m_OwnRecords;        // working copies of this connection's queued records
    CRequestNumberArray m_PendingNumbers; // numbers of this connection's records still in the request queue
};
