// The fixed texts of the typed value's comparison, arithmetic, inspection and conversion: diagnostic log
// lines, operator names and failure messages. Read-only constants; any thread may read them.
#pragma once

#include "foundation/Layer.h"

namespace kxVariantOpsTexts {

// Operator words and symbols, indexed by the operator number + 1 (LessThan -1 first).
inline constexpr const char* kOperatorWords[] = {
    "LessThan", "Equal", "GreaterThan", "NotEqual", "GreaterThanEqual", "LessThanEqual"};
inline constexpr const char* kOperatorSymbols[] = {"<", "==", ">", "!=", ">=", "<="};

// --- Diagnostic log of a comparison
// -----------------------------------------------------------------------------
inline constexpr char kLogComparing[] = "Comparing this: %s with other: %s.";
inline constexpr char kLogSameVariable[] = "this and other are equal, they are the same variable.";
inline constexpr char kLogBothNull[] = "both this and other data is null, this and other are equal.";
inline constexpr char kLogOtherNull[] = "other's data is null, this greater then other.";
inline constexpr char kLogThisNull[] = "this' data is null, other greater then this.";
inline constexpr char kLogValues[] = "this: %s %s other: %s.";
inline constexpr char kLogEllipsis[] = "...";
inline constexpr unsigned kLogTextLimit =
    47;  // longer texts in the value line are cut to this many characters

inline constexpr char kLogArrayLength[] = "array length not equal, this: %d, other: %d.";
inline constexpr char kLogArrayIndex[] = "array index: %d.";
inline constexpr char kLogMapSize[] = "map size not equal, this: \"%d\", other: \"%d\".";
inline constexpr char kLogMemberName[] = "this member name: \"%s\".";
inline constexpr char kLogMemberMissing[] = "this member name: \"%s\", not found in other.";
inline constexpr char kLogElementThisNull[] = "this' data is null, other greater than this.";
inline constexpr char kLogElementOtherNull[] = "other's data is null, this greater than other.";
inline constexpr char kYes[] = "yes";
inline constexpr char kNo[] = "no";

// --- Failures
// -----------------------------------------------------------------------------------------------
inline constexpr char kComparePositionFailed[] =
    "Error: \"%s\"\nFailed to compare array position: \"%d\", pThis->m_pData: 0x%08lx (ownership: %s), "
    "pOther->m_pData: 0x%08lx (ownership: %s)";
inline constexpr char kCompareMemberFailed[] =
    "Error: \"%s\"\nFailed to compare member: \"%s\", pThis->m_pData: 0x%08lx (ownership: %s), "
    "pOther->m_pData: 0x%08lx (ownership: %s).";
inline constexpr char kDivideByZero[] = "Divide by zero.";
inline constexpr char kEmptinessFailed[] = "Error: \"%s\"\nFailed to determine the emptiness of the object.";
inline constexpr char kEmptyFailed[] = "Error: \"%s\"\nFailed to empty the object.";
inline constexpr char kSizeFailed[] = "Error: \"%s\"\nFailed to get the size of the object.";
inline constexpr char kIntegerFailed[] = "Error: \"%s\"\nFailed to get object as integer.";
inline constexpr char kDoubleFailed[] = "Error: \"%s\"\nFailed to get object as double.";

}  // namespace kxVariantOpsTexts
