// CDTBatchVersionSet: the record set of the VERSION table (Id, Name, Release) of the batch database, for the
// version check at start and the write test. One object per operation on the database thread; no locks.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/db/kxCRecordset.h"
#include "processor/db/Layer.h"

// VERSION rows the database thread reads or writes.
inline constexpr char kVersionStampName[] = "DB_STAMP";      // Release of the database layout
inline constexpr char kVersionScratchName[] = "DB_SCRATCH";  // the write test's short-lived row

class CDTBatchVersionSet : public kxCRecordset {
public:
    static constexpr int32_t kFieldCount = 3;

    explicit CDTBatchVersionSet(kxCDatabase* database);
    ~CDTBatchVersionSet() override = default;

    std::string GetDefaultConnect() override;  // the connect text of the batch database
    std::string GetDefaultSQL() override;      // "[VERSION]"
    void DoFieldExchange(kxCFieldExchange* fx) override;

    int32_t m_Id = 0;
    std::string m_Name;
    std::string m_Release;
};
