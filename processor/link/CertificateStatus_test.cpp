/*
 * Runs chosen OpenSSL verify errors through both steps, number to status and status to text, then
 * asks for texts directly.
 */
#include "processor/link/CertificateStatus.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

namespace {

// The results the simulated processor cannot produce; the others are checked against it in the TLS client
// tests.
TEST(CertificateStatusTest, VerifyResultsMapToStatusAndText) {
    struct Case {
        int verifyError;
        int32_t status;
        const char* text;
    };
    // One error stands for each group it belongs to; the signature failure has no code of its own,
    // so it must come back as the same number and read as unknown.
    const Case cases[] = {
        {X509_V_ERR_CERT_NOT_YET_VALID, static_cast<int32_t>(0x800B0101), "SSL Certificate is Expired."},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, static_cast<int32_t>(0x800B0109),
         "SSL Certificate - Untrusted Root"},
        {X509_V_ERR_CERT_REVOKED, static_cast<int32_t>(0x800B010C), "SSL Certificate Has Been Revoked."},
        {X509_V_ERR_IP_ADDRESS_MISMATCH, static_cast<int32_t>(0x800B010F),
         "SSL Certificate Common Name Does Not Match."},
        {X509_V_ERR_CERT_SIGNATURE_FAILURE, X509_V_ERR_CERT_SIGNATURE_FAILURE, "CERT_E_UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, CertificateStatusOf(c.verifyError)) << c.verifyError;
        EXPECT_EQ(c.text, GetCertificateErrorText(c.status)) << c.verifyError;
    }
    // No verify error maps to this status, so only a direct lookup reaches the table's last entry;
    // the next line asks for the value just past it.
    EXPECT_EQ("CERT_E_WRONG_USAGE", GetCertificateErrorText(static_cast<int32_t>(0x800B0110)));
    EXPECT_EQ("CERT_E_UNKNOWN", GetCertificateErrorText(static_cast<int32_t>(0x800B0111)));
}

}  // namespace
