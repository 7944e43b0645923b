#include "foundation/kxVariantDateTime.h"

#include "foundation/kxException.h"
#include "foundation/kxVariant.h"
#include "foundation/kxVariantTexts.h"

// The date and time-of-day classes are not part of the library yet: Date/Time and Time values cannot be made,
// so nothing below is reached for an existing value.
namespace kxVariantDateTime {

namespace {

[[noreturn]] void Unsupported(int type) {
    throw kxException(kxVariantTexts::kInvalidType, kxVariant::TypeName(type));
}

}  // namespace

void* NewCopy(int type, const void*) { Unsupported(type); }
void AssignValue(int type, void*, const void*) { Unsupported(type); }
void Delete(int, void*) {}
double DateNumber(const void*) { return 0.0; }
bool TimeAfterMidnight(const void*) { return false; }
kxString Text(int, const void*, const kxString&) { return kxString(); }
void AddParsedDate(kxArray&, const kxString&) { Unsupported(kxVariant::eDateTime); }

}  // namespace kxVariantDateTime
