/*
 * Makes, in memory, the keys and certificates of a TLS test set-up whose server certificate can
 * carry one chosen defect, and puts the CA certificate on disk as PEM. Mint works in a fixed
 * order, because each step signs with or copies from the one before: both keys, the self-signed
 * CA, the server certificate, then the file. Both certificates come from MakeCertificate, which a
 * CertSpec drives and which adds extensions as OpenSSL configuration text. The object keeps
 * ownership of keys and certificates until its destructor, so the pointers its accessors lend must
 * not outlive it.
 */
#include "tools/SimCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace tools {

namespace {

constexpr long kDay = 24L * 60 * 60;
constexpr char kOtherHostName[] = "other-host.invalid";

bool IsDottedAddress(const std::string& host) {
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // "hash" reads the subject's public key and "keyid" the issuer's key identifier, so the
    // context needs both certificates.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    return ok;
}

struct CertSpec {
    std::string commonName;
    long serial;
    long notBefore, notAfter;  // seconds from now
    bool isCa;
    std::string subjectAltName;    // empty: none
    std::string extendedKeyUsage;  // empty: none
};

// A certificate for `key`, signed by `issuerKey` under `issuer` (itself when `issuer` is null).
X509* MakeCertificate(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    X509* cert = X509_new();
    if (!cert) return nullptr;
    // Version 2 means X.509 v3, as the field counts from zero; extensions need v3. From here `ok`
    // skips the remaining steps after a first failure.
    bool ok = X509_set_version(cert, 2) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(cert), spec.serial) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(cert), spec.notBefore) &&
              X509_gmtime_adj(X509_getm_notAfter(cert), spec.notAfter) && X509_set_pubkey(cert, key) == 1;
    X509_NAME* name = X509_get_subject_name(cert);
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1,
                                          -1, 0) == 1;
    // The name is copied, so the CN must be in place first, or a self-signed certificate would get
    // an empty issuer.
    ok = ok && X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name) == 1;
    X509* signer = issuer ? issuer : cert;
    ok = ok && AddExtension(cert, signer, NID_basic_constraints, spec.isCa ? "critical,CA:TRUE" : "CA:FALSE");
    ok = ok && AddExtension(cert, signer, NID_key_usage,
                            spec.isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    ok = ok && AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer) ok = ok && AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (!spec.subjectAltName.empty())
        ok = ok && AddExtension(cert, signer, NID_subject_alt_name, spec.subjectAltName);
    if (!spec.extendedKeyUsage.empty())
        ok = ok && AddExtension(cert, signer, NID_ext_key_usage, spec.extendedKeyUsage);
    // Signing comes last because the signature covers the fields and extensions set above. It
    // returns the signature's length, not 1.
    ok = ok && X509_sign(cert, issuerKey, EVP_sha256()) > 0;
    if (!ok) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

}  // namespace

// The OpenSSL free functions accept null, so a Mint that stopped halfway needs no special case.
SimCertificates::~SimCertificates() {
    X509_free(serverCert_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
}

bool SimCertificates::Mint(const std::string& hostName, SimCertificate kind, const std::string& folder,
                           std::string* error) {
    caKey_ = EVP_EC_gen("P-256");
    serverKey_ = EVP_EC_gen("P-256");
    if (!caKey_ || !serverKey_) {
        *error = "key generation failed";
        return false;
    }
    caCert_ = MakeCertificate({"Simulated Processor Test CA", 1, -kDay, 30 * kDay, true, "", ""}, caKey_,
                              nullptr, caKey_);
    if (!caCert_) {
        *error = "CA certificate could not be made";
        return false;
    }
    const std::string named = kind == SimCertificate::kOtherName ? kOtherHostName : hostName;
    CertSpec spec{named,       2, -kDay, 30 * kDay, false, (IsDottedAddress(named) ? "IP:" : "DNS:") + named,
                  "serverAuth"};
    // The start moves back too, so the period still runs forwards: from 30 days ago to one day
    // ago.
    if (kind == SimCertificate::kExpired) {
        spec.notBefore = -30 * kDay;
        spec.notAfter = -kDay;
    }
    if (kind == SimCertificate::kClientPurpose) spec.extendedKeyUsage = "clientAuth";
    serverCert_ = kind == SimCertificate::kSelfSigned ? MakeCertificate(spec, serverKey_, nullptr, serverKey_)
                                                      : MakeCertificate(spec, serverKey_, caCert_, caKey_);
    if (!serverCert_) {
        *error = "server certificate could not be made";
        return false;
    }
    caFile_ = folder + "/ca.pem";
    FILE* out = std::fopen(caFile_.c_str(), "w");
    if (!out) {
        *error = "cannot write " + caFile_;
        return false;
    }
    bool written = PEM_write_X509(out, caCert_) == 1;
    // fclose stands first so that it runs even after a failed write; it also reports buffered data
    // that could not be flushed.
    written = std::fclose(out) == 0 && written;
    if (!written) *error = "cannot write " + caFile_;
    return written;
}

}  // namespace tools
