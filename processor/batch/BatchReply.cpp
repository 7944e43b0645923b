/*
 * Takes the processor's response text out of a reply: the kind of record sent chooses the offset,
 * and 16 characters of field 1 go into three texts of the same record. The text is not judged
 * here, so the true result says nothing about acceptance.
 */
#include "processor/batch/BatchReply.h"

#include <string>

#include "processor/tcmp/HostReply.h"
#include "server/protocol/ControlChars.h"
#include "server/request/HostResponse.h"
#include "server/request/TranRequest.h"

namespace {

constexpr int kRecordOffset = 60;   // header and detail
constexpr int kTrailerOffset = 64;  // the trailer's echo takes four more characters
constexpr int kOtherOffset = 88;
constexpr int kResponseWidth = 16;

}  // namespace

bool ParseBatchReply(CHostResponse& record, int kind) {
    const int offset = (kind == kBatchRecordHeader || kind == kBatchRecordDetail) ? kRecordOffset
                       : kind == kBatchRecordTrailer                              ? kTrailerOffset
                                                                                  : kOtherOffset;
    CReplyFields fields;
    // ETX separates fields as FS does, so it cannot end up inside the response text.
    SplitReplyFields(std::string{kFS, kETX}, record.m_HostReply.Raw(), fields);
    const CClientText response = SafeMid(GetReplyField(fields, 1), offset, kResponseWidth);
    record.m_AdminResponseText = response;
    record.m_StatusText = response;
    record.m_ErrorText = response;
    return true;
}
