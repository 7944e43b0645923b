// kxCFieldExchange: the list of column-to-member bindings that a record set's DoFieldExchange fills, and the
// kxRFX_ binders that append to it. Used by the one thread that owns the record set.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Layer.h"

// One column bound to one member variable (or, in a snapshot, to a private copy of its value).
struct kxCFieldBinding {
    enum eTypes { eText = 0, eLong = 1, eByte = 2, eDate = 3 };

    std::string column;  // as the record set wrote it, brackets included: "[Account]"
    int type = eText;
    void* value = nullptr;  // std::string, int32_t, uint8_t or time_t by type

    std::string& Text() const { return *static_cast<std::string*>(value); }
    int32_t& Long() const { return *static_cast<int32_t*>(value); }
    uint8_t& Byte() const { return *static_cast<uint8_t*>(value); }
    time_t& Date() const { return *static_cast<time_t*>(value); }

    // Whether the value is its type's "no value" marker (see kxCFieldExchange).
    bool IsPseudoNull() const;
    void SetPseudoNull() const;
    // Same type and same value (text byte for byte).
    bool SameValue(const kxCFieldBinding& other) const;

    // The private copy behind value in a snapshot.
    std::variant<std::monostate, std::string, int32_t, uint8_t, time_t> copy;
};

// The bindings in the order of the binder calls. A snapshot list owns private copies of the values; any
// other list points at the record set's members, which must outlive it.
//
// "No value" markers: what a new row starts from and what an INSERT leaves out:
// text empty, long 0x4A4D4120, byte 255, date 0.
class kxCFieldExchange {
public:
    static constexpr int32_t kPseudoNullLong = 0x4A4D4120;
    static constexpr uint8_t kPseudoNullByte = 0xFF;
    static constexpr time_t kPseudoNullDate = 0;

    kxCFieldExchange() = default;
    kxCFieldExchange(const kxCFieldExchange&) = delete;
    kxCFieldExchange& operator=(const kxCFieldExchange&) = delete;

    // Kept for the record sets that set it; nothing reads it.
    void SetFieldType(int fieldType) { m_nFieldType = fieldType; }
    int GetFieldType() const { return m_nFieldType; }

    // Appends a binding of a member (used by the kxRFX_ binders).
    void Bind(const char* column, int type, void* member);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_bindings.size()); }
    // The binding at index; null beyond the end.
    const kxCFieldBinding* GetAt(uint32_t index) const;
    bool OwnsValues() const { return m_bOwnsValues; }

    // Drops every binding (and the private copies of a snapshot).
    void Clear();
    // Becomes a snapshot of other: the same columns, each with a private copy of the member's current value.
    void SnapshotFrom(const kxCFieldExchange& other);
    // Copies this snapshot's values back into other's members; nothing unless both hold as many bindings.
    void RestoreInto(const kxCFieldExchange& other) const;
    // Puts the "no value" marker into every bound value.
    void SetPseudoNull() const;

private:
    int m_nFieldType = 0;
    std::vector<std::unique_ptr<kxCFieldBinding>> m_bindings;
    bool m_bOwnsValues = false;
};

// Binders: each appends one binding to fx; nothing for a null fx. maxLength, columnType and scale are
// accepted for the record sets that pass them and are not used.
void kxRFX_Text(kxCFieldExchange* fx, const char* column, std::string& value, int maxLength = 255,
                int columnType = 12, short scale = 0);
void kxRFX_Long(kxCFieldExchange* fx, const char* column, int32_t& value);
void kxRFX_Byte(kxCFieldExchange* fx, const char* column, uint8_t& value);
void kxRFX_Date(kxCFieldExchange* fx, const char* column, time_t& value);
