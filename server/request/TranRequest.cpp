/*
 * Sets up a fresh request record, formats its dispatch time and recognises debit kinds.
 */
#include "server/request/TranRequest.h"

#include <ctime>

CTranRequest::CTranRequest() : m_KindName(GetKindName(kKindInvalid)), m_SettleData(kSettleDataLength, ' ') {}

std::string CTranRequest::GetDispatchTimeText() const {
    std::tm local = platform::LocalTime(m_DispatchTime);
    char text[16];
    // The text takes 8 characters and a terminator, which fit the 16 bytes.
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

bool CTranRequest::IsDebit() const {
    return m_Kind == kKindDebitSale || m_Kind == kKindDebitReturn;
}
