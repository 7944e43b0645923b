// Any format and text given to the typed value's text form, getters and containers gives a text or a
// kxException, never a crash, a leak or a double destruction. Input: format, NUL, text, NUL, then one byte
// per container step.
#include <cstdint>
#include <string>

#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"

namespace {

// Runs one call and swallows kxException alone; anything else it throws still ends the run as a
// finding.
template <typename Body>
void Tolerate(Body body) {
    try {
        body();
    } catch (const kxException&) {
    }
}

// Flags 0 to 3 give the four combinations of the two switches, each tolerated separately, so one
// refused form does not skip the rest; flags 2 passes false, true.
void Render(const kxVariant& value, const kxString& format) {
    for (int flags = 0; flags < 4; ++flags) {
        Tolerate([&] { value.ToString(format, (flags & 1) != 0, (flags & 2) != 0); });
    }
}

// The conversions run first and outside Tolerate, so an exception from one of them ends the run.
// The address given to CopyValue must point at the C++ type belonging to the type code.
kxVariant Of(int type, const kxString& text) {
    kxVariant value;
    const int32_t whole = text.ToInt();
    const uint32_t positive = text.ToULong();
    const float single = text.ToFloat();
    const double number = text.ToDouble();
    const bool truth = text.ToBool();
    kxBase64Buffer bytes;
    bytes.SetBytes(text.Text(), static_cast<int>(text.Length()), true, false);
    switch (type) {
        case kxVariant::eInteger:
        case kxVariant::eLong:
            value.CopyValue(&whole, type);
            break;
        case kxVariant::eUnsignedInteger:
        case kxVariant::eUnsignedLong:
            value.CopyValue(&positive, type);
            break;
        case kxVariant::eFloat:
            value.CopyValue(&single, type);
            break;
        case kxVariant::eDouble:
            value.CopyValue(&number, type);
            break;
        case kxVariant::eBoolean:
            value.CopyValue(&truth, type);
            break;
        case kxVariant::eString:
            value.CopyValue(&text, type);
            break;
        case kxVariant::eDateTime: {
            // The remainders keep every part in range, and a day of at most 28 exists in every
            // month. A positive of 20240 gives 243, 9, 25, then 8, 20, 3 and 240.
            const kxDate date(static_cast<uint16_t>(1 + positive % 9999),
                              static_cast<uint16_t>(1 + positive % 12),
                              static_cast<uint16_t>(1 + positive % 28), static_cast<uint16_t>(positive % 24),
                              static_cast<uint16_t>(positive % 60), static_cast<uint16_t>(positive % 59),
                              static_cast<uint16_t>(positive % 1000));
            value.CopyValue(&date, type);
            break;
        }
        case kxVariant::eTime: {
            // Unlike the date parts, this number is not reduced, so negative and very large values
            // reach the constructor too.
            const kxTimeOfDay time(whole);
            value.CopyValue(&time, type);
            break;
        }
        case kxVariant::eBase64:
            value.CopyValue(&bytes, type);
            break;
        // A code in the caller's range without a case leaves the variant as constructed, and it is
        // rendered and read like the others.
        default:
            break;
    }
    return value;
}

// Each getter has its own Tolerate, so a type that refuses one conversion is still asked for the
// others.
void Read(const kxVariant& value) {
    Tolerate([&] { value.GetInteger(); });
    Tolerate([&] { value.GetUnsignedInteger(); });
    Tolerate([&] { value.GetLong(); });
    Tolerate([&] { value.GetUnsignedLong(); });
    Tolerate([&] { value.GetFloat(); });
    Tolerate([&] { value.GetDouble(); });
    Tolerate([&] { value.GetBoolean(); });
}

// Container steps that keep every element owned by exactly one holder.
void Steps(const std::string& steps, const kxString& text) {
    kxArray array;
    kxStructure members;
    kxVariant holder;
    // A step takes two bytes, operation and argument; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < steps.size(); i += 2) {
        const uint8_t op = static_cast<uint8_t>(steps[i]);
        const uint8_t arg = static_cast<uint8_t>(steps[i + 1]);
        // Runs from 0 to the count inclusive, so an index without an element can occur, and an
        // empty array never means a division by zero. Count 3 and argument 7 give 3.
        const uint32_t index = arg % (array.GetCount() + 1);
        switch (op % 18) {
            case 0:
                array.AddInteger(arg);
                break;
            case 1:
                array.AddString(text);
                break;
            case 2:
                // The array takes over the new variant, so nothing deletes it here.
                array.Add(new kxVariant(static_cast<int>(arg)), arg % 3, arg % 5);
                break;
            case 3:
                array.RemoveAt(index);
                break;
            case 4:
                // A detached element belongs to the caller, hence the delete that RemoveAt does
                // not need.
                delete array.DetachAt(index);
                break;
            case 5:
                array.First();
                break;
            case 6:
                // The signed cast allows backward moves: byte 200 becomes -56.
                array.Move(static_cast<int8_t>(arg));
                break;
            case 7:
                array.RemoveCurrent();
                break;
            case 8:
                delete array.DetachCurrent();
                break;
            case 9:
                array.Sort([](kxVariant* a, kxVariant* b) { return a->GetInteger() <= b->GetInteger(); });
                break;
            case 10:
                // Fills the holder that steps 11 and 12 read; before this they work from a variant
                // without a value.
                holder.CopyValue(&array, kxVariant::eArray);
                break;
            case 11:
                array.SetFrom(&holder, true, false);
                break;
            case 12:
                // Taking the elements over leaves the holder a shell that owns none of them.
                array.SetFrom(&holder, false, true);
                // Without this, a later step could start from a shell whose elements already
                // belong to the array.
                holder.FreeValue();
                break;
            case 13:
                // Only the names a to d occur, so replacing and removing existing members is
                // frequent; argument 6 gives c.
                members.SetMember(kxString(std::string(1, static_cast<char>('a' + arg % 4))),
                                  new kxVariant(text));
                break;
            case 14:
                members.Remove(kxString(std::string(1, static_cast<char>('a' + arg % 4))));
                break;
            case 15:
                members.Last();
                members.Move(static_cast<int8_t>(arg));
                members.RemoveCurrent();
                break;
            case 16:
                // The structure owns the new variant first, and the array is then copied in
                // through the returned pointer.
                members.SetMember("nested", new kxVariant())->CopyValue(&array, kxVariant::eArray);
                break;
            case 17:
                // The last argument runs from -1 to 14; argument 5 passes true and 4.
                Tolerate([&] { array.GetAt(index, (arg & 1) != 0, arg % 16 - 1); });
                break;
        }
    }
    // Rendering walks whatever the steps left; the containers are destroyed on return, where an
    // element with two owners would be freed twice.
    kxString out;
    Tolerate([&] { array.Render(out, false, false, 99); });
    Tolerate([&] { members.Render(out, true, true); });
    Tolerate([&] { members.GetValuesAsStrings(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut1 = input.find('\0');
    const size_t cut2 = cut1 == std::string::npos ? std::string::npos : input.find('\0', cut1 + 1);
    const kxString format(input.substr(0, cut1));
    // With no second NUL the length wraps to a huge number, which substr cuts to the rest of the
    // input. With NULs at 3 and 6, the text is the two bytes from 4.
    const kxString text(cut1 == std::string::npos ? std::string() : input.substr(cut1 + 1, cut2 - cut1 - 1));
    const std::string steps = cut2 == std::string::npos ? std::string() : input.substr(cut2 + 1);

    for (int type = kxVariant::eInteger; type <= kxVariant::eBase64; ++type) {
        const kxVariant value = Of(type, text);
        Render(value, format);
        Read(value);
    }
    Steps(steps, text);
    return 0;
}
