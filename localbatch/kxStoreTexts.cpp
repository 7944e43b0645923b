/*
 * Holds the literal texts and copies them into kxString objects when a kxStoreTexts is built;
 * StoreText then reads them through the shared tables.
 */
#include "localbatch/kxStoreTexts.h"

#include "localbatch/kxLocalBatchTables.h"

namespace {

// In the order of kxStoreText.
constexpr const char* kTexts[] = {
    "RecordNumberRequested",
    "\x1C",
    "=",
    "0",
    "0",
    "brand_name",
    "major_industry_id",
    "card_number_length",
    "issuer_id_length",
    "issuer_id_range",
};
// Compares counts only; a swapped pair would still compile, so keep both orders alike.
static_assert(std::size(kTexts) == static_cast<size_t>(kxStoreText::Count_));

}  // namespace

kxStoreTexts::kxStoreTexts() {
    for (size_t i = 0; i < texts_.size(); ++i) texts_[i] = kxString(kTexts[i]);
}

const kxString& StoreText(kxStoreText which) {
    return LocalBatchTables().Texts().Text(which);
}
