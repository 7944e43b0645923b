// Reading the sections of the store's XML documents into value sets: the reply's CmdResponse and TranResponse
// and the request's Transaction, element by element. The documents are plain texts searched with plain finds:
// no entity decoding, no attributes. Plain functions over the caller's sets and texts; any thread, one call
// per set at a time.
#pragma once

#include <cstdint>

#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"
#include "localbatch/Layer.h"
#include "localbatch/rules/kxValueSet.h"

// The section kinds that name a reply section; any other kind names no section (the empty path).
namespace kxSectionKind {
enum Id : int32_t { TranResponse = 3, CmdResponse = 4 };
}  // namespace kxSectionKind

// "RStream/TranResponse" for kind 3, "RStream/CmdResponse" for kind 4, else the empty text.
kxString GetSectionPath(int32_t kind);

// Locates the content of the element that path ("RStream/CmdResponse") names in text: start is set once the
// open tag is found, end (the position of its closing tag) only when the closing tag is found too; otherwise
// they keep the caller's values. Returns whether the closing tag was found. An empty path takes the text's
// first ">" and the first "</" after it.
bool FindSectionContent(const kxString& path, const kxString& text, kxString::size_type& start,
                        kxString::size_type& end);

// Clears set and fills it with the elements of a section's content, each value as it stands (leading white
// space removed, trailing kept) under its tag text. Containers are not stored: their children are read as if
// they stood in the section itself. A repeated name keeps its first value; an element without a closing tag
// of its own tag text (as one with attributes) is skipped. The scan always moves forward past each tag.
void ReadElementValues(const kxString& content, kxValueSet& set);

// Clears both sets, then fills command from the reply's "RStream/CmdResponse" and detail from the section
// of the given kind, each only when that section's content is found and not empty.
void ReadXmlSection(const kxSecuredString& reply, kxValueSet& command, int32_t kind, kxValueSet& detail);

// Clears set and fills it from the request document's "TStream/Transaction".
void ReadTransactionSection(const kxSecuredString& request, kxValueSet& set);
