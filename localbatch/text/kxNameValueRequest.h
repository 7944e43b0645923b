// The name/value form of a point-of-sale request: NAME=VALUE fields separated by FS, read into a value set
// and written back from one. Plain functions over the caller's set and texts, no state; any thread, one call
// per set at a time.
#pragma once

#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"
#include "localbatch/Layer.h"
#include "localbatch/rules/kxValueSet.h"

// Adds the request's fields to set, which is not cleared first; a name already in the set keeps its value.
// The text is cut at FS, each field trimmed of white space and empty fields dropped, except that a blank
// field after the last FS counts as an empty field. Each field splits at its first "=": the name is the text
// before it, the value the text after it (blanks next to the "=" belong to them).
// Throws kxValidationException "Request is empty." when the text holds no field, and
// "Cannot find name/value pair delimiter "="." at the first field without "=" (the fields before it stay in
// the set).
void ParseNameValueRequest(const kxSecuredString& request, kxValueSet& set);

// Writes the set as NAME=VALUE fields in name order, separated by FS, with one FS more at the end when
// trailingSeparator is set, enciphered into output. An empty set leaves output as it was.
void BuildNameValueRequest(const kxValueSet& set, kxSecuredString& output, bool trailingSeparator);

// Whether the set holds name (exact, case-sensitive).
bool HasValueName(const kxValueSet& set, const kxString& name);
