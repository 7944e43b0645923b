// The local batch store's one reader of money texts: request and reply amounts, the partial-approval total,
// the money columns it writes and the amounts of its index keys all read "1,500.00" as 1500.00. Any thread.
#pragma once

#include "foundation/kxString.h"
#include "localbatch/Layer.h"

// text without its thousands separators (",") and surrounding white space.
kxString AmountText(const kxString& text);
// The amount AmountText(text) starts with, as atof reads it (0 for no number).
double ReadAmount(const kxString& text);
