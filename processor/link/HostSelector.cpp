/*
 * Keeps two endpoints and a pair of flags saying which one is in use, and swaps them when a
 * failure is reported for the current one. The endpoints are copied from their source, either the
 * environment or a fixed pair, only on a reset, so a changed setting has no effect until then. The
 * public methods take the lock and leave the work to the helpers ending in Locked, which expect it
 * to be held already.
 */
#include "processor/link/HostSelector.h"

#include <utility>

#include "processor/link/Gateway.h"
#include "processor/tcmp/TcmpText.h"

namespace {

constexpr char kPlaceholderAddress[] = "0.0.0.0";
constexpr char kPlaceholderPort[] = "0";

// The port becomes text because endpoints are compared and handed out as strings: 6661 becomes
// "6661".
CHostEndpoint EndpointOf(const CProcessorEndpointSetting& setting) {
    return CHostEndpoint(setting.host, IntToText(setting.port));
}

}  // namespace

CHostEndpoint::CHostEndpoint() : address_(kPlaceholderAddress), port_(kPlaceholderPort) {}

CHostEndpoint::CHostEndpoint(std::string address, std::string port)
    : address_(std::move(address)), port_(std::move(port)) {}

CHostSelector::CHostSelector() {
    // Called without the lock, as no other thread can reach the object during construction.
    ResetLocked();
}

CHostSelector::CHostSelector(CHostEndpoint primary, CHostEndpoint secondary)
    : fromGateway_(false), fixedPrimary_(std::move(primary)), fixedSecondary_(std::move(secondary)) {
    ResetLocked();
}

void CHostSelector::Reset() {
    platform::ScopedLock hold(lock_);
    ResetLocked();
}

CHostEndpoint CHostSelector::GetCurrent() {
    platform::ScopedLock hold(lock_);
    return CurrentLocked();
}

CHostEndpoint CHostSelector::ReportFailure(CHostEndpoint failed) {
    platform::ScopedLock hold(lock_);
    if (primaryInUse_) {
        // Comparing first makes repeated reports harmless: if two workers fail on the primary, the
        // first report moves to the secondary and the second no longer matches, so it does not
        // switch back.
        if (failed == primary_) {
            primaryInUse_ = false;
            secondaryInUse_ = true;
        }
    } else if (failed == secondary_) {
        primaryInUse_ = true;
        secondaryInUse_ = false;
    }
    return CurrentLocked();
}

CHostEndpoint CHostSelector::GetCurrentForDial() {
    platform::ScopedLock hold(lock_);
    return CurrentLocked();
}

void CHostSelector::SetEndpoints(CHostEndpoint primary, CHostEndpoint secondary) {
    platform::ScopedLock hold(lock_);
    fromGateway_ = false;
    fixedPrimary_ = std::move(primary);
    fixedSecondary_ = std::move(secondary);
    ResetLocked();
}

void CHostSelector::UseGateway() {
    platform::ScopedLock hold(lock_);
    fromGateway_ = true;
    ResetLocked();
}

// Exactly one flag is set afterwards, and ReportFailure flips both together, so the placeholder
// return in CurrentLocked is only a fallback.
void CHostSelector::ResetLocked() {
    // The environment is read only when it is the source; fixed endpoints never depend on it.
    const CProcessorGateway gateway = fromGateway_ ? GetProcessorGateway() : CProcessorGateway{};
    primary_ = fromGateway_ ? EndpointOf(gateway.primary) : fixedPrimary_;
    secondary_ = fromGateway_ ? EndpointOf(gateway.secondary) : fixedSecondary_;
    primaryInUse_ = true;
    secondaryInUse_ = false;
}

CHostEndpoint CHostSelector::CurrentLocked() const {
    if (primaryInUse_) return primary_;
    if (secondaryInUse_) return secondary_;
    return CHostEndpoint();
}
