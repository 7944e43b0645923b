/*
 * Answers questions about a request kind by indexing a compile-time table with the kind's number.
 * The row position is the lookup key, so the static checks below tie three things together before
 * the program can build: one row per kind, rows in number order, and an enum that equals the
 * record's integer constants. KindTraitsOf is the way in from other files; it reads constant data,
 * so it needs no lock and no start-up order.
 */
#include "server/request/RequestKinds.h"

#include "server/request/TranRequest.h"

namespace {

using K = ERequestKind;

// The kinds' table, one row per kind in number order. Columns: processor, local, reversal, batch command,
// abortable, adds a row, counts for the limit, reversed when not stored, journaled.
struct KindRow {
    ERequestKind kind;
    KindTraits traits;
};

constexpr bool T = true;
constexpr bool F = false;

// The flags fill KindTraits by position, in the order its members are declared. Reordering the
// bool members there would still compile and would silently change what each row means. Read
// kVoiceAuth as an example: settled locally, abortable, adds a row, counts for the limit, and
// nothing else.
constexpr KindRow kKinds[] = {
    {K::kInvalid, {F, F, F, F, F, F, F, F, F}},
    {K::kSale, {T, F, F, F, T, T, T, T, T}},
    {K::kReturn, {T, F, F, F, T, T, T, T, T}},
    {K::kVoidSale, {F, T, F, F, T, F, F, F, F}},
    {K::kVoidReturn, {F, T, F, F, T, F, F, F, F}},
    {K::kVoiceAuth, {F, T, F, F, T, T, T, F, F}},
    {K::kAuthOnly, {T, F, F, F, T, F, T, F, T}},
    {K::kZeroAuth, {T, F, F, F, T, F, T, F, F}},
    {K::kPreAuth, {T, F, F, F, T, T, T, T, T}},
    {K::kPreAuthCapture, {F, T, F, F, T, F, F, F, F}},
    {K::kVoidSaleByRecordNo, {F, T, F, F, T, F, F, F, F}},
    {K::kVoidReturnByRecordNo, {F, T, F, F, T, F, F, F, F}},
    {K::kAdjustByRecordNo, {F, T, F, F, T, F, F, F, F}},
    {K::kBalance, {T, F, F, F, T, F, F, F, F}},
    {K::kDebitSale, {T, F, F, F, T, T, T, F, T}},
    {K::kDebitReturn, {T, F, F, F, T, T, T, F, T}},
    {K::kReversal, {T, F, T, F, F, F, F, F, F}},
    {K::kBatchSummary, {F, F, F, F, T, F, F, F, F}},
    {K::kBatchClose, {F, F, F, T, T, F, F, F, F}},
    {K::kBatchNumber, {F, F, F, T, T, F, F, F, F}},
    {K::kBatchClear, {F, F, F, T, T, F, F, F, F}},
    {K::kDeleteHolds, {F, F, F, T, T, F, F, F, F}},
    {K::kServerVersion, {F, F, F, F, T, F, F, F, F}},
};
static_assert(sizeof kKinds / sizeof kKinds[0] == kKindCount);
// The size check alone would pass with two rows swapped. With kSale and kReturn exchanged, index 1
// would hold kind 2 and this lambda would return false at compile time.
static_assert([] {
    for (int i = 0; i < kKindCount; ++i)
        if (static_cast<int>(kKinds[i].kind) != i) return false;
    return true;
}());

// The record's constants and the enum are one numbering.
static_assert(static_cast<int32_t>(K::kSale) == kKindSale &&
              static_cast<int32_t>(K::kReturn) == kKindReturn &&
              static_cast<int32_t>(K::kVoidSale) == kKindVoidSale &&
              static_cast<int32_t>(K::kVoidReturn) == kKindVoidReturn &&
              static_cast<int32_t>(K::kVoiceAuth) == kKindVoiceAuth &&
              static_cast<int32_t>(K::kAuthOnly) == kKindAuthOnly &&
              static_cast<int32_t>(K::kZeroAuth) == kKindZeroAuth &&
              static_cast<int32_t>(K::kPreAuth) == kKindPreAuth &&
              static_cast<int32_t>(K::kPreAuthCapture) == kKindPreAuthCapture &&
              static_cast<int32_t>(K::kVoidSaleByRecordNo) == kKindVoidSaleByRecordNo &&
              static_cast<int32_t>(K::kVoidReturnByRecordNo) == kKindVoidReturnByRecordNo &&
              static_cast<int32_t>(K::kAdjustByRecordNo) == kKindAdjustByRecordNo &&
              static_cast<int32_t>(K::kBalance) == kKindBalance &&
              static_cast<int32_t>(K::kDebitSale) == kKindDebitSale &&
              static_cast<int32_t>(K::kDebitReturn) == kKindDebitReturn &&
              static_cast<int32_t>(K::kReversal) == kKindReversal &&
              static_cast<int32_t>(K::kBatchSummary) == kKindBatchSummary &&
              static_cast<int32_t>(K::kBatchClose) == kKindBatchClose &&
              static_cast<int32_t>(K::kBatchNumber) == kKindBatchNumber &&
              static_cast<int32_t>(K::kBatchClear) == kKindBatchClear &&
              static_cast<int32_t>(K::kDeleteHolds) == kKindDeleteHolds &&
              static_cast<int32_t>(K::kServerVersion) == kKindServerVersion &&
              static_cast<int32_t>(K::kInvalid) == kKindInvalid);

}  // namespace

KindTraits KindTraitsOf(int32_t kind) {
    // The kind is signed, so both ends are tested before it becomes an index: -1 and 23 get the
    // default traits, while 0 reads the table's own all-false row.
    return kind >= 0 && kind < kKindCount ? kKinds[kind].traits : KindTraits{};
}
