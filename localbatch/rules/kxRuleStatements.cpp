/*
 * Evaluates single statements of the rule language and returns their text, or applies them to a
 * value set or an XML document. EvaluateStatement chooses the path by statement kind. The
 * evaluators call each other, since the subject of a validate may be a condition or a generate and
 * a side of a comparison may be a generate. An update first runs its own text as a generate, then
 * finds the place to write and stores the result there. Data travels only through arguments and
 * results; no state is kept between calls.
 */
#include "localbatch/rules/kxRuleStatements.h"

#include "foundation/kxException.h"
#include "localbatch/kxLookupTables.h"
#include "localbatch/kxRuleConstants.h"
#include "localbatch/rules/kxElementText.h"
#include "localbatch/rules/kxRuleOperations.h"
#include "localbatch/rules/kxRuleSyntax.h"

namespace {

using size_type = kxString::size_type;

const kxString& Word(kxRuleWord which) {
    return RuleWord(which);
}

bool HasParen(const kxString& text) {
    return text.Find(kxSharedText(kxShared::OpenParen)) != kxString::npos;
}

// Returns the call with its arguments, such as substr(0,'='). Empty means that the statement has
// no such call, and the callers test for that to leave the operation out.
kxString Call(const kxString& text, kxRuleWord name) {
    const std::optional<kxRuleCall> call = FindRuleCall(text, Word(name));
    return call ? CallText(text, *call) : kxString();
}

// SplitCondition drops a token that is rejected here. A new action word therefore has to be
// listed, or a condition that uses it is one entry short and evaluates to the empty text.
bool IsConditionActionWord(const kxString& token) {
    static constexpr kxRuleWord kWords[] = {kxRuleWord::AddElement, kxRuleWord::DoNothing,
                                            kxRuleWord::DoDefault, kxRuleWord::True, kxRuleWord::False};
    for (const kxRuleWord word : kWords) {
        if (token == Word(word)) return true;
    }
    // add_literal carries its text in parentheses, add_literal('...'), as a generate action carries its
    // calls.
    return token.StartsWith(Word(kxRuleWord::AddLiteral)) || token.StartsWith(Word(kxRuleWord::Generate));
}

// The parts of a comparison's argument text: sides that end with their closing parenthesis and operator runs
// of "<", "=" and ">" at depth 0.
std::vector<kxString> ComparisonParts(const kxString& arguments) {
    // In value(A)=1 the closing parenthesis ends the first part, the digit ends the operator and
    // the end of the text closes the 1. That makes the three parts EvaluateComparison requires. A
    // left side without parentheses runs into its operator: 5=value(A) gives only two parts.
    std::vector<kxString> parts;
    std::string current;
    bool pendingOperator = false;
    size_t depth = 0;
    const auto close = [&](bool stripCommas) {
        kxString part(current);
        if (stripCommas) part.Trim(kxSharedText(kxShared::Comma), true);
        parts.push_back(std::move(part));
        current.clear();
        pendingOperator = false;
    };
    for (const char ch : arguments.Str()) {
        if (ch == '(') {
            if (pendingOperator) close(false);
            current += ch;
            ++depth;
        } else if (ch == ')') {
            current += ch;
            // Testing depth first keeps a stray closing parenthesis from wrapping the unsigned
            // counter below zero.
            if (depth > 0 && --depth == 0) close(true);
        } else if (ch == '<' || ch == '=' || ch == '>') {
            current += ch;
            // Inside parentheses these characters belong to an argument, like the first "=" in
            // generate(value(Track2),substr(0,'='))='4111'. Only at depth 0 do they form the
            // operator.
            if (depth == 0) pendingOperator = true;
        } else {
            if (pendingOperator) close(false);
            current += ch;
        }
    }
    if (!current.empty()) close(false);
    return parts;
}

// Quotes are tested first, so a quoted 'value(A)' stays literal text and is not looked up. What
// fits none of the earlier forms goes to ResolveTypedLiteral, which gives the empty text for a
// bare word.
kxWipingString ResolveSide(const kxString& side, const kxValueSet* first, const kxValueSet* second) {
    if (IsQuoted(side)) return kxWipingString(StripQuotes(side));
    if (side.IsNumeric(false)) return kxWipingString(side);
    if (side.StartsWith(Word(kxRuleWord::Value))) return ResolveValue(side, first, second);
    if (side.StartsWith(Word(kxRuleWord::Generate))) return EvaluateGenerate(side, first, second);
    return kxWipingString(ResolveTypedLiteral(side));
}

// Digit strings of any length by value: leading zeros dropped, then the longer is greater, then byte-wise.
int CompareDigits(const kxString& left, const kxString& right) {
    // A text of zeros alone becomes an empty view, so 0 equals 000 just as 007 equals 7.
    const auto significant = [](const kxString& text) {
        const size_t first = text.Str().find_first_not_of('0');
        return first == std::string::npos ? std::string_view() : std::string_view(text.Str()).substr(first);
    };
    const std::string_view a = significant(left);
    const std::string_view b = significant(right);
    // Without leading zeros more digits mean a larger number. Byte order alone would put 10 below
    // 9.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// order is the sign that CompareRuleValues returns: -1, 0 or 1 for left below, equal to or above
// right. An id without a case does not hold for any order.
bool OperatorHolds(int32_t op, int order) {
    switch (op) {
        case kxOperator::NotEqual:
            return order != 0;
        case kxOperator::LessEqual:
            return order <= 0;
        case kxOperator::GreaterEqual:
            return order >= 0;
        case kxOperator::Equal:
            return order == 0;
        case kxOperator::Greater:
            return order > 0;
        case kxOperator::Less:
            return order < 0;
        default:
            return false;
    }
}

// The generated text after the value-based operations, in their fixed order; then format_number.
kxWipingString FinishGenerate(kxWipingString result, const kxString& formatCall) {
    // Runs on an empty result too, so a missing value with format_number(2) still generates 0.00.
    if (!formatCall.IsEmpty()) result = ApplyFormatNumber(result, formatCall);
    return result;
}

kxSecuredString Secure(const kxString& plain) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, plain.Text(), plain.Length());
    return secured;
}

}  // namespace

// --- Conditions -------------------------------------------------------------------------------------------

size_t SplitCondition(const kxString& text, std::vector<kxConditionEntry>& entries) {
    // condition(boolean(value(A)=1),add_element,do_nothing) gives three entries and returns 1.
    // Tokens of no known form are dropped here, and EvaluateCondition notices this by the number
    // of entries.
    entries.clear();
    kxString arguments = FirstCallArguments(text);
    if (arguments.StartsWith(Word(kxRuleWord::CompoundBoolean))) {
        // The compound comparison's own arguments take its place; the separator and actions stay behind.
        const std::vector<size_type> separators = TopLevelSeparators(arguments, 1);
        const kxString compound = separators.empty() ? arguments : arguments.Left(separators.front());
        // rest begins with the separator itself, so the joined text still splits between the last
        // comparison and the first action.
        const kxString rest = separators.empty() ? kxString() : arguments.Mid(separators.front());
        arguments = FirstCallArguments(compound) + rest;
    }
    size_t comparisons = 0;
    // The connector read last stays in force for the entries after it until another one replaces
    // it. Entries before the first connector carry None.
    int32_t connector = kxConnector::None;
    for (const kxString& token : SplitTopLevel(arguments)) {
        if (token.IsEmpty()) continue;
        if (token.StartsWith(Word(kxRuleWord::Boolean))) {
            entries.push_back({token, true, connector});
            ++comparisons;
        } else if (token == Word(kxRuleWord::Or)) {
            connector = kxConnector::Or;
        } else if (token == Word(kxRuleWord::And)) {
            connector = kxConnector::And;
        } else if (IsConditionActionWord(token)) {
            entries.push_back({token, false, connector});
        }
    }
    return comparisons;
}

kxString EvaluateCondition(const kxString& text, const kxValueSet* first, const kxValueSet* second) {
    std::vector<kxConditionEntry> entries;
    const size_t comparisons = SplitCondition(text, entries);
    // Needs at least one comparison and exactly two other entries. Too few or too many recognised
    // actions make the whole condition empty.
    if (comparisons == 0 || entries.size() != comparisons + 2) return kxString();
    const kxConditionEntry& thenEntry = entries[entries.size() - 2];
    const kxConditionEntry& elseEntry = entries.back();
    // The actions are taken by position from the end, then before else. A comparison standing in
    // one of these places yields the empty text.
    const kxString thenText = thenEntry.comparison ? kxString() : thenEntry.text;
    const kxString elseText = elseEntry.comparison ? kxString() : elseEntry.text;

    bool truth = true;
    for (size_t i = 0; i < comparisons; ++i) {
        const kxConditionEntry& entry = entries[i];
        // A true result in front of an Or settles the condition, and later comparisons are not
        // evaluated. The first entry has to skip this test because truth starts as true before
        // anything has been compared.
        if (i > 0 && entry.connector == kxConnector::Or && truth) return thenText;
        if (!entry.comparison) continue;  // an action in a comparison's place cannot be evaluated
        if (const std::optional<bool> outcome = EvaluateComparison(entry.text, first, second))
            truth = *outcome;
    }
    return truth ? thenText : elseText;
}

std::optional<bool> EvaluateComparison(const kxString& comparison, const kxValueSet* first,
                                       const kxValueSet* second) {
    const std::vector<kxString> parts = ComparisonParts(FirstCallArguments(comparison));
    // No value, as distinct from false, tells the caller that the comparison could not be read.
    if (parts.size() != 3 || parts[0].IsEmpty() || parts[2].IsEmpty()) return std::nullopt;
    const int32_t op = GetOperatorId(parts[1]);
    if (op == -1) return std::nullopt;
    const kxWipingString left = ResolveSide(parts[0], first, second);
    const kxWipingString right = ResolveSide(parts[2], first, second);
    return OperatorHolds(op, CompareRuleValues(left, right));
}

// Uses text order unless both sides are numeric, digit comparison when both are whole digit
// strings, and double for the rest. So 12.5 equals 12.50, while long numbers keep every digit: as
// doubles, 9007199254740993 and 9007199254740992 would be equal.
int CompareRuleValues(const kxString& left, const kxString& right) {
    if (!left.IsNumeric(false) || !right.IsNumeric(false)) {
        const auto order = left <=> right;
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    if (left.IsNumeric(true) && right.IsNumeric(true)) return CompareDigits(left, right);
    const double a = left.ToDouble();
    const double b = right.ToDouble();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// --- Generate
// -----------------------------------------------------------------------------------------------

kxWipingString EvaluateGenerate(const kxString& text, const kxValueSet* first, const kxValueSet* second) {
    if (!HasParen(text)) return kxWipingString();
    const kxString formatCall = Call(text, kxRuleWord::FormatNumber);
    const kxString mathCall = Call(text, kxRuleWord::Math);
    // math is tested before value because its expression contains value references, and the first
    // of them would otherwise be returned in place of the sum. Of the other operations only
    // format_number is applied to its result.
    if (!mathCall.IsEmpty())
        return FinishGenerate(kxWipingString(EvaluateMath(mathCall, first, second)), formatCall);

    kxWipingString result;
    if (const std::optional<kxRuleCall> value = FindValueCall(text)) {
        result = ResolveValue(CallText(text, *value), first, second);
        // An empty value skips the operations, since some turn empty text into an answer:
        // creditcard_brand(name) would give OTHER.
        if (!result.IsEmpty()) {
            // Always in this order, whatever the order written.
            if (const kxString call = Call(text, kxRuleWord::Substr); !call.IsEmpty())
                result = ApplySubstr(result, call);
            // substr has already run, so Track2 4111111111111111=2512 with substr(0,'=') arrives
            // here as the bare account number and gives VISA.
            if (const kxString call = Call(text, kxRuleWord::CreditCardBrand); !call.IsEmpty()) {
                result = ApplyCreditCardBrand(result, call);
            }
            if (const kxString call = Call(text, kxRuleWord::Lookup); !call.IsEmpty()) {
                result = ApplyLookup(result, call, first, nullptr, second, nullptr);
            }
            // Comes after the brand and lookup steps, which need the unmasked text.
            if (const kxString call = Call(text, kxRuleWord::Mask); !call.IsEmpty())
                result = ApplyMask(result, call);
        }
    }
    return FinishGenerate(std::move(result), formatCall);
}

// Works like EvaluateGenerate with the text of an element in place of a value reference. Math
// operands are read from the document, and lookup is not applied.
kxWipingString EvaluateXmlGenerate(const kxString& text, const kxString& document) {
    if (!HasParen(text)) return kxWipingString();
    const kxString formatCall = Call(text, kxRuleWord::FormatNumber);
    const kxString mathCall = Call(text, kxRuleWord::Math);
    if (!mathCall.IsEmpty())
        return FinishGenerate(kxWipingString(EvaluateXmlMath(mathCall, document)), formatCall);

    kxWipingString result;
    if (const kxString element = Call(text, kxRuleWord::ElementTextNode); !element.IsEmpty()) {
        result = GetElementText(element, document);
        if (!result.IsEmpty()) {
            if (const kxString call = Call(text, kxRuleWord::Substr); !call.IsEmpty())
                result = ApplySubstr(result, call);
            if (const kxString call = Call(text, kxRuleWord::CreditCardBrand); !call.IsEmpty()) {
                result = ApplyCreditCardBrand(result, call);
            }
            if (const kxString call = Call(text, kxRuleWord::Mask); !call.IsEmpty())
                result = ApplyMask(result, call);
        }
    }
    return FinishGenerate(std::move(result), formatCall);
}

// --- Validate
// -----------------------------------------------------------------------------------------------

kxWipingString EvaluateValidate(const kxString& text, const kxValueSet* first, const kxValueSet* second) {
    if (!HasParen(text)) return kxWipingString();
    const kxString arguments = FirstCallArguments(text);

    // The subject.
    kxWipingString subject;
    // Keeps the text that was looked up, while subject receives the outcome. The error message
    // needs the former: for the tran code Refund it reads "Unknown TranCode: Refund." although the
    // lookup gives 0.
    kxWipingString resolved;
    // Only the lookup and value branches set this. For a condition or a generate it stays false,
    // so Exist is not met and NotExist is.
    bool exists = false;
    bool lookupUsed = false;
    // Read from the arguments, because the whole text is itself a validate.
    const int32_t kind = GetStatementKind(arguments);
    if (kind == kxStatementKind::Condition) {
        subject = EvaluateCondition(arguments, first, second);
    } else if (kind == kxStatementKind::Generate) {
        subject = EvaluateGenerate(arguments, first, second);
    } else if (const kxString lookup = Call(text, kxRuleWord::Lookup); !lookup.IsEmpty()) {
        // lookup is tried before a plain value because its own arguments can hold a value
        // reference, which would otherwise become the subject. With the TranCode table, exists
        // then means that the code is known.
        lookupUsed = true;
        subject = ApplyLookup(kxString(), lookup, first, &resolved, second, &exists);
    } else if (const std::optional<kxRuleCall> value = FindValueCall(text)) {
        subject = ResolveValue(CallText(text, *value), first, second, &exists);
    }

    // The test and action, and the message: everything after the second separator.
    const std::vector<size_type> separators = TopLevelSeparators(arguments, 2);
    if (separators.empty()) return kxWipingString();
    // In validate(value(A),exist(goto_label),'b') the separators are at 8 and 26 of the arguments,
    // so the test is the 17 characters from 9 and the message starts at 27. No more than two
    // separators are requested, so commas in the message remain part of it.
    const size_type testFrom = separators[0] + 1;
    const size_type testEnd = separators.size() > 1 ? separators[1] : arguments.Length();
    const kxString testText = arguments.Mid(testFrom, testEnd - testFrom);
    kxString message = separators.size() > 1 ? arguments.Mid(separators[1] + 1) : kxString();

    // An unknown test name leaves this false, and the statement then gives the empty text.
    bool met = false;
    switch (GetValidateTest(CallName(testText))) {
        case kxValidateTest::Exist:
            met = exists;
            break;
        case kxValidateTest::NotExist:
            met = !exists;
            break;
        case kxValidateTest::Empty:
            met = subject.IsEmpty();
            break;
        case kxValidateTest::NotEmpty:
            met = !subject.IsEmpty();
            break;
        case kxValidateTest::True:
            met = subject == Word(kxRuleWord::True);
            break;
        case kxValidateTest::False:
            met = subject == Word(kxRuleWord::False);
            break;
        default:
            break;
    }
    if (!met) return kxWipingString();

    const kxString& quote = kxSharedText(kxShared::Apostrophe);
    // One quote is removed at each end; quotes inside the message stay.
    if (message.StartsWith(quote)) message = message.Mid(1);
    if (message.EndsWith(quote)) message = message.Left(message.Length() - 1);
    // The argument of the test names the action, as in exist(throw_error). Three actions put a
    // result word in front of the message, by which RunScript and EvaluateStatement tell them
    // apart.
    switch (GetValidateAction(FirstCallArguments(testText))) {
        case kxValidateAction::GotoLabel:
            return kxWipingString(Word(kxRuleWord::GotoLabelResult) + message);
        case kxValidateAction::ThrowError:
            // Only a raised error has its placeholder filled in; the texts of the other actions
            // keep it as written.
            message.Replace(Word(kxRuleWord::ValuePlaceholder), lookupUsed ? resolved : subject);
            return kxWipingString(Word(kxRuleWord::ThrowErrorResult) + message);
        case kxValidateAction::Return:
            return kxWipingString(Word(kxRuleWord::ReturnResult) + message);
        default:
            return kxWipingString(message);
    }
}

// --- Updates
// ------------------------------------------------------------------------------------------------

bool UpdateValue(const kxString& statement, kxValueSet& set, bool createMissing) {
    // No second set is given, so value2 finds nothing in an update. Generating comes before
    // FindValue, so when an absent name yields no text the function ends here and the set gains no
    // entry.
    const kxWipingString generated = EvaluateGenerate(statement, &set, nullptr);
    if (generated.IsEmpty()) return false;
    const std::optional<kxRuleCall> value = FindValueCall(statement);
    // From here on true means that text was generated, even when there is no entry to store it in.
    if (!value) return true;
    // createMissing takes effect when an absent value still generates text:
    // value(Tip),format_number(2) gives 0.00, and Tip is added to hold it.
    const kxFoundValue found = FindValue(CallText(statement, *value), set, createMissing);
    if (found.entry == nullptr) return true;

    const kxString substr = Call(statement, kxRuleWord::Substr);
    if (substr.IsEmpty()) {
        *found.entry = Secure(generated);
        return true;
    }
    // Replace the part that substr selects inside the stored value by the generated text.
    kxWipingString stored = found.entry->GetText();
    // substr has to select from the same form that the generate read, so a processed value is
    // transformed again. For ab|4000000000000002|2612 and substr(0,'=') the part is
    // 4000000000000002, which also occurs in the stored text.
    const kxWipingString source = found.processed ? ProcessValue(found.elementId, stored) : stored;
    const kxWipingString part = ApplySubstr(source, substr);
    // With Track2 4111111111111111=2512, substr(0,'=') and mask('X',0,length-4), the account
    // number gives way to XXXXXXXXXXXX1111 and =2512 stays.
    stored.Replace(part, generated);
    *found.entry = Secure(stored);
    return true;
}

bool UpdateXmlElement(const kxString& statement, kxString& document, bool createMissing) {
    const kxWipingString generated = EvaluateXmlGenerate(statement, document);
    if (generated.IsEmpty()) return false;
    size_type start = 0;
    size_type end = 0;
    // start and end are positions in this document, with end just past the element's text. The
    // document must not change until both have been used.
    if (!FindElementText(Call(statement, kxRuleWord::ElementTextNode), document, createMissing, start, end)) {
        return false;
    }
    kxWipingString replacement(generated);
    if (const kxString substr = Call(statement, kxRuleWord::Substr); !substr.IsEmpty()) {
        replacement = WipingPart(document, start, end - start);
        replacement.Replace(ApplySubstr(replacement, substr), generated);
    }
    kxWipingString updated = WipingPart(document, 0, start);
    updated.Append(replacement).Append(document, end, kxString::npos);
    // updated already has its own copy of the text around the element, so wiping is possible only
    // now. It comes before the assignment, which might otherwise release a buffer that still holds
    // the old text.
    document.Wipe();
    document = updated;
    return true;
}

// --- Entry points
// -------------------------------------------------------------------------------------------

kxWipingString EvaluateStatement(const kxString& statement, bool raw, const kxValueSet* first,
                                 const kxValueSet* second) {
    switch (GetStatementKind(statement)) {
        case kxStatementKind::Condition:
            return kxWipingString(EvaluateCondition(statement, first, second));
        case kxStatementKind::Generate:
            return EvaluateGenerate(statement, first, second);
        case kxStatementKind::Validate:
            break;
        // Update statements end here as well: evaluating one gives the empty text and changes
        // nothing, because only ApplyUpdate and ApplyXmlUpdate write.
        default:
            return kxWipingString();
    }
    kxWipingString result = EvaluateValidate(statement, first, second);
    // raw keeps the result words that RunScript steers by. Otherwise a raised error becomes an
    // exception and return:true comes back as true.
    if (raw || result.IsEmpty()) return result;
    const kxString& throwError = Word(kxRuleWord::ThrowErrorResult);
    if (result.StartsWith(throwError)) throw kxValidationException(result.Mid(throwError.Length()));
    const size_type colon = result.Find(kxSharedText(kxShared::Colon));
    if (colon != kxString::npos && colon + 1 < result.Length()) return kxWipingString(result.Mid(colon + 1));
    return result;
}

kxWipingString GenerateFromXml(const kxString& statement, const kxSecuredString& document) {
    if (GetStatementKind(statement) != kxStatementKind::Generate) return kxWipingString();
    return EvaluateXmlGenerate(statement, document.GetText());
}

bool ApplyUpdate(const kxString& statement, kxValueSet& set, bool createMissing) {
    if (GetStatementKind(statement) != kxStatementKind::Update) return false;
    return UpdateValue(statement, set, createMissing);
}

bool ApplyXmlUpdate(const kxString& statement, kxSecuredString& document, bool createMissing) {
    if (GetStatementKind(statement) != kxStatementKind::Update) return false;
    // The edit works on a plain copy that wipes itself, and document is replaced only after
    // success, so a failed update leaves it as it was.
    kxWipingString plain = document.GetText();
    if (!UpdateXmlElement(statement, plain, createMissing)) return false;
    document = Secure(plain);
    return true;
}
