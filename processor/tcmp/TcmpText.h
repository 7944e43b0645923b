// The small text functions of the TCMP records: zero-filled numbers, blank-padded texts and bounded
// substrings (SafeMid is the record's own, in server/TranRequest.h). Free functions without state; any
// thread.
#pragma once

#include <string>

#include "processor/tcmp/Layer.h"

// "%d" of the value, then ZeroPadNumber to the width.
std::string FormatNumber(long value, int width);
// A text whose leading number (atol) is 0 becomes "0"; then its last `width` characters after `width` zeros
// in front, so a short text is zero-filled and a longer one keeps its last `width` characters.
std::string ZeroPadNumber(const std::string& text, int width);
// The text followed by blanks, cut to `width` characters.
std::string PadRight(const std::string& text, int width);
// The rest of the text from `start`, or "" when start is not below the length.
std::string MidFrom(const std::string& text, int start);
// "%d" of a number.
std::string IntToText(int value);
// The leading decimal number of a text as atol reads it (blanks, a sign, digits), clamped to the range of
// long instead of overflowing; 0 when there are no digits.
long LeadingNumber(const std::string& text);
