#include <cstdint>
#include <string>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxCRecordset.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxString.h"
#include "server/LockedText.h"
#include "server/net/ClientConnection.h"
#include "server/request/Amounts.h"
#include "server/request/CmdResponse.h"
#include "server/request/ReplyDocument.h"
#include "server/request/ReplyFrame.h"
#include "server/request/ReturnCodes.h"

// The two administrative commands that never enter the request queue: BatchSummary reads the batch database
// on the connection's own database object, ServerVersion answers from constants.

namespace {

// Codes (sent as "%06d") and texts of BatchSummary and ServerVersion.
constexpr int32_t kClientCodeSummaryOpenFailed = 2011;
constexpr int32_t kClientCodeSummaryQueryFailed = 5556;
constexpr int32_t kClientCodeSummaryReadFailed = 5558;
constexpr int32_t kClientCodeServerVersion = 500000;
constexpr char kSummaryOpenFailedFormat[] = "Internal Server Error!  CALL PROVIDER. - %s.";
constexpr char kSummaryQueryFailedFormat[] = "Error!! - %s.";
constexpr char kSummaryReadFailedFormat[] = "GetFieldValue() Error!! - %s.\r\n";
constexpr char kSummaryNotOpenText[] = "the batch summary query returned no result";
constexpr char kBatchSummarySql[] =
    "SELECT COUNT(*) AS [numRecs], SUM(PurchaseAmount) AS [PurchTot], SUM(GratuityAmount) AS [GratTot], "
    "SUM(CashBackAmount) AS [CashTot] FROM BATCH WHERE (IsOpen = 1) AND (IsHeld = 0) AND (Status <> 'V')";
constexpr char kProductCode[] = "QN 5.20";
constexpr char kProductName[] = "Corvane 5.20";
constexpr char kProductClass[] = "Terminal Based";
constexpr char kProductProvider[] = "WorldPay";

std::string WithMessage(const char* format, const std::string& message) {
    return kxString::Formatted(format, message.c_str()).Str();
}

// The four columns of the summary row; all empty when the query found no row.
struct SummaryRow {
    std::string count, purchase, gratuity, cashBack;
};

}  // namespace

std::string CClientConnection::BatchSummary(CTranRequest& request) {
    // A database object of this thread's own, on the batch database file.
    kxCDatabase database;
    if (auto error = kxCatchDBError([&] { database.Open(m_Context.connectString->Get().c_str()); }))
        return ClearReplyText(kClientCodeSummaryOpenFailed, kStatusLetterError,
                              WithMessage(kSummaryOpenFailedFormat, *error));
    SummaryRow row;
    {
        kxCRecordset set(&database);
        // The summary query. A set that does not open answers as a failed query, never as an empty batch.
        if (auto error = kxCatchDBError([&] {
                if (set.IsOpen()) set.Close();
                if (!set.Open(kxCRecordset::kDefaultOpenType, kBatchSummarySql))
                    throw new kxCDBException(kSummaryNotOpenText);
            })) {
            kxIgnoreDBError([&] { database.Close(); });
            return ClearReplyText(kClientCodeSummaryQueryFailed, kStatusLetterError,
                                  WithMessage(kSummaryQueryFailedFormat, *error), request.m_TraceText.Raw());
        }
        // The row's columns as texts.
        if (auto error = kxCatchDBError([&] {
                if (set.IsEOF()) return;
                set.GetFieldValue("numRecs", row.count);
                set.GetFieldValue("PurchTot", row.purchase);
                set.GetFieldValue("GratTot", row.gratuity);
                set.GetFieldValue("CashTot", row.cashBack);
            })) {
            kxIgnoreDBError([&] {
                set.Close();
                database.Close();
            });
            return ClearReplyText(kClientCodeSummaryReadFailed, kStatusLetterError,
                                  WithMessage(kSummaryReadFailedFormat, *error), request.m_TraceText.Raw());
        }
        kxIgnoreDBError([&] { set.Close(); });
    }
    kxIgnoreDBError([&] { database.Close(); });
    // The net total of the three sums (in 64 bits: three clamped 32-bit sums cannot overflow it),
    // and the batch texts of the reply.
    const int64_t cents = static_cast<int64_t>(AmountToCents(row.purchase)) + AmountToCents(row.gratuity) +
                          AmountToCents(row.cashBack);
    request.m_HostResponse.m_BatchNo = m_Context.currentBatchNo->Get();
    request.m_HostResponse.m_BatchItemCount = row.count;
    request.m_HostResponse.m_NetBatchTotal = CentsToAmount(std::to_string(cents));
    // The BatchSummary document, encrypted for the client.
    request.BuildLocalReply(m_Context);
    return request.GetResponse();
}

std::string CClientConnection::ServerVersion(CTranRequest& request) {
    // The document.
    CCmdResponse response;
    std::string fragment;
    response.BuildFragment(fragment, kClientCodeServerVersion, kStatusLetterSuccess, kProductCode,
                           request.m_TraceText.Raw());
    const std::string product = kProductCode;
    CReplyDocument body;
    body.Append(fragment)
        .Open("ServerVersion")
        .Element("ProductName", kProductName)
        .Element("ProductClass", kProductClass)
        .Element("Provider", kProductProvider)
        .Element("ProductVersion", product.substr(product.size() > 7 ? product.size() - 7 : 0))
        .Close("ServerVersion");
    const std::string document = body.Document();
    // Encrypted with the client's key.
    std::string cipher;
    if (request.EncryptReply(m_Context, document, cipher)) return FrameClientReply(cipher, true);
    // A key that cannot encrypt: 4020 in clear.
    request.m_RequestClass = kClassRefused;
    int32_t shownCode = kRcEncryptFailed;
    const std::string text = ErrorReplyText(kRcEncryptFailed, "", &shownCode);
    return ClearReplyText(shownCode, kStatusLetterError, text, request.m_TraceText.Raw());
}
