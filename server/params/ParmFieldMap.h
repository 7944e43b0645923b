// The merchant parameters of one record by number, with the readers' lookups and the whole-map comparison.
// A plain value; no locks. Each thread works on its own copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "server/params/Layer.h"
#include "server/params/ParmField.h"

class CParmFieldMap {
public:
    using Map = std::map<int32_t, CParmField>;

    // The value text of a parameter, or an empty text when the map lacks that number.
    std::string GetValueText(int32_t number) const;
    // The value read as a decimal integer (see ParmTextToInt), or 0 when the map lacks that number.
    int32_t GetIntValue(int32_t number) const;

    // Puts a field under its number, replacing one already there.
    void SetAt(int32_t number, const CParmField& field) { fields_[number] = field; }
    // The field of a number, or nullptr.
    const CParmField* Lookup(int32_t number) const;
    CParmField* Lookup(int32_t number);
    void RemoveAll() { fields_.clear(); }
    size_t GetCount() const { return fields_.size(); }

    Map::const_iterator begin() const { return fields_.begin(); }
    Map::const_iterator end() const { return fields_.end(); }

private:
    Map fields_;
};

// TRUE when both maps hold the same numbers and every field matches in type name, limits, has-length flag,
// name and value (texts compared exactly, case included).
bool ParamMapsEqual(const CParmFieldMap& one, const CParmFieldMap& other);

// A decimal number as the parameters read them: leading white space skipped, an optional sign, then the
// digits up to the first other character; 0 when there are none. Out-of-range numbers stop at INT32_MIN /
// INT32_MAX.
int32_t ParmTextToInt(const std::string& text);
