#include "foundation/db/kxDBErrorGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Every exception thrown here is deleted by the guard (the leak checker of the sanitised build proves it).
TEST(DBErrorGuardTest, ReturnsTheTextOfAThrownDatabaseErrorAndNothingOtherwise) {
    int ran = 0;
    EXPECT_EQ(std::nullopt, kxCatchDBError([&] { ++ran; }));
    EXPECT_EQ(std::optional<std::string>("no such table: BATCH"),
              kxCatchDBError([&] { throw new kxCDBException("no such table: BATCH"); }));
    EXPECT_EQ(std::optional<std::string>(""),
              kxCatchDBError([] { throw static_cast<kxCDBException*>(nullptr); }));
    kxIgnoreDBError([] { throw new kxCDBException("closing failed"); });
    EXPECT_THROW(kxCatchDBError([] { throw std::runtime_error("not a database error"); }),
                 std::runtime_error);
    EXPECT_EQ(1, ran);
}

}  // namespace
