/*
 * Reset assigns a fresh object and so covers every member, whereas ClearReplyGroup names its
 * fields one by one: a field added to the group must be added there too.
 */
#include "server/request/HostResponse.h"

void CHostResponse::Reset() {
    *this = CHostResponse();
}

void CHostResponse::ClearReplyGroup() {
    m_AdminResponseText = CClientText();
    m_BatchNo.clear();
    m_BatchItemCount.clear();
    m_NetBatchTotal.clear();
    m_CreditPurchaseCount.clear();
    m_CreditPurchaseAmount.clear();
    m_CreditReturnCount.clear();
    m_CreditReturnAmount.clear();
    m_DebitPurchaseCount.clear();
    m_DebitPurchaseAmount.clear();
    m_DebitReturnCount.clear();
    m_DebitReturnAmount.clear();
    m_ControlNo.clear();
    m_BatchGroupFlag = 0;
}
