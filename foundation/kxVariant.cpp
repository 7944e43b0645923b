/*
 * Holds one value of a type chosen at run time behind an untyped pointer, and copies, frees,
 * converts and prints it by its type tag. The flags byte carries that tag with an owner and a null
 * mark, so pointer and flags must change together. Values enter as owned copies through CopyValue,
 * or as shared pointers through Attach and Assign; FreeValue lets them go. The number getters go
 * through ReadWhole and ReadNumber, the object getters through CheckedObject, and ToText makes the
 * text form. A null value keeps its type without data, while an empty variant has neither data nor
 * null mark.
 */
#include "foundation/kxVariant.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxException.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxStructure.h"
#include "foundation/kxVariantDateTime.h"
#include "foundation/kxVariantTexts.h"

namespace T = kxVariantTexts;

namespace {

// Relies on the enum listing the value types in one run from eInteger to eStructure; a type
// outside that run is refused by Attach and cannot be set to null.
bool IsValueType(int type) {
    return type >= kxVariant::eInteger && type <= kxVariant::eStructure;
}

// The cast is unchecked: V must be the type that NewCopy creates for the tag, such as int32_t for
// both eInteger and eLong.
template <typename V>
V& Ref(void* value) {
    return *static_cast<V*>(value);
}

template <typename V>
const V& Ref(const void* value) {
    return *static_cast<const V*>(value);
}

// A new owned copy of the value of type at source. Containers are created with room for 25 elements.
void* NewCopy(int type, const void* source) {
    switch (type) {
        // Both signed types are stored in 32 bits, whatever the width of long on the platform, so
        // source must point at an int32_t.
        case kxVariant::eInteger:
        case kxVariant::eLong:
            return new int32_t(Ref<int32_t>(source));
        case kxVariant::eUnsignedInteger:
        case kxVariant::eUnsignedLong:
            return new uint32_t(Ref<uint32_t>(source));
        case kxVariant::eFloat:
            return new float(Ref<float>(source));
        case kxVariant::eDouble:
            return new double(Ref<double>(source));
        case kxVariant::eBoolean:
            return new bool(Ref<bool>(source));
        case kxVariant::eString:
            return new kxString(Ref<kxString>(source));
        // The copy keeps the stored cipher text as it is.
        case kxVariant::eSecuredString:
            return new kxSecuredString(Ref<kxSecuredString>(source));
        case kxVariant::eDateTime:
        case kxVariant::eTime:
            return kxVariantDateTime::NewCopy(type, source);
        case kxVariant::eBase64:
            return new kxBase64Buffer(Ref<kxBase64Buffer>(source));
        case kxVariant::eArray: {
            // The unique_ptr frees a half-filled array when Reserve or DeepCopyFrom throws;
            // release gives it up only after the copy has succeeded.
            auto array = std::make_unique<kxArray>();
            array->Reserve(25);
            array->DeepCopyFrom(&Ref<kxArray>(source));
            return array.release();
        }
        case kxVariant::eStructure: {
            auto structure = std::make_unique<kxStructure>();
            structure->DeepCopyFrom(&Ref<kxStructure>(source));
            return structure.release();
        }
        default:
            throw kxException(T::kInvalidType, kxVariant::TypeName(type));
    }
}

// Assigns the value at source to the object of the same type at target.
void AssignInto(int type, void* target, const void* source) {
    // The object at target keeps its address, so pointers handed out earlier go on seeing the
    // current value. The caller must have checked that the types match.
    switch (type) {
        case kxVariant::eInteger:
        case kxVariant::eLong:
            Ref<int32_t>(target) = Ref<int32_t>(source);
            break;
        case kxVariant::eUnsignedInteger:
        case kxVariant::eUnsignedLong:
            Ref<uint32_t>(target) = Ref<uint32_t>(source);
            break;
        case kxVariant::eFloat:
            Ref<float>(target) = Ref<float>(source);
            break;
        case kxVariant::eDouble:
            Ref<double>(target) = Ref<double>(source);
            break;
        case kxVariant::eBoolean:
            Ref<bool>(target) = Ref<bool>(source);
            break;
        case kxVariant::eString:
            Ref<kxString>(target) = Ref<kxString>(source);
            break;
        case kxVariant::eSecuredString:
            Ref<kxSecuredString>(target) = Ref<kxSecuredString>(source);
            break;
        case kxVariant::eDateTime:
        case kxVariant::eTime:
            kxVariantDateTime::AssignValue(type, target, source);
            break;
        case kxVariant::eBase64:
            Ref<kxBase64Buffer>(target) = Ref<kxBase64Buffer>(source);
            break;
        case kxVariant::eArray:
            Ref<kxArray>(target).DeepCopyFrom(&Ref<kxArray>(source));
            break;
        case kxVariant::eStructure:
            Ref<kxStructure>(target).DeepCopyFrom(&Ref<kxStructure>(source));
            break;
        default:
            throw kxException(T::kInvalidType, kxVariant::TypeName(type));
    }
}

// Destroys an owned value of type.
void DeleteValue(int type, void* value) {
    // Deleting through a void pointer is undefined and would run no destructor, so the tag selects
    // the type to cast back to. An owned pointer that came in through Attach must therefore have
    // been made with new as the type of its tag.
    switch (type) {
        case kxVariant::eInteger:
        case kxVariant::eLong:
            delete static_cast<int32_t*>(value);
            break;
        case kxVariant::eUnsignedInteger:
        case kxVariant::eUnsignedLong:
            delete static_cast<uint32_t*>(value);
            break;
        case kxVariant::eFloat:
            delete static_cast<float*>(value);
            break;
        case kxVariant::eDouble:
            delete static_cast<double*>(value);
            break;
        case kxVariant::eBoolean:
            delete static_cast<bool*>(value);
            break;
        case kxVariant::eString:
            delete static_cast<kxString*>(value);
            break;
        case kxVariant::eSecuredString:
            delete static_cast<kxSecuredString*>(value);
            break;
        case kxVariant::eDateTime:
        case kxVariant::eTime:
            kxVariantDateTime::Delete(type, value);
            break;
        case kxVariant::eBase64:
            delete static_cast<kxBase64Buffer*>(value);
            break;
        case kxVariant::eArray:
            delete static_cast<kxArray*>(value);
            break;
        case kxVariant::eStructure:
            delete static_cast<kxStructure*>(value);
            break;
        default:
            throw kxException(T::kInvalidType, kxVariant::TypeName(type));
    }
}

// Keeps the wrapped error messages from ending in nothing when an exception has a null or empty
// text.
const char* MessageOf(const std::exception& failure) {
    const char* text = failure.what();
    return (text != nullptr && *text != '\0') ? text : T::kUnknownError;
}

// A floating value truncated toward zero through a 64-bit integer. NaN gives 0; a value beyond the 64-bit
// range gives the nearest end of the getter's own range (low, high).
int64_t TruncateWhole(double value, int64_t low, int64_t high) {
    if (std::isnan(value)) return 0;
    // The upper bound is 2 to the power 63, which no longer fits and is therefore excluded. 3.9
    // gives 3, -3.9 gives -3 and 1e20 gives high. The getters narrow the result to 32 bits
    // afterwards, so -1.0 read as unsigned becomes 4294967295, while -1e20 gives low, which is 0.
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) return static_cast<int64_t>(value);
    return value > 0 ? high : low;
}

// A double narrowed to float; beyond the float range it becomes an infinity of the same sign.
float NarrowToFloat(double value) {
    // Casting a finite double beyond the float range is undefined in C++, so 1e39 is turned into
    // infinity explicitly. NaN and infinities take the plain cast.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// --- Formats applied to a value
// ---------------------------------------------------------------------------------

enum class ArgKind { Signed, Unsigned, Floating, Text };

// At most three digits of width or of precision in a caller's format (up to 999 characters).
constexpr size_t kMaxFormatDigits = 3;

// Checks that a caller's printf-style format holds at most one conversion, that it fits the kind of the one
// argument, and takes no further arguments ("*", "%n", positional "$"); returns it without length modifiers
// so that the argument is passed as int, unsigned int, double or const char*. A format that does not fit
// throws.
kxString CheckedFormat(const kxString& format, ArgKind kind, int type) {
    // Walks the format once and copies what is accepted. For a floating argument "%08.3lf" passes
    // with flag 0, width 8 and precision 3, loses its l and comes out as "%08.3f". A format
    // without any conversion is accepted and yields just its literal text.
    const std::string& in = format.Str();
    std::string out;
    out.reserve(in.size());
    int conversions = 0;
    // This lambda always throws; its return type only allows the checks below to be written as
    // return statements.
    auto refuse = [&]() -> kxString {
        throw kxException(T::kBadFormat, format.Text(), kxVariant::TypeName(type));
    };
    for (size_t i = 0; i < in.size(); ++i) {
        out += in[i];
        if (in[i] != '%') continue;
        // A doubled percent sign is literal text: both characters are copied and it does not count
        // as the one conversion.
        if (i + 1 < in.size() && in[i + 1] == '%') {
            out += in[++i];
            continue;
        }
        ++i;
        while (i < in.size() && std::strchr("-+ #0'", in[i]) != nullptr) out += in[i++];
        // Width and precision are bounded: a caller's "%.999999999f" must not make one value's text huge.
        auto number = [&]() {
            size_t digits = 0;
            while (i < in.size() && in[i] >= '0' && in[i] <= '9') {
                out += in[i++];
                // The fourth digit refuses the format, so 999 passes and 1000 does not.
                if (++digits > kMaxFormatDigits) return false;
            }
            return true;
        };
        if (!number()) return refuse();
        if (i < in.size() && in[i] == '.') {
            out += in[i++];
            if (!number()) return refuse();
        }
        while (i < in.size() && std::strchr("hlLqjzt", in[i]) != nullptr) ++i;  // length modifiers dropped
        // The format ended after the percent sign, its flags or its digits, so there is no
        // conversion to match with the argument.
        if (i >= in.size()) return refuse();
        const char conversion = in[i];
        const char* allowed = nullptr;
        // A star or a dollar sign arrives here as the conversion character, is in none of the
        // lists and is refused. "%s" for a number is refused the same way, since printf would take
        // the number for an address.
        switch (kind) {
            case ArgKind::Signed:
            case ArgKind::Unsigned:
                allowed = "diouxXc";
                break;
            case ArgKind::Floating:
                allowed = "fFeEgGaA";
                break;
            case ArgKind::Text:
                allowed = "s";
                break;
        }
        if (std::strchr(allowed, conversion) == nullptr || ++conversions > 1) return refuse();
        out += conversion;
    }
    return kxString(std::move(out));
}

// Callers pass a format that is not empty; an empty one would print nothing instead of the number.
kxString FormatSigned(const kxString& format, int type, int value) {
    return kxString::Formatted(CheckedFormat(format, ArgKind::Signed, type).Text(), value);
}

kxString FormatUnsigned(const kxString& format, int type, unsigned int value) {
    return kxString::Formatted(CheckedFormat(format, ArgKind::Unsigned, type).Text(), value);
}

kxString FormatFloating(const kxString& format, int type, double value) {
    // The empty format is handled here, unlike in the two functions above, so ToText can pass its
    // format on unchecked for floating values.
    if (format.Length() == 0) return kxString::Formatted(T::kDoubleFormat, value);
    return kxString::Formatted(CheckedFormat(format, ArgKind::Floating, type).Text(), value);
}

// The HTML form of a String value: quoted, spaces and angle brackets escaped, line ends as breaks.
kxString HtmlEscaped(const kxString& text) {
    if (text.Length() == 0) return kxString(T::kHtmlEmptyText);
    kxString out = kxString(T::kHtmlQuote) + text + T::kHtmlQuote;
    out.Replace(" ", T::kHtmlSpace);
    // Angle brackets are replaced before the breaks go in, so that markup in kHtmlBreak is not
    // escaped in turn.
    out.Replace("<", T::kHtmlLess);
    out.Replace(">", T::kHtmlGreater);
    // The pair must go before the single line feed; the other way round, a carriage return would
    // be left in front of each break.
    out.Replace("\r\n", T::kHtmlBreak);
    out.Replace("\n", T::kHtmlBreak);
    return out;
}

// Lets a Base64 value take the same text conversions as a String value when it is read as a number
// or a boolean.
kxString BytesText(const void* buffer) {
    kxString text;
    Ref<kxBase64Buffer>(buffer).GetBytes(text);
    return text;
}

}  // namespace

// --- Construction and destruction
// -------------------------------------------------------------------------------

kxVariant::kxVariant() = default;

// A failed copy leaves an empty variant instead of throwing, here and in the other constructors
// that take a value, so the caller has to look at the variant to notice.
kxVariant::kxVariant(const int& value) {
    try {
        const int32_t held = value;
        CopyValue(&held, eInteger);
    } catch (...) {
        m_pData = nullptr;
        m_flags = kEmptyFlags;
    }
}

kxVariant::kxVariant(const long& value) {
    try {
        // CopyValue reads an eLong source as int32_t, so it gets the address of a converted local
        // and not that of the long, which may be wider.
        const int32_t held = static_cast<int32_t>(value);
        CopyValue(&held, eLong);
    } catch (...) {
        m_pData = nullptr;
        m_flags = kEmptyFlags;
    }
}

kxVariant::kxVariant(const double& value) {
    try {
        CopyValue(&value, eDouble);
    } catch (...) {
        m_pData = nullptr;
        m_flags = kEmptyFlags;
    }
}

kxVariant::kxVariant(const kxString& value) {
    try {
        CopyValue(&value, eString);
    } catch (...) {
        m_pData = nullptr;
        m_flags = kEmptyFlags;
    }
}

// Without copy the variant points at the caller's own object. That object must then outlive the
// variant or, with own set, come from new, because the variant deletes it. The const is cast away
// because held values are reached through non-const pointers.
kxVariant::kxVariant(const kxSecuredString& value, bool copy, bool own) {
    try {
        SetValue(const_cast<kxSecuredString*>(&value), eSecuredString, copy, own);
    } catch (...) {
        m_pData = nullptr;
        m_flags = kEmptyFlags;
    }
}

kxVariant::kxVariant(const kxDate& value) {
    try {
        CopyValue(&value, eDateTime);
    } catch (...) {
        m_pData = nullptr;
        m_flags = kEmptyFlags;
    }
}

// Without copy the pointer is shared, and takeOwnership moves the owner mark away from source
// although source is const. With copy, a null value stays null with its type, and an empty source
// passes a null pointer to CopyValue, which leaves this variant empty.
kxVariant::kxVariant(const kxVariant* source, bool copy, bool takeOwnership) {
    if (source == nullptr) return;
    try {
        if (!copy) {
            Assign(source, takeOwnership);
        } else if (source->IsNull()) {
            SetNull(source->GetType());
        } else {
            CopyValue(source->m_pData, source->GetType());
        }
    } catch (...) {
        m_pData = nullptr;
        m_flags = kEmptyFlags;
    }
}

// Goes through the copying path, so the two variants never own the same object.
kxVariant::kxVariant(const kxVariant& other) : kxVariant(&other, true, false) {}

kxVariant& kxVariant::operator=(const kxVariant& other) {
    // Copying a value onto itself is avoided here, since CopyValue would otherwise assign the held
    // object from itself.
    if (&other == this) return *this;
    if (other.IsNull()) {
        SetNull(other.GetType());
    } else {
        CopyValue(other.m_pData, other.GetType());
    }
    return *this;
}

kxVariant::~kxVariant() {
    // A value that cannot be destroyed is left behind rather than letting the destructor throw.
    SetEmpty();
}

// --- Value management
// -------------------------------------------------------------------------------------------

void kxVariant::SetOwner(bool own) const {
    // Assign uses this on a const source to take or return ownership; the type and the null mark
    // stay as they are.
    m_flags = static_cast<uint8_t>(own ? (m_flags | kOwnerFlag) : (m_flags & ~kOwnerFlag));
}

// Afterwards the pointer is null and the flags are empty, which also wipes the type, so a caller
// that still needs the type must read it first. A value that is not owned is only forgotten.
void kxVariant::FreeValue() {
    if (m_pData != nullptr && IsOwner()) {
        const int type = GetType();
        if (!IsValueType(type)) {
            // Reported without touching the variant: it keeps its value and flags.
            throw kxException(T::kRecoverFailed, kxString::Formatted(T::kInvalidType, TypeName(type)).Text());
        }
        // The variant is emptied before the deletion, so a failure in it cannot lead to a second
        // delete of the same pointer.
        void* value = m_pData;
        m_pData = nullptr;
        m_flags = kEmptyFlags;
        try {
            DeleteValue(type, value);
        } catch (...) {
            throw kxException(T::kRecoverUnknown);
        }
        return;
    }
    m_pData = nullptr;
    m_flags = kEmptyFlags;
}

void kxVariant::SetEmpty() {
    // Whatever FreeValue throws is swallowed and the variant ends up empty in either case, which
    // is what makes this usable from the destructor.
    try {
        FreeValue();
    } catch (...) {
        m_pData = nullptr;
        m_flags = kEmptyFlags;
    }
}

void kxVariant::SetValue(void* value, int type, bool copy, bool own) {
    if (copy) {
        CopyValue(value, type);
    } else {
        Attach(value, type, own);
    }
}

void kxVariant::Attach(void* value, int type, bool own) {
    // A null pointer empties the variant whatever the type says; the type is not even checked.
    if (value == nullptr) {
        FreeValue();
        return;
    }
    // The check comes before FreeValue, so an invalid type leaves the held value untouched.
    if (!IsValueType(type)) throw kxException(T::kInvalidType, TypeName(type));
    if (value != m_pData) FreeValue();  // the pointer already held is only forgotten
    m_pData = value;
    m_flags = static_cast<uint8_t>(type | (own ? kOwnerFlag : 0));
}

// Shares the pointer of source instead of copying the value. This variant becomes the owner only
// if takeOwnership is set and source was the owner; otherwise the value must stay alive elsewhere
// for as long as it is used here.
void kxVariant::Assign(const kxVariant* source, bool takeOwnership) {
    if (source == this) return;
    if (source == nullptr) {
        FreeValue();
        return;
    }
    // Pointer and type are read up front, because FreeValue below may destroy source itself.
    void* const data = source->m_pData;
    const int type = source->GetType();
    if (data != nullptr && data == m_pData) return;  // already holding that very value
    if (source->IsNull()) {
        SetNull(type);
        return;
    }
    if (data == nullptr) {
        FreeValue();
        return;
    }
    // Ownership moves before the old value goes, so that a source living inside that value (an element of a
    // held array) leaves its value to this variant instead of destroying it.
    const bool own = takeOwnership && source->IsOwner();
    if (own) source->SetOwner(false);
    try {
        FreeValue();
    } catch (...) {
        // The value was not taken over after all, so source gets its owner mark back.
        if (own) source->SetOwner(true);
        throw;
    }
    m_pData = data;
    m_flags = static_cast<uint8_t>(type | (own ? kOwnerFlag : 0));
}

// Leaves the variant owning a copy, while value stays with the caller. An owned object of the same
// type is overwritten in place, so pointers from getters such as GetArray stay valid. A borrowed
// object is not written to; a fresh copy takes its place.
void kxVariant::CopyValue(const void* value, int type) {
    if (value == nullptr) {
        FreeValue();
        return;
    }
    if (m_pData != nullptr && IsOwner() && GetType() == type) {
        // The held object of the same type takes the new value.
        try {
            AssignInto(type, m_pData, value);
        } catch (const kxException& failure) {
            throw kxException(T::kAllocFailed, failure.Message().Text());
        } catch (const std::exception& failure) {
            throw kxException(T::kAllocFailed, MessageOf(failure));
        } catch (...) {
            throw kxException(T::kAllocFailedBare);
        }
        return;
    }
    // The copy is made before the old value is released, so that a value inside the held one can be copied.
    void* fresh = nullptr;
    try {
        fresh = NewCopy(type, value);
    } catch (...) {
        // After a failed copy the variant is empty; it does not keep its former value.
        FreeValue();
        try {
            // Throws the pending exception again only to sort it by type, so that its message can
            // be carried into one kxException.
            throw;
        } catch (const kxException& failure) {
            if (failure.Message().Length() == 0) throw kxException(T::kAllocFailedBare);
            throw kxException(T::kAllocFailed, failure.Message().Text());
        } catch (const std::exception& failure) {
            throw kxException(T::kAllocFailed, MessageOf(failure));
        } catch (...) {
            throw kxException(T::kAllocFailedBare);
        }
    }
    try {
        FreeValue();
    } catch (...) {
        // The fresh copy has no owner yet, so it would leak if the old value could not be
        // released.
        DeleteValue(type, fresh);
        throw;
    }
    m_pData = fresh;
    m_flags = static_cast<uint8_t>(type | kOwnerFlag);
}

int kxVariant::SetNull(int type) {
    FreeValue();
    // An invalid type leaves the variant empty rather than null. The owner mark is harmless
    // without data, because FreeValue tests the pointer first.
    if (IsValueType(type)) m_flags = static_cast<uint8_t>(kOwnerFlag | kNullFlag | type);
    return type;
}

void kxVariant::MakeNull() {
    // The argument is read before SetNull starts, and so before FreeValue wipes the type.
    SetNull(GetType());
}

void kxVariant::GetData(void** out, int type, bool detach) {
    // The type must match exactly, and a mismatch throws before out is written. There is no null
    // check, so a null value of the right type gives a null pointer.
    if (type != GetType()) ThrowMismatch(type);
    if (out != nullptr && type != eInvalid) *out = m_pData;
    // The variant keeps the pointer but no longer deletes it: the caller now has to, and only once
    // the variant has stopped using it.
    if (detach && m_pData != nullptr) SetOwner(false);
}

// --- Reading
// ----------------------------------------------------------------------------------------------------

void kxVariant::CheckNotNull() const {
    // Only the null mark is tested here. An empty variant passes and is refused later as a type
    // mismatch.
    if (IsNull()) throw kxException(T::kNull);
}

void kxVariant::ThrowMismatch(int requested) const {
    throw kxException(T::kMismatch, TypeName(GetType()), TypeName(requested));
}

// Shared by the four whole-number getters. The requested type picks the text conversion and
// appears in the error message; low and high serve only for floating values beyond 64 bits.
int64_t kxVariant::ReadWhole(int requested, int64_t low, int64_t high) const {
    CheckNotNull();
    auto fromText = [requested](const kxString& text) -> int64_t {
        switch (requested) {
            case eInteger:
                return text.ToInt();
            case eUnsignedInteger:
                return text.ToUInt();
            case eLong:
                return text.ToLong();
            default:
                return text.ToULong();
        }
    };
    // Without data the tag is replaced by eInvalid, so an empty variant ends in the mismatch
    // branch and the null pointer is not read.
    switch (m_pData == nullptr ? eInvalid : GetType()) {
        case eInteger:
        case eLong:
            // The 64-bit result holds the signed and the unsigned 32-bit range alike. A stored -1
            // therefore leaves here as -1 and becomes 4294967295 only in the cast of an unsigned
            // getter.
            return Ref<int32_t>(m_pData);
        case eUnsignedInteger:
        case eUnsignedLong:
            return Ref<uint32_t>(m_pData);
        case eFloat:
            return TruncateWhole(Ref<float>(m_pData), low, high);
        case eDouble:
            return TruncateWhole(Ref<double>(m_pData), low, high);
        case eBoolean:
            return Ref<bool>(m_pData) ? 1 : 0;
        case eString:
            return fromText(Ref<kxString>(m_pData));
        case eDateTime:
            return TruncateWhole(kxVariantDateTime::DateNumber(m_pData), low, high);
        case eBase64:
            return fromText(BytesText(m_pData));
        default:
            // Secured strings, times, arrays and structures have no whole-number form and end
            // here.
            ThrowMismatch(requested);
    }
}

// Double holds 32-bit integers and floats exactly, so nothing is lost before the getter narrows
// the result.
double kxVariant::ReadNumber(int requested) const {
    CheckNotNull();
    auto fromText = [requested](const kxString& text) -> double {
        // Text wanted as a float is parsed as a float at once, not as a double that is rounded
        // again afterwards.
        return requested == eFloat ? static_cast<double>(text.ToFloat()) : text.ToDouble();
    };
    switch (m_pData == nullptr ? eInvalid : GetType()) {
        case eInteger:
        case eLong:
            return Ref<int32_t>(m_pData);
        case eUnsignedInteger:
        case eUnsignedLong:
            return Ref<uint32_t>(m_pData);
        case eFloat:
            return Ref<float>(m_pData);
        case eDouble:
            return Ref<double>(m_pData);
        case eBoolean:
            return Ref<bool>(m_pData) ? 1.0 : 0.0;
        case eString:
            return fromText(Ref<kxString>(m_pData));
        case eDateTime:
            return kxVariantDateTime::DateNumber(m_pData);
        case eBase64:
            return fromText(BytesText(m_pData));
        default:
            ThrowMismatch(requested);
    }
}

int32_t kxVariant::GetInteger() const {
    return static_cast<int32_t>(
        ReadWhole(eInteger, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint32_t kxVariant::GetUnsignedInteger() const {
    return static_cast<uint32_t>(ReadWhole(eUnsignedInteger, 0, std::numeric_limits<uint32_t>::max()));
}

int32_t kxVariant::GetLong() const {
    return static_cast<int32_t>(
        ReadWhole(eLong, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint32_t kxVariant::GetUnsignedLong() const {
    return static_cast<uint32_t>(ReadWhole(eUnsignedLong, 0, std::numeric_limits<uint32_t>::max()));
}

float kxVariant::GetFloat() const {
    // Rounding happens in this step: a stored integer of 16777217 has no exact float and comes
    // back as 16777216.
    return NarrowToFloat(ReadNumber(eFloat));
}

double kxVariant::GetDouble() const {
    return ReadNumber(eDouble);
}

// Numbers are true only when they equal 1, so 2, -1 and 0.5 all read as false. Unlike the number
// getters, this one also accepts secured strings and times.
bool kxVariant::GetBoolean() const {
    CheckNotNull();
    switch (m_pData == nullptr ? eInvalid : GetType()) {
        case eInteger:
        case eLong:
            return Ref<int32_t>(m_pData) == 1;
        case eUnsignedInteger:
        case eUnsignedLong:
            return Ref<uint32_t>(m_pData) == 1;
        case eFloat:
            return Ref<float>(m_pData) == 1.0f;
        case eDouble:
            return Ref<double>(m_pData) == 1.0;
        case eBoolean:
            return Ref<bool>(m_pData);
        case eString:
            return Ref<kxString>(m_pData).ToBool();
        case eSecuredString:
            return Ref<kxSecuredString>(m_pData).GetText().ToBool();
        case eDateTime:
            return kxVariantDateTime::DateNumber(m_pData) > 0;
        case eTime:
            return kxVariantDateTime::TimeAfterMidnight(m_pData);
        case eBase64:
            return BytesText(m_pData).ToBool();
        default:
            ThrowMismatch(eBoolean);
    }
}

kxString kxVariant::GetString() const {
    // A null or empty variant gives an empty text here, whereas ToText would give the words for
    // null or invalid.
    if (m_pData == nullptr) return kxString();
    return ToString();
}

// Gives access to the held object itself, with no conversion and no copy. Ownership does not move,
// so the pointer lasts only as long as the held value does.
void* kxVariant::CheckedObject(int type) const {
    CheckNotNull();
    if (GetType() != type) ThrowMismatch(type);
    return m_pData;
}

kxSecuredString* kxVariant::GetSecuredString() const {
    return static_cast<kxSecuredString*>(CheckedObject(eSecuredString));
}

kxDate* kxVariant::GetDate() const {
    return static_cast<kxDate*>(CheckedObject(eDateTime));
}

kxTimeOfDay* kxVariant::GetTime() const {
    return static_cast<kxTimeOfDay*>(CheckedObject(eTime));
}

kxArray* kxVariant::GetArray() const {
    return static_cast<kxArray*>(CheckedObject(eArray));
}

kxStructure* kxVariant::GetStructure() const {
    return static_cast<kxStructure*>(CheckedObject(eStructure));
}

// --- Text form
// --------------------------------------------------------------------------------------------------

kxString& kxVariant::ToText(kxString& out, const kxString& format, bool omitTypeNames, bool html) const {
    // The result is built in a local text, so out keeps its content when an exception is thrown.
    // The starting text is what an empty variant gives.
    kxString text(T::kInvalidText);
    try {
        const int type = GetType();
        const bool hasFormat = format.Length() != 0;
        if (m_pData == nullptr) {
            if (IsNull()) text = kxString(T::kNull);
        } else {
            switch (type) {
                case eInteger:
                case eLong: {
                    const int32_t value = Ref<int32_t>(m_pData);
                    text = hasFormat ? FormatSigned(format, type, value) : kxString(value);
                    break;
                }
                case eUnsignedInteger:
                case eUnsignedLong: {
                    const uint32_t value = Ref<uint32_t>(m_pData);
                    text = hasFormat ? FormatUnsigned(format, type, value) : kxString(value);
                    break;
                }
                case eFloat:
                    text = FormatFloating(format, type, Ref<float>(m_pData));
                    break;
                case eDouble:
                    text = FormatFloating(format, type, Ref<double>(m_pData));
                    break;
                case eBoolean: {
                    const bool value = Ref<bool>(m_pData);
                    if (hasFormat) {
                        // With a format a boolean prints as the number 1 or 0 and not as a word,
                        // so "%d" fits it and "%s" is refused.
                        text = FormatSigned(format, type, value ? 1 : 0);
                    } else if (html) {
                        text = kxString(value ? T::kHtmlTrue : T::kHtmlFalse);
                    } else {
                        text = kxString(value ? T::kPlainTrue : T::kPlainFalse);
                    }
                    break;
                }
                case eString: {
                    const kxString& value = Ref<kxString>(m_pData);
                    // With a format the value is passed as a C string and ends at its first zero
                    // byte; without one it is copied whole.
                    text = hasFormat ? kxString::Formatted(CheckedFormat(format, ArgKind::Text, type).Text(),
                                                           value.Text())
                                     : value;
                    // Escaping follows formatting, so the literal characters of the format are
                    // escaped along with the value.
                    if (html) text = HtmlEscaped(text);
                    break;
                }
                case eSecuredString:
                    // A fixed text stands in for the content, which keeps a secured string out of
                    // printed output. The format is ignored here, as it is for Base64 values and
                    // containers.
                    text = kxString(T::kSecuredText);
                    break;
                case eDateTime:
                case eTime:
                    text = kxVariantDateTime::Text(type, m_pData, format);
                    break;
                case eBase64:
                    text = BytesText(m_pData);
                    break;
                case eArray:
                    Ref<kxArray>(m_pData).Render(text, omitTypeNames, html, 99);
                    break;
                case eStructure:
                    Ref<kxStructure>(m_pData).Render(text, omitTypeNames, html);
                    break;
                default:
                    break;
            }
        }
    } catch (const kxException& failure) {
        throw kxException(T::kTextFailed, failure.Message().Text());
    } catch (const std::exception& failure) {
        throw kxException(T::kTextFailed, MessageOf(failure));
    }
    // Nothing after this point throws on the value's account, so out changes only on success.
    out = std::move(text);
    return out;
}

kxString kxVariant::ToString(const kxString& format, bool omitTypeNames, bool html) const {
    kxString out;
    ToText(out, format, omitTypeNames, html);
    return out;
}

// --- Type names
// -------------------------------------------------------------------------------------------------

const char* kxVariant::TypeName(int type) {
    // An index outside the table yields the name of eInvalid, which lets error messages be built
    // for a bad type number.
    if (type < 0 || type >= kTypeCount) return T::kTypeNames[eInvalid];
    return T::kTypeNames[type];
}

int kxVariant::TypeFromName(const char* name) {
    // The comparison is exact, including case. An unknown or null name gives eInvalid, so a caller
    // cannot tell it from the invalid type's own name.
    if (name == nullptr) return eInvalid;
    for (int type = 0; type < kTypeCount; ++type) {
        if (std::strcmp(T::kTypeNames[type], name) == 0) return type;
    }
    return eInvalid;
}
