// Test certificates for the simulated processor: a test CA minted at start, written out for the client's
// trust store, and one server certificate of a chosen kind issued from it. Written from the X.509 rules,
// sharing no code with the server. One object per simulator; its owner's thread.
#pragma once

#include <string>

#include "tools/Layer.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace tools {

enum class SimCertificate {
    kValid,          // issued by the test CA for the host name, valid now, for server use
    kExpired,        // as kValid, but its validity ended yesterday
    kOtherName,      // as kValid, but for another host name
    kSelfSigned,     // for the host name, but signed by itself rather than the test CA
    kClientPurpose,  // as kValid, but for client authentication only
};

class SimCertificates {
public:
    SimCertificates() = default;
    ~SimCertificates();
    SimCertificates(const SimCertificates&) = delete;
    SimCertificates& operator=(const SimCertificates&) = delete;

    // Mints the CA and the server certificate for `hostName` (a dotted address becomes an address entry) and
    // writes the CA certificate to `folder`/ca.pem. False with `error` set when anything fails.
    bool Mint(const std::string& hostName, SimCertificate kind, const std::string& folder,
              std::string* error);

    X509* ServerCertificate() const { return serverCert_; }
    EVP_PKEY* ServerKey() const { return serverKey_; }
    // The CA certificate file a client trusts (SSL_CERT_FILE in tests).
    const std::string& CaFile() const { return caFile_; }

private:
    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCert_ = nullptr;
    std::string caFile_;
};

}  // namespace tools
