// The processor's TLS gateway: its built-in host name and port, and the environment variables that override
// them for tests and certification hosts. The host selector takes both endpoints from here. Thread safe: each
// call reads the environment afresh.
#pragma once

#include <string>

class CLogWriter;

// The built-in gateway. The host name is also the name the gateway's certificate is checked against.
inline constexpr char kGatewayHost[] = "tcmp.worldpay.com";
inline constexpr int kGatewayPort = 6661;
// The overrides: a host name or dotted address, and a port number 1 to 65535.
inline constexpr char kGatewayHostVariable[] = "KTX_PROCESSOR_HOST";
inline constexpr char kGatewayPortVariable[] = "KTX_PROCESSOR_PORT";

struct CProcessorGateway {
    std::string host;
    int port = kGatewayPort;
    std::string origin;  // where the values came from, for the start-up log line
};

// The gateway in use. An empty host variable is ignored; a port variable that is not a number 1 to 65535 is
// ignored and `origin` says so.
CProcessorGateway GetProcessorGateway();

// Logs "Processor gateway %s:%d (%s)" with the host, the port and the origin. Called once at start.
void LogProcessorGateway(CLogWriter& log);
