// One merchant parameter: its name, its text value and its type. A plain value; no locks. Any thread may use
// its own objects.
#pragma once

#include <string>

#include "server/params/Layer.h"
#include "server/params/ParmType.h"

class CParmField {
public:
    // An empty field: no name, no value, the type ("INV", 0, 0).
    CParmField() = default;
    // Stores the value without checking it against the type.
    CParmField(const CParmType& type, std::string name, std::string value);

    // The type's check of a value.
    bool IsValid(const std::string& value) const { return type_.IsValid(value); }
    // Takes the value when the type accepts it (TRUE); otherwise keeps the present value (FALSE).
    bool SetValue(const std::string& value);

    const std::string& GetName() const { return name_; }
    const std::string& GetValue() const { return value_; }
    const CParmType& GetType() const { return type_; }

private:
    std::string name_;
    std::string value_;
    CParmType type_;
};
