// CClientConnection: the conversation with one POS client on TCP port 9000: greeting with the server's public
// key and a challenge, challenge/response login (and the client/server password), then the request loop.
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
    kLoginVerified = 0,     // answer right, current client, password (when asked for) right
    kLoginNoMessage = 1,    // no complete login message in time, too long a message, or the connection went
    kLoginBadPassword = 2,  // client/server password required and missing or wrong
    kLoginBadAnswer = 3,    // no answer, encryption failure or wrong answer
    kLoginOldClient = 4,    // no DC1..DC2 client challenge: a client older than 3.xx
    kLoginWentOffline = 5,  // the server went off line while waiting (2003 already sent)
};

// Texts of the request loop and the answers the connection gives itself.
inline constexpr char kQueuedFormat[] = "Queued:%03d:%03d";
inline constexpr int kQueuedFirstNumber = 45;
inline constexpr char kSettlementInProgressText[] = "Batch Settlement in Progress.";
inline constexpr char kWriteTestTimedOutText[] = "Database write test not answered in time.";
inline constexpr char kLogRequest[] = "Request ->[%s] from %s";
inline constexpr char kLogOverlongRequest[] = "Request from %s longer than %d bytes refused";
inline constexpr char kLogWriteTestTimedOut[] = "Database write test for %s not answered within %d seconds";
inline constexpr char kLogDrainBatch[] =
    "Client Disconnected ***************** Adding 1 hour waiting for Batch request to disappear "
    "*************\n";
inline constexpr char kLogConversationFailed[] = "Client %s disconnected after an unexpected failure: %s";

// Codes and texts of BatchSummary and ServerVersion.
inline constexpr int32_t kClientCodeSummaryOpenFailed = 2011;
inline constexpr int32_t kClientCodeSummaryQueryFailed = 5556;
inline constexpr int32_t kClientCodeSummaryReadFailed = 5558;
inline constexpr int32_t kClientCodeServerVersion = 500000;
inline constexpr char kSummaryOpenFailedFormat[] = "Internal Server Error!  CALL PROVIDER. - %s.";
inline constexpr char kSummaryQueryFailedFormat[] = "Error!! - %s.";
inline constexpr char kSummaryReadFailedFormat[] = "GetFieldValue() Error!! - %s.\r\n";
inline constexpr char kSummaryNotOpenText[] = "the batch summary query returned no result";
inline constexpr char kBatchSummarySql[] =
    "SELECT COUNT(*) AS [numRecs], SUM(PurchaseAmount) AS [PurchTot], SUM(GratuityAmount) AS [GratTot], "
    "SUM(CashBackAmount) AS [CashTot] FROM BATCH WHERE (IsOpen = 1) AND (IsHeld = 0) AND (Status <> 'V')";
inline constexpr char kProductCode[] = "QN 5.20";

// Request loop limits.
inline constexpr size_t kRequestMessageLimit = 32767;  // bytes of one request message, its ETX not counted
inline constexpr int kIdleSeconds = 3600;              // a client silent this long is disconnected
inline constexpr int kDrainSeconds = 300;              // replies to a departed client are tried this long
inline constexpr int kDrainBatchExtraSeconds = 3600;   // and this much longer for a lone batch command
inline constexpr int kWriteTestLimitSeconds = 120;     // the longest wait for the database write test
inline constexpr uint32_t kWriteTestPollMs = 50;       // each wait on the processor-stop event
inline constexpr uint32_t kDrainPollMs = 100;

// Login limits.
inline constexpr uint32_t kLoginTimeoutMs = 30000;   // the whole login message must arrive within this
inline constexpr size_t kLoginMessageLimit = 32767;  // bytes of a login message, its ETX included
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

    // Sends the framed text whole in one send and logs it whole with the peer text ("** FAILED **" when the
    // send failed).
    // What the send returned: the length, or -1.
    int SendReply(const std::string& framed);
    // As SendReply, but the logged copy reads "Warning" wherever the text says "Error".
    int SendWarningReply(const std::string& framed);

    // --- After the login: requests and replies (ClientRequestLoop.cpp).
    // Handles one message (the bytes before its ETX, up to its first zero byte): parse, log masked, answer at
    // once what can be answered, queue the rest after the database write test.
    void DispatchRequest(const std::string& message);
    // Sends the replies of this connection's records that reached a reply state; marks them finished.
    void SendPendingReplies();
    // Removes this connection's finished records from the queue and from the pending numbers.
    void DropSentReplies();
    // The end-of-connection delivery: keeps delivering for a while, then removes what is left. Always true.
    bool DrainOnDisconnect();
    // 2004 "****Disconnecting****" in clear.
    void SendDisconnectNotice();

    // --- Administrative commands answered by the connection itself (ClientAdminCommands.cpp).
    // The open batch's count and net total, read from the batch database; the framed reply text.
    std::string BatchSummary(CTranRequest& request);
    // The server's product and version document, encrypted for the client; the framed reply text.
    std::string ServerVersion(CTranRequest& request);

    // Request numbers of this connection's records still in the request queue.
    const CRequestNumberArray& GetPendingNumbers() const { return m_PendingNumbers; }
    // The peer's dotted address and the socket number, "%s:%04d"; set when the conversation opens.
    const std::string& GetPeerText() const { return m_PeerText; }

private:
    // Opening steps shared by both conversations; fills the challenge. FALSE when the server is going off
    // line (2003 sent): the conversation ends.
    bool OpenConversation(uint8_t* challenge);
    // Answers a refused login by its result (nothing for kLoginWentOffline).
    void SendLoginRefusal(int result);
    // A clear CmdResponse document (ResponseOrigin "Server"), framed; and the same sent with SendReply.
    static std::string ClearReplyText(int32_t code, const char* statusLetter, const std::string& text,
                                      const std::string& trace = "");
    int SendClearReply(int32_t code, const char* statusLetter, const std::string& text,
                       const std::string& trace = "");
    bool IsServerGoingOffline() const;
    bool EncryptUnderLoginKey(bool keyThree, uint8_t* data, uint32_t length, uint32_t bufferLength);

    // The request loop after a verified login on an admitted connection; runs until the client goes. Nothing
    // escapes it: an unexpected failure is logged and the client disconnected.
    void RunRequestLoop();
    void RequestLoop();
    // Idle deadline := now + kIdleSeconds: at the verified login (before the client hears of it, so that the
    // client's silence is measured from its answer) and after every message.
    void RestartIdleDeadline();
    // A message that outgrew kRequestMessageLimit: refused with 4010 in clear, nothing dispatched.
    void RefuseOverlongMessage();
    // Queues the request (exclusively for a batch command); a refusal because a batch command holds the queue
    // is answered with 4015 unless the request is an abort. True when queued (its number is then pending).
    bool QueueRequest(CTranRequest& request, bool exclusive);
    // Runs the database write test for a request about to be queued. True when it passed; false when the
    // request is to be dropped (the client has been told, except after an abort or a processor stop).
    bool RunWriteTest(const CTranRequest& request);
    // Takes the pending number out of the list (its first occurrence).
    void ForgetPending(uint32_t requestNumber);

    CClientServices m_Services;
    std::string m_PeerText;
    std::time_t m_IdleDeadline = 0;  // when the request loop gives up on a silent client (clock seconds)
    CTranRequestList m_OwnRecords;   // working copies of this connection's queued records
    CRequestNumberArray m_PendingNumbers;  // numbers of this connection's records still in the request queue
};
