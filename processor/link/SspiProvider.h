// The program's one outbound TLS configuration for the processor link: an OpenSSL client context (TLS 1.2 at
// least, the system trust store, client session resumption) shared by every connection. Load and Unload run
// on the start-up thread while no connection is being made; GetCredential is thread safe (the provider's
// lock).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/PlainMutex.h"
#include "processor/link/Layer.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

// One loaded configuration. Every connection holds its own reference, so the context lives as long as the
// last connection made on it; after Unload it no longer counts as current and no new connection starts on it.
// Thread safe: connections of several threads share it; the session cache takes its own lock.
class CTlsCredential {
public:
    ~CTlsCredential();
    CTlsCredential(const CTlsCredential&) = delete;
    CTlsCredential& operator=(const CTlsCredential&) = delete;

    // False once the provider that made it has unloaded it.
    bool IsCurrent() const { return current_.load(); }
    // A new client connection object for `host` (the name sent as server name, unless it is a dotted
    // address), resuming the last session made with `host`:`port` when there is one. nullptr when OpenSSL
    // fails.
    SSL* NewConnection(const std::string& host, int port) KX_EXCLUDES(sessionsLock_);
    // The trust store and settings of the context (for the certificate check).
    SSL_CTX* Context() const { return ctx_; }

private:
    friend class CSspiProvider;
    explicit CTlsCredential(SSL_CTX* ctx) : ctx_(ctx) {}
    static int OnNewSession(SSL* ssl, SSL_SESSION* session);

    SSL_CTX* ctx_;
    std::atomic<bool> current_{true};
    platform::PlainMutex sessionsLock_;
    std::map<std::string, SSL_SESSION*> sessions_
        KX_GUARDED_BY(sessionsLock_);  // "host:port" -> the last session the gateway gave
};

class CSspiProvider {
public:
    CSspiProvider() = default;
    virtual ~CSspiProvider();
    CSspiProvider(const CSspiProvider&) = delete;
    CSspiProvider& operator=(const CSspiProvider&) = delete;

    // Initialises the TLS library, then makes the credential. False when either fails (after a failed
    // credential everything is unloaded again). The caller reports the failure; nothing is logged here.
    bool Load();
    bool LoadSecurityLibrary() KX_EXCLUDES(lock_);
    bool AcquireCredential() KX_EXCLUDES(lock_);
    // Drops the credential (connections still holding it finish on it; new ones refuse it). Always true,
    // also when nothing is loaded.
    bool Unload() KX_EXCLUDES(lock_);

    // The current credential; nullptr while unloaded.
    std::shared_ptr<CTlsCredential> GetCredential() const KX_EXCLUDES(lock_);
    bool IsLoaded() const KX_EXCLUDES(lock_);

private:
    mutable platform::PlainMutex lock_;
    bool libraryLoaded_ KX_GUARDED_BY(lock_) = false;
    bool credentialHeld_ KX_GUARDED_BY(lock_) = false;
    std::shared_ptr<CTlsCredential> credential_ KX_GUARDED_BY(lock_);
};
