// The form of the rule language: statement kinds, finding a call in a statement text and cutting its
// arguments, and the numbers of the operation, action and test words. Plain functions over the caller's
// texts that read only the start-up constants; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/kxString.h"
#include "localbatch/Layer.h"

namespace kxStatementKind {
enum Kind : int32_t { None = 0, Condition = 1, Generate = 2, Update = 3, Validate = 4 };
}  // namespace kxStatementKind

// The operations by which the statement evaluators ask for a call.
namespace kxRuleOperation {
enum Id : int32_t {
    Value = 0,  // value or value2
    Substr,
    Mask,
    CreditCardBrand,
    Math,
    FormatNumber,
    ElementTextNode,
    Boolean,
    CompoundBoolean,
    Lookup,
    ProcessValue
};
}  // namespace kxRuleOperation

// What a condition's chosen action asks of the XML writer.
namespace kxConditionAction {
enum Id : int32_t { AddElement = 0, AddLiteral = 1, Generate = 2, DoNothing = 3, DoDefault = 4 };
}  // namespace kxConditionAction

namespace kxValidateTest {
enum Id : int32_t { None = 0, Exist = 1, NotExist = 2, Empty = 3, NotEmpty = 4, True = 5, False = 6 };
}  // namespace kxValidateTest

namespace kxValidateAction {
enum Id : int32_t { None = 0, GotoLabel = 1, ThrowError = 2, Return = 3 };
}  // namespace kxValidateAction

// Where a call stands in a text: its name begins at start, "(" is at open and the ")" that balances it at
// close.
struct kxRuleCall {
    kxString::size_type start;
    kxString::size_type open;
    kxString::size_type close;
};

// The kind of a statement by its first characters (case-sensitive, no leading blanks); None for any other.
int32_t GetStatementKind(const kxString& text);

// The first occurrence of name followed by "(", when it is a call: not directly after a letter or digit and
// with a balancing ")". Only the first occurrence counts.
std::optional<kxRuleCall> FindRuleCall(const kxString& text, const kxString& name);
// The value reference: "value(" unless that is missing or stands after "_" (process_value), then "value2(".
std::optional<kxRuleCall> FindValueCall(const kxString& text);
// The call of an operation as it stands in text ("substr(0,'=')"), or the empty text when absent.
kxString FindOperationCall(const kxString& text, int32_t operation);
// The call text and the trimmed argument text of a found call.
kxString CallText(const kxString& text, const kxRuleCall& call);
kxString CallArguments(const kxString& text, const kxRuleCall& call);
// The trimmed argument text of the first call in text (the first "(" and its balancing ")"); empty when
// there is none.
kxString FirstCallArguments(const kxString& text);
// The trimmed text before the first "(" (the whole trimmed text when there is none).
kxString CallName(const kxString& text);

// Positions of the separators of top-level cutting: commas and blanks outside all parentheses and outside
// single quotes (a quote toggles the quoted state wherever it stands); at most `maximum` of them.
std::vector<kxString::size_type> TopLevelSeparators(const kxString& text,
                                                    kxString::size_type maximum = kxString::npos);
// Top-level cutting into arguments; empty arguments between adjacent separators are kept.
std::vector<kxString> SplitTopLevel(const kxString& text);
// List cutting: at every comma, each part trimmed, empty parts dropped.
std::vector<kxString> SplitList(const kxString& text);

// The number of a condition action (add_literal and generate by prefix, the others by the whole text;
// anything else DoNothing).
int32_t GetConditionAction(const kxString& text);
int32_t GetValidateTest(const kxString& name);    // None for an unknown word
int32_t GetValidateAction(const kxString& name);  // None for an unknown word

// True when the text begins with a single quote or ends with one.
bool IsQuoted(const kxString& text);
// The text without any leading or trailing single quotes.
kxString StripQuotes(const kxString& text);
