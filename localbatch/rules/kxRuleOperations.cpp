/*
 * Carries out the operations of the rule language on texts and value sets. Most functions take the
 * whole call text, get its arguments from FirstCallArguments and SplitList, and read them by kind
 * or by position. Values are reached through FindValue, which picks an entry, and ResolveValue,
 * which picks the set and returns the entry's text; lookup and math build on the latter. Nothing
 * is kept between calls: results are returned or written through the caller's pointers, and of the
 * arguments only a value set can gain an entry.
 */
#include "localbatch/rules/kxRuleOperations.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "foundation/kxException.h"
#include "localbatch/kxCardBrandTable.h"
#include "localbatch/kxElementNames.h"
#include "localbatch/kxLookupTables.h"
#include "localbatch/kxRuleConstants.h"
#include "localbatch/rules/kxRuleSyntax.h"

namespace {

using size_type = kxString::size_type;

const kxString& Word(kxRuleWord which) {
    return RuleWord(which);
}

// The name inside "process_value(NAME)", or nothing for a plain name.
std::optional<kxString> ProcessValueName(const kxString& name) {
    // The parenthesis belongs to the prefix, so a plain name that merely begins with the same word
    // is not taken for a call.
    const kxString prefix = Word(kxRuleWord::ProcessValue) + "(";
    if (!name.StartsWith(prefix)) return std::nullopt;
    kxString inner = name.Mid(prefix.Length());
    if (inner.EndsWith(kxSharedText(kxShared::CloseParen))) inner = inner.Left(inner.Length() - 1);
    inner.Trim();
    return inner;
}

// A digits-only argument as a position or count; beyond 32 bits it stays at the largest value.
size_type ToPosition(const kxString& digits) {
    return digits.ToULong();
}

}  // namespace

// Tries the names in their written order and stops at the first one in the set. The entry returned
// points into set and is usable only as long as the set keeps it. A null entry means that no name
// matched and none was created.
kxFoundValue FindValue(const kxString& callText, kxValueSet& set, bool createMissing) {
    kxFoundValue found;
    const std::vector<kxString> names = SplitList(FirstCallArguments(callText));
    for (const kxString& written : names) {
        const std::optional<kxString> inner = ProcessValueName(written);
        const kxString& name = inner ? *inner : written;
        if (inner) {
            found.processed = true;
            found.elementId = GetElementIdByName(name);
            // A name that is no known element cannot be processed, so the next one is tried.
            if (found.elementId == -1) continue;
        }
        const auto it = set.find(name);
        if (it != set.end()) {
            found.entry = &it->second;
            return found;
        }
    }
    // Only a call with one name can create, as several names are alternatives. The entry goes
    // under the inner name, without process_value, which is also the key the search above uses.
    if (createMissing && names.size() == 1) {
        const std::optional<kxString> inner = ProcessValueName(names.front());
        found.entry = &set[inner ? *inner : names.front()];
    }
    return found;
}

kxFoundValue FindValue(const kxString& callText, const kxValueSet& set) {
    // Without creation the set is only read.
    return FindValue(callText, const_cast<kxValueSet&>(set), false);
}

kxWipingString ResolveValue(const kxString& callText, const kxValueSet* first, const kxValueSet* second,
                            bool* exists) {
    // The start of the call text picks the set; a null set gives the empty text and leaves exists
    // false.
    const kxValueSet* set = callText.StartsWith(Word(kxRuleWord::Value2)) ? second : first;
    if (exists != nullptr) *exists = false;
    if (set == nullptr) return kxWipingString();
    const kxFoundValue found = FindValue(callText, *set);
    if (found.entry == nullptr) return kxWipingString();
    // Set for an entry with empty text too, so the caller can tell an empty value from a missing
    // one.
    if (exists != nullptr) *exists = true;
    kxWipingString text = found.entry->GetText();
    if (found.processed) return ProcessValue(found.elementId, text);
    return text;
}

// Gives a text for the EncryptedBlock element only, and only when it holds a "|". What stands
// before the first bar is dropped and later bars become "=": "a|b|c" gives "b=c".
kxWipingString ProcessValue(int32_t elementId, const kxString& text) {
    if (elementId != kxElement::EncryptedBlock) return kxWipingString();
    const size_type bar = text.Find(kxSharedText(kxShared::Pipe));
    if (bar == kxString::npos) return kxWipingString();
    kxWipingString rest = WipingPart(text, bar + 1);
    rest.ReplaceChar('|', '=');
    return rest;
}

// Sorts the arguments by kind: quoted ones are the delimiter, digits are start or count. On
// "AB=12345", (0,'=') gives "AB", ('=',4) gives "1234" and (3,2) gives "12".
kxWipingString ApplySubstr(const kxString& text, const kxString& callText) {
    const size_type n = text.Length();
    if (n == 0) return kxWipingString();
    std::optional<size_type> start;
    std::optional<size_type> count;
    std::optional<kxString> delimiter;
    for (const kxString& argument : SplitList(FirstCallArguments(callText))) {
        if (argument.IsNumeric(true)) {
            // A number is the start only when it comes before any delimiter and no start is set; a
            // later number is the count.
            if (!start && !delimiter) {
                start = ToPosition(argument);
            } else {
                count = ToPosition(argument);
            }
        } else if (IsQuoted(argument)) {
            delimiter = StripQuotes(argument);
        }
    }
    const kxWipingString whole(text);
    if (delimiter) {
        const size_type at = text.Find(*delimiter);
        if (at == kxString::npos) {
            // Without the delimiter in the text a start is ignored; only a count shorter than the
            // text still cuts.
            if (count && *count < n) return WipingPart(text, 0, *count);
            return whole;
        }
        // The part that begins at the start and is as long as the delimiter's position; a start at or past
        // the end selects nothing.
        if (start) return *start < n ? WipingPart(text, *start, at) : kxWipingString();
        const size_type after = at + delimiter->Length();
        return WipingPart(text, after, count ? *count : kxString::npos);
    }
    // A start at or past the end gives the whole text here, unlike the delimiter case above. A
    // count never stands alone, since it is set only after a start or a delimiter.
    if (start && *start < n) return WipingPart(text, *start, count ? *count : kxString::npos);
    return whole;
}

// Masks the positions from first up to but not including end. The arguments are the mask
// character, an optional start in digits and an end expression that may use the text's length. The
// length of the text does not change, and without a mask character it comes back as it was.
kxWipingString ApplyMask(const kxString& text, const kxString& callText) {
    const size_type n = text.Length();
    kxWipingString masked(text);
    if (n == 0) return masked;
    std::optional<char> maskChar;
    std::optional<size_type> first;
    std::optional<size_type> end;
    for (const kxString& argument : SplitList(FirstCallArguments(callText))) {
        // Everything before the first non-empty quoted argument is skipped, so the mask character
        // has to come first. Of a longer quoted text only the first character is used.
        if (!maskChar) {
            if (IsQuoted(argument)) {
                const kxString unquoted = StripQuotes(argument);
                if (!unquoted.IsEmpty()) maskChar = unquoted.GetAt(0);
            }
            continue;
        }
        if (argument.IsNumeric(true)) {
            first = ToPosition(argument);
            continue;
        }
        kxString expression(argument);
        // With 16 characters "length-4" becomes "16-4", so the end is 12.
        expression.Replace(Word(kxRuleWord::Length), kxString(n));
        try {
            const double value = expression.Evaluate();
            // Beyond the text (infinity too) counts as past its end; a negative or NaN value sets nothing.
            if (value >= 0) end = value > n ? n + 1 : static_cast<size_type>(value);
        } catch (const kxException&) {
            // A failing expression leaves the end as it was.
        }
    }
    if (!maskChar) return masked;
    const size_type from = first.value_or(0);
    // With no end, or one past the text, the last character is left out: 'X' alone turns "2512"
    // into "XXX2". An end equal to the length masks it as well.
    const size_type to = !end || *end > n ? n - 1 : *end;
    if (from >= n || to <= from) return masked;
    for (size_type pos = from; pos < to; ++pos) masked.Fill(*maskChar, pos, pos + 1);
    return masked;
}

// The single argument for the id gives the card type as a number; any other arguments, or none,
// give its text.
kxString ApplyCreditCardBrand(const kxString& text, const kxString& callText) {
    const int32_t flag = ResolveCardTypeFlag(text);
    const std::vector<kxString> arguments = SplitList(FirstCallArguments(callText));
    if (arguments.size() == 1 && arguments.front() == Word(kxRuleWord::Id)) return kxString(flag);
    return GetCardTypeText(flag, false, false);
}

// Names and digits take different ways. A name is tried as a card type first and then as a
// transaction type that implies one; digits go to the brand table. Whatever stays unresolved is
// Other, so callers get no 0 from a failed name.
int32_t ResolveCardTypeFlag(const kxString& text) {
    if (text.IsEmpty()) return kxCardType::Other;
    if (!text.IsNumeric(true)) {
        if (const int32_t flag = GetCardTypeFlag(text); flag != 0) return flag;
        if (const int32_t tranType = GetTranTypeFlag(text); tranType != 0) {
            if (const int32_t flag = GetTranTypeCardType(tranType); flag != 0) return flag;
        }
        return kxCardType::Other;
    }
    // Only digits get here, so the first character minus '0' is 0 to 9, the group of rules to
    // search.
    const kxCardBrandRule* rule = GetCardBrandTable().FirstMatch(text.GetAt(0) - '0', text);
    return rule != nullptr ? rule->cardType : kxCardType::Other;
}

// Resolves the first argument to a transaction code text, then answers according to the table
// named by the rest. An unknown table gives the empty text. found is only ever set to true, and
// only by the transaction code table, so the caller must set it to false beforehand.
kxWipingString ApplyLookup(const kxString& text, const kxString& callText, const kxValueSet* first,
                           kxWipingString* resolved, const kxValueSet* second, bool* found) {
    const kxString arguments = FirstCallArguments(callText);
    const std::vector<size_type> separators = TopLevelSeparators(arguments, 1);
    // Both start as the whole argument text: a single argument serves as value and as table name,
    // and an empty rest leaves the table unchanged.
    kxString value = arguments;
    kxString table = arguments;
    if (!separators.empty()) {
        value = arguments.Left(separators.front());
        value.Trim();
        kxString rest = arguments.Mid(separators.front() + 1);
        rest.Trim();
        if (!rest.IsEmpty()) table = rest;
    }
    kxWipingString looked;
    // Without a value argument or a first set, the caller's own text is looked up. A value that
    // contains no value call leaves looked empty.
    if (value.IsEmpty() || first == nullptr) {
        looked = text;
    } else if (const std::optional<kxRuleCall> call = FindValueCall(value)) {
        looked = ResolveValue(CallText(value, *call), first, second);
    }
    // Written before the table is examined, so the caller gets the resolved text even when the
    // table is unknown.
    if (resolved != nullptr) *resolved = looked;

    const int32_t id = GetTranCodeId(looked);
    if (table == Word(kxRuleWord::TranCodeTable)) {
        if (found != nullptr && id != 0) *found = true;
        return kxWipingString(kxString(id));
    }
    if (table == Word(kxRuleWord::IsTranCodeByRecNoTable)) {
        return kxWipingString(kxString(IsTranCodeByRecNo(id), 1));
    }
    return kxWipingString();
}

// Replaces each operand that is not a number by its value and evaluates what remains. The
// operators stay in the expression, as the split only lists the operands. A value such as "abc"
// counts as 0, so that operand plus 1 gives 1. The expression is a wiping string because it takes
// in the values.
kxString EvaluateMath(const kxString& callText, const kxValueSet* first, const kxValueSet* second) {
    if (callText.IsEmpty()) return kxString();
    kxWipingString expression(FirstCallArguments(callText));
    std::vector<kxString> operands;
    expression.Split(Word(kxRuleWord::MathOperators), operands, true, false);
    for (const kxString& operand : operands) {
        if (operand.IsEmpty() || operand.IsNumeric(false)) continue;
        const kxWipingString value = ResolveValue(operand, first, second);
        expression.Replace(operand, NumberOrZero(value));
    }
    return kxString(expression.Evaluate());
}

// Reads the arguments by position: decimals, rounding, separator, prefix, suffix. Those left out
// mean no decimals, rounding on, a comma and no added text. A text that is not a number is
// formatted as 0.
kxString ApplyFormatNumber(const kxString& text, const kxString& callText) {
    const double number = text.IsNumeric(false) ? text.ToDouble() : 0.0;
    const std::vector<kxString> arguments = SplitList(FirstCallArguments(callText));
    const auto argument = [&](size_t index) -> const kxString* {
        return index < arguments.size() ? &arguments[index] : nullptr;
    };
    const uint16_t decimals = argument(0) ? argument(0)->ToUShort() : 0;
    const bool round = argument(1) ? argument(1)->ToBool() : true;
    const kxString separator = argument(2) ? *argument(2) : kxSharedText(kxShared::Comma);
    const kxString prefix = argument(3) ? *argument(3) : kxString();
    const kxString suffix = argument(4) ? *argument(4) : kxString();
    return kxString::FormatNumber(number, decimals, round, separator, prefix, suffix);
}

// Takes the literal out of a call whose name is an element name. For CmdStatus and TranType the
// literal must be a known name, otherwise the result is empty; for other names it is returned
// unchecked. A side without "(" gives the empty text.
kxString ResolveTypedLiteral(const kxString& side) {
    if (side.Find(kxSharedText(kxShared::OpenParen)) == kxString::npos) return kxString();
    kxString literal = FirstCallArguments(side);
    // The length is tested first: for a lone apostrophe Length() - 2 would wrap around to a huge
    // count.
    if (literal.Length() >= 2 && literal.TestEnds(kxSharedText(kxShared::Apostrophe), 3) == 3) {
        literal = literal.Mid(1, literal.Length() - 2);
    }
    switch (GetElementIdByName(CallName(side))) {
        case kxElement::CmdStatus:
            // The two lookups report an unknown name differently, -1 here and 0 for TranType.
            if (GetCmdStatusId(literal) == -1) literal.Empty();
            break;
        case kxElement::TranType:
            if (GetTranTypeFlag(literal) == 0) literal.Empty();
            break;
        default:
            break;
    }
    return literal;
}

kxWipingString NumberOrZero(const kxString& text) {
    return kxWipingString(text.IsNumeric(false) ? text : kxSharedText(kxShared::Zero));
}

// Assigns the part straight into the wiping string; going through Mid would first put it in a
// plain kxString.
kxWipingString WipingPart(const kxString& text, kxString::size_type pos, kxString::size_type count) {
    kxWipingString part;
    part.Assign(text, pos, count);
    return part;
}
