/*
 * Turns the environment into a pair of processor endpoints plus a text telling which values were
 * used, and writes that result to the log. One helper reads a host and port pair and is used for
 * the primary and, when a second host is set, for the secondary. Nothing is cached, so the log
 * line describes the environment at the moment of its own read, not what an earlier caller got.
 */
#include "processor/link/Gateway.h"

#include <cstdlib>

#include "platform/Socket.h"
#include "server/log/LogWriter.h"

namespace {

// One endpoint from its two variables; `origin` gets where its values came from.
CProcessorEndpointSetting ReadEndpoint(const char* hostVariable, const char* portVariable,
                                       std::string& origin) {
    CProcessorEndpointSetting endpoint;
    std::string hostOrigin = std::string("no host: ") + hostVariable + " not set";
    std::string portOrigin = "port 6661";
    if (const char* host = std::getenv(hostVariable); host && *host) {
        endpoint.host = host;
        hostOrigin = std::string("host from ") + hostVariable;
    }
    if (const char* port = std::getenv(portVariable); port && *port) {
        // Zero is the parser's refusal, so "0", "66a" and "65536" all leave the default 6661 in
        // place and the rejected text goes into the origin.
        if (int value = platform::ParsePortNumber(port)) {
            endpoint.port = value;
            portOrigin = std::string("port from ") + portVariable;
        } else {
            portOrigin +=
                std::string("; ") + portVariable + " '" + port + "' ignored: not a port number 1 to 65535";
        }
    }
    origin = hostOrigin + ", " + portOrigin;
    return endpoint;
}

}  // namespace

CProcessorGateway GetProcessorGateway() {
    CProcessorGateway gateway;
    gateway.primary = ReadEndpoint(kGatewayHostVariable, kGatewayPortVariable, gateway.origin);
    // The secondary starts as a copy, so a second port without a second host has no effect.
    gateway.secondary = gateway.primary;
    if (const char* host2 = std::getenv(kGatewayHost2Variable); host2 && *host2) {
        std::string origin;
        // ReadEndpoint overwrites its origin argument, so a separate string keeps the primary's
        // text. The port falls back to 6661, not to the primary's: with 7001 for the primary and
        // no second port, the secondary uses 6661.
        gateway.secondary = ReadEndpoint(kGatewayHost2Variable, kGatewayPort2Variable, origin);
        gateway.origin += "; secondary: " + origin;
    }
    return gateway;
}

void LogProcessorGateway(CLogWriter& log) {
    const CProcessorGateway gateway = GetProcessorGateway();
    if (gateway.primary.host.empty()) {
        WriteLogLine(log, "Processor gateway not set (%s): %s", gateway.origin.c_str(), kNoGatewayHostText);
        return;
    }
    WriteLogLine(log, "Processor gateway %s:%d (%s)", gateway.primary.host.c_str(), gateway.primary.port,
                 gateway.origin.c_str());
    if (gateway.secondary.host != gateway.primary.host || gateway.secondary.port != gateway.primary.port)
        WriteLogLine(log, "Processor gateway, secondary %s:%d", gateway.secondary.host.c_str(),
                     gateway.secondary.port);
}
