// The card-brand rules (which card lengths and issuer-id prefixes make which brand, per major industry id)
// and the range lists they are written with, such as "{[? >= 222100 and ? < 272100]}". The table is built
// once with the local batch tables; afterwards any thread reads it without a lock. Nothing here reports an
// error: malformed items are dropped and a missing list matches everything.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/kxString.h"
#include "localbatch/Layer.h"

class kxLookupTables;
class kxRuleConstants;
class kxStoreTexts;

// One bracketed item of a range list: one comparison, or two joined by "or" or "and". A comparison with the
// placeholder on the left reads x OP value (x the tested value), otherwise value OP x.
struct kxRangeCondition {
    int32_t firstValue = -1;
    bool firstPlaceholderLeft = true;
    int32_t firstOperator = -1;  // a kxOperator::Id, -1 for none
    // kxConjunction::Or or kxConjunction::And; any other value: no second comparison.
    int32_t conjunction = -1;
    bool secondPlaceholderLeft = true;
    int32_t secondValue = -1;
    int32_t secondOperator = -1;
};
using kxRangeList = std::vector<kxRangeCondition>;

namespace kxConjunction {
enum Id : int32_t { Or = 1, And = 2 };
}  // namespace kxConjunction
enum class kxRangeBound { First, Second };

// One parsed card-brand row. A key missing from the row leaves -1 or an empty list.
struct kxCardBrandRule {
    int32_t cardType = -1;  // card-type flag of the brand name (0 for a name the card types do not hold)
    int32_t majorIndustryId = -1;
    int32_t issuerIdLength = -1;
    kxRangeList cardLengths;
    kxRangeList issuerIds;
};

class kxCardBrandTable {
public:
    using Rules = std::multimap<int32_t, kxCardBrandRule>;

    // Parses the brand rows, resolving brand names and operators through lookup and words through rules.
    kxCardBrandTable(const kxLookupTables& lookup, const kxRuleConstants& rules, const kxStoreTexts& texts);
    kxCardBrandTable(const kxCardBrandTable&) = delete;
    kxCardBrandTable& operator=(const kxCardBrandTable&) = delete;

    // The rules by major industry id; rules of one id keep the order of the rows.
    const Rules& GetRules() const { return rules_; }
    // The first rule of majorIndustryId, in table order, that number satisfies; null when none does.
    const kxCardBrandRule* FirstMatch(int32_t majorIndustryId, const kxString& number) const;

private:
    Rules rules_;
};

// The program-wide table (see kxLocalBatchTables).
const kxCardBrandTable& GetCardBrandTable();

// A range list; an empty text, "{}" or a list of dropped items gives an empty list. The first form uses the
// program-wide operator table; the second serves the builders.
kxRangeList ParseRangeList(const kxString& text);
kxRangeList ParseRangeList(const kxString& text, const kxLookupTables& lookup, const kxRuleConstants& rules);

// Whether the chosen comparison of condition holds for value; false for an unknown operator.
bool RangeBoundHolds(const kxRangeCondition& condition, kxRangeBound bound, int32_t value);
// The first comparison, joined with the second by "or" or "and" (the second evaluated only when it matters).
bool RangeMatches(const kxRangeCondition& condition, int32_t value);
// True when the list is empty or any of its conditions holds.
bool RangeListMatches(const kxRangeList& list, int32_t value);
// True when number's length satisfies the card lengths and, for a rule with an issuer-id length above 0, the
// number's first issuer-id-length characters read as an integer satisfy the issuer ids.
bool BrandEntryMatches(const kxCardBrandRule& rule, const kxString& number);
