// Reading the processor's reply to one batch record: the reply echoes the record's fixed part and follows it
// with a 16-character response text, which must hold the word the upload expects. Free functions; any thread,
// on the caller's own reply record.
#pragma once

#include "processor/batch/Layer.h"

class CHostResponse;

// Record kinds of an upload.
inline constexpr int kBatchRecordHeader = 0;
inline constexpr int kBatchRecordDetail = 1;
inline constexpr int kBatchRecordTrailer = 2;

// The response text of the record's reply text (field 1 of the reply cut at FS and ETX, 16 characters from
// offset 60 for a header or detail, 64 for a trailer, 88 for any other kind; "" when the field is shorter)
// becomes its administrative reply text, status text and error text. Always TRUE.
bool ParseBatchReply(CHostResponse& record, int kind);
