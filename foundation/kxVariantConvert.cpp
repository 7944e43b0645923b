// Inspection and conversion of a typed value: lenient numeric readings, the type's zero value and size,
// parsing a text into a value, changing the type of a held value and taking a value converted from another
// variant.
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <type_traits>

#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxStructure.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"
#include "foundation/kxVariantOpsTexts.h"
#include "foundation/kxVariantTexts.h"

namespace T = kxVariantOpsTexts;

namespace {

// The cast is unchecked: V has to be the type stored under the current type code. This overload
// allows writing into the held object, which Empty and SetFromText rely on.
template <typename V>
V& Ref(void* value) {
    return *static_cast<V*>(value);
}

template <typename V>
const V& Ref(const void* value) {
    return *static_cast<const V*>(value);
}

// Depends on the numeric types having adjacent codes. A new type inserted between Integer and
// Double would be accepted as a number for dates and times.
bool IsNumericType(int type) {
    return type >= kxVariant::eInteger && type <= kxVariant::eDouble;
}

// A floating value truncated toward zero to a signed 32-bit integer; NaN gives 0 and values beyond the range
// give its nearest end, so that no conversion is undefined.
int32_t TruncateToInt(double value) {
    // Has to come first: comparisons with NaN are false, so it would pass both range checks and
    // reach the cast.
    if (std::isnan(value)) return 0;
    // Both ends of the 32-bit range are exact as double, so the comparisons do not round.
    // 3000000000.0 gives 2147483647, and -2.9 reaches the cast and gives -2.
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Takes the text's own characters as the content. Numbers and other values get here by way of
// GetString, so the buffer holds their written form.
kxBase64Buffer BufferOf(const kxString& text) {
    kxBase64Buffer buffer;
    buffer.SetBytes(text.Text(), static_cast<int>(text.Length()), true, true);
    return buffer;
}

kxDate DateOfNumber(double value) {
    kxDate date;
    date.SetValue(value);
    return date;
}

// Sets target to source's reading through the getter of type (Integer to SecuredString) as an owned copy.
// A getter's failure propagates and leaves target as it was.
void SetByGetter(kxVariant& target, const kxVariant& source, int type) {
    // The getter has finished and its result is bound to value before CopyValue touches target.
    // That order lets ChangeType pass the same variant as source and target.
    auto set = [&](const auto& value) { target.CopyValue(&value, type); };
    switch (type) {
        case kxVariant::eInteger:
            set(source.GetInteger());
            break;
        case kxVariant::eUnsignedInteger:
            set(source.GetUnsignedInteger());
            break;
        case kxVariant::eLong:
            set(source.GetLong());
            break;
        case kxVariant::eUnsignedLong:
            set(source.GetUnsignedLong());
            break;
        case kxVariant::eFloat:
            set(source.GetFloat());
            break;
        case kxVariant::eDouble:
            set(source.GetDouble());
            break;
        case kxVariant::eBoolean:
            set(source.GetBoolean());
            break;
        case kxVariant::eString:
            set(source.GetString());
            break;
        case kxVariant::eSecuredString:
            // GetSecuredString already gives what CopyValue expects, so the result is passed on
            // directly and not by address like the others.
            target.CopyValue(source.GetSecuredString(), type);
            break;
        default:
            break;
    }
}

// Runs body and throws any failure again as a kxException of format, whose %s is the inner message.
template <typename Body>
auto Wrapped(const char* format, Body body) -> decltype(body()) {
    try {
        // The return also works for a body without a result, as in Empty, because the return type
        // is taken from the body.
        return body();
    } catch (const kxException& failure) {
        const kxString& message = failure.Message();
        // The new exception is built inside the handler, while the inner message still exists. An
        // empty message is replaced, so the %s is not left blank.
        throw kxException(format, message.Length() != 0 ? message.Text() : kxVariantTexts::kUnknownError);
    } catch (const std::exception& failure) {
        const char* message = failure.what();
        throw kxException(format,
                          (message != nullptr && *message != '\0') ? message : kxVariantTexts::kUnknownError);
    } catch (...) {
        throw kxException(format, kxVariantTexts::kUnknownError);
    }
}

// Runs body; false when it fails. Used where a failed conversion leaves the value as it was.
template <typename Body>
bool Attempt(Body body) {
    // Bodies build the new value first and call CopyValue last, so a text or number that cannot be
    // converted fails before the held value is replaced.
    try {
        body();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// --- Lenient readings
// -------------------------------------------------------------------------------------------

int32_t kxVariant::ToInteger() const {
    // Types without a numeric reading, such as secured strings, buffers and containers, give 0, as
    // does a variant without data. A failure in a reading is thrown again with the text for
    // integer conversion.
    return Wrapped(T::kIntegerFailed, [this]() -> int32_t {
        // A NULL variant can still have a type, so the type alone does not prove that there is
        // data. Mapping it to eInvalid leads to the default case and keeps Ref from following a
        // null pointer.
        switch (m_pData == nullptr ? eInvalid : GetType()) {
            case eInteger:
            case eLong:
                return Ref<int32_t>(m_pData);
            case eUnsignedInteger:
            case eUnsignedLong:
                // Keeps the 32 bits instead of limiting the value: 4000000000 becomes -294967296.
                // The same number held as Double goes through TruncateToInt and becomes
                // 2147483647.
                return static_cast<int32_t>(Ref<uint32_t>(m_pData));
            case eTime:
                return Ref<kxTimeOfDay>(m_pData).GetValue();
            case eFloat:
                return TruncateToInt(Ref<float>(m_pData));
            case eDouble:
                return TruncateToInt(Ref<double>(m_pData));
            case eBoolean:
                return Ref<bool>(m_pData) ? 1 : 0;
            case eString:
                return Ref<kxString>(m_pData).ToInt();
            case eDateTime:
                return TruncateToInt(Ref<kxDate>(m_pData).ToNumber());
            default:
                return 0;
        }
    });
}

// Follows the same type rules as ToInteger but without truncation or range limits: each 32-bit
// integer, signed or unsigned, fits a double exactly, so 4000000000 stays 4000000000.
double kxVariant::ToDouble() const {
    return Wrapped(T::kDoubleFailed, [this]() -> double {
        switch (m_pData == nullptr ? eInvalid : GetType()) {
            case eInteger:
            case eLong:
                return Ref<int32_t>(m_pData);
            case eUnsignedInteger:
            case eUnsignedLong:
                return Ref<uint32_t>(m_pData);
            case eTime:
                return Ref<kxTimeOfDay>(m_pData).GetValue();
            case eFloat:
                return Ref<float>(m_pData);
            case eDouble:
                return Ref<double>(m_pData);
            case eBoolean:
                return Ref<bool>(m_pData) ? 1.0 : 0.0;
            case eString:
                return Ref<kxString>(m_pData).ToDouble();
            case eDateTime:
                return Ref<kxDate>(m_pData).ToNumber();
            default:
                return 0.0;
        }
    });
}

// --- Zero values and sizes
// --------------------------------------------------------------------------------------

bool kxVariant::IsEmpty() const {
    // Tells whether the value is the zero or blank of its type: 0, false, a text of length 0, a
    // container without elements. A variant without data counts as empty too, while a NaN does
    // not, as it is not equal to 0.
    return Wrapped(T::kEmptinessFailed, [this]() -> bool {
        switch (m_pData == nullptr ? eInvalid : GetType()) {
            case eInteger:
            case eLong:
                return Ref<int32_t>(m_pData) == 0;
            case eUnsignedInteger:
            case eUnsignedLong:
                return Ref<uint32_t>(m_pData) == 0;
            case eFloat:
                return Ref<float>(m_pData) == 0.0f;
            case eDouble:
                return Ref<double>(m_pData) == 0.0;
            case eBoolean:
                return !Ref<bool>(m_pData);
            case eString:
            case eSecuredString:
                // Reads both kinds of text through kxString, which relies on a kxSecuredString
                // being readable as a kxString at the same address.
                return Ref<kxString>(m_pData).Length() == 0;  // a secured string's cipher text
            case eDateTime:
                return Ref<kxDate>(m_pData).IsEmpty();
            case eTime:
                // Asks whether the time is set and does not compare its number with 0.
                return !Ref<kxTimeOfDay>(m_pData).IsSet();
            case eBase64:
                return Ref<kxBase64Buffer>(m_pData).IsEmpty();
            case eArray:
                return Ref<kxArray>(m_pData).GetCount() == 0;
            case eStructure:
                return Ref<kxStructure>(m_pData).GetCount() == 0;
            default:
                return true;
        }
    });
}

// Resets the value in place and keeps its type and storage. With an attached object that the
// variant does not own, the owner's object is changed as well. A variant without data is left
// alone; to drop the value and its type, ChangeType with eInvalid is the way.
void kxVariant::Empty() {
    Wrapped(T::kEmptyFailed, [this]() {
        switch (m_pData == nullptr ? eInvalid : GetType()) {
            case eInteger:
            case eLong:
                Ref<int32_t>(m_pData) = 0;
                break;
            case eUnsignedInteger:
            case eUnsignedLong:
                Ref<uint32_t>(m_pData) = 0;
                break;
            case eFloat:
                Ref<float>(m_pData) = 0.0f;
                break;
            case eDouble:
                Ref<double>(m_pData) = 0.0;
                break;
            case eBoolean:
                Ref<bool>(m_pData) = false;
                break;
            case eString:
                Ref<kxString>(m_pData).Empty();
                break;
            case eSecuredString:
                Ref<kxSecuredString>(m_pData).Empty(true);
                break;
            case eDateTime:
                Ref<kxDate>(m_pData) = kxDate();
                break;
            case eTime:
                Ref<kxTimeOfDay>(m_pData) = kxTimeOfDay();
                break;
            case eBase64:
                Ref<kxBase64Buffer>(m_pData).Release();
                break;
            case eArray:
                Ref<kxArray>(m_pData).RemoveAll();
                break;
            case eStructure:
                Ref<kxStructure>(m_pData).RemoveAll();
                break;
            default:
                break;
        }
    });
}

// The unit depends on the type: bytes for single values and buffers, characters for texts,
// elements or members for containers. The fixed numbers are written out and do not follow the size
// of the C++ classes.
uint32_t kxVariant::Size() const {
    return Wrapped(T::kSizeFailed, [this]() -> uint32_t {
        switch (m_pData == nullptr ? eInvalid : GetType()) {
            case eInteger:
            case eUnsignedInteger:
            case eLong:
            case eUnsignedLong:
            case eFloat:
            case eTime:
                return 4;
            case eDouble:
            case eDateTime:
                return 8;
            case eBoolean:
                return 1;
            case eString:
            case eSecuredString:
                // For a secured string this is the length of the stored cipher text, not of the
                // text it protects.
                return Ref<kxString>(m_pData).Length();
            case eBase64:
                return static_cast<uint32_t>(Ref<kxBase64Buffer>(m_pData).GetLength());
            case eArray:
                return Ref<kxArray>(m_pData).GetCount();
            case eStructure:
                return Ref<kxStructure>(m_pData).GetCount();
            default:
                return 0;
        }
    });
}

// --- Conversions
// ------------------------------------------------------------------------------------------------

bool kxVariant::ConvertFrom(const kxVariant& source) {
    // Without source data there is nothing to convert, and the value held so far stays as it is.
    if (source.m_pData == nullptr) return false;
    // The target type is read from this variant even when it holds no data, so a NULL of type
    // Integer can receive a converted value.
    const int type = GetType();
    const int sourceType = source.GetType();
    if (sourceType == eArray || sourceType == eStructure) {
        // A container is copied only into a variant of the same container type. Copying onto
        // itself is refused, because the data would be source and destination at once.
        if (type != sourceType || &source == this) return false;
        CopyValue(source.m_pData, type);
        return true;
    }
    switch (type) {
        case eInteger:
        case eUnsignedInteger:
        case eLong:
        case eUnsignedLong:
        case eFloat:
        case eDouble:
        case eBoolean:
        case eString:
        case eSecuredString:
            // Outside Attempt, so a getter that fails throws to the caller. For dates, times and
            // buffers below, a failure gives false instead.
            SetByGetter(*this, source, type);
            return true;
        // A date or time from one of its own kind is copied; any other source is read as a number.
        case eDateTime:
            return Attempt([&]() {
                if (sourceType == eDateTime) {
                    CopyValue(source.m_pData, type);
                } else {
                    // A text source is read as a number here and not parsed as a date; ChangeType
                    // is the method that parses a held text.
                    const kxDate value = DateOfNumber(source.GetDouble());
                    CopyValue(&value, type);
                }
            });
        case eTime:
            return Attempt([&]() {
                if (sourceType == eTime) {
                    CopyValue(source.m_pData, type);
                } else {
                    const kxTimeOfDay value(static_cast<int>(source.GetLong()));
                    CopyValue(&value, type);
                }
            });
        case eBase64:
            return Attempt([&]() {
                // The buffer is complete before CopyValue runs, so a failing GetString leaves the
                // old value in place.
                const kxBase64Buffer value = BufferOf(source.GetString());
                CopyValue(&value, type);
            });
        default:
            return false;  // no type, or a container from a single value
    }
}

// Without data it creates a default value of the type; with data it converts what is held.
// Conversions through the getters can throw, while those to a date or time report a failure as
// false and keep the old value.
bool kxVariant::ChangeType(int type) {
    if (m_pData == nullptr) {
        // A new default value of the type.
        switch (type) {
            case eInteger:
            case eLong: {
                // Integer and Long share one 32-bit form, so a single local serves both and only
                // the type code passed to CopyValue differs.
                const int32_t value = 0;
                CopyValue(&value, type);
                break;
            }
            case eUnsignedInteger:
            case eUnsignedLong: {
                const uint32_t value = 0;
                CopyValue(&value, type);
                break;
            }
            case eFloat: {
                const float value = 0.0f;
                CopyValue(&value, type);
                break;
            }
            case eDouble: {
                const double value = 0.0;
                CopyValue(&value, type);
                break;
            }
            case eBoolean: {
                const bool value = false;
                CopyValue(&value, type);
                break;
            }
            case eString: {
                const kxString value;
                CopyValue(&value, type);
                break;
            }
            case eSecuredString: {
                const kxSecuredString value;
                CopyValue(&value, type);
                break;
            }
            case eDateTime: {
                const kxDate value;
                CopyValue(&value, type);
                break;
            }
            case eTime: {
                const kxTimeOfDay value(0);
                CopyValue(&value, type);
                break;
            }
            case eBase64: {
                const kxBase64Buffer value;
                CopyValue(&value, type);
                break;
            }
            case eArray: {
                // A variant without data can become an empty container this way, although a held
                // single value cannot be turned into one.
                const kxArray value;
                CopyValue(&value, type);
                break;
            }
            case eStructure: {
                const kxStructure value;
                CopyValue(&value, type);
                break;
            }
            default:
                break;
        }
        // Returned even when a default value was just created: true is kept for a held value that
        // was converted or released.
        return false;
    }

    // Everything is decided from the type held before the change, so it is read once up front.
    // Asking for the type already held returns false and leaves the value untouched.
    const int held = GetType();
    if (type == held || held < eInteger || held > eBase64 || type < eInvalid || type > eStructure)
        return false;
    switch (type) {
        case eInvalid:
            // Unlike Empty, which writes a zero value, this releases the value itself.
            FreeValue();
            return true;
        case eInteger:
        case eUnsignedInteger:
        case eLong:
        case eUnsignedLong:
        case eFloat:
        case eDouble:
        case eBoolean:
        case eString:
        case eSecuredString:
            // Source and target are the same variant. This works because SetByGetter reads the
            // value through the getter before it replaces it.
            SetByGetter(*this, *this, type);
            return true;
        case eDateTime:
            // A date can be made from a number or from a text. Other held types fall through to
            // false with the value unchanged.
            if (IsNumericType(held)) {
                return Attempt([&]() {
                    const kxDate value = DateOfNumber(GetDouble());
                    CopyValue(&value, type);
                });
            }
            if (held == eString) {
                return Attempt([&]() {
                    // The held text is parsed into a separate date first. Only after that does
                    // CopyValue replace the text, so the parser never reads from a value already
                    // released.
                    const kxDate value(Ref<kxString>(m_pData), kxDate::eDetectDateFormat);
                    CopyValue(&value, type);
                });
            }
            return false;
        case eTime:
            if (IsNumericType(held)) {
                return Attempt([&]() {
                    // A numeric value goes through GetLong to a whole number, whereas a held text
                    // is handed to the time's own parser below.
                    const kxTimeOfDay value(static_cast<int>(GetLong()));
                    CopyValue(&value, type);
                });
            }
            if (held == eString) {
                return Attempt([&]() {
                    const kxTimeOfDay value(Ref<kxString>(m_pData));
                    CopyValue(&value, type);
                });
            }
            return false;
        case eBase64: {
            // Not run through Attempt: if GetString fails, the exception reaches the caller, where
            // ConvertFrom would return false.
            const kxBase64Buffer value = BufferOf(GetString());
            CopyValue(&value, type);
            return true;
        }
        default:
            return false;  // a single value does not become a container
    }
}

// eInvalid as type means "keep the present type", and a variant that has none becomes a String.
// True means the text was stored; false is returned only for a container or an unknown type code,
// since a text that fails to parse throws.
bool kxVariant::SetFromText(int type, const kxString& text) {
    const int target = type != eInvalid ? type : GetType();
    if (target == eInvalid) {
        CopyValue(&text, eString);
        return true;
    }
    // Checked before anything is parsed or stored, so a refused type leaves the variant unchanged.
    if (target < eInvalid || target > eStructure || target == eArray || target == eStructure) return false;

    // With type 0 the parsed value is written into the object already held; a variant without one (NULL)
    // gets a new value instead.
    const bool intoHeld = type == eInvalid && m_pData != nullptr;
    // V is taken from the argument, so each case must pass exactly the type stored under target.
    // Writing in place keeps the object's address: "12" given to an Integer holding 5 changes that
    // same integer to 12, and an attached object is updated for its owner too. A type named by the
    // caller goes through CopyValue, even if it equals the current one.
    auto store = [&](const auto& value) {
        using V = std::remove_cvref_t<decltype(value)>;
        if (intoHeld) {
            Ref<V>(m_pData) = value;
        } else {
            CopyValue(&value, target);
        }
    };
    switch (target) {
        case eInteger:
            // The argument is parsed before store runs, here and in the cases below, so a parser
            // that throws leaves the held value as it was.
            store(text.ToInt());
            break;
        case eUnsignedInteger:
            store(text.ToUInt());
            break;
        case eLong:
            store(text.ToLong());
            break;
        case eUnsignedLong:
            store(text.ToULong());
            break;
        case eFloat:
            store(text.ToFloat());
            break;
        case eDouble:
            store(text.ToDouble());
            break;
        case eBoolean:
            store(text.ToBool());
            break;
        case eString:
            store(text);
            break;
        case eSecuredString: {
            kxSecuredString value;
            // The secured value is prepared in a local and then stored like the others, so both
            // ways of storing work for it.
            kxSecuredString::SetText(value, text.Text(), text.Length());
            store(value);
            break;
        }
        case eDateTime:
            // Text that is not a date throws out of this method; there is no Attempt here to turn
            // the failure into false as ChangeType does.
            store(kxDate(text, kxDate::eDetectDateFormat));
            break;
        case eTime:
            store(kxTimeOfDay(text));
            break;
        case eBase64:
            store(BufferOf(text));
            break;
        default:
            break;
    }
    return true;
}
