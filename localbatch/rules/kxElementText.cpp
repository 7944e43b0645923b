/*
 * Finds element text by plain searches and builds reading, creating and math on top of that. A
 * call text is split into paths, each path into names, and LocateElementPath turns the names into
 * a span of positions in the document. GetElementText copies that span, while FindElementText
 * hands out its positions and may first insert an empty element. EvaluateXmlMath replaces each
 * operand by the text GetElementText finds and then evaluates the expression.
 */
#include "localbatch/rules/kxElementText.h"

#include <algorithm>
#include <optional>

#include "localbatch/kxRuleConstants.h"
#include "localbatch/rules/kxRuleOperations.h"
#include "localbatch/rules/kxRuleSyntax.h"

namespace {

using size_type = kxString::size_type;

// The first path of the call that is located in the document.
std::optional<kxElementSpan> LocateFirst(const std::vector<kxString>& paths, const kxString& document) {
    for (const kxString& path : paths) {
        const std::vector<kxString> names = SplitElementPath(path);
        // Without names LocateElementPath would accept the first ">" of the document, so a path
        // such as "/" has to be skipped here.
        if (names.empty()) continue;
        const kxElementSpan span = LocateElementPath(document, names);
        // An element found but not closed does not count; the next path is tried.
        if (span.opened && span.closed) return span;
    }
    return std::nullopt;
}

}  // namespace

kxElementSpan LocateElementPath(const kxString& text, const std::vector<kxString>& names) {
    kxElementSpan span;
    if (text.IsEmpty()) return span;
    size_type at = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // The search moves forward only, so a name that stands solely before its parent's open tag
        // is not found.
        at = text.FindFrom(at, kxSharedText(kxShared::Less) + names[i]);
        if (at == kxString::npos) {
            span.missingName = static_cast<size_type>(i);
            return span;
        }
    }
    const size_type greater = text.FindFrom(at, kxSharedText(kxShared::Greater));
    // A ">" that is the last character leaves the span unopened: in "<A>" it stands at 2, and 3 is
    // already the length.
    if (greater == kxString::npos || greater + 1 >= text.Length()) return span;
    span.opened = true;
    span.start = greater + 1;
    const kxString closing = kxString("</") + (names.empty() ? kxString() : names.back());
    const size_type end = text.FindFrom(span.start, closing);
    if (end != kxString::npos) {
        span.closed = true;
        span.end = end;
    }
    return span;
}

std::vector<kxString> SplitElementPath(const kxString& path) {
    std::vector<kxString> names;
    path.Split(kxSharedText(kxShared::Slash), names, true, false);
    return names;
}

bool FindElementText(const kxString& callText, kxString& document, bool createMissing, size_type& start,
                     size_type& end) {
    const std::vector<kxString> paths = SplitList(FirstCallArguments(callText));
    if (const std::optional<kxElementSpan> span = LocateFirst(paths, document)) {
        start = span->start;
        end = span->end;
        return true;
    }
    // Creation needs a single path; with several there is no telling which element is meant.
    if (!createMissing || paths.size() != 1) return false;
    std::vector<kxString> names = SplitElementPath(paths.front());
    if (names.size() < 2) return false;  // no parent to create the element in
    // missingName is npos when all open tags are present but the element is unclosed; that case
    // fails here too, so no second element is added beside it.
    if (LocateElementPath(document, names).missingName != names.size() - 1) return false;
    // Copied before pop_back removes it from the list, which then names the parent.
    const kxString missing = names.back();
    names.pop_back();
    const kxElementSpan parent = LocateElementPath(document, names);
    if (!parent.opened || !parent.closed) return false;
    const kxString openTag = kxString::XmlOpenTag(missing);
    document.Insert(parent.end, openTag + kxString::XmlCloseTag(missing));
    // Both positions lie between the new tags, an empty range. In
    // "<R><T><AcctNo>1</AcctNo></T></R>" the parent ends at 24; "<ExpDate>" has 9 characters, so
    // start and end are 33.
    start = end = parent.end + openTag.Length();
    return true;
}

kxWipingString GetElementText(const kxString& callText, const kxString& document) {
    const std::vector<kxString> paths = SplitList(FirstCallArguments(callText));
    if (const std::optional<kxElementSpan> span = LocateFirst(paths, document)) {
        return WipingPart(document, span->start, span->end - span->start);
    }
    return kxWipingString();
}

bool IsParenBalanced(const kxString& text) {
    const std::string& s = text.Str();
    const size_t open = s.find('(');
    const size_t close = s.find(')');
    if (open == std::string::npos && close == std::string::npos) return true;
    // A missing "(" gives npos, which is not below the position of ")", so "a)" fails; a missing
    // ")" passes the first test and fails on the counts.
    return open < close && std::count(s.begin(), s.end(), '(') == std::count(s.begin(), s.end(), ')');
}

// Works on the argument text in place. For "element_text_node(A/B)/2" the split gives
// "element_text_node(A", "B)" and "2"; the first two are joined again to one operand, and "2"
// stays a number. The real "/" is still in the expression, because only operands are replaced
// there.
kxString EvaluateXmlMath(const kxString& callText, const kxString& document) {
    if (callText.IsEmpty()) return kxString();
    kxString expression = FirstCallArguments(callText);
    std::vector<kxString> pieces;
    expression.Split(RuleWord(kxRuleWord::MathOperators), pieces, true, false);

    // Re-join the paths that "/" cut apart: an unbalanced piece opens an operand or completes the open one,
    // a balanced piece joins an open operand or stands alone.
    std::vector<kxString> operands;
    std::optional<kxString> open;
    for (const kxString& piece : pieces) {
        if (!IsParenBalanced(piece)) {
            if (!open) {
                open = piece;
            } else {
                operands.push_back(*open + kxSharedText(kxShared::Slash) + piece);
                open.reset();
            }
        } else if (open) {
            open->Append(kxSharedText(kxShared::Slash)).Append(piece);
        } else {
            operands.push_back(piece);
        }
    }
    for (const kxString& operand : operands) {
        if (operand.IsNumeric(false)) continue;
        // Missing or non-numeric element text becomes 0, so the call text does not remain in the
        // expression to be evaluated.
        expression.Replace(operand, NumberOrZero(GetElementText(operand, document)));
    }
    return kxString(expression.Evaluate());
}
