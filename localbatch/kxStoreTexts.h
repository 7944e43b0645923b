// The local batch store's separator, fill and key texts, each held once. Built once with the local batch
// tables; afterwards any thread reads them, no lock.
#pragma once

#include <array>
#include <cstddef>

#include "foundation/kxString.h"
#include "localbatch/Layer.h"

enum class kxStoreText {
    RecordNumberRequested,  // held, read by no operation
    FieldSeparator,         // FS (0x1C) between the name=value pairs of a request text
    NameValueSeparator,     // "=" between a name and its value
    ZeroFill6,              // fill of FormatZeroPadded6
    ZeroFill12,             // fill of FormatZeroPadded12
    // Keys of the card-brand rows.
    BrandName,
    MajorIndustryId,
    CardNumberLength,
    IssuerIdLength,
    IssuerIdRange,
    Count_
};

class kxStoreTexts {
public:
    kxStoreTexts();
    kxStoreTexts(const kxStoreTexts&) = delete;
    kxStoreTexts& operator=(const kxStoreTexts&) = delete;

    const kxString& Text(kxStoreText which) const { return texts_[static_cast<size_t>(which)]; }

private:
    std::array<kxString, static_cast<size_t>(kxStoreText::Count_)> texts_;
};

// The program-wide text (see kxLocalBatchTables).
const kxString& StoreText(kxStoreText which);
