// Comparison of typed values and of the arrays and structures that hold them: a three-way result (2 for
// values that cannot be compared), with an optional diagnostic log explaining in words why two values differ.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <exception>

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

// Equals the code of the NotEqual operator, so OperatorName turns this result into "!=" when
// Compare writes its value line. Callers that test a result for 0 treat it as a difference.
constexpr int kNotComparable = 2;

// Nothing checks the cast: V has to be the C++ type stored under the variant's type code, which is
// why Compare calls it only after switching on that code.
template <typename V>
const V& Ref(const void* value) {
    return *static_cast<const V*>(value);
}

// -1, 0 or 1 by the usual order; values without an order between them (NaN) cannot be compared.
template <typename A>
int Order(A a, A b) {
    // All three tests are needed. With a NaN on either side each of them is false, and control
    // reaches the last return. A subtraction would not do either, since 1 - 4000000000 wraps
    // around for unsigned values.
    if (a < b) return -1;
    if (b < a) return 1;
    if (a == b) return 0;
    return kNotComparable;
}

// Reduces a comparison result of any size to -1, 0 or 1. Without it a raw result of 2 from a text
// or date comparison would read as "cannot be compared", and a raw 5 would have no operator symbol
// in the log.
int Sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Appends a line to the caller's log, after CR LF when the log already holds text.
void LogLine(kxString* log, const kxString& line) {
    if (log == nullptr) return;
    // The separator goes before the new line and not after it, so a finished log does not end in
    // CR LF and a log the caller had already started is continued on a fresh line.
    if (log->Length() != 0) log->Append(kxSharedText(kxShared::CrLf));
    log->Append(line);
}

kxString Cut(const kxString& text) {
    // The limit applies to the text before the ellipsis is added, so a shortened text is longer
    // than the limit by the length of the ellipsis.
    if (text.Length() <= T::kLogTextLimit) return text;
    return text.Left(T::kLogTextLimit) + T::kLogEllipsis;
}

// The returned pointer may point into the exception, so it must be used while the exception is
// still alive, as ElementsEqual does by calling wrap inside the handler.
const char* MessageOf(const kxException& failure) {
    return failure.Message().Length() != 0 ? failure.Message().Text() : kxVariantTexts::kUnknownError;
}

const char* MessageOf(const std::exception& failure) {
    const char* text = failure.what();
    return (text != nullptr && *text != '\0') ? text : kxVariantTexts::kUnknownError;
}

unsigned long PointerValue(const kxVariant* item) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(item->GetDataPointer()));
}

const char* OwnerWord(const kxVariant* item) {
    return item->IsOwner() ? T::kYes : T::kNo;
}

// Lets a Base64 value be compared with a text or number: the other side is turned into a buffer of
// its text, and the comparison then runs between two buffers.
kxBase64Buffer BufferOf(const kxString& text) {
    kxBase64Buffer buffer;
    buffer.SetBytes(text.Text(), static_cast<int>(text.Length()), true, true);
    return buffer;
}

// The digits of a text, with its decimal points kept when asked; empty when it holds no digit.
kxString NumberDigits(const kxString& text, bool keepPoint) {
    if (!keepPoint) return text.GetDigits();
    std::string kept;
    bool anyDigit = false;
    // Characters other than digits and points are dropped: "x2.25" becomes "2.25". A lone "." is
    // kept at first, but anyDigit stays false and the result is empty, so the caller does not take
    // it for the number 0.
    for (char ch : text.Str()) {
        if (ch >= '0' && ch <= '9') {
            kept += ch;
            anyDigit = true;
        } else if (ch == '.') {
            kept += ch;
        }
    }
    return anyDigit ? kxString(std::move(kept)) : kxString();
}

// Compare asks this before it sets a text against a number; a text without a digit ranks below the
// number whatever its letters are.
bool HasDigit(const kxString& text) {
    return text.FindClass(kxString::kClassDigit) != kxString::npos;
}

kxDate DateOfNumber(double value) {
    kxDate date;
    date.SetValue(value);
    return date;
}

// The result of comparing two elements or members that may be missing; false ends the walk as not equal.
// A failure while comparing two variants is thrown again through wrap (which adds the position to the text).
template <typename Wrap>
bool ElementsEqual(const kxVariant* mine, const kxVariant* theirs, bool caseSensitive, bool firstNOnly,
                   bool trimRight, kxString* log, Wrap wrap) {
    // Only two present elements are compared by value. The result 2 counts as a difference here,
    // just like -1 and 1.
    if (mine != nullptr && theirs != nullptr) {
        try {
            return mine->Compare(*theirs, caseSensitive, firstNOnly, trimRight, log) == 0;
        } catch (const kxException& failure) {
            // wrap has to throw. If it returned, control would run on to the null checks below and
            // log a missing element although both are present.
            wrap(MessageOf(failure));
        } catch (const std::exception& failure) {
            wrap(MessageOf(failure));
        } catch (...) {
            wrap(kxVariantTexts::kUnknownError);
        }
    }
    // Two missing elements are equal. With one missing, the log says which side lacks it and the
    // walk ends.
    if (mine == nullptr && theirs == nullptr) return true;
    LogLine(log, kxString(mine == nullptr ? T::kLogElementThisNull : T::kLogElementOtherNull));
    return false;
}

// Whether the relation op holds for two containers found equal or not; only Equal and NotEqual can hold.
bool RelationHolds(bool equal, int op) {
    return (equal && op == kxVariant::eEqual) || (!equal && op == kxVariant::eNotEqual);
}

}  // namespace

// --- Typed values
// -----------------------------------------------------------------------------------------------

kxString kxVariant::OperatorName(int op, bool asWords) {
    // The tables start at LessThan, whose code is -1, hence the shift by one: -1 reads entry 0 and
    // 2 reads entry 3. Codes outside the range give an empty text and never index the tables.
    if (op < eLessThan || op > eLessThanEqual) return kxString();
    return kxString(asWords ? T::kOperatorWords[op + 1] : T::kOperatorSymbols[op + 1]);
}

// Works in stages: identity, then missing data, then a rule for equal types or for the ordered
// pair of types, and last the value line of the log. Parsing a text as a date may throw, and that
// failure leaves this method unchanged; the array and structure walks add the position or name to
// it.
int kxVariant::Compare(const kxVariant& other, bool caseSensitive, bool firstNOnly, bool trimRight,
                       kxString* log) const {
    LogLine(log, kxString::Formatted(T::kLogComparing, TypeName(GetType()), TypeName(other.GetType())));
    // Identity is decided before any value is read, so a variant holding NaN equals itself, while
    // two separate variants holding NaN give 2.
    if (&other == this) {
        LogLine(log, kxString(T::kLogSameVariable));
        return 0;
    }
    // Entered when at least one side has no data, which also keeps the casts below from following
    // a null pointer. Types play no part: a NULL String equals an untyped empty variant, and any
    // present value is greater than a missing one.
    if (m_pData == nullptr || other.m_pData == nullptr) {
        const bool mine = m_pData != nullptr && !IsNull();
        const bool theirs = other.m_pData != nullptr && !other.IsNull();
        if (mine == theirs) {
            LogLine(log, kxString(T::kLogBothNull));
            return 0;
        }
        LogLine(log, kxString(mine ? T::kLogOtherNull : T::kLogThisNull));
        return mine ? 1 : -1;
    }

    const int type = GetType();
    const int otherType = other.GetType();
    const void* a = m_pData;
    const void* b = other.m_pData;
    int result = kNotComparable;
    if (type == otherType) {
        switch (type) {
            case eInteger:
            case eLong:
                result = Order(Ref<int32_t>(a), Ref<int32_t>(b));
                break;
            case eUnsignedInteger:
            case eUnsignedLong:
                result = Order(Ref<uint32_t>(a), Ref<uint32_t>(b));
                break;
            case eFloat:
                result = Order(Ref<float>(a), Ref<float>(b));
                break;
            case eDouble:
                result = Order(Ref<double>(a), Ref<double>(b));
                break;
            case eBoolean:
                // Compared as integers, so false (0) comes before true (1).
                result = Order<int>(Ref<bool>(a), Ref<bool>(b));
                break;
            case eString:
                result =
                    Sign(Ref<kxString>(a).Compare(Ref<kxString>(b), caseSensitive, firstNOnly, trimRight));
                break;
            // The order is that of the texts GetText returns, not of the stored form. Both texts
            // live only inside this case's braces.
            case eSecuredString: {
                const kxWipingString mine = Ref<kxSecuredString>(a).GetText();
                const kxWipingString theirs = Ref<kxSecuredString>(b).GetText();
                result = Sign(mine.Compare(theirs, caseSensitive, firstNOnly, trimRight));
                break;
            }
            case eDateTime:
                result = Sign(Ref<kxDate>(a).Compare(Ref<kxDate>(b)));
                break;
            case eTime:
                result = Sign(Ref<kxTimeOfDay>(a).Compare(Ref<kxTimeOfDay>(b)));
                break;
            // Buffers, arrays and structures receive the log themselves, so these cases return at
            // once and skip the value line at the end.
            case eBase64:
                return Ref<kxBase64Buffer>(a).Compare(Ref<kxBase64Buffer>(b), caseSensitive, firstNOnly,
                                                      trimRight, log);
            case eArray:
                return Ref<kxArray>(a).Compare(Ref<kxArray>(b), caseSensitive, firstNOnly, trimRight, log);
            case eStructure:
                return Ref<kxStructure>(a).Compare(Ref<kxStructure>(b), caseSensitive, firstNOnly, trimRight,
                                                   log);
            default:
                break;
        }
    } else {
        // Folds the ordered pair of types into one number. Order matters: Boolean against Integer
        // has a rule, Integer against Boolean has none and gives 2.
        switch (type * kTypeCount + otherType) {
            case eInteger* kTypeCount + eDouble:
                result = Order(static_cast<double>(Ref<int32_t>(a)), Ref<double>(b));
                break;
            case eInteger* kTypeCount + eString: {
                // Only the digits of the text count: 12 against "a1b2" compares 12 with 12 and
                // gives 0. A text without digits ranks below the integer, so the result is 1.
                const kxString digits = Ref<kxString>(b).GetDigits();
                result = digits.Length() == 0 ? 1 : Order(Ref<int32_t>(a), digits.ToInt());
                break;
            }
            case eInteger* kTypeCount + eDateTime:
                // The integer is set against the whole part of the date's number, so a date
                // numbered 100.75 equals 100. The Double rule further down keeps the fraction.
                result = Order<double>(Ref<int32_t>(a), std::trunc(Ref<kxDate>(b).ToNumber()));
                break;
            case eDouble* kTypeCount + eInteger:
                result = Order(Ref<double>(a), static_cast<double>(Ref<int32_t>(b)));
                break;
            case eDouble* kTypeCount + eString: {
                // The decimal point stays, so that 1.5 equals "1.5".
                const kxString digits = NumberDigits(Ref<kxString>(b), true);
                result = digits.Length() == 0 ? 1 : Order(Ref<double>(a), digits.ToDouble());
                break;
            }
            case eDouble* kTypeCount + eDateTime:
                result = Order(Ref<double>(a), Ref<kxDate>(b).ToNumber());
                break;
            case eBoolean* kTypeCount + eInteger:
                // true counts as 1, so true against 2 gives -1.
                result = Order<int32_t>(Ref<bool>(a) ? 1 : 0, Ref<int32_t>(b));
                break;
            case eBoolean* kTypeCount + eDouble:
                result = Order(Ref<bool>(a) ? 1.0 : 0.0, Ref<double>(b));
                break;
            case eBoolean* kTypeCount + eString:
                result = Order<int>(Ref<bool>(a), Ref<kxString>(b).ToBool());
                break;
            case eString* kTypeCount + eInteger:
                // With the text on the left the number is turned into text and the two are
                // compared as texts, under the caller's case, length and trim options. This
                // differs from the Integer against String rule, which extracts digits.
                result = !HasDigit(Ref<kxString>(a))
                             ? -1
                             : Sign(Ref<kxString>(a).Compare(kxString(Ref<int32_t>(b)), caseSensitive,
                                                             firstNOnly, trimRight));
                break;
            case eString* kTypeCount + eDouble:
                result = !HasDigit(Ref<kxString>(a))
                             ? -1
                             : Sign(Ref<kxString>(a).Compare(kxString(Ref<double>(b)), caseSensitive,
                                                             firstNOnly, trimRight));
                break;
            case eString* kTypeCount + eBoolean:
                result = Order<int>(Ref<kxString>(a).ToBool(), Ref<bool>(b));
                break;
            case eString* kTypeCount + eDateTime: {
                const kxDate& date = Ref<kxDate>(b);
                // firstNOnly also selects how the date is written out, so the text on the left has
                // to use the matching form to be found equal.
                const kxString dateText = firstNOnly ? date.FormatDate(5, '-', true) : kxString(date);
                result = Sign(Ref<kxString>(a).Compare(dateText, caseSensitive, firstNOnly, trimRight));
                break;
            }
            case eDateTime* kTypeCount + eInteger:
                result = Sign(Ref<kxDate>(a).Compare(DateOfNumber(Ref<int32_t>(b))));
                break;
            case eDateTime* kTypeCount + eDouble:
                result = Sign(Ref<kxDate>(a).Compare(DateOfNumber(Ref<double>(b))));
                break;
            case eDateTime* kTypeCount + eString:
                // The text is parsed as a date first; one that cannot be parsed raises a
                // kxException instead of giving a result.
                result = Sign(Ref<kxDate>(a).Compare(kxDate(Ref<kxString>(b), kxDate::eDetectDateFormat)));
                break;
            case eBase64* kTypeCount + eInteger:
                return Ref<kxBase64Buffer>(a).Compare(BufferOf(kxString(Ref<int32_t>(b))), caseSensitive,
                                                      firstNOnly, trimRight, log);
            case eBase64* kTypeCount + eDouble:
                return Ref<kxBase64Buffer>(a).Compare(BufferOf(kxString(Ref<double>(b))), caseSensitive,
                                                      firstNOnly, trimRight, log);
            case eBase64* kTypeCount + eString:
                return Ref<kxBase64Buffer>(a).Compare(BufferOf(Ref<kxString>(b)), caseSensitive, firstNOnly,
                                                      trimRight, log);
            default:
                return kNotComparable;  // no rule for this pair: no value line
        }
    }
    // The check spares the cost of turning both values into text when nobody reads the log.
    // GetString masks a secured string, so its content does not reach the log.
    if (log != nullptr) {
        LogLine(log, kxString::Formatted(T::kLogValues, Cut(GetString()).Text(),
                                         OperatorName(result, false).Text(), Cut(other.GetString()).Text()));
    }
    return result;
}

// --- Arrays
// -----------------------------------------------------------------------------------------------------

bool kxArray::CompareOp(const kxArray& other, int op, bool caseSensitive, bool firstNOnly, bool trimRight,
                        kxString* log) const {
    // Containers have no order, so these two operators answer false before anything is compared or
    // logged.
    if (op == kxVariant::eLessThan || op == kxVariant::eGreaterThan) return false;
    if (&other == this) {
        LogLine(log, kxString(T::kLogSameVariable));
        return RelationHolds(true, op);
    }
    // Must come before the walk, which uses the positions of this array to index the other one.
    if (GetCount() != other.GetCount()) {
        LogLine(log, kxString::Formatted(T::kLogArrayLength, static_cast<int>(GetCount()),
                                         static_cast<int>(other.GetCount())));
        return RelationHolds(false, op);
    }
    bool equal = true;
    // Stops at the first difference, so the log ends with the element that decided the result.
    for (size_t i = 0; i < m_elements.size() && equal; ++i) {
        const int index = static_cast<int>(i);
        LogLine(log, kxString::Formatted(T::kLogArrayIndex, index));
        const kxVariant* mine = m_elements[i];
        const kxVariant* theirs = other.m_elements[i];
        equal =
            ElementsEqual(mine, theirs, caseSensitive, firstNOnly, trimRight, log, [&](const char* message) {
                throw kxException(T::kComparePositionFailed, message, index, PointerValue(mine),
                                  OwnerWord(mine), PointerValue(theirs), OwnerWord(theirs));
            });
    }
    return RelationHolds(equal, op);
}

// Gives 0 or 1 only. A 1 means "different" and not "greater": swapping two unequal arrays gives 1
// again.
int kxArray::Compare(const kxArray& other, bool caseSensitive, bool firstNOnly, bool trimRight,
                     kxString* log) const {
    return CompareOp(other, kxVariant::eEqual, caseSensitive, firstNOnly, trimRight, log) ? 0 : 1;
}

// --- Structures
// -------------------------------------------------------------------------------------------------

bool kxStructure::CompareOp(const kxStructure& other, int op, bool caseSensitive, bool firstNOnly,
                            bool trimRight, kxString* log) const {
    if (op == kxVariant::eLessThan || op == kxVariant::eGreaterThan) return false;
    if (&other == this) {
        LogLine(log, kxString(T::kLogSameVariable));
        return RelationHolds(true, op);
    }
    // With equal counts it is enough to look up this structure's names in the other: if each is
    // found, the other has no room for an extra one.
    if (GetCount() != other.GetCount()) {
        LogLine(log, kxString::Formatted(T::kLogMapSize, static_cast<int>(GetCount()),
                                         static_cast<int>(other.GetCount())));
        return RelationHolds(false, op);
    }
    bool equal = true;
    for (auto member = m_members.begin(); member != m_members.end() && equal; ++member) {
        const kxString& name = member->first;
        LogLine(log, kxString::Formatted(T::kLogMemberName, name.Text()));
        // Members are matched by name and not by position, so the order in which they were added
        // does not matter.
        const auto found = other.m_members.find(name);
        if (found == other.m_members.end()) {
            LogLine(log, kxString::Formatted(T::kLogMemberMissing, name.Text()));
            equal = false;
            break;
        }
        const kxVariant* mine = member->second;
        const kxVariant* theirs = found->second;
        equal =
            ElementsEqual(mine, theirs, caseSensitive, firstNOnly, trimRight, log, [&](const char* message) {
                throw kxException(T::kCompareMemberFailed, message, name.Text(), PointerValue(mine),
                                  OwnerWord(mine), PointerValue(theirs), OwnerWord(theirs));
            });
    }
    return RelationHolds(equal, op);
}

// As with arrays, 1 stands for any difference and carries no order.
int kxStructure::Compare(const kxStructure& other, bool caseSensitive, bool firstNOnly, bool trimRight,
                         kxString* log) const {
    return CompareOp(other, kxVariant::eEqual, caseSensitive, firstNOnly, trimRight, log) ? 0 : 1;
}
