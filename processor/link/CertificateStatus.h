// The certificate statuses of the gateway check: OpenSSL's verify results mapped to the 0x800B01xx codes the
// link reports, and the text of each code. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "processor/link/Layer.h"

inline constexpr int32_t kCertExpired = static_cast<int32_t>(0x800B0101);
inline constexpr int32_t kCertPurpose = static_cast<int32_t>(0x800B0106);
inline constexpr int32_t kCertUntrustedRoot = static_cast<int32_t>(0x800B0109);
inline constexpr int32_t kCertRevoked = static_cast<int32_t>(0x800B010C);
inline constexpr int32_t kCertNameMismatch = static_cast<int32_t>(0x800B010F);

// The status of an OpenSSL verify error (X509_V_ERR_...): expired or not yet valid, untrusted or missing
// root, wrong purpose, revoked and host-name or address mismatch map to their codes; any other error keeps
// its own OpenSSL number, which reads as unknown.
int32_t CertificateStatusOf(int verifyError);

// The text of a status: the named statuses' own texts, "CERT_E_UNKNOWN" for every other value.
std::string GetCertificateErrorText(int32_t status);
