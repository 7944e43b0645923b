#include "processor/link/Gateway.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() { ::unsetenv(name_); }

private:
    const char* name_;
};

TEST(GatewayTest, BuiltInValuesAndTheirOverrides) {
    struct Case {
        const char* name;
        const char* host;  // KTX_PROCESSOR_HOST, nullptr: unset
        const char* port;  // KTX_PROCESSOR_PORT, nullptr: unset
        std::string expectHost;
        int expectPort;
        std::string origin;
    };
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, "tcmp.worldpay.com", 6661, "built-in host, built-in port"},
        {"both set", "cert.example.test", "16661", "cert.example.test", 16661,
         "host from KTX_PROCESSOR_HOST, port from KTX_PROCESSOR_PORT"},
        {"empty host", "", "7000", "tcmp.worldpay.com", 7000, "built-in host, port from KTX_PROCESSOR_PORT"},
        {"port not a number", "127.0.0.1", "66a", "127.0.0.1", 6661,
         "host from KTX_PROCESSOR_HOST, built-in port; KTX_PROCESSOR_PORT '66a' ignored: not a port number 1 "
         "to 65535"},
        {"port out of range", nullptr, "65536", "tcmp.worldpay.com", 6661,
         "built-in host, built-in port; KTX_PROCESSOR_PORT '65536' ignored: not a port number 1 to 65535"},
        {"port zero", nullptr, "0", "tcmp.worldpay.com", 6661,
         "built-in host, built-in port; KTX_PROCESSOR_PORT '0' ignored: not a port number 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable host("KTX_PROCESSOR_HOST", c.host), port("KTX_PROCESSOR_PORT", c.port);
        CProcessorGateway gateway = GetProcessorGateway();
        EXPECT_EQ(c.expectHost, gateway.host);
        EXPECT_EQ(c.expectPort, gateway.port);
        EXPECT_EQ(c.origin, gateway.origin);
    }
}

}  // namespace
