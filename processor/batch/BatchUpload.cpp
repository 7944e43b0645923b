// BatchClose: the upload of the open batch to the processor (header, one detail per credit row, trailer) over
// TLS or the dial line, and the close once the processor has confirmed the trailer. The steps run in the
// order the processor expects them; the close note makes the confirmed trailer survive a stop before the
// marking.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/db/kxDBErrorGuard.h"
#include "platform/Event.h"
#include "processor/batch/BatchChannel.h"
#include "processor/batch/BatchCloseNote.h"
#include "processor/batch/BatchRecords.h"
#include "processor/batch/BatchReply.h"
#include "processor/batch/BatchSettlement.h"
#include "processor/db/BatchSet.h"
#include "processor/link/HostSelector.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/LockedText.h"
#include "server/ServerContext.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/Amounts.h"
#include "server/request/ReturnCodes.h"

namespace {

constexpr char kUploadFilter[] = "IsOpen = 1 AND IsHeld = 0 AND Status <> 'V'";
constexpr char kDetailCountSql[] =
    "SELECT Count(*) AS [Count] FROM BATCH WHERE IsOpen = 1 AND IsHeld = 0 AND Status <> 'V' AND "
    "(CardType IS NULL OR CardType <> 'Debit')";
constexpr char kIdSort[] = "Id";
constexpr char kReturnTranCode[] = "Return";
constexpr char kHeaderAccepted[] = "READY";
constexpr char kDetailAccepted[] = "UPLOADED";
constexpr char kTrailerAccepted[] = "BATCH CLOSED";
constexpr char kCloseSucceeded[] = "SUCCESS";

constexpr char kLogConnectFailed[] = "RESPONSE from WORLDPAY INTERFACE ->[%s] for %s";
constexpr char kLogDatabaseError[] = "Database Error During SendBatch [%s]";
constexpr char kLogUnreadableRow[] =
    "Batch upload stopped: the card data of BATCH row Id %d cannot be decrypted; the batch stays open";
constexpr char kUnreadableRowText[] = "Batch Upload Stopped: stored card data of row %d unreadable.";
constexpr char kLogTrailerUnanswered[] =
    "Batch %s: the trailer got no answer (%s). The processor may have received the batch: check with it "
    "before closing again; the batch stays open";
constexpr char kLogNoteNotWritten[] =
    "Batch %s: the close note could not be written (%s); closing the batch without it";
constexpr char kLogConfirmationOnlyInMark[] =
    "Batch %s: the processor confirmed it, but neither its close note nor its closed rows are on the disk; "
    "the trailer mark %s stays, so the next BatchClose warns instead of uploading it again";
constexpr char kLogMarkNotWritten[] =
    "Batch %s: the trailer was not sent, since its mark could not be written (%s); the batch stays open";
constexpr char kMarkNotWrittenText[] = "Batch trailer not sent: its mark could not be written.";
constexpr char kNoteDamagedText[] =
    "Batch close note %s cannot be read: ask the processor whether it holds batch %s before removing the "
    "file";

constexpr char kNoteNotFinishedText[] =
    "Batch close note %s: batch %s, which the processor confirmed, could not be closed; nothing was "
    "uploaded";

constexpr uint32_t kMillisecondsPerSecond = 1000;

// Overwrites a text that held card data before it is freed.
void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// The trace numbers of an upload's records, consecutive as the counter gives them, drawn as one block so the
// counter file is written once, not once per record. Beyond the block, one at a time.
class CUploadTraces {
public:
    CUploadTraces(CSynchroStan& stan, int count) : stan_(stan), left_(count) {
        std::string ignored;
        next_ = stan.ReservePrimary(count, ignored, kBatchTraceMaximum);
    }
    int Next() {
        std::string ignored;
        if (left_ == 0) return stan_.NextPrimary(ignored, kBatchTraceMaximum);
        --left_;
        const int trace = next_;
        next_ = trace >= kBatchTraceMaximum ? 1 : trace + 1;
        return trace;
    }

private:
    CSynchroStan& stan_;
    int left_;
    int next_ = 0;
};

int32_t CountOf(kxCDatabase& database, const char* sql) {
    kxCRecordset count(&database);
    std::string value;
    if (count.Open(kxCRecordset::kDefaultOpenType, sql)) count.GetFieldValue("Count", value);
    count.Close();
    return std::atoi(value.c_str());
}

// One record over the channel, its reply read by its kind and checked for the expected word. FALSE when the
// record could not be carried (the channel's failure text into the request's error text) or was refused (the
// batch reply record into the request's reply).
bool SendRecord(CBatchChannel& channel, const std::string& record, bool opening, int kind,
                const char* expected, CTranRequest& request) {
    CClientText reply, error;
    if (!channel.Exchange(record, opening, reply, error)) {
        request.m_HostResponse.m_ErrorText = error;
        return false;
    }
    CHostResponse batchReply;
    batchReply.m_HostReply = reply;
    ParseBatchReply(batchReply, kind);
    if (batchReply.m_StatusText.Raw().find(expected) != std::string::npos) return true;
    request.m_HostResponse = batchReply;
    return false;
}

std::string NoteDamagedText(const std::string& path, const std::string& batchNo) {
    char text[320];
    std::snprintf(text, sizeof text, kNoteDamagedText, path.c_str(), batchNo.c_str());
    return text;
}

std::string NoteNotFinishedText(const std::string& path, const std::string& batchNo) {
    char text[320];
    std::snprintf(text, sizeof text, kNoteNotFinishedText, path.c_str(), batchNo.c_str());
    return text;
}

std::string MayBeClosedText(const std::string& batchNo) {
    char text[160];
    std::snprintf(text, sizeof text, kMayBeClosedText, batchNo.c_str());
    return text;
}

}  // namespace

int32_t CBatchSettlement::SendBatch(CTranRequest& request) {
    // A close note that cannot be read may be all that tells of a batch the processor already holds: nothing
    // is uploaded, and the note is never written over, until the administrator has removed it.
    CBatchCloseNote note;
    bool noteDamaged = false;
    const std::optional<std::string> noted = note.Read(noteDamaged);
    if (noteDamaged) {
        request.m_HostResponse.m_ErrorText =
            NoteDamagedText(note.Path(), m_Context.server.currentBatchNo->Get());
        return kRcHostError;
    }
    // A note that still stands names a batch the processor holds whose close failed: its rows are closed
    // first, never uploaded again, and the close asked for is then the current batch's.
    if (noted) {
        if (FinishNotedBatch(note, *noted, false)) {  // the database's texts are in the log
            request.m_HostResponse.m_ErrorText = NoteNotFinishedText(note.Path(), *noted);
            return kRcHostError;
        }
    }

    // A trailer whose answer was lost: the processor may have closed that batch. The first BatchClose only
    // says so; the next one uploads.
    CBatchTrailerMark mark;
    bool damaged = false;
    std::optional<std::string> marked = mark.Read(damaged);
    if (damaged) marked = m_Context.server.currentBatchNo->Get();
    // A mark of the noted batch was answered by its note.
    if (noted && marked == noted) {
        if (!mark.Remove()) WriteLogLine(Log(), kLogMarkNotRemoved, mark.Path().c_str());
        marked.reset();
    }
    if (marked && *marked != m_MarkWarnedFor) {
        m_MarkWarnedFor = *marked;
        const std::string text = MayBeClosedText(*marked);
        request.m_HostResponse.m_ErrorText = text;
        WriteLogLine(Log(), "%s", text.c_str());
        return kRcHostError;
    }
    m_MarkWarnedFor.clear();
    m_KeepTrailerMark = false;
    const int32_t code = SendBatchOverRoad(request);
    // The mark stays only while nothing else tells of its trailer: an answer lost again, or a confirmation
    // that neither a close note nor closed rows keep.
    if (!m_KeepTrailerMark && !mark.Remove()) WriteLogLine(Log(), kLogMarkNotRemoved, mark.Path().c_str());
    return code;
}

int32_t CBatchSettlement::SendBatchOverRoad(CTranRequest& request) {
    CParmFieldMap parameters;
    m_Context.server.params->GetParamSettings().GetParmMap(parameters);
    const int transport = std::atoi(parameters.GetValueText(kParmTransportMethod).c_str());
    const bool dialAllowed = transport == 1 || transport == 2;
    CDialBatchChannel dial(request, m_Context);
    // The dial line when it is already up, or the only road.
    if (dialAllowed && ((m_Context.dialLineEvent && m_Context.dialLineEvent->IsSet()) || transport == 2))
        return UploadBatch(request, dial);

    // One TLS connection to the current host; a failed connect moves the next one to the other
    // host.
    const uint32_t timeoutMs =
        static_cast<uint32_t>(std::atoi(parameters.GetValueText(kParmIpConnectTimeout).c_str())) *
        kMillisecondsPerSecond;
    const CHostEndpoint endpoint = m_Context.hosts->GetCurrent();
    CTlsBatchChannel tls(m_Context);
    if (!tls.Connect(endpoint.GetAddress(), std::atoi(endpoint.GetPort().c_str()), timeoutMs)) {
        m_Context.hosts->ReportFailure(endpoint);
        if (dialAllowed) return UploadBatch(request, dial);
        request.m_HostResponse.m_ErrorText = tls.GetErrorText();
        WriteLogLine(Log(), kLogConnectFailed, tls.GetErrorText().c_str(),
                     request.GetClientAddress().ForTheLog().c_str());
        return kRcHostError;
    }
    return UploadBatch(request, tls);
}

int32_t CBatchSettlement::UploadBatch(CTranRequest& request, CBatchChannel& channel) {
    const std::string batchNo = m_Context.server.currentBatchNo->Get();
    int32_t itemCount = 0;
    int32_t netTotal = 0;
    CBatchTotals totals;
    // Steps 4 to 8; the result code, or kRcSuccess once the processor confirmed the trailer.
    auto upload = [&]() -> int32_t {
        // The rows to upload.
        CBatchSet rows(&m_Database);
        rows.m_strFilter = kUploadFilter;
        rows.m_strSort = kIdSort;
        if (!rows.Open()) return kRcDatabaseError;
        if (rows.IsEOF()) return kRcNoRecords;
        CUploadTraces traces(*m_Context.stan, CountOf(m_Database, kDetailCountSql) + 2);

        // The header opens the upload.
        if (!SendRecord(channel, BuildBatchHeader(m_Context, traces.Next()), true, kBatchRecordHeader,
                        kHeaderAccepted, request))
            return kRcHostError;

        // A detail per credit row; debit rows only count towards the reply.
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const int32_t purchase = AmountToCents(rows.m_PurchaseAmount);
            const int32_t gratuity = AmountToCents(rows.m_GratuityAmount);
            ++itemCount;
            netTotal += purchase + gratuity + AmountToCents(rows.m_CashBackAmount);
            if (rows.m_CardType == kBatchCardTypeDebit) continue;
            ++totals.m_DetailCount;
            if (rows.m_TranCode == kReturnTranCode) {
                totals.m_ReturnsTotal += std::abs(purchase) + std::abs(gratuity);
            } else {
                totals.m_SalesTotal += purchase + gratuity;
            }

            CBatchDetailFields fields{rows.m_SettleData,
                                      rows.m_PurchaseAmount,
                                      rows.m_CashBackAmount,
                                      rows.m_GratuityAmount,
                                      rows.m_AuthAmount,
                                      "",
                                      "",
                                      rows.m_PS2000Data,
                                      rows.m_AuthCode,
                                      rows.m_OperatorId};
            // A row whose card data cannot be read stops the upload: a detail without its card is never sent.
            CWipingString account, expiration;
            const bool readable =
                m_Store.DecryptBatchField(rows.m_eAccount, rows.m_FreeText, account) && !account.empty() &&
                (rows.m_eExpiration.empty() ||
                 m_Store.DecryptBatchField(rows.m_eExpiration, rows.m_FreeText, expiration));
            fields.account = account;  // each copy wipes itself when it goes
            fields.expiration = expiration;
            if (!readable) {
                WriteLogLine(Log(), kLogUnreadableRow, rows.m_Id);
                char text[96];
                std::snprintf(text, sizeof text, kUnreadableRowText, rows.m_Id);
                request.m_HostResponse.m_ErrorText = text;
                return kRcHostError;
            }
            std::string detail = BuildBatchDetail(fields, m_Context, traces.Next());
            fields.account = "";  // an assignment wipes the card data it replaces
            fields.expiration = "";
            const bool accepted =
                SendRecord(channel, detail, false, kBatchRecordDetail, kDetailAccepted, request);
            Wipe(detail);
            if (!accepted) return kRcHostError;
        }
        rows.Close();

        // The trailer, behind its durable mark: unanswered, the processor may hold the batch all the same,
        // and the mark keeps the next BatchClose from uploading it again unasked.
        std::string markError;
        if (!CBatchTrailerMark().Write(batchNo, markError)) {
            WriteLogLine(Log(), kLogMarkNotWritten, batchNo.c_str(), markError.c_str());
            request.m_HostResponse.m_ErrorText = kMarkNotWrittenText;
            return kRcHostError;
        }
        CClientText reply, error;
        if (!channel.Exchange(BuildBatchTrailer(totals, m_Context, traces.Next()), false, reply, error)) {
            m_KeepTrailerMark = true;
            request.m_HostResponse.m_ErrorText = error;
            WriteLogLine(Log(), kLogTrailerUnanswered, batchNo.c_str(), error.ForTheLog().c_str());
            return kRcHostError;
        }
        CHostResponse trailerReply;
        trailerReply.m_HostReply = reply;
        ParseBatchReply(trailerReply, kBatchRecordTrailer);
        if (trailerReply.m_StatusText.Raw().find(kTrailerAccepted) == std::string::npos) {
            request.m_HostResponse = trailerReply;
            return kRcHostError;
        }
        return kRcSuccess;
    };
    int32_t code = kRcSuccess;
    if (auto error = kxCatchDBError([&] { code = upload(); })) {
        WriteLogLine(Log(), kLogDatabaseError, error->c_str());
        return kRcDatabaseError;
    }
    if (code != kRcSuccess) return code;

    // Confirmed: the reply, then the close, noted durably until the rows are marked.
    CHostResponse& host = request.m_HostResponse;
    host.m_BatchItemCount = std::to_string(itemCount);
    host.m_NetBatchTotal = CentsToAmount(netTotal);
    host.m_BatchNo = batchNo;
    host.m_AdminSuccess = true;
    host.m_AdminResponseText = kCloseSucceeded;
    CBatchCloseNote note;
    std::string noteError;
    const bool noteWritten = note.Write(batchNo, noteError);
    if (!noteWritten) WriteLogLine(Log(), kLogNoteNotWritten, batchNo.c_str(), noteError.c_str());
    // The trailer's mark goes once the note keeps the confirmation; without a note, only once the rows are
    // closed (SendBatch then removes it). A mark that stays makes the next BatchClose warn, never upload the
    // confirmed batch again.
    CBatchTrailerMark mark;
    if (noteWritten && !mark.Remove()) WriteLogLine(Log(), kLogMarkNotRemoved, mark.Path().c_str());
    m_Store.OnTrailerConfirmed();
    const bool closed = CloseOpenBatch();
    if (closed && noteWritten && !note.Remove()) WriteLogLine(Log(), kLogNoteNotRemoved, note.Path().c_str());
    if (!closed && !noteWritten) {
        m_KeepTrailerMark = true;
        WriteLogLine(Log(), kLogConfirmationOnlyInMark, batchNo.c_str(), mark.Path().c_str());
    }
    request.FinishResponse(m_Context.server, "");
    return kRcSuccess;
}
