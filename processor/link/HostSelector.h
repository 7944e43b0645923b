// CHostSelector: the processor's primary and secondary endpoint and which one the next
// connection uses; a failed connection reported back moves it to the other one.
// Thread safe: every operation takes the selector's lock for its whole run and hands out copies.
#pragma once

#include <string>

#include "platform/CriticalSection.h"
#include "processor/link/Layer.h"

// One processor endpoint: host name or dotted address, and the TCP port as decimal text (callers use atoi).
class CHostEndpoint {
public:
    // The placeholder endpoint ("0.0.0.0", "0").
    CHostEndpoint();
    CHostEndpoint(std::string address, std::string port);
    virtual ~CHostEndpoint() = default;
    CHostEndpoint(const CHostEndpoint&) = default;
    CHostEndpoint& operator=(const CHostEndpoint&) = default;

    std::string GetAddress() const { return address_; }
    std::string GetPort() const { return port_; }
    // Exact (case-sensitive) comparison of both texts.
    bool operator==(const CHostEndpoint&) const = default;

private:
    std::string address_;
    std::string port_;
};

class CHostSelector {
public:
    // The endpoints are the processor gateway's settings (GetProcessorGateway, read at every Reset): the
    // primary, and the secondary (the primary again unless a distinct one is set); the primary in use. With
    // no host set their address is empty, and every connection fails with kNoGatewayHostText.
    CHostSelector();
    // Fixed endpoints instead of the gateway (tests and certification set-ups), so that a fail-over between
    // two different hosts can be seen; the primary in use.
    CHostSelector(CHostEndpoint primary, CHostEndpoint secondary);
    virtual ~CHostSelector() = default;
    CHostSelector(const CHostSelector&) = delete;
    CHostSelector& operator=(const CHostSelector&) = delete;

    // Sets both endpoints again from their source and puts the primary in use.
    void Reset() KX_EXCLUDES(lock_);
    // The endpoint in use; the placeholder when neither is.
    CHostEndpoint GetCurrent() KX_EXCLUDES(lock_);
    // A connection to `failed` did not succeed: when it is the endpoint in use (address and port texts
    // equal), the other one is put in use; a report about an endpoint no longer in use changes nothing, so
    // several workers failing on the same endpoint cause one switch. Returns the endpoint now in use.
    CHostEndpoint ReportFailure(CHostEndpoint failed) KX_EXCLUDES(lock_);
    // As GetCurrent; the batch upload over dial asks through this one.
    CHostEndpoint GetCurrentForDial() KX_EXCLUDES(lock_);

    // Replaces the source of the endpoints by fixed ones and resets (tests).
    void SetEndpoints(CHostEndpoint primary, CHostEndpoint secondary) KX_EXCLUDES(lock_);
    // Makes the gateway the source again and resets.
    void UseGateway() KX_EXCLUDES(lock_);

private:
    void ResetLocked() KX_REQUIRES(lock_);
    CHostEndpoint CurrentLocked() const KX_REQUIRES(lock_);

    platform::CriticalSection lock_;
    CHostEndpoint primary_ KX_GUARDED_BY(lock_);
    CHostEndpoint secondary_ KX_GUARDED_BY(lock_);
    bool primaryInUse_ KX_GUARDED_BY(lock_) = false;
    bool secondaryInUse_ KX_GUARDED_BY(lock_) = false;
    bool fromGateway_ KX_GUARDED_BY(lock_) = true;
    CHostEndpoint fixedPrimary_ KX_GUARDED_BY(lock_);
    CHostEndpoint fixedSecondary_ KX_GUARDED_BY(lock_);
};
