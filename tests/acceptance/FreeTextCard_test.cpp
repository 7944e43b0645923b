// A card number that a clerk wraps over two lines or pastes into the free text of a sale, joined by spaces of
// several kinds or by a few multi-byte characters: on the real program, no seven of its first twelve digits
// in order stand in the batch, in the reply's Memo or on any line of the log, while the trace text comes back
// as sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

constexpr char kCardFirstTwelve[] = "453201739586";

class FreeTextCardTest : public AcceptanceTest {};

TEST_F(FreeTextCardTest, ACardJoinedByMixedSpacesOrMultiByteCharactersIsMaskedEverywhere) {
    struct Form {
        const char* name;
        std::string text;
    };
    // clang-format off
    const std::string noBreakDash = "\xC2\xA0\xE2\x80\x93\xC2\xA0";
    const Form forms[] = {
        {"wrapped over two lines", "Card 4532 0173 9586\r\n0409"},
        {"pasted with TABs", "4532\t0173 9586\t0409"},
        {"Latin-1 no-break spaces", "4532\xA0" "0173 9586\xA0" "0409"},
        {"a UTF-8 no-break space", "4532 0173\xC2\xA0" "9586 0409"},
        {"en dashes between UTF-8 no-break spaces",
         "4532" + noBreakDash + "0173" + noBreakDash + "9586" + noBreakDash + "0409"},
        {"en dashes between two blanks", "4532  \xE2\x80\x93  0173  \xE2\x80\x93  9586  \xE2\x80\x93  0409"},
    };
    // clang-format on
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    int invoice = 10;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string n = std::to_string(++invoice);
        // Address goes into the processor's message, so one with a control byte (CR LF, TAB) is refused:
        // those forms are tried in Memo and the trace text alone.
        const bool control = form.text.find_first_of("\r\n\t") != std::string::npos;
        const std::string request =
            "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=" + n + "|RefNo=" + n +
            "|AcctNo=4532017395860409|ExpDate=1225|Purchase=1.00" + "|Memo=" + form.text +
            (control ? "" : "|Address=" + form.text);
        const std::string trace = "lane " + form.text;
        const Answer answer = pos->Send(request, true, false, trace);
        ASSERT_EQ("000000", answer.code) << answer.document;
        EXPECT_EQ("XXXXXXXXXXXX0409", answer.Get("AcctNo"));
        EXPECT_FALSE(HoldsSevenDigitsOf(answer.Get("Memo"), kCardFirstTwelve)) << answer.document;
        EXPECT_FALSE(HoldsSevenDigitsOf(answer.Get("Address"), kCardFirstTwelve)) << answer.document;
        EXPECT_EQ(trace, answer.Get("UserTraceData")) << "the trace comes back as sent";
    }
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    EXPECT_EQ("6", BatchValue(Folder(), "SELECT count(*) FROM BATCH"));
    for (const char* column : {"TraceData", "Memo", "Address"}) {
        const std::string texts =
            BatchValue(Folder(), std::string("SELECT group_concat(") + column + ", ' row ') FROM BATCH");
        EXPECT_FALSE(texts.empty()) << column;
        EXPECT_FALSE(HoldsSevenDigitsOf(texts, kCardFirstTwelve)) << column << ": " << texts;
    }
    std::istringstream log(AllLogText(Folder()));
    for (std::string line; std::getline(log, line);)
        EXPECT_FALSE(HoldsSevenDigitsOf(line, kCardFirstTwelve)) << line;
}

// The log's copy of a text as the writer writes it: every byte from 0x80 up as \xNN.
std::string AsLogged(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            shown += c;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        shown += hex;
    }
    return shown;
}

// A request's free text with control bytes of the client's: the log keeps what the client put between them,
// escaped, and no line of the log shows the card they join, whether they frame a span (RS..US, DC1..DC2, as a
// login's challenge and key blob are framed) or stand alone as the card's last join (ESC, RS).
TEST_F(FreeTextCardTest, AClientsControlBytesEraseNothingOfTheLogAndHideNoCard) {
    constexpr char kFirstTwelve[] = "453201511283";
    struct Form {
        const char* name;
        std::string text;
        std::string logged;  // what of it the log must hold, escaped
    };
    // clang-format off
    const Form forms[] = {
        {"RS..US", "Card 4532 0151 1283\x1E" "0366\x1F" "WORDA", "\\x1E0366\\x1FWORDA"},
        {"DC1..DC2", "Card 4532 0151 1283\x11" "0366\x12" "WORDB", "\\x110366\\x12WORDB"},
        {"a lone ESC", "Card 4532 0151 1283\x1B" "0366 WORDC", "\\x1B0366 WORDC"},
        {"a lone RS", "Card 4532 0151 1283\x1E" "0366 WORDD", "\\x1E0366 WORDD"},
        {"a span of words", "Hidden\x1E" "NOTE1\x1F" "end", "Hidden\\x1ENOTE1\\x1Fend"},
    };
    // clang-format on
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    int invoice = 20;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string n = std::to_string(++invoice);
        const std::string request =
            "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=" + n + "|RefNo=" + n +
            "|AcctNo=4532015112830366|ExpDate=1225|Purchase=1.00" + "|Memo=" + form.text;
        const Answer withMemo = pos->Send(request, true, false, "lane 1");
        EXPECT_EQ("000000", withMemo.code) << withMemo.document;
        // Address goes into the processor's message: with a control byte the request is refused, and its
        // request line is logged all the same.
        const Answer withAddress = pos->Send(request + "|Address=" + form.text, true, false, "lane 1");
        EXPECT_EQ("001003", withAddress.code) << withAddress.document;
        // The trace text in Memo's place: a DC1 in front of the payload makes the request one that cannot be
        // decrypted, whose error reply still echoes it.
        const Answer withTrace = pos->Send(Credit("Sale", n + "1", "1.00"), true, false, "lane " + form.text);
        EXPECT_NE("(none)", withTrace.code);
    }
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    for (const Form& form : forms) {
        size_t found = 0;
        for (size_t at = log.find(form.logged); at != std::string::npos; at = log.find(form.logged, at + 1))
            ++found;
        // The requests' Memo and the refused one's Address, the reply's trace text.
        EXPECT_GE(found, 3u) << form.name << ": " << log;
    }
    for (const char* raw : {"\x1E", "\x1F", "\x11", "\x12", "\x1B"})
        EXPECT_EQ(std::string::npos, log.find(raw));
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(HoldsSevenDigitsOf(line, kFirstTwelve)) << line;
    for (const char* column : {"TraceData", "Memo", "Address"}) {
        const std::string texts =
            BatchValue(Folder(), std::string("SELECT group_concat(") + column + ", ' row ') FROM BATCH");
        EXPECT_FALSE(HoldsSevenDigitsOf(texts, kFirstTwelve)) << column << ": " << texts;
    }
}

// A client's backslash and x before a card read as two characters of its text, never as the log's escape of a
// byte: the card behind them is masked whole in the batch and on every line of the log, none of its digits
// taken for the escape's and left beside the mask.
TEST_F(FreeTextCardTest, AClientsBackslashBeforeACardIsNoEscape) {
    constexpr char kFirstTwelve[] = "453201511283";
    const std::string text = "\\x4532015112830366";
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const Answer answer = pos->Send(
        "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=61|RefNo=61"
        "|AcctNo=4532015112830366|ExpDate=1225|Purchase=1.00|Memo=" +
            text + "|Address=" + text,
        true, false, text);
    ASSERT_EQ("000000", answer.code) << answer.document;
    EXPECT_FALSE(HoldsSevenDigitsOf(answer.Get("Memo"), kFirstTwelve)) << answer.document;
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    for (const char* column : {"Memo", "Address"})
        EXPECT_EQ("\\xXXXXXXXXXXXX0366",
                  BatchValue(Folder(), std::string("SELECT ") + column + " FROM BATCH"))
            << column;
    const std::string trace = BatchValue(Folder(), "SELECT TraceData FROM BATCH");
    EXPECT_FALSE(HoldsSevenDigitsOf(trace, kFirstTwelve)) << trace;
    EXPECT_EQ(std::string::npos, trace.find("45X")) << trace;
    std::istringstream log(AllLogText(Folder()));
    for (std::string line; std::getline(log, line);) {
        EXPECT_FALSE(HoldsSevenDigitsOf(line, kFirstTwelve)) << line;
        EXPECT_EQ(std::string::npos, line.find("45X")) << line;
    }
}

// A short word of another script between two numbers joins them into no run: such a value is stored (cut to
// its column), echoed and logged as sent, while a card joined by UTF-8 no-break spaces and dashes beside it
// is still masked everywhere.
TEST_F(FreeTextCardTest, AWordOfAnotherScriptJoinsNoNumbers) {
    // clang-format off
    const std::string values[] = {
        "\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7 1234567 \xD0\xBE\xD1\x82 20240115",  // Cyrillic
        "\xD0\xA1\xD1\x87 1234567 \xD0\xB8 7654321",
        "\xCE\xA0\xCE\xB1\xCF\x81 1234567 \xCE\xBA\xCE\xB1\xCE\xB9 20240115",          // Greek
        "R\xC3\xA9" "f 1234567 \xC3\xA0 20240115",                                     // French, UTF-8
        "R\xE9" "f 1234567 \xE0 20240115",                                             // French, Windows-1252
        "N\xBA 1234567 \xF1 7654321",                                                  // Spanish, Windows-1252
    };
    const std::string noBreakDash = "\xC2\xA0\xE2\x80\x93\xC2\xA0";
    const std::string card = "\xD0\x97\xD0\xB0\xD0\xBA 4532" + noBreakDash + "0173" + noBreakDash + "9586" +
                             noBreakDash + "0409";
    // clang-format on
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    int invoice = 40;
    for (const std::string& value : values) {
        SCOPED_TRACE(AsLogged(value));
        const std::string n = std::to_string(++invoice);
        const Answer answer =
            pos->Send(Credit("Sale", n, "1.00", "|Memo=" + value + "|Address=" + value), true, false, value);
        ASSERT_EQ("000000", answer.code) << answer.document;
        const std::string memo = answer.Get("Memo");
        EXPECT_TRUE(!memo.empty() && value.starts_with(memo)) << AsLogged(memo);
        EXPECT_EQ(value, answer.Get("UserTraceData"));
    }
    const Answer carded =
        pos->Send(Credit("Sale", "49", "1.00", "|Memo=" + card + "|Address=" + card), true, false, card);
    ASSERT_EQ("000000", carded.code) << carded.document;
    EXPECT_FALSE(HoldsSevenDigitsOf(carded.Get("Memo"), kCardFirstTwelve)) << carded.document;
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    for (const char* column : {"TraceData", "Memo", "Address"}) {
        const std::string texts =
            BatchValue(Folder(), std::string("SELECT group_concat(") + column + ", ' row ') FROM BATCH");
        EXPECT_FALSE(HoldsSevenDigitsOf(texts, kCardFirstTwelve)) << column << ": " << AsLogged(texts);
        for (const std::string& value : values)
            EXPECT_NE(std::string::npos, texts.find(value.substr(0, 16)))
                << column << ": " << AsLogged(texts);
    }
    const std::string log = AllLogText(Folder());
    for (const std::string& value : values) {
        EXPECT_NE(std::string::npos, log.find("Memo=" + AsLogged(value))) << AsLogged(value);
        EXPECT_NE(std::string::npos, log.find("<UserTraceData>" + AsLogged(value) + "</UserTraceData>"))
            << AsLogged(value);
    }
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(HoldsSevenDigitsOf(line, kCardFirstTwelve)) << line;
}

// A POS's own mask followed by a number, in Memo, Address and the trace text: stored and echoed as sent, also
// where the mask's four digits and the number pass the Luhn check together (0366123456787); a card after
// such a mask, or typed after a run of X, is still masked everywhere.
TEST_F(FreeTextCardTest, APosMaskFollowedByANumberIsKeptAndACardAfterItMasked) {
    struct Form {
        const char* name;
        std::string memo, address, trace;
    };
    const Form forms[] = {
        {"a short mask then a number", "XXXX0366 123456787", "XXXX0366 123456787", "XXXX0366 123456787"},
        {"a mask then a number", "XXXX-0366 123456787", "XXXX-0366 123456787",
         "VISA XXXXXXXXXXXX0366 123456787"},
        {"a mask then a date and a number", "XXXX0366 20241215", "XXXX0366 20241215",
         "VISA XXXXXXXXXXXX0366 20241215 0005"},
    };
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    int invoice = 70;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const Answer answer = pos->Send(Credit("Sale", std::to_string(++invoice), "1.00",
                                               "|Memo=" + form.memo + "|Address=" + form.address),
                                        true, false, form.trace);
        ASSERT_EQ("000000", answer.code) << answer.document;
        EXPECT_EQ(form.memo, answer.Get("Memo"));
        EXPECT_EQ(form.trace, answer.Get("UserTraceData"));
    }
    const std::string card = "XXXX0366 4532015112830366";
    const Answer carded =
        pos->Send(Credit("Sale", "79", "1.00", "|Memo=" + card + "|Address=" + card), true, false, card);
    ASSERT_EQ("000000", carded.code) << carded.document;
    EXPECT_EQ("XXXX0366 XXXXXXXXXXX", carded.Get("Memo"));
    // A card typed after a run of X, in groups of four and twelve, joins the X.
    const std::string afterX = "XX 4532 015112830366";
    const Answer typed =
        pos->Send(Credit("Sale", "80", "1.00", "|Memo=" + afterX + "|Address=XXX3528 916111953653"), true,
                  false, "XXXXXXX-4750-398023338645");
    ASSERT_EQ("000000", typed.code) << typed.document;
    EXPECT_EQ("XX XXXX XXXXXXXX0366", typed.Get("Memo"));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    auto stored = [&](const std::string& column, int invoiceNo) {
        return BatchValue(Folder(), "SELECT " + column + " FROM BATCH WHERE InvoiceNo = '" +
                                        std::to_string(invoiceNo) + "'");
    };
    invoice = 70;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        ++invoice;
        EXPECT_EQ(form.memo, stored("Memo", invoice));
        EXPECT_EQ(form.address, stored("Address", invoice));
        EXPECT_EQ(form.trace, stored("TraceData", invoice));
    }
    EXPECT_EQ("XXXX0366 XXXXXXXXXXX", stored("Memo", 79));
    EXPECT_EQ("XXXX0366 XXXXXXXXXXX", stored("Address", 79));
    EXPECT_EQ("XXXX0366 XXXXXXXXXXXX0366", stored("TraceData", 79));
    EXPECT_EQ("XX XXXX XXXXXXXX0366", stored("Memo", 80));
    EXPECT_EQ("XXXXXXX XXXXXXXX3653", stored("Address", 80));
    EXPECT_EQ("XXXXXXX-XXXX-XXXXXXXX8645", stored("TraceData", 80));
    std::istringstream log(AllLogText(Folder()));
    for (std::string line; std::getline(log, line);)
        for (const char* head : {"453201511283", "475039802333", "352891611195"})
            EXPECT_FALSE(HoldsSevenDigitsOf(line, head)) << line;
}

// The values a clerk typed on the real program: cards of brands outside the card-brand table after a run of
// X, a table card with a digit left out, mistyped cards with X before them or none, and swipes typed into a
// free field. Each is stored and echoed with no digit of the card's head, no track data and no cardholder's
// name, no line of the log holds more of them, and the client gets its trace text back as sent.
TEST_F(FreeTextCardTest, ACardOfAnyBrandMistypedOrSwipedIsMaskedEverywhere) {
    struct Sale {
        std::string memo, address, trace;
        std::string storedMemo, storedAddress, storedTrace;
    };
    const std::string swipe1 =
        "%B4111111111111111^DOE/JOHN Q^27121018888888?;4111111111111111=2712101999999999?";
    const Sale sales[] = {
        {"XXXX 3056 9309 0259 04", "XXXX 5555 5555 5555 444", "XXXX 3852 0000 0232 37",
         "XXXX XXXX XXXX XX59 ", "XXXX XXXX XXXX XXX5 ", "XXXX XXXX XXXX XX32 37"},
        {"XXXX 4111 1111 1111 1112", "5555-5555-5555-4445", "XX 6759 1234 5678 9015 lane 4",
         "XXXX XXXX XXXX XXXX ", "XXXX-XXXX-XXXX-4445", "XX XXXX XXXX XXXX 9015 lane 4"},
        {"4111 1111 1111 1112", "XXXX 5555 5555 5555 444", "XXXX 4111 1111 1111 1112", "XXXX XXXX XXXX 1112",
         "XXXX XXXX XXXX XXX5 ", "XXXX XXXX XXXX XXXX 1112"},
        {";4532015112830366=27121015550123456?", "%B5555555555554444^SMITH/ANNA^2712101777777777?", swipe1,
         ";XXXXXXXXXXXX0366=XX", "%BXXXXXXXXXXXX4444^X",
         "%BXXXXXXXXXXXX1111^XXXXXXXXXX^XXXXXXXXXXXXXX?;XXXX"},
        {"Card 4532015112830367", "Address 1", "Card 4532015112830367", "Card XXXXXXXXXXXX036", "Address 1",
         "Card XXXXXXXXXXXX0367"},
    };
    // What no line of the log, no stored value and no echo may hold.
    const std::vector<std::string> heads = {"305693090259", "55555555555",  "385200000232", "411111111111",
                                            "6759123456",   "453201511283", "555555555555"};
    const std::vector<std::string> secrets = {"27121015550123456", "SMITH",    "ANNA",
                                              "2712101777777777",  "DOE/JOHN", "27121018888888",
                                              "2712101999999999"};
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    int invoice = 90;
    for (const Sale& sale : sales) {
        SCOPED_TRACE(sale.memo);
        const Answer answer = pos->Send(Credit("Sale", std::to_string(++invoice), "1.00",
                                               "|Memo=" + sale.memo + "|Address=" + sale.address),
                                        true, false, sale.trace);
        ASSERT_EQ("000000", answer.code) << answer.document;
        EXPECT_EQ(sale.storedMemo, answer.Get("Memo"));
        EXPECT_EQ(sale.trace, answer.Get("UserTraceData")) << "the trace comes back as sent";
    }
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    invoice = 90;
    for (const Sale& sale : sales) {
        SCOPED_TRACE(sale.memo);
        const std::string where = " FROM BATCH WHERE InvoiceNo = '" + std::to_string(++invoice) + "'";
        EXPECT_EQ(sale.storedMemo, BatchValue(Folder(), "SELECT Memo" + where));
        EXPECT_EQ(sale.storedAddress, BatchValue(Folder(), "SELECT Address" + where));
        EXPECT_EQ(sale.storedTrace, BatchValue(Folder(), "SELECT TraceData" + where));
    }
    const std::string log = AllLogText(Folder());
    for (const std::string& secret : secrets) EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        for (const std::string& head : heads) EXPECT_FALSE(HoldsSevenDigitsOf(line, head)) << line;
}

// Sales whose Memo, Address and trace text each hold what a POS may send: a card of any prefix and any length
// from 13 to 19 that passes the Luhn check, or a card of the brand table, three in ten mistyped (a wrong
// digit or one left out behind the prefix), after a run of 2 to 12 X (a blank, a dash or nothing between,
// some behind one to three stray digits and a blank) or after a word, in groups of 2 to 15 digits; every
// fourth sale instead a POS's mask followed by a number that begins no card, and every fourth a swipe typed
// into the field (track 2, track 1 with the cardholder's name, a chip card's track 2). The same draw on every
// run. On the real program, no seven of a card's digits before its last four stand in the batch, the reply's
// Memo or any line of the log, no swipe's data or name stands in any of them, and the POS's masks and numbers
// are stored and echoed as sent.
TEST_F(FreeTextCardTest, GeneratedCardsAndSwipesOfAnyKindAreMaskedEverywhere) {
    // A prefix of each brand's range and a length the brand allows.
    const std::vector<std::pair<std::string, size_t>> brands = {
        {"4", 13},    {"4", 16},    {"4", 19},    {"51", 16},     {"55", 16},     {"2221", 16},
        {"2720", 16}, {"34", 15},   {"37", 15},   {"36", 14},     {"3000", 16},   {"3528", 16},
        {"3589", 16}, {"3800", 16}, {"6011", 16}, {"6011", 19},   {"644", 16},    {"65", 17},
        {"624", 18},  {"8100", 16}, {"8171", 19}, {"622126", 16}, {"628200", 19}, {"621094", 16}};
    const std::vector<std::string> names = {"SMITH/ANNA", "DOE/JOHN Q", "ROE/RICHARD", "AMEX/CARD HOLDER"};
    std::mt19937 random(20261217);
    auto pick = [&](size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(random);
    };
    auto digits = [&](size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += static_cast<char>('0' + pick(0, 9));
        return out;
    };
    auto checkDigit = [](const std::string& head) {
        int total = 0;
        for (size_t i = 0; i < head.size(); ++i) {
            int value = head[head.size() - 1 - i] - '0';
            if (i % 2 == 0) value = value * 2 > 9 ? value * 2 - 9 : value * 2;
            total += value;
        }
        return static_cast<char>('0' + (10 - total % 10) % 10);
    };
    auto anyCard = [&] {
        std::string card = static_cast<char>('1' + pick(0, 8)) + digits(pick(13, 19) - 2);
        return card + checkDigit(card);
    };
    auto tableCard = [&] {
        const auto& [prefix, length] = brands[pick(0, brands.size() - 1)];
        std::string card = prefix + digits(length - prefix.size() - 1);
        card += checkDigit(card);
        if (pick(1, 10) <= 3) {
            const size_t at = pick(6, card.size() - 1);
            if (card.size() > 13 && pick(0, 1) == 1)
                card.erase(at, 1);
            else
                card[at] = static_cast<char>('0' + (card[at] - '0' + pick(1, 9)) % 10);
        }
        return card;
    };
    struct Drawn {
        std::string text;
        std::string head;                  // a card's digits before its last four; empty for none
        std::vector<std::string> secrets;  // a swipe's data and name
        bool kept = false;                 // a POS's mask and a number: stored and echoed as sent
    };
    auto draw = [&](int i) {
        Drawn d;
        if (i % 4 == 3) {
            d.text = "XXXX" + std::string(1, "0179"[pick(0, 3)]) + digits(3) + " " + digits(pick(1, 8));
            d.kept = true;
            return d;
        }
        const std::string card = pick(0, 1) == 1 ? anyCard() : tableCard();
        d.head = card.substr(0, card.size() - 4);
        if (i % 4 == 2) {
            const std::string data = digits(pick(11, 19));
            d.secrets.push_back(data);
            switch (pick(0, 2)) {
                case 0:
                    d.text = ";" + card + "=" + data + "?";
                    break;
                case 1:
                    d.text = ";" + card + "D" + data + "?";
                    break;
                default: {
                    const std::string& name = names[pick(0, names.size() - 1)];
                    d.secrets.push_back(name.substr(0, name.find('/')));
                    d.text = "%B" + card + (pick(0, 1) == 1 ? " ^" : "^") + name + "^" + data + "?";
                }
            }
            if (pick(0, 1) == 1) d.text = "paid " + d.text;
            return d;
        }
        const char* joins[] = {"", " ", "-"};
        switch (pick(0, 4)) {
            case 0:
                d.text = "Card ";
                break;
            case 1:
                d.text = std::string(pick(2, 12), 'X') + digits(pick(1, 3)) + " ";
                break;
            default:
                d.text = std::string(pick(2, 12), 'X') + joins[pick(0, 2)];
        }
        const char* groupJoin = joins[pick(1, 2)];
        for (size_t at = 0; at < card.size();) {
            const size_t group = std::min(pick(2, 15), card.size() - at);
            d.text += (at > 0 ? groupJoin : "") + card.substr(at, group);
            at += group;
        }
        if (pick(0, 1) == 1) d.text += " lane 4";
        return d;
    };

    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    struct Sent {
        Drawn memo, address, trace;
    };
    std::vector<Sent> sent;
    for (int i = 0; i < 40; ++i) {
        Sent s{draw(i), draw(i), draw(i)};
        const std::string n = std::to_string(200 + i);
        const Answer answer =
            pos->Send(Credit("Sale", n, "1.00", "|Memo=" + s.memo.text + "|Address=" + s.address.text), true,
                      false, s.trace.text);
        ASSERT_EQ("000000", answer.code) << answer.document;
        EXPECT_EQ(s.trace.text, answer.Get("UserTraceData")) << "the trace comes back as sent";
        const std::string memo = answer.Get("Memo");
        if (s.memo.kept) {
            EXPECT_EQ(s.memo.text.substr(0, 20), memo);
        }
        EXPECT_FALSE(!s.memo.head.empty() && HoldsSevenDigitsOf(memo, s.memo.head))
            << s.memo.text << " echoed as " << memo;
        for (const std::string& secret : s.memo.secrets)
            EXPECT_EQ(std::string::npos, memo.find(secret)) << s.memo.text << " echoed as " << memo;
        sent.push_back(s);
    }
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    auto stored = [&](const char* column, size_t i) {
        return BatchValue(Folder(), std::string("SELECT ") + column + " FROM BATCH WHERE InvoiceNo = '" +
                                        std::to_string(200 + i) + "'");
    };
    std::vector<std::string> heads, secrets;
    for (size_t i = 0; i < sent.size(); ++i) {
        for (const auto& [column, d, width] : {std::tuple{"Memo", &sent[i].memo, size_t{20}},
                                               std::tuple{"Address", &sent[i].address, size_t{20}},
                                               std::tuple{"TraceData", &sent[i].trace, size_t{50}}}) {
            const std::string value = stored(column, i);
            if (d->kept) {
                EXPECT_EQ(d->text.substr(0, width), value) << column;
                continue;
            }
            EXPECT_FALSE(HoldsSevenDigitsOf(value, d->head))
                << column << ": " << d->text << " stored as " << value;
            for (const std::string& secret : d->secrets)
                EXPECT_EQ(std::string::npos, value.find(secret.substr(0, std::min<size_t>(secret.size(), 7))))
                    << column << ": " << d->text << " stored as " << value;
            heads.push_back(d->head);
            secrets.insert(secrets.end(), d->secrets.begin(), d->secrets.end());
        }
    }
    const std::string log = AllLogText(Folder());
    for (const std::string& secret : secrets) EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        for (const std::string& head : heads) EXPECT_FALSE(HoldsSevenDigitsOf(line, head)) << line;
}

}  // namespace
}  // namespace acceptance
