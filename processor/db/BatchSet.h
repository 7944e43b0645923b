// CBatchSet: the record set of the BATCH table (one member per column), and CBatchTotals, the counts and
// totals of one batch upload. One object per operation, on the database thread's own kxCDatabase; no locks.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "foundation/db/kxCRecordset.h"
#include "processor/db/Layer.h"

// BATCH row status letters.
inline constexpr char kBatchStatusStored[] = "A";   // stored approved transaction
inline constexpr char kBatchStatusVoid[] = "V";     // voided
inline constexpr char kBatchStatusClosed[] = "X";   // closed by a batch upload
inline constexpr char kBatchStatusCleared[] = "D";  // cleared by BatchClear or DeleteHolds

// The card type of debit rows.
inline constexpr char kBatchCardTypeDebit[] = "Debit";

// The connect text of the database a batch record set works on (the batch database file's path); empty before
// the database was opened.
std::string BatchConnectText(const kxCDatabase* database);

// Usage: construct on the database, set m_strFilter (and m_strSort), Open; read the members, MoveNext; or
// AddNew, assign members, Update. Unassigned columns of a new row keep their schema default. Every operation
// may throw a kxCDBException by pointer, which the caller handles.
class CBatchSet : public kxCRecordset {
public:
    static constexpr int32_t kFieldCount = 45;

    // Texts empty, Id and the three flags 0, the three dates the current time.
    explicit CBatchSet(kxCDatabase* database);
    ~CBatchSet() override = default;

    std::string GetDefaultConnect() override;  // the connect text of the batch database
    std::string GetDefaultSQL() override;      // "[Batch]"
    void DoFieldExchange(kxCFieldExchange* fx) override;

    // Columns, in the order they are bound.
    std::string m_Account;        // masked account number
    std::string m_AccountSource;  // "M" card read, "K" keyed
    std::string m_Address;
    std::string m_Arrival;
    std::string m_AuthAmount;
    std::string m_AuthBatchNo;  // the batch the authorisation was stored in; empty on rows stored before
    std::string m_AuthCode;
    std::string m_AVSResult;
    std::string m_BatchNo;
    std::string m_CardType;
    std::string m_CashBackAmount;
    std::string m_CheckData;
    std::string m_ClientAddress;
    std::string m_CustomerCode;
    std::string m_CVVResult;
    std::string m_Departure;
    std::string m_Expiration;  // masked expiry
    std::string m_FreeText;    // salt of the encrypted columns
    std::string m_GratuityAmount;
    int32_t m_Id = 0;
    std::string m_InvoiceNo;
    uint8_t m_Is250 = 0;
    uint8_t m_IsHeld = 0;
    uint8_t m_IsOpen = 0;
    std::string m_Memo;
    std::string m_NetDate;
    std::string m_NetTime;
    std::string m_OperatorId;
    time_t m_PostDate = 0;
    time_t m_PostTime = 0;
    std::string m_PS2000Data;
    std::string m_PurchaseAmount;
    std::string m_Reference;
    std::string m_Response;
    std::string m_Sequence;
    std::string m_SettleData;
    std::string m_Status;
    std::string m_TaxAmount;
    std::string m_TraceData;
    std::string m_TranAmount;
    std::string m_TranCode;
    time_t m_TransDateTime = 0;
    std::string m_ZipCode;
    std::string m_eAccount;     // 3DES-encrypted account number, upper-case hex
    std::string m_eExpiration;  // 3DES-encrypted expiry, upper-case hex
};

// What one batch upload sent: credit rows, their sales total and their returns total (cents).
class CBatchTotals {
public:
    CBatchTotals() = default;
    virtual ~CBatchTotals() = default;

    int32_t m_DetailCount = 0;
    int32_t m_SalesTotal = 0;
    int32_t m_ReturnsTotal = 0;
};
