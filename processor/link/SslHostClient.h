// The TLS client of the processor link: connects by host name, runs the TLS client handshake through memory
// buffers fed by the TCP client's polled reads, checks the gateway's certificate when merchant parameter 10
// is "Y", and carries one framed message and its framed reply (2-byte big-endian length, then the text). One
// client belongs to the thread that built it (one per connection); several threads' clients share the
// provider's credential.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "processor/ProcessorContext.h"
#include "processor/link/Layer.h"
#include "processor/link/TcpClientSocket.h"

class CTranRequest;
class CTlsCredential;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

// Security statuses of the TLS steps, as the failure texts print them.
inline constexpr int32_t kSecOk = 0;
inline constexpr int32_t kSecInvalidHandle = static_cast<int32_t>(0x80090301);        // no credential loaded
inline constexpr int32_t kSecUnsupportedFunction = static_cast<int32_t>(0x80090302);  // no common TLS version
inline constexpr int32_t kSecInternalError = static_cast<int32_t>(0x80090304);
inline constexpr int32_t kSecIllegalMessage = static_cast<int32_t>(0x80090326);  // not TLS, or a bad alert
inline constexpr int32_t kSecDecryptFailure = static_cast<int32_t>(0x80090330);

// The reply of the last exchange.
class CSslReplyRecord {
public:
    virtual ~CSslReplyRecord() = default;
    std::string m_ReplyText;  // the reply message without its 2-byte length
    bool m_NoReply = false;   // the message went out but no complete reply came back
};

class CSslHostClient : public CTcpClientSocket {
public:
    static constexpr uint32_t kReplyTimeoutMs = 35000;      // from the send to the last byte of the reply
    static constexpr uint32_t kHandshakeTimeoutMs = 10000;  // from the first handshake message to the last
    static constexpr int kMaxMessage = 16384;               // largest frame one encrypted record carries

    // Takes the context's provider's credential as it is now: a client built while nothing is loaded, or used
    // after the provider unloaded it, fails Connect. Its waits end on the context's processor-stop event; it
    // reads parameter 10 from the context's parameter store and logs to the context's log.
    explicit CSslHostClient(const CProcessorContext& context);
    ~CSslHostClient() override;

    // Connects, runs the handshake and, when parameter 10 is exactly "Y", checks the certificate against the
    // trust store and `hostName`. Logs its failure (one line); every failure leaves no connection.
    bool Connect(const std::string& hostName, int port, uint32_t timeoutMs);
    // Sends close_notify when the connection is ready, drops the TLS state and closes the socket. True.
    bool Disconnect();

    // Frames the record's outgoing processor message; false, with nothing framed, below 2 characters.
    bool SetRequest(const CTranRequest& request);
    // Frames `text` as SetRequest does, then Exchange.
    bool SendMessage(const std::string& text);
    // Sends the framed request and waits up to kReplyTimeoutMs from the send for the complete reply. True
    // with the reply text; false with the no-reply flag set when it went out but no complete reply came
    // (time-out, stop event, the host ending the session or the connection), clear when it could not be sent.
    bool Exchange();

    const std::string& GetReplyText() const { return m_Reply.m_ReplyText; }
    bool IsNoReply() const { return m_Reply.m_NoReply; }
    // True when the connection resumed an earlier session with the same host and port.
    bool IsSessionReused() const;

    // Splits a header-and-body text: CR dropped, LF ends a line, an empty line ends the headers and the rest
    // is the body; a last unterminated line counts. Returns the number of lines.
    static int SplitHeaderLines(const std::string& text, std::list<std::string>& lines, std::string& body);

protected:
    // The steps of Connect and Exchange, in the order they run.
    bool PerformClientHandshake();
    int32_t RunHandshakeLoop(bool readFirst);
    bool SetContextSizes();
    bool VerifyServerCertificate();
    bool SendCloseNotify();
    bool EncryptAndSend(const char* data, int length);
    // Results of ReceiveAndDecrypt.
    enum {
        kDecrypted = 0,
        kSocketFailed = 2,
        kTimedOut = 3,
        kEndOfSession = 4,
        kRenegotiationFailed = 5,
        kDecryptFailed = 6
    };
    int ReceiveAndDecrypt(int& count, uint32_t startTick, uint32_t timeoutMs);
    bool IsReplyComplete() const;
    int ReceiveReply(uint32_t startTick, uint32_t timeoutMs);

private:
    bool FrameRequest(const std::string& text);
    // Sends what the TLS engine has written for the peer; false when the socket fails.
    bool FlushOutput();
    void FreeContext();
    // Logs "<step> - Faied - [code]text " (the step's own spelling) with the present error.
    void LogFailure(const char* format);

    CProcessorContext m_ProgramContext;
    std::shared_ptr<CTlsCredential> m_Credential;
    std::string m_HostName;
    int m_Port = 0;
    CSslReplyRecord m_Reply;
    bool m_ContextReady = false;
    bool m_ContextCreated = false;
    bool m_Fatal = false;  // the TLS engine failed: no close_notify may follow
    SSL* m_Context = nullptr;
    BIO* m_NetworkIn = nullptr;   // bytes from the peer, owned by m_Context
    BIO* m_NetworkOut = nullptr;  // bytes for the peer, owned by m_Context
    int m_MaxMessage = 0;
    uint32_t m_HandshakeStart = 0;
    std::string m_RequestText;
    std::string m_ReceivedText;
};
