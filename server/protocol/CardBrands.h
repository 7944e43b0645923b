// The card brands the server takes: each brand's account-number prefixes and lengths, in one table that the
// parser's brand check and the free-text mask both read. Constant data and pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/protocol/Layer.h"
#include "server/protocol/RequestVocabulary.h"

// One row: account numbers whose first `prefixDigits` characters are the digits of a number from `low` to
// `high` and whose length has its bit set in `lengths` are of `brand`.
struct CardBrandRange {
    size_t prefixDigits;
    uint32_t low;
    uint32_t high;
    uint32_t lengths;  // bit n: n digits
    const char* brand;
};

constexpr uint32_t CardLengths(size_t shortest, size_t longest) {
    uint32_t bits = 0;
    for (size_t n = shortest; n <= longest; ++n) bits |= 1u << n;
    return bits;
}

// Mastercard's 2-series and 5-series, American Express, Visa, and Discover with the ranges it accepts for
// Diners Club, JCB, China UnionPay and its own network. No two rows overlap.
inline constexpr CardBrandRange kCardBrandRanges[] = {
    {6, 222100, 272099, CardLengths(16, 16), kBrandMasterCard},
    {2, 34, 34, CardLengths(15, 15), kBrandAmex},
    {2, 37, 37, CardLengths(15, 15), kBrandAmex},
    {2, 36, 36, CardLengths(14, 14), kBrandDiscover},
    {4, 3000, 3099, CardLengths(16, 16), kBrandDiscover},
    {4, 3528, 3589, CardLengths(16, 16), kBrandDiscover},
    {4, 3800, 3999, CardLengths(16, 16), kBrandDiscover},
    {1, 4, 4, CardLengths(13, 13) | CardLengths(16, 16) | CardLengths(19, 19), kBrandVisa},
    {1, 5, 5, CardLengths(16, 16), kBrandMasterCard},
    {6, 601100, 601199, CardLengths(16, 19), kBrandDiscover},
    {6, 621094, 621094, CardLengths(16, 19), kBrandDiscover},
    {6, 622126, 622925, CardLengths(16, 19), kBrandDiscover},
    {6, 624000, 626999, CardLengths(16, 19), kBrandDiscover},
    {6, 628200, 628899, CardLengths(16, 19), kBrandDiscover},
    {6, 640000, 659999, CardLengths(16, 19), kBrandDiscover},
    {6, 810000, 817199, CardLengths(16, 19), kBrandDiscover},
};

// True when `text` begins with the prefix of `range`: its first prefixDigits characters are digits that make
// a number from low to high.
constexpr bool BeginsWithPrefixOf(std::string_view text, const CardBrandRange& range) {
    if (text.size() < range.prefixDigits) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < range.prefixDigits; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return value >= range.low && value <= range.high;
}

// The brand of an account number by its prefix and length; kBrandOther when no row takes it.
constexpr const char* CardBrandOf(std::string_view accountNumber) {
    for (const CardBrandRange& range : kCardBrandRanges)
        if (accountNumber.size() < 32 && (range.lengths >> accountNumber.size() & 1u) != 0 &&
            BeginsWithPrefixOf(accountNumber, range))
            return range.brand;
    return kBrandOther;
}

// True when `digits` begin with the prefix of some brand's row.
constexpr bool BeginsWithACardPrefix(std::string_view digits) {
    for (const CardBrandRange& range : kCardBrandRanges)
        if (BeginsWithPrefixOf(digits, range)) return true;
    return false;
}
