// CSeqSet: card type, sequence and status of BATCH rows. Nothing in the server reads through it; it is kept
// on the same database layer as the other batch record sets. One object per operation on its thread; no
// locks.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/db/kxCRecordset.h"
#include "processor/db/Layer.h"

class CSeqSet : public kxCRecordset {
public:
    static constexpr int32_t kFieldCount = 3;

    explicit CSeqSet(kxCDatabase* database);
    ~CSeqSet() override = default;

    std::string GetDefaultConnect() override;  // the connect text of the batch database
    std::string GetDefaultSQL() override;      // "[Batch]"
    void DoFieldExchange(kxCFieldExchange* fx) override;

    std::string m_CardType;
    std::string m_Sequence;
    std::string m_Status;
};
