// The rule language's reading and writing of XML element text by path (element_text_node) and its math over
// element paths. The documents are plain texts searched with plain finds: no entity decoding, no attributes.
// Plain functions over the caller's texts; any thread.
#pragma once

#include <vector>

#include "foundation/kxString.h"
#include "foundation/kxWipingString.h"
#include "localbatch/Layer.h"

// Where an element path stands in a document.
struct kxElementSpan {
    bool opened = false;  // every name's open tag was found and its ">" has text after it
    bool closed = false;  // ... and the closing tag of the last name follows
    kxString::size_type start = kxString::npos;  // the content's first position (when opened)
    kxString::size_type end = kxString::npos;    // the position of the closing tag (when closed)
    // The index of the first name whose open tag was not found, or npos.
    kxString::size_type missingName = kxString::npos;
};

// Locates a path of element names in text: "<" + each name in turn, each search starting where the previous
// match began (a name also matches a longer element name that begins with it); then the first ">" after the
// last match, which must have text after it; then the first "</" + last name after that. With no names, the
// first ">" of the text and the first "</" after it.
kxElementSpan LocateElementPath(const kxString& text, const std::vector<kxString>& names);

// The names of a path "RStream/TranResponse/AcctNo" (trimmed, empties dropped).
std::vector<kxString> SplitElementPath(const kxString& path);

// Locates the element of element_text_node(PATH, PATH, ...), the paths tried in order. With createMissing, a
// call of one path whose only missing open tag is its last name gets that element, empty, inserted just
// before its parent's closing tag (document changes). On success [start, end) is the element's text.
bool FindElementText(const kxString& callText, kxString& document, bool createMissing,
                     kxString::size_type& start, kxString::size_type& end);
// The element's text as it stands, or the empty text.
kxWipingString GetElementText(const kxString& callText, const kxString& document);

// True when text holds no parentheses, or its first "(" comes before its first ")" and the counts match.
bool IsParenBalanced(const kxString& text);

// math(EXPRESSION) whose operands are element paths: the pieces that the "/" operator cut apart are joined
// again, and each operand that is not a number is replaced by its element's text when that reads as a
// number, else by 0. Evaluation errors throw kxException.
kxString EvaluateXmlMath(const kxString& callText, const kxString& document);
