// CClientConnection: the conversation with one POS client on TCP port 9000: greeting with the server's public
// key and a challenge, challenge/response login (and the client/server password), then the request loop.
// Thread rule: each object lives on its own connection thread; only that thread calls it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/Event.h"
#include "server/ServerContext.h"
#include "server/net/Layer.h"
#include "server/net/SocketConnection.h"
#include "server/request/RequestQueue.h"

// Results of CClientConnection::Login.
enum : int {
    kLoginVerified = 0,     // answer right, current client, password (when asked for) right
    kLoginNoMessage = 1,    // no complete login message in time, too long a message, or the connection went
    kLoginBadPassword = 2,  // client/server password required and missing or wrong
    kLoginBadAnswer = 3,    // no answer, encryption failure or wrong answer
    kLoginOldClient = 4,    // no DC1..DC2 client challenge: a client older than 3.xx
    kLoginWentOffline = 5,  // the server went off line while waiting (2003 already sent)
};

// Bytes of the server's login challenge.
inline constexpr int kLoginChallengeBytes = 16;

class CClientConnection : public CSocketConnection {
public:
    explicit CClientConnection(const CServerContext& context);
    // Records it leaves queued no longer wake it.
    ~CClientConnection() override;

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
    // send failed), its echoed trace text as ReplyForTheLog shows it.
    // What the send returned: the length, or -1.
    int SendReply(const std::string& framed);
    // As SendReply, but the logged copy reads "Warning" wherever the text says "Error".
    int SendWarningReply(const std::string& framed);
    // The record's error reply (BuildErrorReply), sent as SendReply sends it and logged as
    // ErrorReplyForTheLog shows it: its failure detail and trace text escaped, the card fields of a message
    // in no envelope masked.
    int SendErrorReply(CTranRequest& request);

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
    // As SendClearReply with a text from outside the server (a failure detail): sent as it is, logged
    // through its ForTheLog.
    int SendClearDetailReply(int32_t code, const char* statusLetter, const CClientText& text);
    // Sends the framed text as SendReply does and logs `logged` in its place.
    int SendLoggedAs(const std::string& framed, const std::string& logged);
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
    // Waits up to `ms` for the connection's wake-up or for `stop` (null: none). True when `stop` ended it.
    bool WaitForQueueChange(platform::Event* stop, uint32_t ms);
    // Clears the wake-up, then sends what is ready and drops what was sent.
    void DeliverReplies();

    CServerContext m_Context;
    std::string m_PeerText;
    std::time_t m_IdleDeadline = 0;  // when the request loop gives up on a silent client (clock seconds)
    CTranRequestList m_OwnRecords;   // working copies of this connection's queued records
    CRequestNumberArray m_PendingNumbers;  // numbers of this connection's records still in the request queue
    // Set by the request queue when one of this connection's records enters a state the connection owns.
    platform::Event m_Wake{false};
};
