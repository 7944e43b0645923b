// The card-number scan that every log line, every reply's echo and every stored free text goes through: lines
// as the server logs them (a request, a reply document, a line without digits) and free texts as a sale
// stores them, in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "server/log/LogMasking.h"

namespace {

// clang-format off
const std::string kRequestLine =
    "[14:03:27]Request ->[TStream=Transaction\x1cMerchantID=4445012345678\x1cTerminalID=001\x1c"
    "TranType=Credit\x1cTranCode=Sale\x1cInvoiceNo=0000012345\x1cRefNo=0000012345\x1cMemo=Table 7, 2 guests\x1c"
    "AcctNo=XXXXXXXXXXXX0409\x1c" "ExpDate=XXXX\x1cPurchase=12.50\x1cGratuity=1.50\x1cOperatorID=Op1] from "
    "192.168.1.20:0042";
const std::string kReplyLine =
    "[14:03:28]Response Built [<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
    "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
    "\t\t<CmdStatus>Approved</CmdStatus>\r\n\t\t<TextResponse>AP 123456</TextResponse>\r\n"
    "\t\t<UserTraceData>lane 1</UserTraceData>\r\n\t</CmdResponse>\r\n\t<TranResponse>\r\n"
    "\t\t<MerchantID>4445012345678</MerchantID>\r\n\t\t<AcctNo>XXXXXXXXXXXX0409</AcctNo>\r\n"
    "\t\t<RefNo>0000_1234</RefNo>\r\n\t\t<InvoiceNo>0000012345</InvoiceNo>\r\n\t\t<Amount>\r\n"
    "\t\t\t<Purchase>12.50</Purchase>\r\n\t\t\t<Gratuity>1.50</Gratuity>\r\n\t\t\t<Authorize>14.00</Authorize>\r\n"
    "\t\t</Amount>\r\n\t\t<RecordNo>00017</RecordNo>\r\n\t</TranResponse>\r\n</RStream>\r\n] for 192.168.1.20:0042";
// A request whose Memo holds a card joined by en dashes between UTF-8 no-break spaces, as pasted from a page.
const std::string kPastedCardLine =
    "[14:03:27]Request ->[TStream=Transaction\x1cMerchantID=4445012345678\x1cTranCode=Sale\x1c"
    "Memo=Card 4532\xc2\xa0\xe2\x80\x93\xc2\xa0" "0173\xc2\xa0\xe2\x80\x93\xc2\xa0" "9586\xc2\xa0\xe2\x80\x93\xc2\xa0" "0409\x1c"
    "AcctNo=XXXXXXXXXXXX0409\x1cPurchase=12.50] from 192.168.1.20:0042";
// A request whose Memo and Address hold numbers with a short word of another script between them (UTF-8 and
// Windows-1252): no run to mask, but the scan reads every character after a group.
const std::string kOtherScriptLine =
    "[14:03:27]Request ->[TStream=Transaction\x1cMerchantID=4445012345678\x1cTranCode=Sale\x1c"
    "Memo=\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 1234567 \xd0\xbe\xd1\x82 20240115\x1c"
    "Address=R\xe9" "f 1234567 \xe0 20240115\x1c"
    "AcctNo=XXXXXXXXXXXX0409\x1cPurchase=12.50] from 192.168.1.20:0042";
// A client's request text with control bytes in its Memo, as the request's logger shows it before queueing.
const std::string kControlBytesRequest =
    "TStream=Transaction\x1cMerchantID=4445012345678\x1cTranCode=Sale\x1c"
    "Memo=Card 4532 0151 1283\x1e" "0366\x1fWORDA\x1c" "AcctNo=XXXXXXXXXXXX0366\x1cPurchase=12.50";
// A request line as the writer receives it, whose Memo shows a client's control bytes escaped (ShowClientText):
// the escapes stand in the joins of a masked card and beside a reference number.
const std::string kEscapedControlBytesLine =
    "[14:03:27]Request ->[TStream=Transaction\x1cMerchantID=4445012345678\x1cTranCode=Sale\x1c"
    "Memo=Ref\\x0914056086574 Card XXXX XXXX XXXX\\x1E0366\\x1FWORDA\x1c"
    "AcctNo=XXXXXXXXXXXX0366\x1cPurchase=12.50] from 192.168.1.20:0042";
// A client's request text whose Memo holds a typed backslash-x before a card and a card then a TAB then a
// number: its line shows the backslash as \x5C and the TAB as \x09.
const std::string kBackslashRequest =
    "TStream=Transaction\x1cMerchantID=4445012345678\x1cTranCode=Sale\x1c"
    "Memo=Ref \\x4532015112830366 Card 4532015112830366\t123456787\x1c" "AcctNo=XXXXXXXXXXXX0366\x1cPurchase=12.50";
// clang-format on
const std::string kPlainLine = "[14:03:29]Interfaces initialized successfully. Processor interface started.";

void MaskLine(benchmark::State& state, const std::string& line) {
    for (auto _ : state) {
        std::string copy = line;
        MaskCardNumbers(copy);
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void BM_MaskCardNumbersRequest(benchmark::State& state) {
    MaskLine(state, kRequestLine);
}
void BM_MaskCardNumbersReply(benchmark::State& state) {
    MaskLine(state, kReplyLine);
}
void BM_MaskCardNumbersPlain(benchmark::State& state) {
    MaskLine(state, kPlainLine);
}
void BM_MaskCardNumbersPastedCard(benchmark::State& state) {
    MaskLine(state, kPastedCardLine);
}
BENCHMARK(BM_MaskCardNumbersRequest);
BENCHMARK(BM_MaskCardNumbersReply);
BENCHMARK(BM_MaskCardNumbersPlain);
void BM_MaskCardNumbersOtherScript(benchmark::State& state) {
    MaskLine(state, kOtherScriptLine);
}
void BM_MaskCardNumbersEscapedControlBytes(benchmark::State& state) {
    MaskLine(state, kEscapedControlBytesLine);
}
BENCHMARK(BM_MaskCardNumbersPastedCard);
BENCHMARK(BM_MaskCardNumbersOtherScript);
BENCHMARK(BM_MaskCardNumbersEscapedControlBytes);

void BM_ShowClientRequestText(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy = kControlBytesRequest;
        ShowClientRequestText(copy);
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kControlBytesRequest.size()));
}
BENCHMARK(BM_ShowClientRequestText);

// A client's request text as the writer takes it and writes it: shown for the log (ShowClientRequestText),
// put in its request line, and masked by the writer's last pass (MaskCardNumbers).
void ShowAndMaskRequestLine(benchmark::State& state, const std::string& request) {
    for (auto _ : state) {
        std::string shown = request;
        ShowClientRequestText(shown);
        std::string line = "[14:03:27]Request ->[" + shown + "] from 192.168.1.20:0042";
        MaskCardNumbers(line);
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
}
void BM_RequestLineControlBytes(benchmark::State& state) {
    ShowAndMaskRequestLine(state, kControlBytesRequest);
}
void BM_RequestLineBackslash(benchmark::State& state) {
    ShowAndMaskRequestLine(state, kBackslashRequest);
}
BENCHMARK(BM_RequestLineControlBytes);
BENCHMARK(BM_RequestLineBackslash);

// The three free texts of a stored sale, one with a card number in it, as they are stored and echoed: read
// as a POS's mask is read (MaskFreeText), then masked.
void BM_MaskFreeText(benchmark::State& state) {
    const std::string texts[] = {"lane 1 POS 0007", "Card no 4532 0173 9586 0409 table 7",
                                 "1234 Main Street, Apt 5"};
    size_t bytes = 0;
    for (const std::string& text : texts) bytes += text.size();
    for (auto _ : state)
        for (const std::string& text : texts) benchmark::DoNotOptimize(MaskFreeText(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MaskFreeText);

// Free texts a card reader or a clerk typed a card into: a swipe (tracks 1 and 2), a card of a brand outside
// the card-brand table after a POS's X, a POS's mask and a number that stays.
void BM_MaskFreeTextSwipeAndCardAfterX(benchmark::State& state) {
    const std::string texts[] = {
        "%B4111111111111111^DOE/JOHN Q^27121018888888?;4111111111111111=2712101999999999?",
        "XXXX 3056 9309 0259 04 lane 4", "VISA XXXXXXXXXXXX0366 20241215 0005"};
    size_t bytes = 0;
    for (const std::string& text : texts) bytes += text.size();
    for (auto _ : state)
        for (const std::string& text : texts) benchmark::DoNotOptimize(MaskFreeText(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MaskFreeTextSwipeAndCardAfterX);

}  // namespace

BENCHMARK_MAIN();
