/*
 * Carries one framed request and its framed reply over TLS, with the TLS engine kept away from the
 * socket. The engine reads from one memory buffer and writes to another: the receive loops fill
 * the first from the socket, and FlushOutput empties the second into it. Connect runs the TCP
 * connect, the handshake, the size step and the optional certificate check in that order, and a
 * message can be sent only after that. Failures are kept as a code and a text in the socket's
 * error state, which Connect logs before it disconnects.
 */
#include "processor/link/SslHostClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/Clock.h"
#include "processor/link/CertificateStatus.h"
#include "processor/link/SspiProvider.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/TranRequest.h"

namespace {

constexpr int kReceiveBufferSize = 65536;

// LogFailure fills these with the error code and then the text, so each needs %d before %s. The
// tests compare the logged lines as spelled here, including the blank at the end.
constexpr char kLogConnectFailed[] = "ConnectToServerByHostName - Faied - [%d]%s ";
constexpr char kLogHandshakeFailed[] = "PerformClientHandshake - Faied - [%d]%s ";
constexpr char kLogSizesFailed[] = "SetContextSizes - Faied - [%d]%s ";
constexpr char kLogCertificateFailed[] = "VerifyServerCertificate - Failed - [%d]%s ";

// The failure texts of the link's TLS steps.
constexpr char kHandshakeStartFailed[] = "InitializeSecurityContext Failed (A) - Status = %d";
constexpr char kHandshakeStepFailed[] = "InitializeSecurityContext Failed(B) - Status = %d";
constexpr char kHelloSendFailed[] = "Socket Error %d sending to server (A)";
constexpr char kHandshakeSendFailed[] = "Socket Error %d sending to Server(B)";
constexpr char kHandshakeReceiveFailed[] = "Socket Error %d receiving from server";
constexpr char kServerDisconnected[] = "Server disconnected unexpectedly.";
constexpr char kSizesFailed[] = "QueryContextAttributes return Error - %d(SetContextSizes)";
constexpr char kNoTargetName[] =
    "VerifyServerCertificate Failed (A) - The target principal name is incorrect.";
constexpr char kNoCertificate[] = "VerifyServerCertificate Failed (C) - Status = %d";
constexpr char kChainFailed[] = "CertGetCertificateChain Failed (D) Errod %d";
constexpr char kPolicyFailed[] = "VerifyCertificateChain Failed (E) - Status = %d";
constexpr char kCertificateRefused[] = "VerifyCertificateChain Failed (F) - Error = %d more: ";
constexpr char kMessageTooLarge[] = "Message too large to Send!.";
constexpr char kEncryptFailed[] = "Error 0x%x Encrypting Message.";
constexpr char kSendFailed[] = "Socket Error %d sending to Host";
constexpr char kReadFailed[] = "Socket Error %d reading data from Host";
constexpr char kEndOfSessionText[] = "Host Signaled End of Session. (ReceiveAndDecrypt)";
constexpr char kRenegotiationFailedText[] = "Error occured during Renegotiate attempt requested by Host.";
constexpr char kDecryptFailedText[] = "Error 0x%x returned by DecryptMessage.";
constexpr char kTimeoutText[] = "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)";
constexpr char kDisconnectedText[] = "Host unexpectedly disconnected.(ReceiveAndDecrypt)";

// Waits get what is left of one deadline, not a fresh time-out each. With a start at 1000, a clock
// at 31000 and a limit of 35000, 5000 ms remain. Past the limit the result is 0, where the
// unsigned subtraction would wrap to a huge wait.
uint32_t RemainingMs(uint32_t start, uint32_t timeoutMs) {
    uint32_t spent = platform::TickDiff(platform::GetTickCount(), start);
    return spent >= timeoutMs ? 0 : timeoutMs - spent;
}

// The status of the TLS engine's last failure on this thread.
int32_t StatusOfTlsFailure() {
    // Peeks at the newest queued error and leaves it in place. Callers clear the queue before the
    // TLS call, or an old failure could be reported as the new one. An empty queue ends as
    // kSecInternalError.
    unsigned long error = ERR_peek_last_error();
    if (ERR_GET_LIB(error) != ERR_LIB_SSL) return kSecInternalError;
    switch (ERR_GET_REASON(error)) {
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
            return kSecUnsupportedFunction;
        case SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC:
            return kSecDecryptFailure;
        default:
            return kSecIllegalMessage;
    }
}

}  // namespace

// The context's stop event and provider are dereferenced here, so both must be set. The shared
// pointer keeps the credential alive for an open connection after the provider unloads it.
CSslHostClient::CSslHostClient(const CProcessorContext& context)
    : CTcpClientSocket(*context.server.shutdown, context.addresses),
      m_ProgramContext(context),
      m_Credential(context.provider->GetCredential()) {}

// Runs while the TLS state and the socket both still exist, which the close notification needs; in
// the base's destructor the TLS members would already be gone.
CSslHostClient::~CSslHostClient() {
    Disconnect();
}

bool CSslHostClient::Connect(const std::string& hostName, int port, uint32_t timeoutMs) {
    if (!ConnectToServerByHostName(hostName, port, timeoutMs)) {
        LogFailure(kLogConnectFailed);
        return false;
    }
    m_HostName = hostName;
    m_Port = port;
    // A host that fails the handshake may no longer be the one the kept address names: looked up again.
    if (!PerformClientHandshake()) {
        LogFailure(kLogHandshakeFailed);
        ForgetHostAddress(hostName);
        Disconnect();
        return false;
    }
    if (!SetContextSizes()) {
        LogFailure(kLogSizesFailed);
        ForgetHostAddress(hostName);
        Disconnect();
        return false;
    }
    // Set before the certificate check, so that a refused certificate still ends with a
    // close_notify from Disconnect.
    m_ContextReady = true;
    CParmFieldMap parameters;
    m_ProgramContext.server.params->GetParamSettings().GetParmMap(parameters);
    if (parameters.GetValueText(kParmVerifySslCertificate) == "Y" && !VerifyServerCertificate()) {
        // Logged before the close notification, which must not hide the reason.
        LogFailure(kLogCertificateFailed);
        ForgetHostAddress(hostName);
        Disconnect();
        return false;
    }
    return true;
}

// The notification needs the TLS state and the open socket, so the state is freed after it and the
// socket closed last. Clearing m_ContextReady keeps a second call, such as the destructor's, from
// notifying again.
bool CSslHostClient::Disconnect() {
    if (m_ContextReady) {
        SendCloseNotify();
        m_ContextReady = false;
    }
    FreeContext();
    return Close();
}

// m_ContextCreated is set only once the context owns the buffers, so they are freed together here
// and a repeated call frees nothing. Clearing m_Fatal gives the next connection a fresh start.
void CSslHostClient::FreeContext() {
    if (m_ContextCreated) {
        SSL_free(m_Context);  // frees both memory buffers too
        m_Context = nullptr;
        m_NetworkIn = m_NetworkOut = nullptr;
        m_ContextCreated = false;
    }
    m_Fatal = false;
}

bool CSslHostClient::SetRequest(const CTranRequest& request) {
    return FrameRequest(request.m_HostResponse.m_OutgoingMessage);
}

bool CSslHostClient::SendMessage(const std::string& text) {
    return FrameRequest(text) && Exchange();
}

bool CSslHostClient::FrameRequest(const std::string& text) {
    // A refused text leaves nothing framed, so that an earlier request is never sent again by mistake.
    m_RequestText.clear();
    if (text.size() < 2) return false;
    // A text too long for the two length bytes can never fit one record: EncryptAndSend refuses the frame.
    const size_t length = text.size();
    // High byte first: 300 characters give 0x01 and 0x2C, and the frame is 302 bytes long.
    m_RequestText += static_cast<char>((length >> 8) & 0xFF);
    m_RequestText += static_cast<char>(length & 0xFF);
    m_RequestText += text;
    return true;
}

// The no-reply flag tells the failures apart: it stays clear when EncryptAndSend fails, and is set
// when the request went out but ReceiveReply gave 0 or -1. Resetting the record first keeps an
// earlier reply from showing after a failure.
bool CSslHostClient::Exchange() {
    m_Reply = CSslReplyRecord();
    // One deadline for the whole reply, counted from the send.
    const uint32_t start = platform::GetTickCount();
    if (!EncryptAndSend(m_RequestText.data(), static_cast<int>(m_RequestText.size()))) return false;
    if (ReceiveReply(start, kReplyTimeoutMs) <= 0) {
        m_Reply.m_NoReply = true;
        return false;
    }
    // The first two bytes are the length. A reply of just those two, announcing zero, is a success
    // with an empty text.
    m_Reply.m_ReplyText = m_ReceivedText.size() > 2 ? m_ReceivedText.substr(2) : std::string();
    return true;
}

bool CSslHostClient::IsSessionReused() const {
    return m_Context && SSL_session_reused(m_Context) == 1;
}

// Drives the TLS engine by hand. The first SSL_do_handshake finds no input, writes the client's
// hello to the output buffer and stops with WANT_READ, the expected outcome here. FlushOutput
// sends the hello, and RunHandshakeLoop goes on from the peer's answer.
bool CSslHostClient::PerformClientHandshake() {
    if (!m_Credential || !m_Credential->IsCurrent()) {
        SetError(kLinkHandshakeFailed, FormatLinkText(kHandshakeStartFailed, kSecInvalidHandle));
        return false;
    }
    FreeContext();
    m_Context = m_Credential->NewConnection(m_HostName, m_Port);
    m_NetworkIn = BIO_new(BIO_s_mem());
    m_NetworkOut = BIO_new(BIO_s_mem());
    // Until SSL_set_bio joins them, the context and the buffers must be freed one by one; BIO_free
    // accepts null. Afterwards the context owns both buffers, and freeing them separately would
    // free them twice.
    if (!m_Context || !m_NetworkIn || !m_NetworkOut) {
        if (m_Context) SSL_free(m_Context);
        BIO_free(m_NetworkIn);
        BIO_free(m_NetworkOut);
        m_Context = nullptr;
        m_NetworkIn = m_NetworkOut = nullptr;
        SetError(kLinkHandshakeFailed, FormatLinkText(kHandshakeStartFailed, kSecInternalError));
        return false;
    }
    BIO_set_mem_eof_return(m_NetworkIn, -1);  // an empty input buffer means "more to come", not end of stream
    SSL_set_bio(m_Context, m_NetworkIn, m_NetworkOut);
    SSL_set_connect_state(m_Context);
    m_ContextCreated = true;
    // The handshake's deadline starts before the first message goes out.
    m_HandshakeStart = platform::GetTickCount();

    ERR_clear_error();
    int rc = SSL_do_handshake(m_Context);
    if (rc != 1 && SSL_get_error(m_Context, rc) != SSL_ERROR_WANT_READ) {
        m_Fatal = true;
        SetError(kLinkHandshakeFailed, FormatLinkText(kHandshakeStartFailed, StatusOfTlsFailure()));
        return false;
    }
    if (!FlushOutput()) {
        m_Fatal = true;
        int error = platform::LastSocketError();
        SetError(kLinkHandshakeTraffic, FormatLinkText(kHelloSendFailed, error));
        return false;
    }
    // Bytes that arrive behind the last handshake message stay in the input buffer for the record layer.
    return RunHandshakeLoop(true) == kSecOk;
}

// Each round reads from the peer, feeds the engine and sends what the engine wrote. The rounds
// share one deadline: with 4000 ms gone, the next read may take 6000. Each failure sets m_Fatal,
// and success returns kSecOk.
int32_t CSslHostClient::RunHandshakeLoop(bool readFirst) {
    char buffer[kReceiveBufferSize];
    bool reading = readFirst;
    bool needInput = true;
    for (;;) {
        if (needInput) {
            if (reading) {
                int got = ReceiveWithTimeout(buffer, sizeof buffer,
                                             RemainingMs(m_HandshakeStart, kHandshakeTimeoutMs));
                if (got < 0) {
                    int error = platform::LastSocketError();
                    SetError(error, FormatLinkText(kHandshakeReceiveFailed, error));
                    m_Fatal = true;
                    return kSecInternalError;
                }
                if (got == 0) {
                    // Time-out, stop event or the peer's close: the handshake cannot go on.
                    SetError(kLinkHandshakeTraffic, kServerDisconnected);
                    m_Fatal = true;
                    return kSecInternalError;
                }
                BIO_write(m_NetworkIn, buffer, got);
            } else {
                reading = true;
            }
        }
        ERR_clear_error();
        int rc = SSL_do_handshake(m_Context);
        // Asked for right after the call, because SSL_get_error looks at the thread's error queue,
        // which later calls could change.
        int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(m_Context, rc);
        // Our messages go out also after a failure: the alert tells the peer why.
        if (!FlushOutput()) {
            int sendError = platform::LastSocketError();
            SetError(kLinkHandshakeTraffic, FormatLinkText(kHandshakeSendFailed, sendError));
            m_Fatal = true;
            return kSecInternalError;
        }
        // Checked only after the flush, because the engine's last step can leave the client's own
        // final message in the output buffer.
        if (rc == 1) return kSecOk;
        if (error == SSL_ERROR_WANT_READ) {
            needInput = true;
            continue;
        }
        int32_t status = StatusOfTlsFailure();
        SetError(kLinkHandshakeFailed, FormatLinkText(kHandshakeStepFailed, status));
        m_Fatal = true;
        return status;
    }
}

bool CSslHostClient::SetContextSizes() {
    if (!m_Context || SSL_is_init_finished(m_Context) != 1) {
        SetError(kLinkStreamSizes, FormatLinkText(kSizesFailed, kSecInvalidHandle));
        return false;
    }
    m_MaxMessage = kMaxMessage;
    return true;
}

// Checks the peer's chain against the credential's trust store. X509_verify_cert gives 1 for
// accepted, 0 for refused and a negative number when the check itself could not run. A refusal
// uses the translated status as the error code and prints it in the text: -2146762495 for an
// expired certificate.
bool CSslHostClient::VerifyServerCertificate() {
    if (m_HostName.empty()) {
        SetError(kLinkCertificateCheck, kNoTargetName);
        return false;
    }
    // Borrowed from the context, as is the chain below, so neither is freed here.
    X509* certificate = SSL_get0_peer_certificate(m_Context);
    if (!certificate) {
        SetError(kLinkCertificateCheck, FormatLinkText(kNoCertificate, kSecInternalError));
        return false;
    }
    const int previousCode = GetErrorCode();
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    if (!check || X509_STORE_CTX_init(check, SSL_CTX_get_cert_store(m_Credential->Context()), certificate,
                                      SSL_get_peer_cert_chain(m_Context)) != 1) {
        X509_STORE_CTX_free(check);
        SetError(kLinkCertificateCheck, FormatLinkText(kChainFailed, previousCode));
        return false;
    }
    // A server certificate for the gateway's name; a dotted address is matched against the address entries.
    X509_STORE_CTX_set_purpose(check, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(check);
    uint32_t dotted = 0;
    if (platform::AddressFromText(m_HostName, &dotted))
        X509_VERIFY_PARAM_set1_ip_asc(param, m_HostName.c_str());
    else
        X509_VERIFY_PARAM_set1_host(param, m_HostName.c_str(), m_HostName.size());
    ERR_clear_error();
    int verified = X509_verify_cert(check);
    int verifyError = X509_STORE_CTX_get_error(check);
    X509_STORE_CTX_free(check);
    if (verified < 0) {
        SetError(kLinkCertificateCheck, FormatLinkText(kPolicyFailed, previousCode));
        return false;
    }
    if (verified == 0) {
        int32_t status = CertificateStatusOf(verifyError);
        SetError(status, FormatLinkText(kCertificateRefused, status) + GetCertificateErrorText(status));
        return false;
    }
    return true;
}

// Returns true when there is nothing to send. SSL_shutdown gives 0 when our notification is
// written and the peer's has not come; that counts as success, since this side does not wait for
// it.
bool CSslHostClient::SendCloseNotify() {
    if (!m_Context || m_Fatal) return true;
    // A failing notification must not replace the error that ended the connection.
    const int code = GetErrorCode();
    const std::string text = GetErrorText();
    ERR_clear_error();
    if (SSL_shutdown(m_Context) < 0) {
        SetError(kLinkShutdownFailed, text);
        return false;
    }
    bool sent = FlushOutput();
    SetError(code, text);
    return sent;
}

// The size is checked first, so that 16385 bytes fail with their own code before anything is
// encrypted; 16384 still pass. A cleared frame has length 0 and is refused without a call to
// SSL_write, so nothing goes out.
bool CSslHostClient::EncryptAndSend(const char* data, int length) {
    if (m_ContextReady && length > m_MaxMessage) {
        SetError(kLinkMessageTooLarge, kMessageTooLarge);
        return false;
    }
    ERR_clear_error();
    if (!m_ContextReady || length <= 0 || SSL_write(m_Context, data, length) != length) {
        SetError(kLinkEncryptFailed,
                 FormatLinkText(kEncryptFailed,
                                static_cast<unsigned>(m_Context ? StatusOfTlsFailure() : kSecInvalidHandle)));
        return false;
    }
    if (!FlushOutput()) {
        int error = platform::LastSocketError();
        SetError(kLinkSendFailed, FormatLinkText(kSendFailed, error));
        return false;
    }
    return true;
}

// Appends one read's worth of text to m_ReceivedText and waits on the socket only when the engine
// asks for more. Records without text, such as the session tickets of TLS 1.3, only lead to
// another round. The waits are measured from startTick, so they shrink from round to round.
int CSslHostClient::ReceiveAndDecrypt(int& count, uint32_t startTick, uint32_t timeoutMs) {
    char buffer[kReceiveBufferSize];
    for (;;) {
        // Decrypt what is held first: records that came with earlier bytes are read before waiting for more.
        ERR_clear_error();
        int got = SSL_read(m_Context, buffer, sizeof buffer);
        int error = got > 0 ? SSL_ERROR_NONE : SSL_get_error(m_Context, got);
        const bool renegotiating = SSL_in_init(m_Context) == 1;
        // A renegotiation the host asked for writes the client's handshake messages here.
        if (!FlushOutput()) {
            m_Fatal = true;
            if (renegotiating) {
                SetError(GetErrorCode(), kRenegotiationFailedText);
                return kRenegotiationFailed;
            }
            int sendError = platform::LastSocketError();
            SetError(kLinkReceiveFailed, FormatLinkText(kReadFailed, sendError));
            return kSocketFailed;
        }
        if (got > 0) {
            m_ReceivedText.append(buffer, static_cast<size_t>(got));
            count += got;
            return kDecrypted;
        }
        // The host's close_notify is an orderly end, so m_Fatal stays clear and our own
        // notification can still follow.
        if (error == SSL_ERROR_ZERO_RETURN) {
            SetError(GetErrorCode(), kEndOfSessionText);
            return kEndOfSession;
        }
        if (error != SSL_ERROR_WANT_READ) {
            m_Fatal = true;
            if (renegotiating) {
                SetError(GetErrorCode(), kRenegotiationFailedText);
                return kRenegotiationFailed;
            }
            SetError(GetErrorCode(),
                     FormatLinkText(kDecryptFailedText, static_cast<unsigned>(StatusOfTlsFailure())));
            return kDecryptFailed;
        }
        int received = ReceiveWithTimeout(buffer, sizeof buffer, RemainingMs(startTick, timeoutMs));
        if (received < 0) {
            int readError = platform::LastSocketError();
            SetError(kLinkReceiveFailed, FormatLinkText(kReadFailed, readError));
            return kSocketFailed;
        }
        if (received == 0) {
            // Part of a record held, or the connection gone: the host went away; else nothing came in time.
            if (BIO_ctrl_pending(m_NetworkIn) > 0 || !IsConnectionAlive()) {
                SetError(kLinkReceiveFailed, kDisconnectedText);
                return kSocketFailed;
            }
            SetError(kLinkNoReplyInTime, kTimeoutText);
            return kTimedOut;
        }
        BIO_write(m_NetworkIn, buffer, received);
    }
}

// The bytes are read as unsigned, because a plain char of 0x80 or above could turn negative and
// spoil the length. With 0x00 0x05 in front the reply is complete at 7 bytes, with 0x00 0x00 at 2.
bool CSslHostClient::IsReplyComplete() const {
    if (m_ReceivedText.size() < 2) return false;
    const size_t announced =
        (static_cast<unsigned char>(m_ReceivedText[0]) << 8) | static_cast<unsigned char>(m_ReceivedText[1]);
    return m_ReceivedText.size() >= announced + 2;
}

// Gathers pieces until the announced length is reached. Returns the reply's size with its length
// bytes, 0 when the wait or the session ended first, and -1 when the connection failed.
int CSslHostClient::ReceiveReply(uint32_t startTick, uint32_t timeoutMs) {
    m_ReceivedText.clear();
    int count = 0;
    for (;;) {
        switch (ReceiveAndDecrypt(count, startTick, timeoutMs)) {
            case kDecrypted:
                break;
            case kTimedOut:
            case kEndOfSession:
                // A session ended before the reply was complete is no reply, never a partial answer.
                return 0;
            default:
                return -1;
        }
        if (IsReplyComplete()) {
            // Complete at the announced length; anything behind it is not part of this reply.
            const size_t announced = (static_cast<unsigned char>(m_ReceivedText[0]) << 8) |
                                     static_cast<unsigned char>(m_ReceivedText[1]);
            m_ReceivedText.resize(announced + 2);
            return static_cast<int>(m_ReceivedText.size());
        }
        // Text already at hand is read without a look at the clock, so a host that keeps sending
        // small pieces is held to the deadline here.
        if (RemainingMs(startTick, timeoutMs) == 0) {
            // Still incomplete at the deadline: no reply.
            SetError(kLinkNoReplyInTime, kTimeoutText);
            return 0;
        }
    }
}

// Sends in pieces of up to 16384 bytes; a read of zero or less means the buffer is empty. Bytes
// leave the buffer before they are sent, so those of a failed Send are not tried again.
bool CSslHostClient::FlushOutput() {
    char buffer[16384];
    for (;;) {
        int pending = BIO_read(m_NetworkOut, buffer, sizeof buffer);
        if (pending <= 0) return true;
        if (Send(buffer, pending) != pending) return false;
    }
}

void CSslHostClient::LogFailure(const char* format) {
    WriteLogLine(*m_ProgramContext.server.log, format, GetErrorCode(), GetErrorText().c_str());
}

// An empty line ends the headers, and the rest is cut out unchanged, CRs included: "A:
// 1\r\n\r\nx\r\ny" gives one line and the body "x\r\ny".
int CSslHostClient::SplitHeaderLines(const std::string& text, std::list<std::string>& lines,
                                     std::string& body) {
    lines.clear();
    body.clear();
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.empty()) {
            body = text.substr(i + 1);
            return static_cast<int>(lines.size());
        }
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return static_cast<int>(lines.size());
}
