// The processor's TLS gateway: a deployment setting, read from the environment (there is no built-in host).
// KTX_PROCESSOR_HOST names the primary endpoint's host and KTX_PROCESSOR_PORT its port (6661 unless set);
// KTX_PROCESSOR_HOST2 and KTX_PROCESSOR_PORT2 name a distinct secondary endpoint (the primary again unless
// the host is set). The host selector takes both endpoints from here. Thread safe: each call reads the
// environment afresh.
#pragma once

#include <string>

#include "processor/link/Layer.h"

class CLogWriter;

inline constexpr int kGatewayPort = 6661;
// The settings: a host name or dotted address, and a port number 1 to 65535.
inline constexpr char kGatewayHostVariable[] = "KTX_PROCESSOR_HOST";
inline constexpr char kGatewayPortVariable[] = "KTX_PROCESSOR_PORT";
inline constexpr char kGatewayHost2Variable[] = "KTX_PROCESSOR_HOST2";
inline constexpr char kGatewayPort2Variable[] = "KTX_PROCESSOR_PORT2";
// The failure text of every connection to the processor while no host is set.
inline constexpr char kNoGatewayHostText[] =
    "No processor host is set: set KTX_PROCESSOR_HOST to the processor gateway's host name or address.";

struct CProcessorEndpointSetting {
    std::string host;  // empty while not set
    int port = kGatewayPort;
};

struct CProcessorGateway {
    CProcessorEndpointSetting primary;
    CProcessorEndpointSetting secondary;
    std::string origin;  // where the values came from, for the start-up log line
};

// The gateway in use. An empty host variable counts as not set; a port variable that is not a number 1 to
// 65535 is ignored and `origin` says so.
CProcessorGateway GetProcessorGateway();

// Logs "Processor gateway %s:%d (%s)" with the primary's host, port and the origin, then the secondary the
// same way when it is distinct; with no host set, the setting that is missing. Called once at start.
void LogProcessorGateway(CLogWriter& log);
