#include "localbatch/text/kxNameValueRequest.h"

#include <utility>
#include <vector>

#include "foundation/kxException.h"
#include "foundation/kxWipingString.h"
#include "localbatch/kxStoreTexts.h"
#include "localbatch/rules/kxRuleOperations.h"

namespace {

using size_type = kxString::size_type;

// The parser's messages; the second is a printf format taking the delimiter text.
constexpr char kRequestEmpty[] = "Request is empty.";
constexpr char kDelimiterMissing[] = "Cannot find name/value pair delimiter \"%s\".";

bool IsWhitespace(char ch) {
    return kxWhitespace().Str().find(ch) != std::string::npos;
}

// [from, to) of text without leading and trailing white space.
std::pair<size_type, size_type> Trimmed(const kxString& text, size_type from, size_type to) {
    while (from < to && IsWhitespace(text.GetAt(from))) ++from;
    while (to > from && IsWhitespace(text.GetAt(to - 1))) --to;
    return {from, to};
}

// The fields of the plain request as positions in it, so that no unwiped copy of a value is made: cut at
// FS, trimmed, empty fields dropped; the part after the last FS is kept even when blank, as long as the text
// goes on after that FS.
std::vector<std::pair<size_type, size_type>> CutFields(const kxString& text) {
    std::vector<std::pair<size_type, size_type>> fields;
    const std::string& separator = StoreText(kxStoreText::FieldSeparator).Str();
    const std::string& s = text.Str();
    size_t from = 0;
    for (;;) {
        const size_t at = s.find_first_of(separator, from);
        const bool last = at == std::string::npos;
        const auto field =
            Trimmed(text, static_cast<size_type>(from), static_cast<size_type>(last ? s.size() : at));
        if (field.first < field.second || (last && from > 0)) fields.push_back(field);
        if (last || at + 1 == s.size()) break;
        from = at + 1;
    }
    return fields;
}

}  // namespace

void ParseNameValueRequest(const kxSecuredString& request, kxValueSet& set) {
    if (request.IsEmpty()) throw kxValidationException(kxString(kRequestEmpty));
    const kxWipingString plain = request.GetText();
    const auto fields = CutFields(plain);
    if (fields.empty()) throw kxValidationException(kxString(kRequestEmpty));

    const kxString& equals = StoreText(kxStoreText::NameValueSeparator);
    for (const auto& [from, to] : fields) {
        const kxWipingString field(plain.Str().data() + from, to - from);
        const size_type at = field.Find(equals);
        if (at == kxString::npos) {
            // The plain request, with this field and the ones after it, is wiped when plain goes.
            throw kxValidationException(kDelimiterMissing, equals.Text());
        }
        AddValue(set, field.Left(at), WipingPart(field, at + equals.Length()));
    }
}

void BuildNameValueRequest(const kxValueSet& set, kxSecuredString& output, bool trailingSeparator) {
    const kxString& separator = StoreText(kxStoreText::FieldSeparator);
    const kxString& equals = StoreText(kxStoreText::NameValueSeparator);
    kxWipingString text;
    for (const auto& [name, value] : set) {
        if (&name != &set.begin()->first) text.Append(separator);
        text.Append(name).Append(equals).Append(value.GetText());
    }
    if (text.IsEmpty()) return;
    if (trailingSeparator) text.Append(separator);
    kxSecuredString::SetText(output, text.Text(), text.Length());
}

bool HasValueName(const kxValueSet& set, const kxString& name) {
    return set.contains(name);
}
