/*
 * Builds one OpenSSL client context and shares it inside a reference-counted credential that also
 * remembers TLS sessions for resumption. Loading prepares the library first, then the credential;
 * unloading marks the credential as no longer current and drops the provider's reference.
 * NewConnection tags an SSL object with its host and port, and the session callback reads that tag
 * to store the session for the next connection.
 */
#include "processor/link/SspiProvider.h"

#include <openssl/ssl.h>

#include "platform/Socket.h"

namespace {

// The "host:port" key of a connection, kept with the SSL object so that the new-session callback finds it.
void FreeSessionKey(void*, void* key, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::string*>(key);
}

int SessionKeyIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeSessionKey);
    return index;
}

}  // namespace

CTlsCredential::~CTlsCredential() {
    for (auto& [key, session] : sessions_) SSL_SESSION_free(session);
    SSL_CTX_free(ctx_);
}

SSL* CTlsCredential::NewConnection(const std::string& host, int port) {
    SSL* ssl = SSL_new(ctx_);
    if (!ssl) return nullptr;
    auto* key = new std::string(host + ":" + std::to_string(port));
    // From here the SSL object owns the key, and freeing that object deletes the string.
    SSL_set_ex_data(ssl, SessionKeyIndex(), key);
    uint32_t dotted = 0;
    if (!host.empty() && !platform::AddressFromText(host, &dotted))
        SSL_set_tlsext_host_name(ssl, host.c_str());
    // The lock covers both the search and SSL_set_session, which takes its own reference; without
    // it OnNewSession could free the session in between.
    platform::PlainLock lock(sessionsLock_);
    if (auto it = sessions_.find(*key); it != sessions_.end()) SSL_set_session(ssl, it->second);
    return ssl;
}

int CTlsCredential::OnNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<CTlsCredential*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    auto* key = static_cast<std::string*>(SSL_get_ex_data(ssl, SessionKeyIndex()));
    if (!self || !key) return 0;
    platform::PlainLock lock(self->sessionsLock_);
    SSL_SESSION*& slot = self->sessions_[*key];
    if (slot) SSL_SESSION_free(slot);
    slot = session;  // the callback's reference is kept
    // Returning 1 tells OpenSSL that the reference now belongs to the map; the 0 above leaves it
    // with OpenSSL.
    return 1;
}

CSspiProvider::~CSspiProvider() {
    Unload();
}

bool CSspiProvider::Load() {
    if (!LoadSecurityLibrary()) return false;
    if (AcquireCredential()) return true;
    Unload();
    return false;
}

bool CSspiProvider::LoadSecurityLibrary() {
    platform::PlainLock lock(lock_);
    libraryLoaded_ = OPENSSL_init_ssl(0, nullptr) == 1;
    return libraryLoaded_;
}

bool CSspiProvider::AcquireCredential() {
    platform::PlainLock lock(lock_);
    if (!libraryLoaded_) return false;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return false;
    // TLS 1.0 and 1.1 are refused as unsafe; 1.3 is allowed.
    bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1;
    // The gateway's certificate is checked by the TLS client itself, when the merchant asks for it; the trust
    // store is the system's (SSL_CERT_FILE / SSL_CERT_DIR name others).
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    ok = ok && SSL_CTX_set_default_verify_paths(ctx) == 1;
    if (!ok) {
        SSL_CTX_free(ctx);
        return false;
    }
    // OpenSSL stores no sessions in its own cache: it reports new ones to the callback, and the
    // credential's map is where they are looked up.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &CTlsCredential::OnNewSession);
    // The credential now owns ctx and frees it, so the explicit free belongs only to the failure
    // path above.
    std::shared_ptr<CTlsCredential> credential(new CTlsCredential(ctx));
    SSL_CTX_set_app_data(ctx, credential.get());
    if (credential_) credential_->current_ = false;
    credential_ = std::move(credential);
    credentialHeld_ = true;
    return true;
}

bool CSspiProvider::Unload() {
    platform::PlainLock lock(lock_);
    if (credentialHeld_) {
        // Must come before the reset: holders of other references learn of the unload only through
        // this flag.
        credential_->current_ = false;
        credential_.reset();
        credentialHeld_ = false;
    }
    libraryLoaded_ = false;
    return true;
}

std::shared_ptr<CTlsCredential> CSspiProvider::GetCredential() const {
    platform::PlainLock lock(lock_);
    return credential_;
}

bool CSspiProvider::IsLoaded() const {
    platform::PlainLock lock(lock_);
    return credentialHeld_;
}
