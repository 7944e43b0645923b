#include "processor/link/Gateway.h"

#include <cstdlib>
#include <string_view>

namespace processor {
namespace {

constexpr char kBuiltInHost[] = "tcmp.worldpay.com";
constexpr int kBuiltInPort = 6661;
constexpr char kHostVariable[] = "KTX_PROCESSOR_HOST";
constexpr char kPortVariable[] = "KTX_PROCESSOR_PORT";

}  // namespace

std::string GatewayHost() {
    const char* host = std::getenv(kHostVariable);
    return host && *host ? std::string(host) : std::string(kBuiltInHost);
}

int GatewayPort() {
    const char* text = std::getenv(kPortVariable);
    if (!text || !*text) return kBuiltInPort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return *end == '\0' && port >= 1 && port <= 65535 ? static_cast<int>(port) : kBuiltInPort;
}

}  // namespace processor
