/*
 * Drives the server from a test's side and turns what happened into short strings a test can
 * compare. A POS session sends requests and keeps the decrypted replies, while the simulated
 * processor's messages and the batch database's rows are each rendered as one line of text.
 * Database reads and writes go through one query routine that reports failures as rows, so a
 * failed read shows up in the compared text. The modem simulator runs as a child process and is
 * observed through its output file, which is polled until it has announced itself. The card scans
 * combine these readers: database values first, then the remaining files as raw text.
 */
#include "tests/acceptance/Harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/acceptance/ProgramProcess.h"
#include "tools/SimAnswers.h"
#include "tools/SimBatchResponder.h"

// POSIX leaves this declaration to the program; it is passed to posix_spawn so the child inherits
// the test's environment.
extern char** environ;

namespace acceptance {

namespace {

using namespace std::chrono_literals;

constexpr int kReadMs = 60000;  // well past the server's own 35 s reply wait, also under load

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Takes the first entry whose extension is exactly ".db", so side files such as "x.db-wal" do not
// match. Directory order is unspecified, so the result is definite only with one database there.
// The error code keeps a missing folder from throwing: the loop then has no entries and "" is
// returned.
std::string BatchDatabase(const std::string& folder) {
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder + "/KELTRIX_DB", ec))
        if (entry.path().extension() == ".db") return entry.path().string();
    return "";
}

// Runs `sql` on the batch database, each row's columns joined by blanks.
std::vector<std::string> Query(const std::string& folder, const std::string& sql, bool write = false) {
    std::vector<std::string> rows;
    const std::string path = BatchDatabase(folder);
    sqlite3* db = nullptr;
    if (path.empty() ||
        sqlite3_open_v2(path.c_str(), &db, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return {"(no batch database)"};
    }
    // The server may hold a lock while a test reads, so a statement retries for up to 10 s before
    // it reports busy.
    sqlite3_busy_timeout(db, 10000);
    const char* tail = sql.c_str();
    // Each prepare compiles one statement and moves `tail` behind it, so "DELETE ...; SELECT ..."
    // takes two rounds and both add their rows to the same list.
    while (tail && *tail) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &statement, &tail) != SQLITE_OK) {
            rows.push_back(std::string("(error) ") + sqlite3_errmsg(db));
            break;
        }
        // Success without a statement means that only blanks or a comment were left.
        if (!statement) break;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                // NULL becomes "-", which keeps the columns countable: 5, NULL, 7 gives "5 - 7".
                row += (i ? " " : "") + std::string(text ? reinterpret_cast<const char*>(text) : "-");
            }
            rows.push_back(row);
        }
        // A failure midway leaves the rows read so far in place and adds the error as a further
        // row; the next statement still runs.
        if (step != SQLITE_DONE) rows.push_back(std::string("(error) ") + sqlite3_errmsg(db));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Expects digits only. From the right, every second digit is doubled, less 9 when that exceeds 9:
// "75" gives 5 + (14 - 9) = 10, which passes. An empty text passes too, so the caller checks the
// length.
bool LuhnValid(const std::string& digits) {
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (twice && (d *= 2) > 9) d -= 9;
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// Capitals only; a lower-case letter beside a run of digits is caught by the letter test in
// CardNumbersIn.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string Fields(std::string text) {
    for (char& c : text)
        if (c == '|') c = tools::kFS;
    return text;
}

// An absent element and an empty one both read as "".
std::string Answer::Get(const std::string& element) const {
    return tools::ElementText(document, element).value_or("");
}

// The greeting has to be read before the login. Any step that fails leaves `ready_` false, so a
// test should check Ready before it sends.
PosSession::PosSession(uint16_t port) : client_(tools::PosClient::PublishedLoginKeys()) {
    if (!client_.Connect("127.0.0.1", port) || !client_.ReadGreeting(kReadMs)) return;
    bool verified = false;
    client_.Login("M", "", &verified);
    ready_ = verified;
}

Answer PosSession::Send(const std::string& request, bool acknowledged, bool thenAbort,
                        const std::string& trace) {
    Answer answer;
    // The abort is written before any read, so it can reach the server while the request still
    // waits. A failed send puts "(not sent)" in the code, which no comparison can mistake for a
    // return code.
    if (!client_.SendRequest(Fields(request), trace) || (thenAbort && !client_.SendRaw(kAbort)))
        return {"", "(not sent)", "", "", ""};
    auto frame = client_.ReadFrame(kReadMs);
    if (frame && acknowledged) {
        const std::string clear = client_.Document(*frame);
        documents_.push_back(clear);
        answer.queued = tools::ElementText(clear, "TextResponse").value_or("");
        // Only a text starting with "Queued:" announces another frame. With any other text the
        // frame in hand is already the final reply, and a further read would wait for one that
        // need not come.
        if (answer.queued.starts_with("Queued:")) frame = client_.ReadFrame(kReadMs);
    }
    if (!frame) {
        answer.code = "(none)";
        return answer;
    }
    answer.document = client_.Document(*frame);
    documents_.push_back(answer.document);
    answer.code = answer.Get("KTXXReturnCode");
    answer.status = answer.Get("CmdStatus");
    answer.text = answer.Get("TextResponse");
    return answer;
}

std::string Describe(const std::string& message) {
    // Batch records are sorted out first; only what is not one goes on to the general recognition.
    if (tools::SimBatchResponder::IsBatchRecord(message)) {
        switch (tools::SimBatchResponder::KindOf(message)) {
            case tools::SimRecordKind::kHeader:
                return "batch header";
            case tools::SimRecordKind::kDetail:
                return "batch detail";
            case tools::SimRecordKind::kTrailer:
                return "batch trailer";
        }
    }
    const tools::SimRecognised what = tools::Recognise(message);
    switch (what.kind) {
        case tools::SimKind::kAuthorisation:
            return "authorisation " + what.code + " " + what.amount;
        case tools::SimKind::kBalance:
            return "balance " + what.code + " " + what.amount;
        case tools::SimKind::kDebit:
            return "debit " + what.code + " " + what.amount;
        case tools::SimKind::kReversal:
            return "reversal " + what.code;
        case tools::SimKind::kCompletion:
            // The text sits in 16 characters from offset 64, padded with blanks: "COMPLETED" and
            // seven blanks give "COMPLETED". The message needs at least 64 characters, since
            // substr throws beyond the end.
            return "completion " + what.code + " " + Trimmed(message.substr(64, 16));
        case tools::SimKind::kUnknown:
            break;
    }
    return "unknown";
}

std::vector<std::string> Journal(const tools::SimProcessor& sim, size_t from) {
    std::vector<std::string> described;
    const auto messages = sim.Messages();
    for (size_t i = from; i < messages.size(); ++i) described.push_back(Describe(messages[i].text));
    return described;
}

// `where` is pasted into the statement as it stands, so it must be a valid SQL condition; "1"
// selects every row.
std::vector<std::string> BatchRows(const std::string& folder, const std::string& where) {
    return Query(folder,
                 "SELECT TranCode, Status, PurchaseAmount, AuthAmount, "
                 "CASE IsOpen WHEN 1 THEN 'open' ELSE 'closed' END, Sequence FROM BATCH WHERE " +
                     where + " ORDER BY Id");
}

// Several columns come back joined by blanks, a NULL as "-", and a failed query as its error text
// rather than "".
std::string BatchValue(const std::string& folder, const std::string& sql) {
    const auto rows = Query(folder, sql);
    return rows.empty() ? "" : rows.front();
}

// Success means that no row came back, since errors are rows; a statement that returns data
// therefore counts as failed. The database must already exist, because it is not opened for
// creation.
bool BatchExecute(const std::string& folder, const std::string& sql) {
    return Query(folder, sql, true).empty();
}

ModemProcess::ModemProcess(const std::string& folder, const std::vector<std::string>& switches) {
    out_ = folder + "/modem.txt";
    lines_ = folder + "/modem.lines";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> arguments = {MODEM_SIM_PROGRAM, "--lines", lines_};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    // These pointers reach into `arguments`, which must stay unchanged until the spawn; the
    // closing null ends the list.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, MODEM_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Waits until the device line is complete, newline included, and the "lines " text is there
    // too. From "device /dev/pts/3" it keeps what follows the first 7 characters. If the time runs
    // out, `device_` stays empty and Running is false.
    Eventually([this] {
        const std::string text = FileText(out_);
        const size_t at = text.find("device ");
        const size_t end = text.find('\n', at);
        if (at == std::string::npos || end == std::string::npos || text.find("lines ") == std::string::npos)
            return false;
        device_ = text.substr(at + 7, end - at - 7);
        return true;
    });
}

ModemProcess::~ModemProcess() {
    // Without a child there is nothing to stop, and kill with -1 would signal every process the
    // user may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::vector<std::string> ModemProcess::Messages() const {
    std::vector<std::string> messages;
    std::istringstream text(FileText(out_));
    std::string line;
    while (std::getline(text, line))
        if (line.starts_with("message ")) messages.push_back(line.substr(8));
    return messages;
}

std::vector<std::string> CardNumbersIn(const std::string& text) {
    std::vector<std::string> found;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // Widens the run over neighbouring hexadecimal characters to see what it is embedded in.
        size_t hexStart = i, hexEnd = end;
        while (hexStart > 0 && IsHexDigit(text[hexStart - 1])) --hexStart;
        while (hexEnd < text.size() && IsHexDigit(text[hexEnd])) ++hexEnd;
        const std::string run = text.substr(i, end - i);
        // More than four extra characters make it hexadecimal: 16 digits within 21 characters do,
        // within 20 do not. A letter touching either end rules the run out by itself.
        const bool inHex = hexEnd - hexStart > run.size() + 4;
        const bool inWord = (i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1]))) ||
                            (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])));
        // The run is judged whole: 20 digits in a row are not searched for a 16-digit number
        // inside.
        if (!inHex && !inWord && run.size() >= 13 && run.size() <= 19 && LuhnValid(run)) found.push_back(run);
        i = end;
    }
    return found;
}

std::vector<std::string> CardNumbersInFolder(const std::string& folder) {
    std::vector<std::string> found;
    // The batch database value by value (its file packs neighbouring columns into one run of bytes).
    for (const std::string& table : Query(folder, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
        const std::string path = BatchDatabase(folder);
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &statement, nullptr) ==
                SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const unsigned char* text = sqlite3_column_text(statement, i);
                    if (!text) continue;
                    for (const std::string& number : CardNumbersIn(reinterpret_cast<const char*>(text)))
                        found.push_back(table + "." + sqlite3_column_name(statement, i) + ": " + number);
                }
            }
        }
        // Both calls accept null, so this cleans up whether the open, the prepare or neither
        // failed.
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (name.find(".db") != std::string::npos) continue;  // read above
        for (const std::string& number : CardNumbersIn(FileText(entry.path().string())))
            found.push_back(entry.path().filename().string() + ": " + number);
    }
    return found;
}

std::string JoinsLeftOut(const std::string& text) {
    std::string kept;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\\x") == 0 && at + 3 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[at + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[at + 3]))) {
            // With the loop's own step this passes all four characters of the escape:
            // "4111\x1C1111" becomes "41111111", where keeping "x1C" would split the digits.
            at += 3;
            continue;
        }
        // Letters stay, so numbers with a word between them are not run together: "12 to 34" gives
        // "12to34".
        if (std::isalnum(static_cast<unsigned char>(text[at]))) kept += text[at];
    }
    return kept;
}

bool HoldsSevenDigitsOf(const std::string& text, const std::string& card) {
    const std::string digits = JoinsLeftOut(text);
    // Slides a window of seven over the card, ten positions for 16 digits; a card shorter than
    // seven never matches.
    for (size_t at = 0; at + 7 <= card.size(); ++at)
        if (digits.find(card.substr(at, 7)) != std::string::npos) return true;
    return false;
}

bool Eventually(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        // One last check after the deadline, in case the condition came true during the final
        // sleep. The condition may run many times, so it must bear repeating.
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace acceptance
