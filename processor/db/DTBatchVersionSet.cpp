/*
 * Ties the VERSION table's columns to members through one exchange routine, and takes the connect
 * text from the record set's database pointer.
 */
#include "processor/db/DTBatchVersionSet.h"

#include "processor/db/BatchSet.h"

CDTBatchVersionSet::CDTBatchVersionSet(kxCDatabase* database) : kxCRecordset(database) {
    // Three, one per kxRFX call in DoFieldExchange; change both together.
    m_nFields = kFieldCount;
    m_nParams = 0;
}

std::string CDTBatchVersionSet::GetDefaultConnect() {
    return BatchConnectText(m_pDatabase);
}

std::string CDTBatchVersionSet::GetDefaultSQL() {
    return "[VERSION]";
}

void CDTBatchVersionSet::DoFieldExchange(kxCFieldExchange* fx) {
    fx->SetFieldType(0);
    kxRFX_Long(fx, "[Id]", m_Id);
    kxRFX_Text(fx, "[Name]", m_Name);
    kxRFX_Text(fx, "[Release]", m_Release);
}
