// Writing a reply document from a template of elements with rule statements: the response template turned
// into XML text over a request's value set. Keeps no state; reads the start-up tables. Any thread, one call
// per set and output at a time.
#pragma once

#include <vector>

#include "foundation/kxSecuredString.h"
#include "localbatch/Layer.h"
#include "localbatch/kxElementNames.h"
#include "localbatch/rules/kxValueSet.h"

// Writes the response template (GetResponseTemplate) as an XML document enciphered into output, which is
// wiped first; an empty set writes nothing at all. pretty puts CR LF after the declaration and each element
// and indents by TABs. Math errors of a statement throw kxException.
void BuildXmlFromTemplate(kxSecuredString& output, const kxValueSet& set, bool pretty);

// The same over any template. A node with children is left out, children and all, when its condition
// statement chooses do_nothing or a text that is no action; a node without children is written with the
// value its statement gives, or else the set's value of its element name (an AcctNo or ExpDate masked, so
// that card data is never written in clear), and is left out when that is empty or its condition chooses
// do_nothing. A leaf condition choosing add_element writes the set's value of the
// element name, as do_default does. Values are written as they stand: the readers decode no entities, so
// nothing is escaped.
void BuildXmlFromNodes(const std::vector<kxTemplateNode>& roots, kxSecuredString& output,
                       const kxValueSet& set, bool pretty);
