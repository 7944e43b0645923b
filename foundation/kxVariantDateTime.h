// The Date/Time and Time values of kxVariant: creating, copying, destroying, reading and rendering the held
// kxDate and kxTimeOfDay objects, kept apart so that the variant's core needs only their names. Any thread,
// one value at a time.
#pragma once

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxArray;

namespace kxVariantDateTime {

// A new object of type (kxVariant::eDateTime or eTime) copied from source; throws kxException for other
// types.
void* NewCopy(int type, const void* source);
// Assigns source's value to the object at target, both of type.
void AssignValue(int type, void* target, const void* source);
// Destroys an object that NewCopy made or a caller attached.
void Delete(int type, void* value);
// kxDate::ToNumber of the date: year * 10000 + month * 100 + day plus the fraction of the day; 0 when empty.
double DateNumber(const void* date);
// True when the time of day is set and later than midnight.
bool TimeAfterMidnight(const void* time);
// The text form: for a date ISO 8601 with milliseconds (empty format) or strftime of format; for a time
// "hh:mm:ss" whatever the format, empty when unset.
kxString Text(int type, const void* value, const kxString& format);
// Appends to params a Date/Time parsed from text with date style 0 (detect); a failed parse throws.
void AddParsedDate(kxArray& params, const kxString& text);

}  // namespace kxVariantDateTime
