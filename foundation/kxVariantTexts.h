// The fixed texts of kxVariant, kxArray and kxStructure: type names, error messages and rendering pieces.
// Read-only constants; any thread may read them.
#pragma once

#include "foundation/Layer.h"

namespace kxVariantTexts {

// Type names, indexed by kxVariant::eDataTypes.
inline constexpr const char* kTypeNames[] = {
    "Invalid", "Integer",       "UnsignedInteger", "Long", "UnsignedLong", "Float", "Double",    "Boolean",
    "String",  "SecuredString", "Date/Time",       "Time", "Base64",       "Array", "Structure",
};

// --- The typed value
// ----------------------------------------------------------------------------------------
inline constexpr char kNull[] = "NULL";
// The held type comes first, the requested one second. Reading an Integer as a Double gives
// "Different datatypes: datatype internal->(Integer) datatype external->(Double)."
inline constexpr char kMismatch[] = "Different datatypes: datatype internal->(%s) datatype external->(%s).";
// Takes a type name, not a number, so out-of-range types such as 15 are all reported as "Invalid".
inline constexpr char kInvalidType[] = "Invalid data type: (%s).";
// Wraps another message and adds its own full stop, so a wrapped sentence ends in two: "Failed to
// allocate memory: Invalid data type: (Invalid)..". The tests compare the whole text.
inline constexpr char kAllocFailed[] = "Failed to allocate memory: %s.";
inline constexpr char kAllocFailedBare[] = "Failed to allocate memory.";
inline constexpr char kRecoverFailed[] = "Failed to recover memory: %s.";
inline constexpr char kRecoverUnknown[] = "Unknown error while attempting to recover memory.";
// Wraps a message in the same way; a refused format therefore also ends in two full stops.
inline constexpr char kTextFailed[] = "Failed to get object as string: %s.";
// The offending format goes in as an argument, so its own percent signs are printed and not
// interpreted.
inline constexpr char kBadFormat[] = "Format \"%s\" does not fit a value of type %s.";
inline constexpr char kInvalidText[] = "Invalid";
inline constexpr char kSecuredText[] = "--SECURED--";
// Forces a sign and ten decimals: 2.5 becomes "+2.5000000000". The minimum width of 2 never pads,
// because the text is always longer.
inline constexpr char kDoubleFormat[] = "%+2.10f";
// Booleans read as words in HTML and as digits in plain text.
inline constexpr char kHtmlTrue[] = "true";
inline constexpr char kHtmlFalse[] = "false";
inline constexpr char kPlainTrue[] = "1";
inline constexpr char kPlainFalse[] = "0";
inline constexpr char kUnknownError[] = "Unknown Error";

// HTML escaping of a String value, in the order applied.
inline constexpr char kHtmlEmptyText[] = "\"\"";
inline constexpr char kHtmlQuote[] = "\"";
// Spaces are replaced before the greater-than sign, whose replacement starts with a plain space.
// That one therefore stays: "a >" becomes "a&nbsp; &gt;".
inline constexpr char kHtmlSpace[] = "&nbsp;";
inline constexpr char kHtmlLess[] = "&lt;";
// The leading space is part of the output: "x<y>z" gives "x&lt;y &gt;z".
inline constexpr char kHtmlGreater[] = " &gt;";
// Stands for a line feed, with or without a carriage return before it; a lone carriage return is
// kept.
inline constexpr char kHtmlBreak[] = "<br/>";

// --- The containers
// -----------------------------------------------------------------------------------------
inline constexpr char kArrayBadEnum[] = "Invalid enum of kxVariant::eDataTypes";
inline constexpr char kStructureBadEnum[] = "Invalid enum of kxVariant::eDataTypes.";
// Both conversions are unsigned, so the index and the bound must be passed as unsigned values.
inline constexpr char kOutOfBounds[] = "Index \"%u\" is out of bounds: \"%u\".";
inline constexpr char kPositionNotFound[] =
    "Data type could not be determined because position \"%u\" could not be found.";
// The position comes first, then the type found, then the type wanted.
inline constexpr char kPositionType[] =
    "At position \"%u\", data type was \"%s\", data type should be \"%s\".";
inline constexpr char kKeyFoundNull[] = "Key found, variant NULL.";
inline constexpr char kKeyNotFound[] =
    "Data type could not be determined because key \"%s\" could not be found.";
inline constexpr char kMemberType[] = "For member \"%s\", data type was \"%s\", data type should be \"%s\".";
// The numbered counterpart of the text above: it takes a signed integer where that one takes a
// name.
inline constexpr char kMemberIndexType[] =
    "For member \"%d\", data type was \"%s\", data type should be \"%s\".";
inline constexpr char kIndexType[] =
    "For index position \"%d\", data type was \"%s\", data type should be \"%s\".";
inline constexpr char kArrayEmpty[] =
    "Data type could not be determined because the array contains no elements.";
inline constexpr char kStructureEmpty[] =
    "Data type could not be determined because the structure contains no members.";
inline constexpr char kNoIterator[] =
    "Data type could not be determined because the internal iterator is invalid.";
inline constexpr char kNullElement[] =
    "Data type could not be determined because variant is NULL for element \"%d\".";
inline constexpr char kNullKey[] =
    "Data type could not be determined because variant is NULL for key \"%s\".";
inline constexpr char kValuesFailed[] = "Failed to get kxStructure values as strings: \"%s\".";
inline constexpr char kKeyPointersFailed[] = "Failed to get kxStructure keys as string pointers: \"%s\".";
inline constexpr char kKeysFailed[] = "Failed to get kxStructure keys as strings: \"%s\".";
inline constexpr char kKeyIntegersFailed[] = "Failed to get kxStructure keys as integers: \"%s\".";
inline constexpr char kUnknownErrorDot[] = "Unknown Error.";

// Renderings.
inline constexpr char kListOpen[] = "{ ";
inline constexpr char kListClose[] = " }";
inline constexpr char kMembersOpen[] = "< ";
inline constexpr char kMembersClose[] = " >";
inline constexpr char kMemberOpen[] = "[ ";
inline constexpr char kMemberSeparator[] = ": ";
inline constexpr char kMemberClose[] = " ]";
// The second argument is the plural ending: 2 with "s" gives "2" elements with the number in
// quotes.
inline constexpr char kElementCount[] = "\"%u\" element%s";
inline constexpr char kMemberCount[] = "\"%u\" member%s";
inline constexpr char kMoreElements[] = "\"%u\" more elements...";
// Numbers start at 1 in the rendered list: "1) ", "2) ".
inline constexpr char kItemNumber[] = "%u) ";
inline constexpr char kTypeNamePart[] = " (%s)";
// An ordered list, so the browser supplies the numbers.
inline constexpr char kHtmlListOpen[] = "<ol type=\"1\">";
inline constexpr char kHtmlListClose[] = "</ol>";
inline constexpr char kHtmlItemOpen[] = "<li>";
inline constexpr char kHtmlItemClose[] = "</li>";
// Opens a bold name; kHtmlNameClose has to follow it.
inline constexpr char kHtmlNameOpen[] = "&nbsp;<b>";
inline constexpr char kHtmlNameClose[] = "</b>";

}  // namespace kxVariantTexts
