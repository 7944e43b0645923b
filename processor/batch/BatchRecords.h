// The three TCMP records of a batch upload: the header, one detail record per uploaded row and the trailer.
// Each shares a 60-character fixed part (merchant, terminal, trace number, record type, batch number); each
// takes a fresh copy of the merchant parameters and draws one trace number from the primary STAN counter.
// Free functions; any thread (the context's objects guard themselves). The upload runs them on the database
// thread.
#pragma once

#include <string>

#include "processor/batch/Layer.h"
#include "processor/db/BatchSet.h"
#include "processor/tcmp/HostMessage.h"
#include "processor/tcmp/ReplyEcho.h"
#include "server/request/ClientText.h"

// The values of one BATCH row that its detail record carries, the account and expiry already decrypted.
// Amounts are the stored amount texts with two decimals ("12.50", "-3.00").
// The texts a client's request put in the row are client values: the record takes them as a message does.
struct CBatchDetailFields {
    CClientText settleData;  // the 40-character settlement data (SettleData)
    std::string purchaseAmount;
    std::string cashBackAmount;
    std::string gratuityAmount;
    std::string authAmount;
    CClientCardText account;  // in clear: it travels only inside the record, never into a log or error text
    CClientCardText expiration;  // in clear, MMYY as stored; empty when the row has none
    CClientText ps2000Data;
    CClientText authCode;
    CClientText operatorId;
};

// Lengths of the records with parameters of their full widths.
inline constexpr size_t kBatchHeaderLength = 80;
inline constexpr size_t kBatchTrailerLength = 239;
// Where the processor's 16-character response text starts in its reply to each record.
inline constexpr int kBatchReplyOffset = 60;
inline constexpr int kBatchTrailerReplyOffset = 64;

// Each builder draws the next trace number of the primary counter, or takes the one given (an upload that
// drew its numbers as one block).
// The detail carries every text of the row with its control bytes blanked (ForTheMessage), widths unchanged,
// so a row stored before such bytes were refused still uploads.
std::string BuildBatchHeader(const CProcessorContext& context);
std::string BuildBatchHeader(const CProcessorContext& context, int trace);
std::string BuildBatchDetail(const CBatchDetailFields& row, const CProcessorContext& context);
std::string BuildBatchDetail(const CBatchDetailFields& row, const CProcessorContext& context, int trace);
std::string BuildBatchTrailer(const CBatchTotals& totals, const CProcessorContext& context);
std::string BuildBatchTrailer(const CBatchTotals& totals, const CProcessorContext& context, int trace);

// The largest trace number; the next after it is 1.
inline constexpr int kBatchTraceMaximum = 9999;
