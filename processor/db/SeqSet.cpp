/*
 * Maps three text columns of the batch table to string members, in one fixed order.
 */
#include "processor/db/SeqSet.h"

#include "processor/db/BatchSet.h"

CSeqSet::CSeqSet(kxCDatabase* database) : kxCRecordset(database) {
    // Matches the three kxRFX_Text calls in DoFieldExchange; a column added there needs
    // kFieldCount raised.
    m_nFields = kFieldCount;
}

std::string CSeqSet::GetDefaultConnect() {
    return BatchConnectText(m_pDatabase);
}

std::string CSeqSet::GetDefaultSQL() {
    return "[Batch]";
}

void CSeqSet::DoFieldExchange(kxCFieldExchange* fx) {
    fx->SetFieldType(0);
    kxRFX_Text(fx, "[CardType]", m_CardType);
    kxRFX_Text(fx, "[Sequence]", m_Sequence);
    kxRFX_Text(fx, "[Status]", m_Status);
}
