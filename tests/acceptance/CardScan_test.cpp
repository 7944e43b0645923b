// The card-data scan the scenarios rely on: it must find a clear card number wherever a server could write
// one, or a clean scan proves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/Harness.h"

namespace acceptance {
namespace {

TEST(CardScanTest, FindsLuhnValidRunsOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"<AcctNo>4111111111111111</AcctNo>", {"4111111111111111"}},
        {"Track2=4111111111111111=2512", {"4111111111111111"}},
        {"AcctNo=378282246310005\x1c", {"378282246310005"}},  // 15 digits
        {"<AcctNo>XXXXXXXXXXXX1111</AcctNo>", {}},
        {"4111111111111112", {}},                        // fails the check
        {"411111111111", {}},                            // 12 digits
        {"DC1 00AB4111111111111111CDEF0123456789", {}},  // inside hexadecimal text
        {"N00002612120010004AP0001", {}},                // a reply code's batch and item numbers
    };
    for (const Case& c : cases) EXPECT_EQ(c.found, CardNumbersIn(c.text)) << c.text;
}

}  // namespace
}  // namespace acceptance
