/*
 * Binds the columns of the batch table to the members of CBatchSet. The constructor sets the
 * starting values and the field count, GetDefaultSQL names the table, and DoFieldExchange pairs
 * each column with its member. The connect text is taken from the database object on each call and
 * not kept here.
 */
#include "processor/db/BatchSet.h"

#include "platform/Clock.h"

CBatchSet::CBatchSet(kxCDatabase* database) : kxCRecordset(database) {
    // The clock is read once, so the three dates of a new object are equal. They replace the zeros
    // of the member initialisers.
    const time_t now = std::chrono::system_clock::to_time_t(platform::Now());
    m_PostDate = now;
    m_PostTime = now;
    m_TransDateTime = now;
    // This count must equal the number of kxRFX calls in DoFieldExchange, now 45; a column added
    // or removed there needs kFieldCount changed too.
    m_nFields = kFieldCount;
    // No parameters are bound, so values to select by stand in the text of m_strFilter.
    m_nParams = 0;
}

// A null database and one without a connect text both give an empty string, so the caller cannot
// tell them apart by the result.
std::string BatchConnectText(const kxCDatabase* database) {
    if (!database || !database->GetConnectText()) return {};
    return database->GetConnectText()->GetText().Str();
}

std::string CBatchSet::GetDefaultConnect() {
    return BatchConnectText(m_pDatabase);
}

// The brackets quote the name as an identifier; SQLite ignores case in table names, so this is the
// table other queries call BATCH.
std::string CBatchSet::GetDefaultSQL() {
    return "[Batch]";
}

// The type of each call must fit its member: text for strings, long for m_Id, byte for the three
// flags and date for the time_t members. The order follows the member declarations in the class,
// with the two encrypted columns last.
void CBatchSet::DoFieldExchange(kxCFieldExchange* fx) {
    fx->SetFieldType(0);
    kxRFX_Text(fx, "[Account]", m_Account);
    kxRFX_Text(fx, "[AccountSource]", m_AccountSource);
    kxRFX_Text(fx, "[Address]", m_Address);
    kxRFX_Text(fx, "[Arrival]", m_Arrival);
    kxRFX_Text(fx, "[AuthAmount]", m_AuthAmount);
    kxRFX_Text(fx, "[AuthBatchNo]", m_AuthBatchNo);
    kxRFX_Text(fx, "[AuthCode]", m_AuthCode);
    kxRFX_Text(fx, "[AVSResult]", m_AVSResult);
    kxRFX_Text(fx, "[BatchNo]", m_BatchNo);
    kxRFX_Text(fx, "[CardType]", m_CardType);
    kxRFX_Text(fx, "[CashBackAmount]", m_CashBackAmount);
    kxRFX_Text(fx, "[CheckData]", m_CheckData);
    kxRFX_Text(fx, "[ClientAddress]", m_ClientAddress);
    kxRFX_Text(fx, "[CustomerCode]", m_CustomerCode);
    kxRFX_Text(fx, "[CVVResult]", m_CVVResult);
    kxRFX_Text(fx, "[Departure]", m_Departure);
    kxRFX_Text(fx, "[Expiration]", m_Expiration);
    kxRFX_Text(fx, "[FreeText]", m_FreeText);
    kxRFX_Text(fx, "[GratuityAmount]", m_GratuityAmount);
    kxRFX_Long(fx, "[Id]", m_Id);
    kxRFX_Text(fx, "[InvoiceNo]", m_InvoiceNo);
    kxRFX_Byte(fx, "[Is250]", m_Is250);
    kxRFX_Byte(fx, "[IsHeld]", m_IsHeld);
    kxRFX_Byte(fx, "[IsOpen]", m_IsOpen);
    kxRFX_Text(fx, "[Memo]", m_Memo);
    kxRFX_Text(fx, "[NetDate]", m_NetDate);
    kxRFX_Text(fx, "[NetTime]", m_NetTime);
    kxRFX_Text(fx, "[OperatorId]", m_OperatorId);
    // PostDate and PostTime are both exchanged as full time_t values, whereas NetDate and NetTime
    // above are plain text.
    kxRFX_Date(fx, "[PostDate]", m_PostDate);
    kxRFX_Date(fx, "[PostTime]", m_PostTime);
    kxRFX_Text(fx, "[PS2000Data]", m_PS2000Data);
    kxRFX_Text(fx, "[PurchaseAmount]", m_PurchaseAmount);
    kxRFX_Text(fx, "[Reference]", m_Reference);
    kxRFX_Text(fx, "[Response]", m_Response);
    kxRFX_Text(fx, "[Sequence]", m_Sequence);
    kxRFX_Text(fx, "[SettleData]", m_SettleData);
    kxRFX_Text(fx, "[Status]", m_Status);
    kxRFX_Text(fx, "[TaxAmount]", m_TaxAmount);
    kxRFX_Text(fx, "[TraceData]", m_TraceData);
    kxRFX_Text(fx, "[TranAmount]", m_TranAmount);
    kxRFX_Text(fx, "[TranCode]", m_TranCode);
    kxRFX_Date(fx, "[TransDateTime]", m_TransDateTime);
    kxRFX_Text(fx, "[ZipCode]", m_ZipCode);
    kxRFX_Text(fx, "[eAccount]", m_eAccount);
    kxRFX_Text(fx, "[eExpiration]", m_eExpiration);
}
