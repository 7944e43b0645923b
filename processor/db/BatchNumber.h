// Batch numbers: nine characters, the local date as "%y%m%d" followed by a sequence 001 to 999 within that
// day. Free functions without state; any thread.
#pragma once

#include <string>

#include "platform/Clock.h"
#include "processor/db/Layer.h"

// The date part of a batch number for `now`: local "%y%m%d".
std::string BatchDayText(platform::TimePoint now);
// The first batch number of the day `day` ("%y%m%d"): day followed by "001".
std::string FirstBatchNumber(const std::string& day);
// The number that follows `batchNo` on the day `day`: its last three digits plus one when it is of that day,
// else 1; a sequence above 999 (or below 1) starts again at 001 of the same day.
std::string NextBatchNumber(const std::string& batchNo, const std::string& day);
