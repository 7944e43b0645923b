// CBatchTotals: the counts and totals of one batch upload that its trailer record carries. A plain value;
// one upload (on the database thread) fills it row by row.
#pragma once

#include <cstdint>

class CBatchTotals {
public:
    virtual ~CBatchTotals() = default;

    int32_t m_DetailCount = 0;  // credit rows sent as detail records
    int32_t m_SalesTotal =
        0;  // cents: PurchaseAmount + GratuityAmount of the detail rows that are not returns
    int32_t m_ReturnsTotal = 0;  // cents: absolute PurchaseAmount + absolute GratuityAmount of the returns
};
