// Evaluation of one statement of the rule language: condition, generate, validate and update statements over
// a first value set, an optional second one (the earlier transaction an update refers to) or an XML document.
// Keeps no state and takes no lock; the caller's sets and document are changed only by ApplyUpdate and
// ApplyXmlUpdate. Any thread, one evaluation per set or document at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"
#include "foundation/kxWipingString.h"
#include "localbatch/Layer.h"
#include "localbatch/rules/kxValueSet.h"

// Where a second value set is absent (null), value2 finds nothing: it yields the empty text and counts as
// not existing, as a name the set does not hold would.

// The evaluation of a statement: condition gives its chosen action text, generate the computed text,
// validate its result; update and any other text give the empty text. Unless raw, a validate result
// "throw_error:MESSAGE" throws kxValidationException(MESSAGE) and any other result with a ":" before its
// last character becomes the text after its first ":". Math errors throw kxException.
kxWipingString EvaluateStatement(const kxString& statement, bool raw, const kxValueSet* first,
                                 const kxValueSet* second);

// A generate statement evaluated over a document's element texts; any other kind gives the empty text.
kxWipingString GenerateFromXml(const kxString& statement, const kxSecuredString& document);
// An update statement rewriting the value it names in set; false for any other kind or when nothing was
// generated.
bool ApplyUpdate(const kxString& statement, kxValueSet& set, bool createMissing);
// An update statement rewriting the element it names in document; false for any other kind, when nothing was
// generated or when the element is not found (and not created).
bool ApplyXmlUpdate(const kxString& statement, kxSecuredString& document, bool createMissing);

// --- The steps, for callers and tests that need one of them ---------------------------------------------

namespace kxConnector {
enum Id : int32_t { None = 0, Or = 1, And = 2 };
}  // namespace kxConnector

// One token of a condition: a comparison (with the connector in force before it) or an action.
struct kxConditionEntry {
    kxString text;
    bool comparison = false;
    int32_t connector = kxConnector::None;
};

// Cuts the condition in text (its first call) into comparisons and actions; returns the comparison count.
size_t SplitCondition(const kxString& text, std::vector<kxConditionEntry>& entries);
// THEN or ELSE of the condition in text; empty for a malformed condition. A comparison that cannot be
// evaluated keeps the running truth value, which starts true.
kxString EvaluateCondition(const kxString& text, const kxValueSet* first, const kxValueSet* second);
// The outcome of "boolean(LEFT OP RIGHT)", or nothing when it cannot be evaluated.
std::optional<bool> EvaluateComparison(const kxString& comparison, const kxValueSet* first,
                                       const kxValueSet* second);
// Three-way comparison of two resolved sides: digit strings by value of any length, other numbers as
// floating-point numbers, anything else byte-wise.
int CompareRuleValues(const kxString& left, const kxString& right);

// The value of a generate statement (or of any text holding its calls) over the value sets.
kxWipingString EvaluateGenerate(const kxString& text, const kxValueSet* first, const kxValueSet* second);
// The same over a document: element_text_node is the value source, math operands are element paths.
kxWipingString EvaluateXmlGenerate(const kxString& text, const kxString& document);
// The raw result of a validate statement: empty when its test is not met, else its message with the action's
// prefix ("goto_label:", "throw_error:" with %value% replaced, "return:").
kxWipingString EvaluateValidate(const kxString& text, const kxValueSet* first, const kxValueSet* second);
// The update steps over a set and over a plain document text.
bool UpdateValue(const kxString& statement, kxValueSet& set, bool createMissing);
bool UpdateXmlElement(const kxString& statement, kxString& document, bool createMissing);
