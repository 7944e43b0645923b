/*
 * Translates certificate verify errors in two steps: CertificateStatusOf folds OpenSSL's numbers
 * into a few statuses, and GetCertificateErrorText looks a status up in a fixed table. A number
 * the first step passes through unchanged finds no entry in the second and gets the unknown text.
 */
#include "processor/link/CertificateStatus.h"

#include <openssl/x509_vfy.h>

namespace {

// The status is unsigned because 0x800B0101 and its neighbours don't fit a positive int32_t.
struct StatusText {
    uint32_t status;
    const char* text;
};

// Holds more codes than CertificateStatusOf returns, so a status from elsewhere gets its text too.
constexpr StatusText kStatusTexts[] = {
    {0x800B0101, "SSL Certificate is Expired."},
    {0x800B0102, "CERT_E_VALIDITYPERIODNESTING"},
    {0x800B0103, "CERT_E_ROLE"},
    {0x800B0104, "CERT_E_PATHLENCONST"},
    {0x800B0105, "CERT_E_CRITICAL"},
    {0x800B0106, "CERT_E_PURPOSE"},
    {0x800B0107, "CERT_E_ISSUERCHAINING"},
    {0x800B0108, "CERT_E_MALFORMED"},
    {0x800B0109, "SSL Certificate - Untrusted Root"},
    {0x800B010A, "CERT_E_CHAINING"},
    {0x800B010B, "TRUST_E_FAIL"},
    {0x800B010C, "SSL Certificate Has Been Revoked."},
    {0x800B010D, "CERT_E_UNTRUSTEDTESTROOT"},
    {0x800B010E, "CERT_E_REVOCATION_FAILURE"},
    {0x800B010F, "SSL Certificate Common Name Does Not Match."},
    {0x800B0110, "CERT_E_WRONG_USAGE"},
};
constexpr char kUnknownText[] = "CERT_E_UNKNOWN";

}  // namespace

int32_t CertificateStatusOf(int verifyError) {
    switch (verifyError) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return kCertExpired;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return kCertUntrustedRoot;
        case X509_V_ERR_INVALID_PURPOSE:
            return kCertPurpose;
        case X509_V_ERR_CERT_REVOKED:
            return kCertRevoked;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return kCertNameMismatch;
        // OpenSSL's numbers are small and not negative, while the mapped codes are negative as
        // int32_t, so the two can't collide. X509_V_OK also passes through, as 0, and its text
        // would be the unknown one.
        default:
            return verifyError;
    }
}

std::string GetCertificateErrorText(int32_t status) {
    // The cast gives the entry the sign of the argument, so both sides compare as the same
    // negative number.
    for (const auto& entry : kStatusTexts)
        if (static_cast<int32_t>(entry.status) == status) return entry.text;
    return kUnknownText;
}
