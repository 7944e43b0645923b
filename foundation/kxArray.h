// kxArray: an ordered list of kxVariant pointers with an owner flag and a current position; a result row,
// a statement's parameters or the value of an Array variant. No lock: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxVariant;
class kxDate;

// Ownership: an owning array destroys its elements when they are removed (singly or all at once) and when it
// is destroyed; a non-owning array (after ShareFrom or SetFrom without taking ownership) only forgets them.
// Detaching hands an element to the caller. A pointer held twice is destroyed once.
class kxArray {
public:
    kxArray();
    // Copying makes owned deep copies of the elements; assignment to itself changes nothing.
    kxArray(const kxArray& other);
    kxArray& operator=(const kxArray& other);
    virtual ~kxArray();

    void Reserve(size_t count);
    uint32_t GetCount() const { return static_cast<uint32_t>(m_elements.size()); }
    bool IsOwner() const { return m_owner; }

    // --- Adding
    // --------------------------------------------------------------------------------------------- mode 1
    // appends; modes 0 and 2 insert before index (append when index is not below the count); any other mode
    // adds nothing. Returns item in every case.
    kxVariant* Add(kxVariant* item, int mode = 1, int index = 0);
    // Each appends a new variant holding a copy of the value and returns it.
    kxVariant* AddInteger(const int& value);
    kxVariant* AddDouble(const double& value);
    kxVariant* AddString(const kxString& value);
    kxVariant* AddDate(const kxDate& value);
    // Appends a deep copy of source (an empty variant for a null source) and returns it.
    kxVariant* AddVariant(const kxVariant* source);

    // --- Reading
    // -------------------------------------------------------------------------------------------- The
    // element at index, checked against type (-1: no check); see the texts in kxVariantTexts.h.
    kxVariant* GetAt(uint32_t index, bool required = false, int type = -1) const;
    uint32_t CountOfType(int type) const;

    // --- Position
    // -------------------------------------------------------------------------------------------
    kxVariant* First(int type = -1);
    kxVariant* Last(int type = -1);
    kxVariant* Current(int type = -1) const;
    // n places forward or back; null (and a position kept at the end reached) when it runs off either end.
    kxVariant* Move(int n);
    bool IsFirst() const;
    bool IsLast() const;
    int CurrentIndex() const;  // -1 when there is no current element

    // --- Removing
    // -------------------------------------------------------------------------------------------
    kxVariant* DetachAt(uint32_t index);
    kxVariant* Detach(kxVariant* item);
    kxVariant* DetachCurrent();
    bool RemoveAt(uint32_t index);
    bool Remove(kxVariant* item);
    bool RemoveCurrent();
    // Destroys the elements when owning, empties the array and sets the owner flag.
    void RemoveAll();
    // Empties the array without destroying anything and sets the owner flag.
    void DetachAll();

    // --- Copying and sharing
    // -------------------------------------------------------------------------------- Owned deep copies of
    // other's elements in place of this array's (nothing for null or this array).
    void DeepCopyFrom(const kxArray* other);
    // other's pointers in place of this array's. With takeOwnership, and other owning them, other gives up
    // ownership to this array; otherwise this array becomes a non-owning view.
    void ShareFrom(const kxArray* other, bool takeOwnership);
    // Empties this array and takes the array that an Array variant holds: deep copies, or shared as
    // ShareFrom. A source holding this very array changes nothing.
    void SetFrom(const kxVariant* source, bool deep, bool takeOwnership);

    // Orders the elements by before(a, b) (a goes before b); equal elements keep no particular order.
    void Sort(bool (*before)(kxVariant*, kxVariant*));

    // --- Text
    // ----------------------------------------------------------------------------------------------- The
    // list rendering, at most maxElements elements shown.
    kxString& Render(kxString& out, bool omitTypeNames, bool html, uint32_t maxElements) const;

    // --- Comparison
    // -----------------------------------------------------------------------------------------
    bool CompareOp(const kxArray& other, int op, bool caseSensitive, bool firstNOnly, bool trimRight,
                   kxString* log) const;
    int Compare(const kxArray& other, bool caseSensitive, bool firstNOnly, bool trimRight,
                kxString* log) const;

private:
    static constexpr size_t kNoPosition = static_cast<size_t>(-1);

    bool HasCurrent() const { return m_position < m_elements.size(); }
    kxVariant* Checked(size_t index, int type) const;
    kxVariant* Append(std::unique_ptr<kxVariant> item);
    kxVariant* TakeAt(size_t index, bool keepPosition);
    void Destroy(kxVariant* item) const;

    std::vector<kxVariant*> m_elements;
    size_t m_position = kNoPosition;
    // Mutable: a const source of ShareFrom hands its ownership over.
    mutable bool m_owner = true;
};
