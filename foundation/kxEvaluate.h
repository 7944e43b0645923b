// The two steps behind kxString::Evaluate: listing the parenthesised groups of a statement and computing a
// flat statement left to right. Plain functions on the caller's texts; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

namespace kxEvaluate {

// Parentheses may be nested this deep at most ("((1))" is 2 deep). Deeper statements are refused: folding the
// groups back costs time that grows with the cube of the depth.
inline constexpr size_t kMaxNestingDepth = 64;

// Clears groups and fills it with the parenthesised groups of text, each from "(" to its ")" inclusive and
// trimmed, in the order of their "(" (so every group is followed by the groups nested in it). Text without
// parentheses gives one group, the whole text; an empty text none. Returns the number of groups. Unbalanced
// parentheses, and parentheses nested deeper than kMaxNestingDepth, throw kxException ("Failed to process
// math statement: parentheses nested too deeply.").
kxString::size_type SplitParenGroups(const kxString& text, std::vector<kxString>& groups);

// The value of a statement without parentheses, computed strictly left to right ("2+3*4" is 20). Characters
// other than digits, "." and the four operators are skipped. A zero divisor throws kxException.
double ApplyOperators(const kxString& text);

}  // namespace kxEvaluate
