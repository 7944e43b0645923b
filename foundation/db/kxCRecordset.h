// kxCRecordset: rows of a kxCDatabase, either bound to a subclass's members (opened on its table, moved by
// primary key, edited and added) or read from an SQL text as field texts. One thread uses a record set, on
// that thread's own database object; it takes no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxCFieldExchange.h"
#include "foundation/kxString.h"

class kxStructure;
class kxArray;

// A subclass names its table in GetDefaultSQL ("[Batch]") and binds one member per column in DoFieldExchange
// with the kxRFX_ binders, column names in brackets ("[Account]"). Open without SQL then reads the first row
// (filter and sort applied) into the members; MoveNext reads each following row again by its primary key, and
// Update writes only the changed members. A SELECT containing " group by " streams its rows in order instead.
// A plain instance opened with an SQL text streams the result's rows; GetFieldValue reads them as texts.
//
// Failures: a library failure in Open, Close, IsOpen, MoveNext, MovePrev, AddNew, Edit, Update or
// GetFieldValue is thrown as `new kxCDBException(message)`; the caller releases it with
// kxCDBException::Delete. A NULL value in a column bound to a long or byte member is such a failure.
class kxCRecordset {
public:
    // Open's only accepted open type.
    static constexpr uint32_t kDefaultOpenType = 0xFFFFFFFFu;

    // Status bits (GetStatus).
    enum eStatus : uint32_t {
        eRowLoaded = 1,
        eEditing = 2,
        eAdding = 4,
        eGrouped = 8,  // the generated SELECT groups: rows stream in order
        eBOF = 16,
        eEOF = 32,
        eSqlText = 64,  // opened with an SQL text: rows stream in order
    };

    // database is not owned and must outlive the record set.
    explicit kxCRecordset(kxCDatabase* database);
    virtual ~kxCRecordset();
    kxCRecordset(const kxCRecordset&) = delete;
    kxCRecordset& operator=(const kxCRecordset&) = delete;

    // --- Opening
    // -------------------------------------------------------------------------------------------- With sql:
    // runs it and loads its first row (GetFieldValue reads it; members are not filled). Without: reads the
    // first row of GetDefaultSQL (m_strFilter, m_strSort applied) into the bound members. False, raising
    // nothing, for an open type other than the default, without a database, or when the database cannot be
    // reopened. options is accepted and not used.
    virtual bool Open(uint32_t openType = kDefaultOpenType, const char* sql = nullptr, uint32_t options = 0);
    // Resets the database's current statement; the status stays.
    virtual void Close();
    // Open again on the bound members with a fresh navigation.
    virtual bool Requery();
    bool IsOpen() const;
    bool IsBOF() const;
    bool IsEOF() const;
    uint32_t GetStatus() const { return m_nStatus; }

    // --- Moving
    // ---------------------------------------------------------------------------------------------
    void MoveNext();
    void MovePrev();

    // --- Changing
    // ------------------------------------------------------------------------------------------- Starts a
    // new row: every member gets its "no value" marker; Update inserts the members that hold a value.
    virtual void AddNew();
    // Snapshots the members; Update then writes the members that differ from it. A second Edit before Update
    // undoes the first (the members get their snapshot values back).
    virtual void Edit();
    // Adding: undoes AddNew's state. Editing: restores the members from the snapshot.
    void CancelUpdate();
    // Runs the INSERT (after AddNew) or the UPDATE by primary key (after Edit). True when exactly one row
    // changed; false, running nothing, when there is nothing to write.
    virtual bool Update();

    // --- Reading
    // -------------------------------------------------------------------------------------------- The
    // current row's column name (as the result names it, no brackets) as text into value. Money columns
    // (declared "money", also through a SUM alias) come back as amounts with two decimals ("12.50", an
    // empty SUM "0.00"). Without a current row, or for a NULL value, value is left as it was (money: then
    // normalised as an amount).
    void GetFieldValue(const char* name, std::string& value);

    // --- For subclasses
    // -------------------------------------------------------------------------------------
    virtual std::string GetDefaultConnect();             // empty
    virtual std::string GetDefaultSQL();                 // empty; subclasses give their table, "[Batch]"
    virtual void DoFieldExchange(kxCFieldExchange* fx);  // nothing; subclasses bind their members

    // An amount text as stored rows give it, with two decimals: "" -> "0.00", "12" -> "12.00", "12.5" ->
    // "12.50", "+12.5000000000" -> "12.50"; leading "+" removed.
    static std::string NormalizeAmount(std::string text);

    std::string m_strFilter;  // appended after " WHERE " to generated SELECTs; empty: none
    // Values bound, as texts and in order, to the "?" marks of m_strFilter: a value taken from a request goes
    // here, never into the filter's text.
    std::vector<std::string> m_filterParams;
    std::string m_strSort;  // appended after " ORDER BY "; empty: none
    kxCDatabase* m_pDatabase;
    // Set by subclasses (the number of bound members and parameters); the record set does not read them.
    int32_t m_nFields = 0;
    int32_t m_nParams = 0;

private:
    void DefaultOpen();
    void ReadRowIntoMembers();
    void FindKeyColumn();
    bool LoadKeyCacheIfEmpty();
    bool FetchByKey();
    void LoadColumnTypes(const std::string& table);
    void ParseSumAliases(const std::string& sql);
    bool IsMoneyColumn(const std::string& name) const;
    std::string SelectOfBindings();
    std::string WithFilterAndSort(std::string select) const;
    void ExecuteFiltered(const std::string& select);
    bool BuildInsert(std::string& sql, kxArray& params);
    bool BuildUpdate(std::string& sql, kxArray& params);
    void EndChange();
    void SetBits(uint32_t bits) { m_nStatus |= bits; }
    void ClearBits(uint32_t bits) { m_nStatus &= ~bits; }
    bool HasBits(uint32_t bits) const { return (m_nStatus & bits) != 0; }

    uint32_t m_nStatus = 0;
    int32_t m_nPosition = -1;                             // index into the key cache; -1 none
    int32_t m_nCurrentKey = -1;                           // key of the row Open read; -1 none
    std::unique_ptr<kxCFieldExchange> m_pBindings;        // the members
    std::unique_ptr<kxCFieldExchange> m_pSecondBindings;  // Edit's snapshot, or AddNew's member bindings
    std::unique_ptr<kxStructure> m_pRow;                  // the current row, column name to value
    std::unique_ptr<std::string> m_pKeyColumn;            // "[Id]"; empty without a single-column key
    std::unique_ptr<std::string> m_pTableName;            // the table of an SQL text given to Open
    std::vector<int32_t> m_keyCache;                      // primary keys of the selected rows, in order
    std::unique_ptr<std::map<std::string, std::string>> m_pColumnTypes;  // column -> declared type
    std::unique_ptr<std::map<std::string, std::string>> m_pSumAliases;   // SUM alias -> column
};
