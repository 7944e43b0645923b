// kxVariant: one typed value of the kx library (number, text, secured text, date, time, bytes, array or
// structure), held through a pointer with an owner flag and an SQL-style NULL flag. No lock: one thread at a
// time.
#pragma once

#include <cstdint>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxSecuredString;
class kxDate;
class kxTimeOfDay;
class kxBase64Buffer;
class kxArray;
class kxStructure;

// Ownership: an owning variant destroys its value when the value is released (replaced, set NULL, freed, or
// the variant destroyed). A value handed over by Attach or SetValue without copy must have been allocated
// with `new` of the C++ type listed at eDataTypes. A shared value (Assign without taking ownership) must
// outlive the view.
class kxVariant {
public:
    // The data types, with the C++ type of the value each holds.
    enum eDataTypes {
        eInvalid = 0,          // no value
        eInteger = 1,          // int32_t
        eUnsignedInteger = 2,  // uint32_t
        eLong = 3,             // int32_t
        eUnsignedLong = 4,     // uint32_t
        eFloat = 5,            // float
        eDouble = 6,           // double
        eBoolean = 7,          // bool
        eString = 8,           // kxString
        eSecuredString = 9,    // kxSecuredString
        eDateTime = 10,        // kxDate
        eTime = 11,            // kxTimeOfDay
        eBase64 = 12,          // kxBase64Buffer
        eArray = 13,           // kxArray
        eStructure = 14,       // kxStructure
    };
    static constexpr int kTypeCount = 15;

    // Comparison operators, with the words and symbols of OperatorName.
    enum eCompareOperators {
        eLessThan = -1,
        eEqual = 0,
        eGreaterThan = 1,
        eNotEqual = 2,
        eGreaterThanEqual = 3,
        eLessThanEqual = 4,
    };

    // Operations of Operate: 0-3 in place, 4-7 unary in place, 8-11 into the caller's result.
    enum eOperations {
        eAdd = 0,
        eSubtract = 1,
        eMultiply = 2,
        eDivide = 3,
        eIncrement = 4,
        eDecrement = 5,
        eIncrementPost = 6,
        eDecrementPost = 7,
        eAddTo = 8,
        eSubtractTo = 9,
        eMultiplyTo = 10,
        eDivideTo = 11,
    };

    // --- Construction and destruction (constructors never throw; a failure leaves an empty variant)
    // ---------
    kxVariant();
    kxVariant(const int& value);
    kxVariant(const long& value);  // held as a signed 32-bit Long (the low 32 bits)
    kxVariant(const double& value);
    kxVariant(const kxString& value);
    // copy: a copy of value; otherwise the object itself is attached, owned when own is true.
    kxVariant(const kxSecuredString& value, bool copy = true, bool own = true);
    kxVariant(const kxDate& value);
    // Null source: empty. With copy: a deep copy (a NULL source gives a NULL of its type). Without copy:
    // Assign(source, takeOwnership).
    kxVariant(const kxVariant* source, bool copy, bool takeOwnership);
    // Copying makes an owned deep copy; assignment to itself changes nothing.
    kxVariant(const kxVariant& other);
    kxVariant& operator=(const kxVariant& other);
    // Releases the value through FreeValue; never throws.
    virtual ~kxVariant();

    // --- Flags
    // ----------------------------------------------------------------------------------------------
    int GetType() const { return m_flags & kTypeMask; }
    bool IsOwner() const { return (m_flags & kOwnerFlag) != 0; }
    bool IsNull() const { return (m_flags & kNullFlag) != 0; }
    bool HasValue() const { return m_pData != nullptr; }
    // The held value's address (null without a value), for diagnostics and GetData-style access.
    void* GetDataPointer() const { return m_pData; }

    // --- Value management
    // ----------------------------------------------------------------------------------- Releases the value
    // (destroying it when owned) and leaves the variant empty.
    void FreeValue();
    // As FreeValue, but never fails: a value that cannot be destroyed is only forgotten.
    void SetEmpty();
    // With copy: CopyValue(value, type); otherwise Attach(value, type, own).
    void SetValue(void* value, int type, bool copy = true, bool own = true);
    // Takes the caller's pointer, owned when own is true. Null leaves the variant empty; a non-null value of
    // a type outside 1 to 14 is refused with "Invalid data type: (%s)." and the variant is left unchanged.
    void Attach(void* value, int type, bool own = true);
    // Points at source's value. Takes over ownership only when takeOwnership is true and source owned it
    // (source then no longer owns it); otherwise this is a view. A NULL source gives a NULL of its type.
    // Assigning from itself, or from a variant holding the very value this one holds, changes nothing.
    void Assign(const kxVariant* source, bool takeOwnership = false);
    // An owned deep copy of a value of the given type; a null value leaves the variant empty.
    void CopyValue(const void* value, int type);
    // Releases the value; a type of 1 to 14 then marks the variant NULL of that type. Returns type.
    int SetNull(int type);
    // Releases the value and marks the variant NULL of the type it had (nothing more for type 0).
    void MakeNull();
    // Stores the value pointer in *out; with detach the caller takes over ownership.
    void GetData(void** out, int type, bool detach);

    // --- Reading (each throws "NULL" for a NULL variant and the mismatch text for a type it cannot read)
    // ----
    int32_t GetInteger() const;
    uint32_t GetUnsignedInteger() const;
    int32_t GetLong() const;
    uint32_t GetUnsignedLong() const;
    float GetFloat() const;
    double GetDouble() const;
    bool GetBoolean() const;
    // The text form (empty format, type names shown, not HTML); empty for a variant without a value.
    kxString GetString() const;
    // The held object itself (the variant keeps it); the held type must be exactly the one asked for.
    kxSecuredString* GetSecuredString() const;
    kxDate* GetDate() const;
    kxTimeOfDay* GetTime() const;
    kxArray* GetArray() const;
    kxStructure* GetStructure() const;

    // --- Text form
    // ------------------------------------------------------------------------------------------ format: a
    // printf-style pattern with the value as its one argument (strftime for a date); empty for the type's
    // default text. omitTypeNames and html are passed on to array and structure renderings.
    kxString& ToText(kxString& out, const kxString& format = kxString(), bool omitTypeNames = false,
                     bool html = false) const;
    kxString ToString(const kxString& format = kxString(), bool omitTypeNames = false,
                      bool html = false) const;

    // --- Type names
    // -----------------------------------------------------------------------------------------
    static const char* TypeName(int type);      // "Invalid" outside 0 to 14
    static int TypeFromName(const char* name);  // exact, case-sensitive; 0 when unknown or null

    // --- Inspection and conversion
    // --------------------------------------------------------------------------
    int32_t ToInteger() const;
    double ToDouble() const;
    bool IsEmpty() const;
    void Empty();
    uint32_t Size() const;
    bool ConvertFrom(const kxVariant& source);
    bool ChangeType(int type);
    bool SetFromText(int type, const kxString& text);

    // --- Comparison and arithmetic
    // --------------------------------------------------------------------------
    int Compare(const kxVariant& other, bool caseSensitive = true, bool firstNOnly = false,
                bool trimRight = false, kxString* log = nullptr) const;
    static kxString OperatorName(int op, bool asWords);
    void Operate(const void* operand, int operandType, int op, void* result = nullptr);

private:
    static constexpr uint8_t kTypeMask = 0x0F;
    static constexpr uint8_t kOwnerFlag = 0x10;
    static constexpr uint8_t kNullFlag = 0x20;
    static constexpr uint8_t kEmptyFlags = kOwnerFlag;

    void SetOwner(bool own) const;
    double ReadNumber(int requested) const;  // the value as a double for the numeric getters
    int64_t ReadWhole(int requested, int64_t low, int64_t high) const;  // the value for the integer getters
    void CheckNotNull() const;
    [[noreturn]] void ThrowMismatch(int requested) const;
    void* CheckedObject(int type) const;

    void* m_pData = nullptr;
    // Bits 0-3 the type, 0x10 the owner flag, 0x20 the NULL flag. Mutable: ownership may be handed over from
    // a const source (Assign, the containers' ShareFrom and SetFrom), which gives up its owner flag.
    mutable uint8_t m_flags = kEmptyFlags;
};
