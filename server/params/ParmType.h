// The data type of one merchant parameter: a type name with length limits, which checks values and gives the
// type's default value. A plain value; no locks. Any thread may use its own objects.
#pragma once

#include <cstdint>
#include <string>

#include "server/params/Layer.h"

// Type name of an empty field; no value satisfies it.
inline constexpr char kParmTypeInvalid[] = "INV";

class CParmType {
public:
    // The type of an empty field: ("INV", 0, 0).
    CParmType();
    // The has-length flag is set for "NS1", "AN1" and "AN2"; only then are the limits enforced.
    CParmType(std::string typeName, int32_t minLength, int32_t maxLength);

    // TRUE when the value satisfies the type: "NS1" digits, "YN1" exactly "Y" or "N", "AN1" ASCII letters and
    // digits, "AN2" bytes 0x20 to 0x7F; each of "NS1", "AN1", "AN2" within the length limits.
    bool IsValid(const std::string& value) const;
    // "0" repeated minimum-length times (at least once) for "NS1"/"AN1", for "AN2" only when the minimum is
    // above 0; "N" for "YN1"; otherwise an empty text.
    std::string DefaultValue() const;

    const std::string& GetTypeName() const { return typeName_; }
    int32_t GetMinLength() const { return minLength_; }
    int32_t GetMaxLength() const { return maxLength_; }
    bool HasLength() const { return hasLength_; }

private:
    bool LengthFits(const std::string& value) const;

    std::string typeName_;
    int32_t minLength_;
    int32_t maxLength_;
    bool hasLength_;
};
