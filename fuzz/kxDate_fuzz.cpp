// Any bytes read as a date text in any style, or as a time of day, either give a valid value or fail with
// kxException only; a date that was read formats and reads back in ISO text to the same parts.
#include <cstdint>
#include <cstdlib>

#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxTimeOfDay.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int style = data[0] % 37;
    const kxString text(reinterpret_cast<const char*>(data + 1), static_cast<kxString::size_type>(size - 1));

    try {
        const kxDate date(text, style);
        Check(!date.IsEmpty());
        kxDateParts parts;
        date.GetParts(parts);
        kxDate::Validate(parts);
        const kxDate back(date.ToString(), kxDate::eIso8601);
        kxDateParts again;
        back.GetParts(again);
        Check(again.year == parts.year && again.month == parts.month && again.day == parts.day &&
              again.hour == parts.hour && again.minute == parts.minute && again.second == parts.second);
    } catch (const kxException&) {
    }

    kxTimeOfDay time(3600);
    kxTimeOfDay::Parse(text, time);
    Check(time.GetValue() >= -1 && time.GetValue() <= kxTimeOfDay::kEndOfDay);
    return 0;
}
