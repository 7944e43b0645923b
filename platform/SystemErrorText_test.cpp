/*
 * Compares whole texts, line ending included, for three known codes, one stored without a full
 * stop, and one unknown code.
 */
#include "platform/SystemErrorText.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SystemErrorText, KnownCodesEndInCrLfUnknownAreEmpty) {
    EXPECT_EQ("Keyset does not exist\r\n", SystemErrorText(0x80090016));
    EXPECT_EQ("Key does not exist.\r\n", SystemErrorText(0x8009000D));
    EXPECT_EQ("More data is available.\r\n", SystemErrorText(234));
    EXPECT_EQ("", SystemErrorText(0x12345678));
}

}  // namespace
}  // namespace platform
