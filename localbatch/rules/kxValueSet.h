// A value set: the named values of one request that the rule language reads, each kept enciphered. One
// evaluation (one thread) uses a set at a time.
#pragma once

#include <map>

#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"
#include "localbatch/Layer.h"

// Names compare byte-wise and case-sensitively; a name that is already present keeps its first value.
using kxValueSet = std::map<kxString, kxSecuredString>;

// Adds name with the plain value enciphered, unless the set already holds the name; returns whether it was
// added. An empty value is stored as an empty entry.
inline bool AddValue(kxValueSet& set, const kxString& name, const kxString& value) {
    const auto [it, added] = set.try_emplace(name);
    if (added) kxSecuredString::SetText(it->second, value.Text(), value.Length());
    return added;
}
