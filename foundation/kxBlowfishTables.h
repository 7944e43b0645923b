// The standard initial P-array and S-boxes of the Blowfish key schedule (kxBlowfish).
// Constant data: any thread may read it.
#pragma once

#include <cstdint>

#include "foundation/Layer.h"

namespace kxblowfish_tables {

extern const std::uint32_t kInitialP[18];
extern const std::uint32_t kInitialS[4][256];

}  // namespace kxblowfish_tables
