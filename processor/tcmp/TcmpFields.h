// The merchant-dependent codes of the TCMP records: the two-character record prefix and the two one-character
// fields, chosen by the merchant category (parameter 4) and the customer-activated flag (parameter 6).
// Free functions without state; any thread. The caller passes a fresh copy of the merchant parameters.
#pragma once

#include <cstdint>
#include <string>

#include "processor/tcmp/Layer.h"
#include "server/params/ParmFieldMap.h"

// Category 1 "LF", 4 "LE", any other (3 and 0 included) "LG".
std::string TcmpRecordPrefix(const CParmFieldMap& parameters);
// Category 3 "1", 4 "7", any other "0".
std::string TcmpFieldByParm4A(const CParmFieldMap& parameters);
// Category 3 or 4: "4"; else parameter 6 exactly "Y": "3"; else the debit kinds 14 and 15: "2"; else "1".
std::string TcmpFieldByParm4B(const CParmFieldMap& parameters, int32_t kind);
// The value text of parameter 6, "" when the record has none.
std::string TcmpCustomerActivated(const CParmFieldMap& parameters);
