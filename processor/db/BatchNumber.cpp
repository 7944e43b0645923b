/*
 * Builds batch numbers as text from a day part and a three-digit sequence. The first and the
 * following numbers both go through WithSequence, so the zero padding is the same for both.
 */
#include "processor/db/BatchNumber.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kDayLength = 6;
constexpr int kLastSequence = 999;

std::string WithSequence(const std::string& day, int sequence) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%03d", day.c_str(), sequence);
    return text;
}

}  // namespace

std::string BatchDayText(platform::TimePoint now) {
    const std::tm local = platform::LocalTime(now);
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d", &local);
    return text;
}

std::string FirstBatchNumber(const std::string& day) {
    return WithSequence(day, 1);
}

std::string NextBatchNumber(const std::string& batchNo, const std::string& day) {
    int n = 0;
    if (batchNo.compare(0, kDayLength, day, 0, kDayLength) == 0 && batchNo.size() >= kDayLength) {
        const std::string last = batchNo.size() > 3 ? batchNo.substr(batchNo.size() - 3) : batchNo;
        n = std::atoi(last.c_str());
    }
    // With day "261212", "261212007" gives 008. 999 gives 1000 and wraps to 001. A number of
    // another day leaves n at 0, so it also gives 001.
    int sequence = n + 1;
    if (sequence > kLastSequence || sequence < 1) sequence = 1;
    return WithSequence(day, sequence);
}
