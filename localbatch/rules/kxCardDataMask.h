// The fixed masks of card data that the local batch store and its reply writer fall back on when a masking
// statement gives nothing (an account number that starts with "=", a track without an expiry date): card
// data is then masked by its own text, never kept or written in clear. Plain functions; any thread.
#pragma once

#include <cstdint>

#include "foundation/kxString.h"
#include "foundation/kxWipingString.h"
#include "localbatch/Layer.h"

// An account number with all but its last four characters masked with "X", as mask('X',0,length-4) masks it.
kxWipingString MaskAccountNumber(const kxString& text);
// An expiry date with every character masked with "X".
kxWipingString MaskExpiryDate(const kxString& text);
// The mask of an element that carries card data: AcctNo and ExpDate masked as above, any other element's text
// as it is.
kxWipingString MaskCardData(int32_t elementId, const kxString& text);
