/*
 * Reads rule statements by plain text search, without building a parse tree. A finder looks for a
 * word followed by "(", a parenthesis count gives the matching ")", and the resulting kxRuleCall
 * holds positions from which CallText and CallArguments cut. Those positions fit just the text
 * they were found in, so the same text must be passed on. Separate cutters split argument lists,
 * and the remaining functions turn words into the numbers of the header's enums or deal with
 * quotes.
 */
#include "localbatch/rules/kxRuleSyntax.h"

#include <iterator>

#include "localbatch/kxRuleConstants.h"

namespace {

using size_type = kxString::size_type;

const kxString& Word(kxRuleWord which) {
    return RuleWord(which);
}

bool IsAlnum(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// The ")" that balances the "(" at open, or npos.
size_type BalancingParen(const kxString& text, size_type open) {
    const std::string& s = text.Str();
    // Requires "(" at open, which brings the count to 1 before a ")" is met; otherwise the
    // unsigned count could wrap at --depth. Quotes are not looked at, so a parenthesis inside a
    // quoted literal counts too.
    size_t depth = 0;
    for (size_t pos = open; pos < s.size(); ++pos) {
        if (s[pos] == '(') {
            ++depth;
        } else if (s[pos] == ')' && --depth == 0) {
            return static_cast<size_type>(pos);
        }
    }
    return kxString::npos;
}

// The first occurrence of name + "(", without the letter-or-digit test.
std::optional<kxRuleCall> CallAt(const kxString& text, size_type start, size_type nameLength) {
    const size_type open = start + nameLength;
    const size_type close = BalancingParen(text, open);
    if (close == kxString::npos) return std::nullopt;
    return kxRuleCall{start, open, close};
}

size_type FindCallName(const kxString& text, const kxString& name) {
    // An empty name would turn the search into one for a bare "(" and match a call of another
    // name.
    if (name.IsEmpty()) return kxString::npos;
    return text.Find(name + "(");
}

}  // namespace

int32_t GetStatementKind(const kxString& text) {
    struct Row {
        kxRuleWord word;
        int32_t kind;
    };
    static constexpr Row kRows[] = {
        {kxRuleWord::Condition, kxStatementKind::Condition},
        {kxRuleWord::Generate, kxStatementKind::Generate},
        {kxRuleWord::Update, kxStatementKind::Update},
        {kxRuleWord::Validate, kxStatementKind::Validate},
    };
    for (const Row& row : kRows) {
        if (text.StartsWith(Word(row.word))) return row.kind;
    }
    return kxStatementKind::None;
}

std::optional<kxRuleCall> FindRuleCall(const kxString& text, const kxString& name) {
    const size_type start = FindCallName(text, name);
    if (start == kxString::npos) return std::nullopt;
    // A rejected first occurrence ends the search: in "2mask('X'),mask('Y')" the digit before the
    // first mask gives nullopt and the second is not tried. "_" passes this test, which is why
    // FindValueCall checks for it itself.
    if (start > 0 && IsAlnum(text.GetAt(start - 1))) return std::nullopt;
    return CallAt(text, start, name.Length());
}

std::optional<kxRuleCall> FindValueCall(const kxString& text) {
    const kxString& value = Word(kxRuleWord::Value);
    const size_type start = FindCallName(text, value);
    // "value(" is also the tail of "process_value(". In "value2(A,process_value(B))" the first hit
    // follows "_", so the search goes on with the value2 word.
    if (start == kxString::npos || (start > 0 && text.GetAt(start - 1) == '_')) {
        return FindRuleCall(text, Word(kxRuleWord::Value2));
    }
    if (start > 0 && IsAlnum(text.GetAt(start - 1))) return std::nullopt;
    return CallAt(text, start, value.Length());
}

kxString FindOperationCall(const kxString& text, int32_t operation) {
    // Indexed by kxRuleOperation::Id, so both lists must keep the same order. The Value entry just
    // holds place 0, since that operation goes through FindValueCall.
    static constexpr kxRuleWord kNames[] = {
        kxRuleWord::Value,           kxRuleWord::Substr,       kxRuleWord::Mask,
        kxRuleWord::CreditCardBrand, kxRuleWord::Math,         kxRuleWord::FormatNumber,
        kxRuleWord::ElementTextNode, kxRuleWord::Boolean,      kxRuleWord::CompoundBoolean,
        kxRuleWord::Lookup,          kxRuleWord::ProcessValue,
    };
    if (operation < 0 || operation >= static_cast<int32_t>(std::size(kNames))) return kxString();
    const std::optional<kxRuleCall> call = operation == kxRuleOperation::Value
                                               ? FindValueCall(text)
                                               : FindRuleCall(text, Word(kNames[operation]));
    return call ? CallText(text, *call) : kxString();
}

kxString CallText(const kxString& text, const kxRuleCall& call) {
    // Both ends belong to the call: for value(A) in "generate(value(A))", start is 9 and close is
    // 16, so 8 characters are taken.
    return text.Mid(call.start, call.close - call.start + 1);
}

kxString CallArguments(const kxString& text, const kxRuleCall& call) {
    kxString arguments = text.Mid(call.open + 1, call.close - call.open - 1);
    arguments.Trim();
    return arguments;
}

kxString FirstCallArguments(const kxString& text) {
    const size_type open = text.Find(kxString("("));
    if (open == kxString::npos) return kxString();
    const size_type close = BalancingParen(text, open);
    if (close == kxString::npos) return kxString();
    // The start of 0 is a filler, as CallArguments reads just open and close.
    return CallArguments(text, kxRuleCall{0, open, close});
}

kxString CallName(const kxString& text) {
    const size_type open = text.Find(kxString("("));
    kxString name = open == kxString::npos ? text : text.Left(open);
    name.Trim();
    return name;
}

std::vector<size_type> TopLevelSeparators(const kxString& text, size_type maximum) {
    std::vector<size_type> separators;
    size_t depth = 0;
    bool quoted = false;
    const std::string& s = text.Str();
    for (size_t pos = 0; pos < s.size() && separators.size() < maximum; ++pos) {
        const char ch = s[pos];
        if (ch == '\'') {
            // A quote toggles inside parentheses as well, and while quoted nothing nests or
            // separates.
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            // A stray ")" leaves the depth at 0; decrementing would wrap the unsigned count and
            // hide the separators after it.
            if (depth > 0) --depth;
        } else if ((ch == ',' || ch == ' ') && depth == 0) {
            // For "boolean(a) or boolean(b),x" the positions are 10, 13 and 24.
            separators.push_back(static_cast<size_type>(pos));
        }
    }
    return separators;
}

std::vector<kxString> SplitTopLevel(const kxString& text) {
    std::vector<kxString> parts;
    size_type from = 0;
    for (const size_type separator : TopLevelSeparators(text)) {
        parts.push_back(text.Mid(from, separator - from));
        from = separator + 1;
    }
    // A separator at the very end adds no empty part: "a," gives one part, while "a,,b" gives
    // three with an empty one in the middle. Parts are not trimmed.
    if (from < text.Length()) parts.push_back(text.Mid(from));
    return parts;
}

std::vector<kxString> SplitList(const kxString& text) {
    std::vector<kxString> parts;
    // Nesting and quotes play no part here, so "f(a, b) c" comes apart as "f(a" and "b) c"; a text
    // with calls in it needs SplitTopLevel.
    text.Split(kxSharedText(kxShared::Comma), parts, true, false);
    return parts;
}

int32_t GetConditionAction(const kxString& text) {
    // These two go by prefix because their arguments follow in the same text. The words below must
    // be the whole text, so "add_elements" falls through to DoNothing.
    if (text.StartsWith(Word(kxRuleWord::AddLiteral))) return kxConditionAction::AddLiteral;
    if (text.StartsWith(Word(kxRuleWord::Generate))) return kxConditionAction::Generate;
    if (text == Word(kxRuleWord::AddElement)) return kxConditionAction::AddElement;
    if (text == Word(kxRuleWord::DoDefault)) return kxConditionAction::DoDefault;
    return kxConditionAction::DoNothing;
}

int32_t GetValidateTest(const kxString& name) {
    struct Row {
        kxRuleWord word;
        int32_t test;
    };
    static constexpr Row kRows[] = {
        {kxRuleWord::Exist, kxValidateTest::Exist}, {kxRuleWord::NotExist, kxValidateTest::NotExist},
        {kxRuleWord::Empty, kxValidateTest::Empty}, {kxRuleWord::NotEmpty, kxValidateTest::NotEmpty},
        {kxRuleWord::True, kxValidateTest::True},   {kxRuleWord::False, kxValidateTest::False},
    };
    for (const Row& row : kRows) {
        if (name == Word(row.word)) return row.test;
    }
    return kxValidateTest::None;
}

int32_t GetValidateAction(const kxString& name) {
    if (name == Word(kxRuleWord::GotoLabel)) return kxValidateAction::GotoLabel;
    if (name == Word(kxRuleWord::ThrowError)) return kxValidateAction::ThrowError;
    if (name == Word(kxRuleWord::Return)) return kxValidateAction::Return;
    return kxValidateAction::None;
}

bool IsQuoted(const kxString& text) {
    return text.TestEnds(kxSharedText(kxShared::Apostrophe), 3) != 0;
}

kxString StripQuotes(const kxString& text) {
    return kxString::TrimCopy(text, kxSharedText(kxShared::Apostrophe), true);
}
