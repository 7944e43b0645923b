/*
 * Exercises the selector's starting point, its switching between two endpoints and the change of
 * source. Fixed endpoints with different hosts and ports make a switch visible, which the
 * gateway's default of two equal endpoints would hide. The tests that use the gateway compare
 * against what it returns at that moment, so they need no particular host to be set.
 */
#include "processor/link/HostSelector.h"

#include <gtest/gtest.h>

#include "processor/link/Gateway.h"

namespace {

const CHostEndpoint kPrimary("primary.example", "6661");
const CHostEndpoint kSecondary("10.0.0.2", "7001");

TEST(HostSelector, StartsOnTheGateway) {
    CHostSelector selector;
    const CProcessorGateway gateway = GetProcessorGateway();
    EXPECT_EQ(selector.GetCurrent(),
              CHostEndpoint(gateway.primary.host, std::to_string(gateway.primary.port)));
    // Both endpoints are the gateway: a report of the current value always matches the one in use.
    const CHostEndpoint current = selector.GetCurrent();
    // Each report does flip the flags inside, but as both endpoints are equal the returned value
    // stays the same. This holds while no distinct secondary is set in the environment.
    EXPECT_EQ(selector.ReportFailure(current), current);
    EXPECT_EQ(selector.ReportFailure(current), current);
}

TEST(HostSelector, FailOverBetweenTwoEndpoints) {
    struct Step {
        const char* name;
        CHostEndpoint reported;  // the endpoint whose connection failed
        CHostEndpoint current;   // in use afterwards
    };
    const Step steps[] = {
        {"failure of the primary switches", kPrimary, kSecondary},
        {"late report of the primary changes nothing", kPrimary, kSecondary},
        {"placeholder changes nothing", CHostEndpoint(), kSecondary},
        {"same address, other port changes nothing", CHostEndpoint("10.0.0.2", "6661"), kSecondary},
        {"address differing in case changes nothing", CHostEndpoint("PRIMARY.example", "6661"), kSecondary},
        {"failure of the secondary switches back", kSecondary, kPrimary},
        {"late report of the secondary changes nothing", kSecondary, kPrimary},
        {"primary fails again", kPrimary, kSecondary},
    };
    CHostSelector selector(kPrimary, kSecondary);
    EXPECT_EQ(selector.GetCurrent(), kPrimary);
    for (const Step& step : steps) {
        EXPECT_EQ(selector.ReportFailure(step.reported), step.current) << step.name;
        // Read again after the report, to prove that the returned endpoint is also the stored
        // state.
        EXPECT_EQ(selector.GetCurrent(), step.current) << step.name;
        EXPECT_EQ(selector.GetCurrentForDial(), step.current) << step.name;
    }
    // The last step leaves the secondary in use, so this shows that a reset really returns to the
    // primary.
    selector.Reset();
    EXPECT_EQ(selector.GetCurrent(), kPrimary);
}

TEST(HostSelector, EndpointsCanBeSetAndTheGatewayRestored) {
    CHostSelector selector;
    const CHostEndpoint gateway = selector.GetCurrent();
    selector.SetEndpoints(kPrimary, kSecondary);
    // Moves to the secondary first, so that UseGateway has to restore both the source and the
    // choice of the primary.
    EXPECT_EQ(selector.ReportFailure(kPrimary), kSecondary);
    selector.UseGateway();
    EXPECT_EQ(selector.GetCurrent(), gateway);
}

TEST(HostEndpoint, PlaceholderIsAllZeros) {
    EXPECT_EQ(CHostEndpoint().GetAddress(), "0.0.0.0");
    EXPECT_EQ(CHostEndpoint().GetPort(), "0");
}

}  // namespace
