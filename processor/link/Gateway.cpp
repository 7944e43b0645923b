#include "processor/link/Gateway.h"

#include <cstdlib>

#include "server/log/LogWriter.h"

namespace {

// A decimal port 1 to 65535, nothing else; 0 for anything else.
int ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535 ? value : 0;
}

}  // namespace

CProcessorGateway GetProcessorGateway() {
    CProcessorGateway gateway{kGatewayHost, kGatewayPort, ""};
    std::string hostOrigin = "built-in host", portOrigin = "built-in port";
    if (const char* host = std::getenv(kGatewayHostVariable); host && *host) {
        gateway.host = host;
        hostOrigin = std::string("host from ") + kGatewayHostVariable;
    }
    if (const char* port = std::getenv(kGatewayPortVariable); port && *port) {
        if (int value = ParsePort(port)) {
            gateway.port = value;
            portOrigin = std::string("port from ") + kGatewayPortVariable;
        } else {
            portOrigin = std::string("built-in port; ") + kGatewayPortVariable + " '" + port +
                         "' ignored: not a port number 1 to 65535";
        }
    }
    gateway.origin = hostOrigin + ", " + portOrigin;
    return gateway;
}

void LogProcessorGateway(CLogWriter& log) {
    CProcessorGateway gateway = GetProcessorGateway();
    WriteLogLine(log, "Processor gateway %s:%d (%s)", gateway.host.c_str(), gateway.port,
                 gateway.origin.c_str());
}
