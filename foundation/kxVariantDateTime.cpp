/*
 * Copies, assigns, deletes and formats date and time objects held behind untyped pointers,
 * choosing the class by the kxVariant type code. Functions that take a code throw for any other
 * type. The rest trust the pointer to be of the kind they expect.
 */
#include "foundation/kxVariantDateTime.h"

#include <memory>

#include "foundation/kxArray.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"
#include "foundation/kxVariantTexts.h"

namespace kxVariantDateTime {

namespace {

constexpr int kIsoStyle = 1;     // ISO 8601 with milliseconds
constexpr int kDetectStyle = 0;  // the parser finds the style
constexpr char kTimeSeparator = ':';

// Being noreturn, this lets NewCopy and Text end without a return value.
[[noreturn]] void NotDateOrTime(int type) {
    throw kxException(kxVariantTexts::kInvalidType, kxVariant::TypeName(type));
}

// The cast is unchecked, so the type code must match the object. No copy is made.
const kxDate& Date(const void* value) {
    return *static_cast<const kxDate*>(value);
}
const kxTimeOfDay& Time(const void* value) {
    return *static_cast<const kxTimeOfDay*>(value);
}

}  // namespace

// The caller owns the result and must release it through Delete with the same type.
void* NewCopy(int type, const void* source) {
    if (type == kxVariant::eDateTime) return new kxDate(Date(source));
    if (type == kxVariant::eTime) return new kxTimeOfDay(Time(source));
    NotDateOrTime(type);
}

// The target must already be a constructed object of that type; its address stays the same.
void AssignValue(int type, void* target, const void* source) {
    if (type == kxVariant::eDateTime) {
        *static_cast<kxDate*>(target) = Date(source);
    } else if (type == kxVariant::eTime) {
        *static_cast<kxTimeOfDay*>(target) = Time(source);
    } else {
        NotDateOrTime(type);
    }
}

// Deleting needs the real class, since a void pointer would run no destructor.
void Delete(int type, void* value) {
    if (type == kxVariant::eDateTime) {
        delete static_cast<kxDate*>(value);
    } else if (type == kxVariant::eTime) {
        delete static_cast<kxTimeOfDay*>(value);
    } else {
        NotDateOrTime(type);
    }
}

double DateNumber(const void* date) {
    return Date(date).ToNumber();
}

bool TimeAfterMidnight(const void* time) {
    // Unset is -1 and sorts first: only a set time later than midnight compares above 0 seconds.
    return Time(time).Compare(kxTimeOfDay(0)) > 0;
}

// An empty format selects ISO style for dates. Times ignore the format.
kxString Text(int type, const void* value, const kxString& format) {
    if (type == kxVariant::eDateTime) {
        return format.Length() == 0 ? Date(value).FormatDate(kIsoStyle, '\0', true)
                                    : Date(value).FormatStrftime(format);
    }
    if (type == kxVariant::eTime) return Time(value).Text(true, false, kTimeSeparator);
    NotDateOrTime(type);
}

// Parsing comes first, so if it throws, params is unchanged.
void AddParsedDate(kxArray& params, const kxString& text) {
    params.AddDate(kxDate(text, kDetectStyle));
}

}  // namespace kxVariantDateTime
