// kxPipeServer: one thread answers zero-terminated request texts from the clients of one named pipe, through
// the owner's callback, which always runs on that thread. It takes each client's credentials as it accepts it
// and serves at most kMaxInstances clients at once, or what SetClientLimits sets; room is kept for the
// accounts the owner's privileged-peer callback names (see SetClientLimits). Configure and Start on the
// owning thread; Stop from any thread (never from the callback).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/Layer.h"
#include "foundation/kxString.h"
#include "platform/PeerCredentials.h"

namespace platform {
class LocalPipeSignal;
class Thread;
}  // namespace platform

class kxPipeServer {
public:
    // Called with the owner, the request text (zero-terminated, at most kBufferSize bytes with the
    // terminator), a reply buffer whose first byte is zero and its capacity (kBufferSize). It writes a
    // zero-terminated reply or leaves the buffer empty (the client then gets one zero byte). Every client
    // waits behind it.
    using RequestCallback = void (*)(void* owner, const char* request, char* reply, uint32_t capacity);
    // The same, with the credentials the client connected with (taken when it was accepted).
    using PeerRequestCallback = void (*)(void* owner, const platform::PeerCredentials& peer,
                                         const char* request, char* reply, uint32_t capacity);
    // Whether the pipe keeps room for `peer`'s clients (the management pipe: those who may have pictures).
    // Called with the owner on the server thread, once per client as it is accepted, never for a client
    // whose credentials could not be read (those are one account that gets no room kept).
    using PrivilegedPeerCallback = bool (*)(void* owner, const platform::PeerCredentials& peer);

    static constexpr uint32_t kBufferSize = 4096;        // request and reply buffers, terminator included
    static constexpr uint32_t kDefaultTimeout = 2000;    // milliseconds, used when SetTimeout left 0
    static constexpr uint32_t kMaxFullNameLength = 255;  // "\\.\pipe\" and the short name
    static constexpr uint32_t kMaxInstances = 255;       // clients served at once unless SetClientLimits
    static constexpr uint32_t kNoIdleClose = 0;          // idle clients are never closed
    static constexpr uint32_t kNoAccountLimit = 0;       // one account may hold every place

    // What the client limit did to let a new client in, or to keep it out.
    struct LimitEvent {
        enum class Kind {
            kClosedIdle,   // at the limit, a client of the new one's account, idle longest, was closed
            kRefused,      // none of the clients was of the new one's account: the new one was closed at once
            kClosedOther,  // at the limit, a privileged new client closed the longest idle unprivileged one
            kAccountFull,  // an unprivileged account at its share closed its own client idle longest
        };
        Kind kind = Kind::kClosedIdle;
        uint32_t limit = 0;              // the number of clients served at once (kAccountFull: one account's)
        platform::PeerCredentials peer;  // the new client's
        platform::PeerCredentials closed;  // the closed client's (kRefused: the new client's)
    };
    // Called on the server thread the first time in a run that the client limit did each kind of thing.
    using LimitCallback = std::function<void(const LimitEvent& event)>;

    kxPipeServer();
    // Stops a running server first.
    virtual ~kxPipeServer();
    kxPipeServer(const kxPipeServer&) = delete;
    kxPipeServer& operator=(const kxPipeServer&) = delete;

    // Settings for the next Start. Secured lets every local user connect; unsecured only this user.
    void SetSecured(bool secured) { m_secured = secured; }
    // The time a client waiting for a free pipe instance may wait by default. Local sockets queue waiting
    // clients in the listen backlog, so no client waits for an instance; the value is kept for callers.
    void SetTimeout(uint32_t milliseconds) { m_timeout = milliseconds; }
    void SetOwner(void* owner) { m_owner = owner; }
    void SetRequestCallback(RequestCallback callback) { m_callback = callback; }
    // Takes the place of the request callback when set.
    void SetPeerRequestCallback(PeerRequestCallback callback) { m_peerCallback = callback; }
    // Names the accounts the pipe keeps room for; none set: no account is privileged.
    void SetPrivilegedPeerCallback(PrivilegedPeerCallback callback) { m_privilegedCallback = callback; }
    // At most `maxClients` (at least 1) are connected at once. An account is a user (the peer's uid); all
    // clients whose credentials could not be read are one account. A new client past the limit closes, when
    // it is privileged, the unprivileged client idle longest; otherwise, or when there is none, the client of
    // its own account idle longest; when none is its account's it is closed itself. So no account pushes
    // another's clients off the pipe, and unprivileged ones never keep a privileged newcomer out. One
    // unprivileged account holds at most `maxPerAccount` clients: its next one closes its own idle longest
    // (kNoAccountLimit: no share but the limit). A client that sent nothing, or left its reply unread, for
    // `idleCloseMs` of the installed clock (platform/Clock.h) is closed (kNoIdleClose: never). Defaults:
    // kMaxInstances, kNoIdleClose, kNoAccountLimit.
    void SetClientLimits(uint32_t maxClients, uint32_t idleCloseMs,
                         uint32_t maxPerAccount = kNoAccountLimit) {
        m_maxClients = maxClients == 0 ? 1 : maxClients;
        m_idleCloseMs = idleCloseMs;
        m_maxPerAccount = maxPerAccount;
    }
    void SetLimitCallback(LimitCallback callback) { m_limitCallback = std::move(callback); }

    // Listens on the pipe `shortName` (without the "\\.\pipe\" prefix; cut so that the full name has at
    // most 255 characters), then starts the server thread. False when the server is already running, when the
    // pipe cannot be listened on (held by a live server, or a runtime folder that cannot be used), or when
    // the stop signal or the thread cannot be created; GetStartError then gives the system's error code.
    bool Start(const kxString& shortName);
    // Wakes the server thread at once, waits for it to end and closes every connected client. False when the
    // server was never started or its thread did not end normally.
    bool Stop();

    // The full pipe name for a short name: "\\.\pipe\" and the name, cut to kMaxFullNameLength characters.
    static kxString FullPipeName(const kxString& shortName);
    // The system's error code (errno) of the last Start that failed; 0 after one that succeeded.
    int GetStartError() const { return m_startError; }
    // Why the last Start failed, naming the runtime folder or the file that holds the pipe's name and its
    // owner where that was the cause; empty after one that succeeded.
    const kxString& GetStartErrorText() const { return m_startErrorText; }
    uint32_t GetTimeout() const { return m_timeout == 0 ? kDefaultTimeout : m_timeout; }
    // The short name of the last Start, after the cut.
    const kxString& GetPipeName() const { return m_pipeName; }

private:
    std::unique_ptr<platform::Thread> m_thread;
    std::unique_ptr<platform::LocalPipeSignal> m_stopEvent;
    bool m_secured = false;
    uint32_t m_timeout = 0;
    kxString m_pipeName;
    void* m_owner = nullptr;
    RequestCallback m_callback = nullptr;
    PeerRequestCallback m_peerCallback = nullptr;
    PrivilegedPeerCallback m_privilegedCallback = nullptr;
    uint32_t m_maxClients = kMaxInstances;
    uint32_t m_idleCloseMs = kNoIdleClose;
    uint32_t m_maxPerAccount = kNoAccountLimit;
    LimitCallback m_limitCallback;
    int m_startError = 0;
    kxString m_startErrorText;
    std::atomic<int> m_exitCode{0};  // 1 when the server loop ended normally
    std::mutex m_stopMutex;          // one Stop at a time joins the thread
};

// Writes the decimal digits of `processId` in reverse order into `out`, each digit 1..9 as the letter A..I
// and each 0 as J: 1230 gives "JCBA".
void EncodeProcessIdName(uint32_t processId, kxString& out);
