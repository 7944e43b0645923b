// Requests with random bytes in every field, parsed as a client sends them; every accepted one is built into
// the messages it leads to (the authorisation or debit message, the reversal of a void, the completion, the
// batch detail of its stored row). No message may carry a control byte but its own FS, and none framed for
// the dial line may turn into one on its seven data bits. Every request, taken
// or refused, is also shown as each log line that carries it shows it (its request line, its reply's copies,
// the reconciliation and reversal texts, the account's last four): no control byte of the client's stands
// raw in any of them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "processor/batch/BatchRecords.h"
#include "processor/dial/DialFrame.h"
#include "processor/dial/DialLink.h"
#include "processor/tcmp/HostMessage.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/ProcessorWorker.h"
#include "processor/worker/ReverseWorker.h"
#include "server/LockedText.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "server/request/ReplyFrame.h"
#include "server/request/TranRequest.h"
#include "tests/support/ClientEnvelope.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

const testsupport::Bytes kSession = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                     0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// SOH STX ETX EOT ENQ LF CR DC1 DC2 NAK GS RS US DEL: the bytes of the framings on both sides.
const std::string kControls = "\x01\x02\x03\x04\x05\n\r\x11\x12\x15\x1d\x1e\x1f\x7f";

// Fields every request carries, some of which no rule reads.
const Fields kCommon = {{"TStream", "Transaction"}, {"MerchantID", "M1"},     {"InvoiceNo", "1001"},
                        {"RefNo", "R1001"},         {"OperatorID", "CLERK1"}, {"TerminalID", "T1"},
                        {"CustomerCode", "C1"},     {"CardType", "VISA"},     {"Memo", "memo"},
                        {"LaneID", "07"},           {"ClientID", "C7"},       {"PartialAuth", "Allow"}};

// The requests the cases start from.
const std::vector<Fields> kBases = {
    // Keyed sale with address, Zip and CVV.
    {{"TranType", "Credit"},
     {"TranCode", "Sale"},
     {"AcctNo", "4111111111111111"},
     {"ExpDate", "1225"},
     {"Address", "1 MAIN ST"},
     {"Zip", "12345"},
     {"CVVData", "123"},
     {"Purchase", "12.50"},
     {"Gratuity", "1.00"}},
    // Swiped sale.
    {{"TranType", "Credit"},
     {"TranCode", "Sale"},
     {"Track2", "4111111111111111=2512101"},
     {"Purchase", "12.50"},
     {"AcqRefData", "K123456789012345678"}},
    // Keyed void, its reversal built from its own card data.
    {{"TranType", "Credit"},
     {"TranCode", "VoidSale"},
     {"AcctNo", "4111111111111111"},
     {"ExpDate", "1225"},
     {"AuthCode", "A1B2C3"},
     {"AcqRefData", "K123456789012345678"},
     {"Purchase", "12.50"}},
    // Voice authorisation, stored with its own approval code.
    {{"TranType", "Credit"},
     {"TranCode", "VoiceAuth"},
     {"AcctNo", "4111111111111111"},
     {"ExpDate", "1225"},
     {"AuthCode", "AB12"},
     {"Purchase", "12.50"}},
    // Balance inquiry, whose Purchase no amount rule reads.
    {{"TranType", "Credit"},
     {"TranCode", "Balance"},
     {"Track2", "4111111111111111=2512101"},
     {"Purchase", "1"}},
    // Debit sale with cash back.
    {{"TranType", "Debit"},
     {"TranCode", "Sale"},
     {"Track2", "4111111111111111=2512101"},
     {"Purchase", "20.00"},
     {"CashBack", "5.00"},
     {"PINBlock", "0123456789ABCDEF"},
     {"DervdKey", "FFFF9876543210E00001"}},
};

std::string Join(const Fields& fields) {
    std::string text;
    for (const auto& [key, value] : fields) text += (text.empty() ? "" : "\x1c") + key + "=" + value;
    return text;
}

// The first byte of `text` below 0x20 other than FS, or DEL; -1 when there is none.
int ForeignControlByte(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != 0x1c) || byte == 0x7f) return byte;
    }
    return -1;
}

// The first control byte of a reply document (framed or not) as the log shows it that is none of the
// document's own: its frame (FS "000" STX ... ETX), the CR LF that end its lines and the TABs that indent
// them.
int ForeignControlByteInDocument(std::string text) {
    if (text.rfind("\x1c"
                   "000\x02",
                   0) == 0 &&
        !text.empty() && text.back() == '\x03')
        text = text.substr(5, text.size() - 6);
    std::string content;
    bool lineStart = true;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\r\n") == 0) {
            ++at;
            lineStart = true;
            continue;
        }
        if (lineStart && text[at] == '\t') continue;
        lineStart = false;
        content += text[at];
    }
    const int byte = ForeignControlByte(content);
    return byte == 0x1c ? -1 : byte;
}

// The first control byte of a request line's text that is not an FS before the next field's name.
int ForeignControlByteInRequestLine(const std::string& text) {
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte != 0x7f) continue;
        const bool separator =
            byte == 0x1c && at + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[at + 1]));
        if (!separator) return byte;
    }
    return -1;
}

// The first backslash of a text as the log shows it that begins none of the log's own escapes, of a control
// byte or of a backslash ("\x09", "\x5C"): a client's own backslash, which the writer would read as an
// escape. Its position, or -1.
int ForeignBackslash(const std::string& text) {
    auto hex = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); };
    for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 1)) {
        if (at + 4 > text.size() || text[at + 1] != 'x' || !hex(text[at + 2]) || !hex(text[at + 3]))
            return static_cast<int>(at);
        const int byte = std::stoi(text.substr(at + 2, 2), nullptr, 16);
        if (!(byte < 0x20 || byte == 0x7f || byte == '\\')) return static_cast<int>(at);
    }
    return -1;
}

class ClientControlBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(kLogFolder);
        CParamSettings settings;
        ASSERT_TRUE(settings.Parse("3;17;123456789012345;87654321;7;0;N;N;N;;N;Y;N;0;1;;18005550100;3; ;"));
        ASSERT_TRUE(params_.SetParamSettings(settings));
        ASSERT_TRUE(crypto_.Start());
        keyBlob_ = testsupport::WrapSessionKey(crypto_.GetPublicKeyText(), kSession);
        ASSERT_FALSE(keyBlob_.empty());
        openItems_.Set(0);
        batchNo_.Set("261207001");
    }
    void TearDown() override { crypto_.Stop(); }

    CTranRequest Parse(const std::string& clear, const std::string& trace) {
        CTranRequest request;
        request.SetText(serverContext_, testsupport::EncryptedRequest(keyBlob_, kSession, clear, trace));
        return request;
    }
    CProcessorContext Context() {
        CProcessorContext context{};
        context.server.params = &params_;
        context.server.currentBatchNo = &batchNo_;
        context.server.log = &testsupport::TestLog();
        context.stan = &stan_;
        return context;
    }

    // The texts of the log lines that carry the request (a copy of it): its request line, its reply as the
    // copies show it, and, once taken, the reconciliation and reversal texts and the values the approval,
    // reversal and failure lines show. Each with the check that fits its shape.
    struct Shown {
        const char* road;
        std::string text;
        int (*foreign)(const std::string&);
    };
    std::vector<Shown> LogTextsOf(CTranRequest request) {
        auto plain = [](const std::string& text) {
            const int byte = ForeignControlByte(text);
            return byte >= 0 ? byte : (text.find('\x1c') != std::string::npos ? 0x1c : -1);
        };
        auto document = [](const std::string& text) { return ForeignControlByteInDocument(text); };
        std::vector<Shown> shown;
        if (const auto line = request.RequestTextForTheLog())
            shown.push_back({"request line", *line, ForeignControlByteInRequestLine});
        if (request.m_RequestClass != kClassEncrypted || request.m_Kind == kKindInvalid) {
            shown.push_back(
                {"error reply", ReplyForTheLog(request.BuildErrorReply(serverContext_)), document});
            return shown;
        }
        shown.push_back({"reply document", request.ResponseForTheLog(request.BuildResponse()), document});
        shown.push_back({"reconciliation", ReconciliationText(request), plain});
        shown.push_back({"reversal reconciliation", ReversalReconciliationText(request), plain});
        shown.push_back({"account", request.m_AcctNo.LastFourForTheLog(), plain});
        shown.push_back({"approval code", request.m_ApprovalCode.ForTheLog(), plain});
        shown.push_back({"purchase", request.m_Purchase.ForTheLog(), plain});
        return shown;
    }

    // Every message an accepted request leads to, by its kind.
    std::vector<std::pair<std::string, std::string>> MessagesOf(CTranRequest request) {
        std::vector<std::pair<std::string, std::string>> messages;
        const CProcessorContext context = Context();
        if (request.m_Kind == kKindVoidSale || request.m_Kind == kKindVoidReturn) {
            request.m_Kind = kKindReversal;
            request.m_TargetKind = kKindSale;
        }
        EXPECT_TRUE(BuildHostMessage(request, context));
        messages.emplace_back("message", request.m_HostResponse.m_OutgoingMessage);
        CParmFieldMap parameters;
        params_.GetParamSettings().GetParmMap(parameters);
        if (CProcessorWorker::SendsCompletion(request.m_Kind)) {
            request.m_HostResponse.m_ReplyField2 = "F2DATA";
            messages.emplace_back("completion", CProcessorWorker::BuildCompletionMessage(
                                                    request, parameters, batchNo_.Get(), true));
        }
        if (request.m_Kind != kKindReversal) {
            // The row as the store keeps it: the operator, the approval code (a voice authorisation's own)
            // and the card data.
            CBatchDetailFields row;
            row.settleData = request.m_SettleData;
            row.purchaseAmount = "12.50";
            row.cashBackAmount = "0.00";
            row.gratuityAmount = "0.00";
            row.authAmount = "12.50";
            row.account = request.m_AcctNo.Raw();
            row.expiration = request.m_ExpDate.Raw();
            row.ps2000Data = "PS2K";
            row.authCode = request.m_Kind == kKindVoiceAuth ? request.m_ApprovalCode.Raw() : "AB1234";
            row.operatorId = request.m_OperatorID.Raw();
            messages.emplace_back("batch detail", BuildBatchDetail(row, context));
        }
        return messages;
    }

    testsupport::TempDir dir_{true};  // the key container lives in the working folder
    platform::ManualClock clock_{platform::FromLocalTime(2026, 12, 7, 14, 3, 27)};
    platform::ScopedClock useClock_{clock_};
    CParamStore params_{testsupport::TestLog(), dir_ / "params.cfg"};
    CCryptoService crypto_{params_, testsupport::TestLog()};
    COpenItemsCounter openItems_{testsupport::TestLog()};
    CSynchroStan stan_{testsupport::TestLog(), dir_.path().string()};
    CLockedText batchNo_;
    CServerContext serverContext_{nullptr,     nullptr, &crypto_, &params_, nullptr,
                                  &openItems_, nullptr, nullptr,  nullptr,  &testsupport::TestLog()};
    std::string keyBlob_;
};

TEST_F(ClientControlBytesTest, NoRequestPutsAClientsControlByteIntoAMessageOrRawIntoTheLog) {
    std::mt19937 random(84);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Half the bytes put in are the framing bytes, one in eight a backslash, the rest any byte but NUL.
    auto randomByte = [&]() -> char {
        if (below(2) == 0) return kControls[below(kControls.size())];
        if (below(4) == 0) return '\\';
        return static_cast<char>(1 + below(255));
    };
    int accepted = 0;
    int acceptedWithControlBytes = 0;
    for (int i = 0; i < 3000; ++i) {
        Fields fields = kCommon;
        const Fields& base = kBases[below(kBases.size())];
        fields.insert(fields.end(), base.begin(), base.end());
        bool changed = false;
        for (auto& [key, value] : fields) {
            if (key == "TStream" || key == "TranType" || key == "TranCode" || below(8) != 0) continue;
            for (size_t n = 1 + below(2); n > 0; --n) {
                const size_t at = below(value.size() + 1);
                if (at < value.size() && below(2) == 0)
                    value[at] = randomByte();
                else
                    value.insert(at, 1, randomByte());
            }
            changed = true;
        }
        // The trace text, which every reply echoes, with random bytes too.
        std::string trace = "lane 7";
        if (below(2) == 0) trace.insert(below(trace.size() + 1), 1, randomByte());
        if (below(4) == 0) trace.insert(below(trace.size() + 1), "\\x45");
        const std::string clear = Join(fields);
        const CTranRequest request = Parse(clear, trace);
        for (const Shown& shown : LogTextsOf(request)) {
            const int byte = shown.foreign(shown.text);
            EXPECT_EQ(byte, -1) << shown.road << " of case " << i << " holds byte " << byte << ": "
                                << shown.text;
            const int backslash = ForeignBackslash(shown.text);
            EXPECT_EQ(backslash, -1) << shown.road << " of case " << i << " holds a client's backslash at "
                                     << backslash << ": " << shown.text;
        }
        if (request.m_RequestClass != kClassEncrypted || request.m_Kind == kKindInvalid) continue;
        ++accepted;
        if (changed && ForeignControlByte(clear) >= 0) ++acceptedWithControlBytes;
        for (const auto& [name, message] : MessagesOf(request)) {
            const int byte = ForeignControlByte(message);
            EXPECT_EQ(byte, -1) << name << " of case " << i << " holds byte " << byte;
        }
    }
    // The run reached the builders often, also with control bytes in the fields no rule refuses.
    EXPECT_GT(accepted, 500);
    EXPECT_GT(acceptedWithControlBytes, 50);
}

// The bytes below 0x20 and DEL of a text, each with its position: the separators a processor reads.
std::vector<std::pair<size_t, int>> Separators(const std::string& text) {
    std::vector<std::pair<size_t, int>> found;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7f) found.emplace_back(at, byte);
    }
    return found;
}

// A line of seven data bits and even parity (7E1): the UART sends the low seven bits of each byte, and the
// receiving one hands over just those.
std::string OverSevenBitLine(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(c & 0x7f);
    return bytes;
}

// Addresses and operators in UTF-8 and Windows-1252, as real POS programs send them, and every byte from 0x80
// up between two letters, as Address and as OperatorID of a keyed sale and of a void: every message each
// leads to, framed for the dial line and carried by a 7E1 line, arrives as a frame whose LRC checks and whose
// separators are exactly the ones the server wrote.
TEST_F(ClientControlBytesTest, NoLetterBecomesAControlByteOnTheSevenBitDialLine) {
    std::vector<std::string> texts = {"M\xC3\x9CNCHENER STR 5",
                                      "S\xC3\x83O PAULO",
                                      "\xC3\x84USSERE",
                                      "\xC3\x89"
                                      "COLE",
                                      "\x93HOME\x94 4",
                                      "J\xC3\x9CRGEN",
                                      "JO\xC3\x83O",
                                      "REN\xC3\x89",
                                      "\xC5\x92LAF",
                                      "J\xDCRGEN",
                                      "\x8CLAF",
                                      "REN\xC9"};
    for (int byte = 0x80; byte <= 0xff; ++byte)
        texts.push_back(std::string("A") + static_cast<char>(byte) + "B");
    int messages = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        for (const size_t base : {size_t{0}, size_t{2}}) {
            Fields fields = kCommon;
            fields.insert(fields.end(), kBases[base].begin(), kBases[base].end());
            for (auto& [key, value] : fields)
                if (key == "OperatorID") value = texts[i];
            fields.emplace_back("Address", texts[i]);
            const CTranRequest request = Parse(Join(fields), "lane 7");
            ASSERT_EQ(request.m_RequestClass, kClassEncrypted) << "text " << i;
            ASSERT_NE(request.m_Kind, kKindInvalid) << "text " << i;
            for (const auto& [name, message] : MessagesOf(request)) {
                SCOPED_TRACE(name + " of text " + std::to_string(i));
                const std::string line = OverSevenBitLine(BuildDialFrame(message));
                const CDialFrame received(line.data(), static_cast<int>(line.size()));
                EXPECT_EQ(received.GetKind(), CDialFrame::kGoodFrame);
                EXPECT_EQ(received.GetText(), DialLineText(message)) << "the line changes nothing";
                EXPECT_EQ(Separators(received.GetText()), Separators(message));
                ++messages;
            }
        }
    }
    EXPECT_GE(messages, 4 * static_cast<int>(texts.size()));
}

}  // namespace
