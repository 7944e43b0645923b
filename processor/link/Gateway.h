// The processor's TLS gateway: a built-in host name and port, which the environment variables
// KTX_PROCESSOR_HOST and KTX_PROCESSOR_PORT override (tests, certification hosts). Any thread.
#pragma once

#include <string>

namespace processor {

// KTX_PROCESSOR_HOST when set and not empty, else the built-in host name.
std::string GatewayHost();
// KTX_PROCESSOR_PORT when it holds a port number 1 to 65535, else 6661.
int GatewayPort();

}  // namespace processor
