/*
 * Checks how the gateway settings are read from the environment, and that a connection attempt
 * without a host fails with the text naming the missing variable. The scoped helpers put the four
 * variables into a known state before the code under test runs and unset them when the scope ends.
 * The environment belongs to the whole process, so a value set here is visible to everything else
 * running in it until then.
 */
#include "processor/link/Gateway.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Event.h"
#include "processor/link/HostSelector.h"
#include "processor/link/TcpClientSocket.h"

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
    ~ScopedVariable() {
        // A moved-from object has a null name and must leave the variable alone, or it would clear
        // a setting that its new owner still holds.
        if (name_) ::unsetenv(name_);
    }
    ScopedVariable(ScopedVariable&& other) noexcept : name_(other.name_) { other.name_ = nullptr; }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
};

// Sets the four gateway variables for the life of the object (nullptr: unset) and unsets them afterwards.
class ScopedGateway {
public:
    ScopedGateway(const char* host, const char* port, const char* host2 = nullptr,
                  const char* port2 = nullptr)
        : vars_{ScopedVariable("KTX_PROCESSOR_HOST", host), ScopedVariable("KTX_PROCESSOR_PORT", port),
                ScopedVariable("KTX_PROCESSOR_HOST2", host2), ScopedVariable("KTX_PROCESSOR_PORT2", port2)} {}

private:
    // One guard for each variable. Those given as nullptr are cleared too, so values inherited
    // from the shell that runs the tests cannot leak into a case.
    ScopedVariable vars_[4];
};

TEST(GatewayTest, HostIsARequiredSettingAndThePortDefaultsTo6661) {
    struct Case {
        const char* name;
        const char* host;  // KTX_PROCESSOR_HOST, nullptr: unset
        const char* port;  // KTX_PROCESSOR_PORT, nullptr: unset
        const char* host2;
        const char* port2;
        std::string expectHost, expectHost2;
        int expectPort, expectPort2;
        std::string origin;
    };
    // Each row gives the four inputs, then the expected hosts, ports and exact origin text. The
    // rows cover the edges of the port range: "0" and "65536" fall just outside 1 to 65535 and
    // give 6661, while "66a" shows that trailing letters reject the whole value instead of
    // yielding 66. In the second row the port 7000 is still taken although the host counts as
    // missing, because the two are read independently.
    const Case cases[] = {
        {"nothing set: no host at all", nullptr, nullptr, nullptr, nullptr, "", "", 6661, 6661,
         "no host: KTX_PROCESSOR_HOST not set, port 6661"},
        {"empty host counts as not set", "", "7000", nullptr, nullptr, "", "", 7000, 7000,
         "no host: KTX_PROCESSOR_HOST not set, port from KTX_PROCESSOR_PORT"},
        {"both set", "cert.example.test", "16661", nullptr, nullptr, "cert.example.test", "cert.example.test",
         16661, 16661, "host from KTX_PROCESSOR_HOST, port from KTX_PROCESSOR_PORT"},
        {"port not a number", "127.0.0.1", "66a", nullptr, nullptr, "127.0.0.1", "127.0.0.1", 6661, 6661,
         "host from KTX_PROCESSOR_HOST, port 6661; KTX_PROCESSOR_PORT '66a' ignored: not a port number 1 to "
         "65535"},
        {"port out of range", "h.example", "65536", nullptr, nullptr, "h.example", "h.example", 6661, 6661,
         "host from KTX_PROCESSOR_HOST, port 6661; KTX_PROCESSOR_PORT '65536' ignored: not a port number 1 "
         "to "
         "65535"},
        {"port zero", "h.example", "0", nullptr, nullptr, "h.example", "h.example", 6661, 6661,
         "host from KTX_PROCESSOR_HOST, port 6661; KTX_PROCESSOR_PORT '0' ignored: not a port number 1 to "
         "65535"},
        {"distinct secondary", "a.example", "7001", "b.example", "7002", "a.example", "b.example", 7001, 7002,
         "host from KTX_PROCESSOR_HOST, port from KTX_PROCESSOR_PORT; secondary: host from "
         "KTX_PROCESSOR_HOST2, port from KTX_PROCESSOR_PORT2"},
        {"secondary port alone changes nothing", "a.example", nullptr, nullptr, "7002", "a.example",
         "a.example", 6661, 6661, "host from KTX_PROCESSOR_HOST, port 6661"},
        {"secondary host on the default port", "a.example", "7001", "b.example", nullptr, "a.example",
         "b.example", 7001, 6661,
         "host from KTX_PROCESSOR_HOST, port from KTX_PROCESSOR_PORT; secondary: host from "
         "KTX_PROCESSOR_HOST2, port 6661"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so its destructor clears the variables before the next
        // row sets its own.
        ScopedGateway set(c.host, c.port, c.host2, c.port2);
        CProcessorGateway gateway = GetProcessorGateway();
        EXPECT_EQ(c.expectHost, gateway.primary.host);
        EXPECT_EQ(c.expectPort, gateway.primary.port);
        EXPECT_EQ(c.expectHost2, gateway.secondary.host);
        EXPECT_EQ(c.expectPort2, gateway.secondary.port);
        EXPECT_EQ(c.origin, gateway.origin);
    }
}

// Without a host setting nothing is looked up or connected: the connect fails at once and says what to set.
TEST(GatewayTest, NoHostFailsEveryConnectionAtOnce) {
    // Must come before the selector, whose constructor reads the environment and keeps the
    // endpoints it finds.
    ScopedGateway unset(nullptr, nullptr);
    CHostSelector selector;
    const CHostEndpoint endpoint = selector.GetCurrent();
    EXPECT_EQ("", endpoint.GetAddress());
    platform::Event stop(true);
    CTcpClientSocket client(stop);
    EXPECT_FALSE(client.ConnectToServerByHostName(endpoint.GetAddress(), 6661, 45000));
    EXPECT_EQ(kLinkNoHostSet, client.GetErrorCode());
    // Spelled out instead of using kNoGatewayHostText, so that a change to the wording shows up
    // here.
    EXPECT_EQ(
        "No processor host is set: set KTX_PROCESSOR_HOST to the processor gateway's host name or address.",
        client.GetErrorText());
}

}  // namespace
