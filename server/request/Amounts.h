// Amount texts with two decimals ("12.50") and integer cents, the amount syntax of requests, and the
// underscore/blank swaps of free-text fields. Free functions without state; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "server/request/ClientText.h"
#include "server/request/Layer.h"

// Cents of an amount text. Blanks are ignored, a missing decimal part stays as it is ("12" gives 12),
// decimals beyond the second are dropped, and any '-' makes the amount negative. Values beyond the 32-bit
// range are clamped to it; text without digits gives 0.
int32_t AmountToCents(const std::string& amount);
// Amount text of a cents text: "1250" gives "12.50", "5" gives "0.05", "" gives "0.00". A leading '-' gives
// the negative amount of the rest ("-5" gives "-0.05").
std::string CentsToAmount(const std::string& cents);
// Amount text of a number of cents: 123456 gives "1234.56".
std::string CentsToAmount(int32_t cents);
// The amount text of a client's cents text as a log line shows it: formatted (CentsToAmount) first, then
// escaped (ForTheLog), so that the point put in cuts no escape in two.
std::string AmountForTheLog(const CClientText& cents);
// True for a well-formed request amount: 3 to 9 characters (at most 8 with a '-'), only digits, '-' and
// one '.', and the '.' third from the end.
bool IsValidAmount(const std::string& amount);

std::string UnderscoresToSpaces(std::string text);
std::string SpacesToUnderscores(std::string text);
