// Arithmetic of a typed value: add, subtract, multiply and divide in place or into a caller's result, and the
// unary steps by one. 32-bit integers wrap around; a zero divisor is refused before anything changes.
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxVariant.h"
#include "foundation/kxVariantOpsTexts.h"

namespace {

// Views untyped storage as a V. Nothing is checked here, so the caller must have matched the type
// tag first: reading a double's storage through Ref<int32_t> would be undefined behaviour.
template <typename V>
V& Ref(void* value) {
    return *static_cast<V*>(value);
}

// Picked for the operand, which arrives as a const pointer, so an accidental write through it does
// not compile.
template <typename V>
const V& Ref(const void* value) {
    return *static_cast<const V*>(value);
}

enum class Kind { Add, Subtract, Multiply, Divide };

// The arithmetic of ops 0-3 and 8-11; the unary ops 4-7 are handled apart.
bool IsInPlace(int op) {
    // A range test, so the four operators must stay consecutive from eAdd to eDivide.
    return op >= kxVariant::eAdd && op <= kxVariant::eDivide;
}

bool IsIntoResult(int op) {
    return op >= kxVariant::eAddTo && op <= kxVariant::eDivideTo;
}

Kind KindOf(int op) {
    // Brings the into-result operators down to the in-place numbers: op 10 less eAddTo (8) gives
    // 2, Multiply. The cast holds only while Kind lists its members in operator order, and for ops
    // that passed IsInPlace or IsIntoResult.
    return static_cast<Kind>(IsIntoResult(op) ? op - kxVariant::eAddTo : op);
}

[[noreturn]] void DivideByZero() {
    throw kxException(kxVariantOpsTexts::kDivideByZero);
}

// Signed 32-bit arithmetic that wraps around like the machine's two's complement; INT32_MIN / -1 gives
// INT32_MIN.
int32_t Signed(int32_t held, int32_t operand, Kind kind) {
    // Signed overflow is undefined in C++, unsigned overflow wraps modulo 2^32. Adding 1 to
    // 2147483647 as unsigned gives 2147483648, which converts back to -2147483648.
    const uint32_t a = static_cast<uint32_t>(held);
    const uint32_t b = static_cast<uint32_t>(operand);
    switch (kind) {
        case Kind::Add:
            return static_cast<int32_t>(a + b);
        case Kind::Subtract:
            return static_cast<int32_t>(a - b);
        case Kind::Multiply:
            return static_cast<int32_t>(a * b);
        case Kind::Divide:
            if (operand == 0) DivideByZero();
            // The true quotient, 2147483648, does not fit in 32 signed bits; the division itself
            // would be undefined and traps on common processors.
            if (held == std::numeric_limits<int32_t>::min() && operand == -1) return held;
            return held / operand;
    }
    return held;
}

// Needs no detour for overflow, since unsigned arithmetic wraps by definition: 0 - 1 gives
// 4294967295.
uint32_t Unsigned(uint32_t held, uint32_t operand, Kind kind) {
    switch (kind) {
        case Kind::Add:
            return held + operand;
        case Kind::Subtract:
            return held - operand;
        case Kind::Multiply:
            return held * operand;
        case Kind::Divide:
            if (operand == 0) DivideByZero();
            return held / operand;
    }
    return held;
}

template <typename F>
F Floating(F held, F operand, Kind kind) {
    switch (kind) {
        case Kind::Add:
            return held + operand;
        case Kind::Subtract:
            return held - operand;
        case Kind::Multiply:
            return held * operand;
        case Kind::Divide:
            // Refuses zero where IEEE division would give an infinity or NaN. Negative zero
            // compares equal to 0 and is refused too; a NaN divisor passes and yields NaN.
            if (operand == 0) DivideByZero();
            return held / operand;
    }
    return held;
}

// A floating value truncated toward zero to a signed 32-bit integer; NaN gives 0 and values beyond the range
// give its nearest end, so that no conversion is undefined.
int32_t TruncateToInt(double value) {
    // Must come first: NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // Both limits are exact as doubles, so the value that reaches the final cast lies strictly
    // between them. 1e20 ends as 2147483647.
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Moves a date by whole days: op 0 forward, op 1 back; other ops leave it.
void MoveDate(kxDate& date, int32_t days, int op) {
    if (op == kxVariant::eAdd) date.AddDays(days);
    if (op == kxVariant::eSubtract) date.SubtractDays(days);
}

}  // namespace

// Runs in three stages: unary steps, then operands of the held type, then a table of mixed pairs.
// The held type never changes, and a combination without a rule returns silently. For the
// into-result operators the caller's result must point to an object of the operand's type.
void kxVariant::Operate(const void* operand, int operandType, int op, void* result) {
    if (m_pData == nullptr) return;
    const int type = GetType();

    if (op >= eIncrement && op <= eDecrementPost) {
        // Unary: one up (4, 6) or one down (5, 7); an operand is not used.
        const bool up = op == eIncrement || op == eIncrementPost;
        switch (type) {
            case eInteger:
                // A step down adds -1 through Signed, so steps wrap like any other addition. The
                // long, unsigned and float types have no step and fall through to default
                // unchanged.
                Ref<int32_t>(m_pData) = Signed(Ref<int32_t>(m_pData), up ? 1 : -1, Kind::Add);
                break;
            case eDouble:
                Ref<double>(m_pData) += up ? 1.0 : -1.0;
                break;
            case eDateTime:
                // The prefix form serves the post operators as well, because Operate hands no
                // earlier value back.
                up ? ++Ref<kxDate>(m_pData) : --Ref<kxDate>(m_pData);
                break;
            default:
                break;
        }
        return;
    }
    const bool inPlace = IsInPlace(op);
    // Filters null pointers and unknown operators before KindOf, whose cast needs a valid one. A
    // null result matters only to the into-result operators.
    if (operand == nullptr || (!inPlace && !IsIntoResult(op)) || (!inPlace && result == nullptr)) return;
    const Kind kind = KindOf(op);

    if (operandType == type) {
        switch (type) {
            // Long shares the 32-bit code with Integer, so the operand of a Long must also point
            // to 32 bits.
            case eInteger:
            case eLong: {
                // The value is finished before anything is stored, here and in the cases below. A
                // zero divisor throws from this line with both the held value and the result
                // untouched.
                const int32_t value = Signed(Ref<int32_t>(m_pData), Ref<int32_t>(operand), kind);
                (inPlace ? Ref<int32_t>(m_pData) : Ref<int32_t>(result)) = value;
                break;
            }
            case eUnsignedInteger:
            case eUnsignedLong: {
                const uint32_t value = Unsigned(Ref<uint32_t>(m_pData), Ref<uint32_t>(operand), kind);
                (inPlace ? Ref<uint32_t>(m_pData) : Ref<uint32_t>(result)) = value;
                break;
            }
            case eFloat: {
                const float value = Floating(Ref<float>(m_pData), Ref<float>(operand), kind);
                (inPlace ? Ref<float>(m_pData) : Ref<float>(result)) = value;
                break;
            }
            case eDouble: {
                const double value = Floating(Ref<double>(m_pData), Ref<double>(operand), kind);
                (inPlace ? Ref<double>(m_pData) : Ref<double>(result)) = value;
                break;
            }
            case eString:
                // Text knows addition only, as concatenation; the other operators leave both
                // strings as they were.
                if (op == eAdd) Ref<kxString>(m_pData).Append(Ref<kxString>(operand));
                if (op == eAddTo) Ref<kxString>(result) = Ref<kxString>(m_pData) + Ref<kxString>(operand);
                break;
            default:
                break;
        }
        return;
    }

    // Folds the ordered pair into one number. It is unique while operandType stays below
    // kTypeCount, and the order counts: integer with double follows other rules than double with
    // integer.
    switch (type * kTypeCount + operandType) {
        case eInteger* kTypeCount + eFloat:
        case eInteger* kTypeCount + eDouble: {
            const double given = operandType == eFloat ? Ref<float>(operand) : Ref<double>(operand);
            if (inPlace) {
                // The operand is truncated before the arithmetic, not the outcome after it: 7 +
                // 2.9 is 7 + 2 = 9, and a divisor of 0.5 becomes 0 and is refused.
                Ref<int32_t>(m_pData) = Signed(Ref<int32_t>(m_pData), TruncateToInt(given), kind);
            } else if (operandType == eFloat) {
                // Into a result the held integer is widened instead, so the fraction survives: 7 +
                // 2.9 gives 9.9 in the double branch.
                Ref<float>(result) =
                    Floating(static_cast<float>(Ref<int32_t>(m_pData)), Ref<float>(operand), kind);
            } else {
                Ref<double>(result) = Floating(static_cast<double>(Ref<int32_t>(m_pData)), given, kind);
            }
            break;
        }
        case eInteger* kTypeCount + eString: {
            // The text is parsed as an integer for both targets; into a result the outcome is
            // rendered as text again, so 7 - "4" gives "3".
            const int32_t value = Signed(Ref<int32_t>(m_pData), Ref<kxString>(operand).ToInt(), kind);
            if (inPlace) {
                Ref<int32_t>(m_pData) = value;
            } else {
                Ref<kxString>(result) = kxString(value);
            }
            break;
        }
        case eDouble* kTypeCount + eInteger:
            if (inPlace) {
                Ref<double>(m_pData) =
                    Floating(Ref<double>(m_pData), static_cast<double>(Ref<int32_t>(operand)), kind);
            } else {
                // The integer result makes the held double lose its fraction first: 7.5 / 2
                // becomes 7 / 2 = 3, whereas in place it gives 3.75.
                Ref<int32_t>(result) =
                    Signed(TruncateToInt(Ref<double>(m_pData)), Ref<int32_t>(operand), kind);
            }
            break;
        case eDouble* kTypeCount + eString: {
            const double value = Floating(Ref<double>(m_pData), Ref<kxString>(operand).ToDouble(), kind);
            if (inPlace) {
                Ref<double>(m_pData) = value;
            } else {
                Ref<kxString>(result) = kxString(value);
            }
            break;
        }
        case eString* kTypeCount + eInteger:
            // In place, a number can only be appended to text. Into a result the text is parsed as
            // a number instead and all four operators work: "12" * 2 gives 24.
            if (op == eAdd) {
                Ref<kxString>(m_pData).Append(kxString(Ref<int32_t>(operand)));
            } else if (!inPlace) {
                Ref<int32_t>(result) = Signed(Ref<kxString>(m_pData).ToInt(), Ref<int32_t>(operand), kind);
            }
            break;
        case eString* kTypeCount + eDouble:
            if (op == eAdd) {
                Ref<kxString>(m_pData).Append(kxString(Ref<double>(operand)));
            } else if (!inPlace) {
                Ref<double>(result) = Floating(Ref<kxString>(m_pData).ToDouble(), Ref<double>(operand), kind);
            }
            break;
        case eDateTime* kTypeCount + eInteger:
            // The raw operator goes through, and MoveDate reacts to in-place add and subtract
            // alone, so multiply, divide and the into-result operators change neither the date nor
            // the result.
            MoveDate(Ref<kxDate>(m_pData), Ref<int32_t>(operand), op);
            break;
        case eDateTime* kTypeCount + eDouble:
            // Whole days only: 2.9 moves the date by 2.
            MoveDate(Ref<kxDate>(m_pData), TruncateToInt(Ref<double>(operand)), op);
            break;
        case eDateTime* kTypeCount + eString:
            MoveDate(Ref<kxDate>(m_pData), static_cast<int32_t>(Ref<kxString>(operand).ToULong()), op);
            break;
        default:
            break;  // no arithmetic between these types
    }
}
