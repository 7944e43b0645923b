/*
 * Parses the built-in card-brand rows into rules grouped by major industry id, then tells which
 * rule an account number satisfies. The constructor splits each row into key:value pairs and turns
 * its lists into conditions with ParseRangeList. FirstMatch walks the rules of one id and asks
 * BrandEntryMatches, which checks the number's length and then its leading digits through
 * RangeListMatches, RangeMatches and RangeBoundHolds. An empty list matches every value, so a list
 * that loses all its items in parsing stops restricting anything.
 */
#include "localbatch/kxCardBrandTable.h"

#include <algorithm>
#include <limits>

#include "localbatch/kxLocalBatchTables.h"

namespace {

// The brand rows, read up to the first empty one. Row 7's card lengths ("? >= 16 or ? <= 19") hold for every
// length; the row is kept as written.
constexpr const char* kBrandRows[] = {
    "brand_name:M/C; major_industry_id:2; card_number_length:{[? = 16]}; issuer_id_length:6; "
    "issuer_id_range:{[? >= 222100 and ? < 272100]}",
    "brand_name:DCVR; major_industry_id:3; card_number_length:{[? = 14]}; issuer_id_length:2; "
    "issuer_id_range:{[? = 36]}",
    "brand_name:DCVR; major_industry_id:3; card_number_length:{[? = 16]}; issuer_id_length:4; "
    "issuer_id_range:{[? = 3095], [? >= 3000 and ? < 3100], [? >= 3528 and ? < 3589], [? >= 3800 and ? < "
    "4000]}",
    "brand_name:AMEX; major_industry_id:3; card_number_length:{[? = 15]}; issuer_id_length:2; "
    "issuer_id_range:{[? = 37 or ? = 34]}",
    "brand_name:VISA; major_industry_id:4; card_number_length:{[? = 13], [? = 16], [? = 19]}",
    "brand_name:M/C; major_industry_id:5; card_number_length:{[? = 16]}",
    "brand_name:DCVR; major_industry_id:6; card_number_length:{[? >= 16 or ? <= 19]}; issuer_id_length:6; "
    "issuer_id_range:{[? >= 601100 and ? < 601200], [? >= 640000 and ? < 660000], [? >= 622126 and ? < "
    "622926], "
    "[? >= 624000 and ? < 627000], [? >= 628200 and ? < 628900]}",
};

// A range list's syntax.
constexpr char kBraces[] = "{}";
constexpr char kBrackets[] = "[]";
constexpr char kItemSeparator[] = ",";
constexpr char kTokenSeparator[] = " ";
// Rows are cut at this and at the key separator before their lists are parsed. Range lists
// therefore must contain neither character, or a pair would break apart.
constexpr char kFieldSeparator[] = ";";
constexpr char kKeySeparator[] = ":";

// Reads one comparison's operand or operator token into condition (tokens 1 to 3, or 5 to 7).
void ReadComparison(const std::vector<kxString>& tokens, size_t first, const kxLookupTables& lookup,
                    int32_t& value, bool& placeholderLeft, int32_t& op) {
    // value and placeholderLeft keep the caller's defaults (-1 and true) unless a token changes
    // them. "? = 5" sets only the value, "5 <= ?" also turns placeholderLeft off.
    const kxString& placeholder = kxSharedText(kxShared::Question);
    if (tokens[first].IsNumeric(true)) {
        value = tokens[first].ToInt();
        placeholderLeft = false;
    }
    op = lookup.OperatorId(tokens[first + 1]);
    // A number here overwrites one read from the first token, while placeholderLeft stays false.
    // "10 = 20" therefore ends as 20 = x and the 10 is lost.
    if (tokens[first + 2].IsNumeric(true)) {
        value = tokens[first + 2].ToInt();
    } else if (tokens[first + 2] == placeholder) {
        placeholderLeft = false;
    }
}

// The order of the operands matters for the four inequalities, so callers pass them as the
// condition was written. An operator id outside the six cases compares as false, which makes a
// condition with an unknown operator never hold.
bool Compare(int32_t left, int32_t op, int32_t right) {
    switch (op) {
        case kxOperator::NotEqual:
            return left != right;
        case kxOperator::LessEqual:
            return left <= right;
        case kxOperator::GreaterEqual:
            return left >= right;
        case kxOperator::Equal:
            return left == right;
        case kxOperator::Greater:
            return left > right;
        case kxOperator::Less:
            return left < right;
        default:
            return false;
    }
}

// The row's key:value pairs; the first pair of a key wins, parts that are no pair are ignored.
std::map<kxString, kxString> ReadPairs(const kxString& row) {
    std::map<kxString, kxString> pairs;
    std::vector<kxString> parts;
    row.Split(kxString(kFieldSeparator), parts, true, false);
    for (const kxString& part : parts) {
        std::vector<kxString> pieces;
        // A part with no colon, or with more than one, does not give exactly two pieces and is
        // dropped.
        if (part.Split(kxString(kKeySeparator), pieces, true, false) == 2)
            pairs.emplace(pieces[0], pieces[1]);
    }
    return pairs;
}

}  // namespace

kxCardBrandTable::kxCardBrandTable(const kxLookupTables& lookup, const kxRuleConstants& rules,
                                   const kxStoreTexts& texts) {
    for (const char* text : kBrandRows) {
        const kxString row(text);
        if (row.IsEmpty()) break;
        const std::map<kxString, kxString> pairs = ReadPairs(row);
        if (pairs.empty()) continue;
        // Returns a pointer into pairs, valid only while this row is being handled. Null means
        // that the row lacks the key, and the rule's default then stays.
        const auto field = [&](kxStoreText key) -> const kxString* {
            const auto it = pairs.find(texts.Text(key));
            return it == pairs.end() ? nullptr : &it->second;
        };
        kxCardBrandRule rule;
        if (const kxString* name = field(kxStoreText::BrandName)) rule.cardType = lookup.CardTypeFlag(*name);
        if (const kxString* id = field(kxStoreText::MajorIndustryId)) rule.majorIndustryId = id->ToInt();
        if (const kxString* list = field(kxStoreText::CardNumberLength)) {
            // Hands on lookup and rules instead of using the one-argument form, which would ask
            // for the program-wide tables while this table is still being built as part of them.
            rule.cardLengths = ParseRangeList(*list, lookup, rules);
        }
        if (const kxString* length = field(kxStoreText::IssuerIdLength))
            rule.issuerIdLength = length->ToInt();
        if (const kxString* list = field(kxStoreText::IssuerIdRange)) {
            rule.issuerIds = ParseRangeList(*list, lookup, rules);
        }
        // A multimap inserts after the equal keys already there, so rows of one id keep their order.
        rules_.emplace(rule.majorIndustryId, std::move(rule));
    }
}

const kxCardBrandRule* kxCardBrandTable::FirstMatch(int32_t majorIndustryId, const kxString& number) const {
    // Rules of one id are tried in row order and the first match wins. For a 15-digit number
    // starting with 37, the two id 3 rows for 14 and 16 digits fail on length before the 15-digit
    // row matches.
    const auto [begin, end] = rules_.equal_range(majorIndustryId);
    for (auto it = begin; it != end; ++it) {
        if (BrandEntryMatches(it->second, number)) return &it->second;
    }
    return nullptr;
}

const kxCardBrandTable& GetCardBrandTable() {
    return LocalBatchTables().Brands();
}

kxRangeList ParseRangeList(const kxString& text) {
    const kxLocalBatchTables& tables = LocalBatchTables();
    return ParseRangeList(text, tables.Lookup(), tables.Rules());
}

kxRangeList ParseRangeList(const kxString& text, const kxLookupTables& lookup, const kxRuleConstants& rules) {
    kxRangeList list;
    if (text.IsEmpty()) return list;
    const kxString inner = kxString::TrimCopy(text, kxString(kBraces), true);
    std::vector<kxString> items;
    // Splitting at commas is enough to separate the items, because no comma occurs inside a
    // bracketed item.
    inner.Split(kxString(kItemSeparator), items, true, false);
    for (const kxString& item : items) {
        std::vector<kxString> tokens;
        kxString::TrimCopy(item, kxString(kBrackets), true)
            .Split(kxString(kTokenSeparator), tokens, true, false);
        // Three tokens are one comparison, seven are two with a joining word between them: "? >=
        // 10 and ? < 20" has the word at index 3 and its second comparison at 4 to 6. Any other
        // count drops the whole item, not just its tail.
        if (tokens.size() != 3 && tokens.size() != 7) continue;
        kxRangeCondition condition;
        ReadComparison(tokens, 0, lookup, condition.firstValue, condition.firstPlaceholderLeft,
                       condition.firstOperator);
        if (tokens.size() == 7) {
            // Any other joining word leaves the conjunction at -1. The second comparison is still
            // read below, but RangeMatches then ignores it.
            if (tokens[3] == rules.Word(kxRuleWord::Or)) condition.conjunction = kxConjunction::Or;
            if (tokens[3] == rules.Word(kxRuleWord::And)) condition.conjunction = kxConjunction::And;
            ReadComparison(tokens, 4, lookup, condition.secondValue, condition.secondPlaceholderLeft,
                           condition.secondOperator);
        }
        list.push_back(condition);
    }
    return list;
}

bool RangeBoundHolds(const kxRangeCondition& condition, kxRangeBound bound, int32_t value) {
    const bool first = bound == kxRangeBound::First;
    const int32_t bar = first ? condition.firstValue : condition.secondValue;
    const int32_t op = first ? condition.firstOperator : condition.secondOperator;
    const bool placeholderLeft = first ? condition.firstPlaceholderLeft : condition.secondPlaceholderLeft;
    // Keeps the written side of the placeholder. "10 <= ?" is tested as 10 <= value, so 10 holds
    // and 9 does not.
    return placeholderLeft ? Compare(value, op, bar) : Compare(bar, op, value);
}

bool RangeMatches(const kxRangeCondition& condition, int32_t value) {
    const bool first = RangeBoundHolds(condition, kxRangeBound::First, value);
    switch (condition.conjunction) {
        case kxConjunction::Or:
            return first || RangeBoundHolds(condition, kxRangeBound::Second, value);
        case kxConjunction::And:
            return first && RangeBoundHolds(condition, kxRangeBound::Second, value);
        default:
            return first;
    }
}

bool RangeListMatches(const kxRangeList& list, int32_t value) {
    return list.empty() || std::any_of(list.begin(), list.end(),
                                       [value](const kxRangeCondition& c) { return RangeMatches(c, value); });
}

bool BrandEntryMatches(const kxCardBrandRule& rule, const kxString& number) {
    // The length is capped before the cast, so a huge text cannot turn into a negative length.
    const auto length = static_cast<int32_t>(
        std::min<kxString::size_type>(number.Length(), std::numeric_limits<int32_t>::max()));
    if (!RangeListMatches(rule.cardLengths, length)) return false;
    // Rules without an issuer-id length, such as the row for major industry id 5, are decided by
    // the card length alone, even if issuer ids are present.
    if (rule.issuerIdLength <= 0) return true;
    // With a length of 6, "2221000000000000" is tested as 222100. A number shorter than that is
    // read whole.
    const int32_t issuerId = number.Left(static_cast<kxString::size_type>(rule.issuerIdLength)).ToInt();
    return RangeListMatches(rule.issuerIds, issuerId);
}
