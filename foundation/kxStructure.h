// kxStructure: named kxVariant pointers in byte-wise name order, with an owner flag and a current position; a
// result row by column name or the value of a Structure variant. No lock: one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxVariant;

// Ownership: an owning structure destroys its members' variants when they are removed or replaced and when it
// is destroyed; a non-owning one only forgets them. Detaching hands a variant to the caller. A pointer held
// under two names is destroyed once.
class kxStructure {
public:
    using Members = std::map<kxString, kxVariant*>;

    kxStructure() = default;
    // Copying makes owned deep copies of the members; assignment to itself changes nothing.
    kxStructure(const kxStructure& other);
    kxStructure& operator=(const kxStructure& other);
    virtual ~kxStructure();

    uint32_t GetCount() const { return static_cast<uint32_t>(m_members.size()); }
    bool IsOwner() const { return m_owner; }

    // --- Adding and reading
    // --------------------------------------------------------------------------------- Puts value under
    // name, in place of any member of that name (whose variant is destroyed when owning). Setting the variant
    // the member already holds changes nothing. Returns value.
    kxVariant* SetMember(const kxString& name, kxVariant* value);
    // The member's variant, checked against type (-1: no check); see the texts in kxVariantTexts.h.
    kxVariant* GetMember(const kxString& name, bool required = false, int type = -1) const;
    uint32_t CountOfType(int type) const;
    // Each member's GetString in name order (an empty text for a member without a variant).
    std::vector<kxString> GetValuesAsStrings() const;
    std::vector<kxString> GetKeysAsStrings() const;
    // Pointers to the names held in the map, valid while those members exist.
    std::vector<const kxString*> GetKeysAsStringPointers() const;
    std::vector<int32_t> GetKeysAsIntegers() const;

    // --- Position (name order)
    // ------------------------------------------------------------------------------
    kxVariant* First(int type = -1);
    kxVariant* Last(int type = -1);
    kxVariant* Current(int type = -1) const;
    kxVariant* Move(int n);
    bool IsFirst() const;
    bool IsLast() const;
    kxString CurrentName() const;  // empty when there is no current member

    // --- Removing
    // -------------------------------------------------------------------------------------------
    kxVariant* Detach(const kxString& name);
    kxVariant* DetachCurrent();
    bool Remove(const kxString& name);
    bool RemoveCurrent();
    // Destroys the variants when owning, empties the structure and sets the owner flag.
    void RemoveAll();

    // --- Copying and sharing (as kxArray)
    // -------------------------------------------------------------------
    void DeepCopyFrom(const kxStructure* other);
    void ShareFrom(const kxStructure* other, bool takeOwnership);
    void SetFrom(const kxVariant* source, bool deep, bool takeOwnership);

    // --- Text
    // -----------------------------------------------------------------------------------------------
    kxString& Render(kxString& out, bool omitTypeNames, bool html) const;

    // --- Comparison
    // -----------------------------------------------------------------------------------------
    bool CompareOp(const kxStructure& other, int op, bool caseSensitive, bool firstNOnly, bool trimRight,
                   kxString* log) const;
    int Compare(const kxStructure& other, bool caseSensitive, bool firstNOnly, bool trimRight,
                kxString* log) const;

private:
    using Position = Members::const_iterator;

    bool HasCurrent() const { return m_position != m_members.end(); }
    kxVariant* Checked(Position at, int type, bool byIndex) const;
    kxVariant* TakeAt(Members::iterator at, bool keepPosition);
    void Destroy(kxVariant* item) const;
    bool HeldElsewhere(const kxVariant* item) const;

    Members m_members;
    Position m_position = m_members.end();
    mutable bool m_owner = true;
};
