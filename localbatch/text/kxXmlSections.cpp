#include "localbatch/text/kxXmlSections.h"

#include <vector>

#include "foundation/kxWipingString.h"
#include "localbatch/kxRuleConstants.h"
#include "localbatch/rules/kxElementText.h"
#include "localbatch/rules/kxRuleOperations.h"

namespace {

using size_type = kxString::size_type;

bool IsWhitespace(char ch) {
    return kxWhitespace().Str().find(ch) != std::string::npos;
}

// Fills set from the content of the element that path names in text, when that content is not empty.
void ReadSection(const kxString& text, const kxString& path, kxValueSet& set) {
    size_type start = 0;
    size_type end = 0;
    FindSectionContent(path, text, start, end);
    if (start < end) ReadElementValues(WipingPart(text, start, end - start), set);
}

}  // namespace

kxString GetSectionPath(int32_t kind) {
    switch (kind) {
        case kxSectionKind::TranResponse:
            return SectionPath(kxSectionPath::TranResponse);
        case kxSectionKind::CmdResponse:
            return SectionPath(kxSectionPath::CmdResponse);
        default:
            return kxString();
    }
}

bool FindSectionContent(const kxString& path, const kxString& text, size_type& start, size_type& end) {
    const kxElementSpan span = LocateElementPath(text, SplitElementPath(path));
    if (span.opened) start = span.start;
    if (span.closed) end = span.end;
    return span.closed;
}

void ReadElementValues(const kxString& content, kxValueSet& set) {
    set.clear();
    const kxString& less = kxSharedText(kxShared::Less);
    const kxString& greater = kxSharedText(kxShared::Greater);
    const kxString& slash = kxSharedText(kxShared::Slash);
    size_type at = 0;
    while (at < content.Length()) {
        const size_type open = content.FindFrom(at, less);
        if (open == kxString::npos) break;
        const size_type close = content.FindFrom(open + 1, greater);
        if (close == kxString::npos) break;  // a "<" without ">": no further tag
        // Every tag moves the scan past it, so an empty tag, a tag that ends the content and a name read
        // before (whose lookup finds the earlier element) cannot hold the scan in place.
        at = close + 1;
        const kxString tag = content.Mid(open + 1, close - open - 1);
        if (tag.IsEmpty() || tag.StartsWith(slash)) continue;

        // The first element of that name in the section (so a repeated name keeps its first value).
        const kxElementSpan span = LocateElementPath(content, std::vector<kxString>{tag});
        if (!span.closed || span.start >= span.end) continue;
        size_type first = span.start;
        while (first < span.end && IsWhitespace(content.GetAt(first))) ++first;
        // A container: the scan goes on inside it and reads its children as if they stood in the section.
        if (first < span.end && content.GetAt(first) == less.GetAt(0)) continue;
        AddValue(set, tag, WipingPart(content, first, span.end - first));
        // This element's own value: go on inside its closing tag, past the value.
        if (span.start == close + 1) at = content.FindFrom(span.end, tag);
    }
}

void ReadXmlSection(const kxSecuredString& reply, kxValueSet& command, int32_t kind, kxValueSet& detail) {
    command.clear();
    detail.clear();
    if (reply.IsEmpty()) return;
    const kxWipingString text = reply.GetText();
    ReadSection(text, SectionPath(kxSectionPath::CmdResponse), command);
    ReadSection(text, GetSectionPath(kind), detail);
}

void ReadTransactionSection(const kxSecuredString& request, kxValueSet& set) {
    set.clear();
    if (request.IsEmpty()) return;
    ReadSection(request.GetText(), SectionPath(kxSectionPath::Transaction), set);
}
