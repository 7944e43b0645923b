// Any bytes as the processor's reply to a batch record (header, detail, trailer or another kind, chosen by
// the first input byte) end in one response text without a crash: exactly the up to 16 characters of the
// reply's first field (up to its first FS or ETX) from the kind's offset, empty when the field ends before
// it, the same in the administrative, status and error texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "processor/batch/BatchReply.h"
#include "server/protocol/ControlChars.h"
#include "server/request/HostResponse.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] % 4;  // header, detail, trailer, other
    CHostResponse record;
    record.m_HostReply = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    Check(ParseBatchReply(record, kind));

    const std::string& reply = record.m_HostReply.Raw();
    const std::string field = reply.substr(0, reply.find_first_of(std::string{kFS, kETX}));
    const size_t offset = kind <= kBatchRecordDetail ? 60 : kind == kBatchRecordTrailer ? 64 : 88;
    const std::string& response = record.m_StatusText.Raw();
    Check(response == (field.size() > offset ? field.substr(offset, 16) : ""));
    Check(record.m_AdminResponseText == response && record.m_ErrorText == response);
    return 0;
}
