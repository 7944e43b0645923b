// What a processor reply echoes of the message it answers, by which a reply to another message (a late or
// repeated one) is told apart: a transaction message's merchant, terminal, lane and trace, a batch record's
// whole fixed part. Free functions without state; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "processor/tcmp/Layer.h"

// The fixed part every batch record begins with, which the processor's reply to the record echoes.
inline constexpr size_t kBatchFixedPartLength = 60;

// Whether `reply` (its first field, up to FS or ETX) echoes the merchant, terminal, lane and trace of the
// transaction message `message`.
bool EchoesMessage(const std::string& reply, const std::string& message);
// Whether `reply` echoes the fixed part of the batch record `record` as a dial line carries it: every byte
// from 0x80 up as a blank, and the sixth character (the line's message flag, which the reply may set its own
// way) aside.
bool EchoesBatchFixedPart(const std::string& reply, const std::string& record);
// The merchant, terminal, lane and trace at their places in a message, a batch record or a reply, for a log
// line: "Merchant:%s Terminal:%s Lane:%s Trace:%s", each piece escaped as a client value is (a reply comes
// from outside).
std::string EchoedIdsForTheLog(const std::string& text);
