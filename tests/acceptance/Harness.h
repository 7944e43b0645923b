// What the acceptance scenarios read and drive around the server: a logged-in POS session that keeps every
// reply, the simulated processor's journal in short words, the rows of the batch database, the simulated
// modem as a process of its own, and the scan for card data. Only for tests; one test thread drives each.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/PosClient.h"
#include "tools/SimProcessor.h"

namespace acceptance {

// A clear request text written with '|' for FS.
std::string Fields(std::string text);

// The final answer to one request, as a client reads it.
struct Answer {
    std::string queued;  // the clear acknowledgement's text ("" when none came)
    std::string code, status, text;
    std::string document;  // the decrypted final reply
    std::string Get(const std::string& element) const;
};

class PosSession {
public:
    // Connects to the POS port and logs in; Ready tells whether it worked.
    explicit PosSession(uint16_t port);
    bool Ready() const { return ready_; }
    // Sends one request, with `trace` as its trace text (UserTraceData), and reads its acknowledgement and
    // final reply; `thenAbort` sends an abort right behind the request, before anything is read.
    Answer Send(const std::string& request, bool acknowledged = true, bool thenAbort = false,
                const std::string& trace = "lane 1");
    // Sends bytes as they stand (an abort, for instance).
    bool SendRaw(const std::string& bytes) { return client_.SendRaw(bytes); }
    // A request laid out as the client lays it out, with `form` in the form's place, to be sent raw.
    std::string Envelope(const std::string& request, const std::string& trace, char form) {
        return client_.BuildRequest(Fields(request), trace, form);
    }
    std::optional<tools::Frame> ReadFrame(int timeoutMs) { return client_.ReadFrame(timeoutMs); }
    // Every document the server sent this session, decrypted.
    const std::vector<std::string>& Documents() const { return documents_; }

private:
    tools::PosClient client_;
    bool ready_ = false;
    std::vector<std::string> documents_;
};

// An abort: it cancels the client's requests that still wait in the queue, and gets no answer of its own.
inline constexpr char kAbort[] =
    "lane 1\x1c"
    "A00\x02\x03";

// A processor message in short words: "authorisation 01 00001250", "completion 01 COMPLETED",
// "reversal 05", "balance 09 00000000", "debit 11 00002000", "batch header", "batch detail",
// "batch trailer", or "unknown".
std::string Describe(const std::string& message);
// The messages received from `from` on, described.
std::vector<std::string> Journal(const tools::SimProcessor& sim, size_t from = 0);

// The BATCH table's rows in Id order, each as "TranCode Status Purchase Auth open|closed Sequence"
// (amounts as stored), read from the batch database in `folder` while the server may run.
std::vector<std::string> BatchRows(const std::string& folder, const std::string& where = "1");
// One value of the batch database (the first column of the first row), "" when none.
std::string BatchValue(const std::string& folder, const std::string& sql);
// Runs statements on the batch database (for a state the scenario needs before the server starts).
bool BatchExecute(const std::string& folder, const std::string& sql);

// The simulated modem (modem_sim) as a process of its own on a pseudo-terminal, with its line file in
// `folder`, started with `options` (its switches, e.g. {"--dial", "busy"}); Messages() are the frames' texts
// it received, in order.
class ModemProcess {
public:
    explicit ModemProcess(const std::string& folder, const std::vector<std::string>& options = {});
    ~ModemProcess();
    ModemProcess(const ModemProcess&) = delete;
    ModemProcess& operator=(const ModemProcess&) = delete;
    bool Running() const { return !device_.empty(); }
    const std::string& Device() const { return device_; }
    const std::string& LinesFile() const { return lines_; }
    std::vector<std::string> Messages() const;

private:
    pid_t pid_ = -1;
    std::string out_, device_, lines_;
};

// Every run of 13 to 19 digits that passes the Luhn check, in `text`; runs inside a longer hexadecimal text
// (key blobs, cipher text) or joined to a letter (the processor's reply codes, which hold the batch and item
// numbers) are not card data and are skipped.
std::vector<std::string> CardNumbersIn(const std::string& text);
// The same over every value of the batch database in `folder` and every other file under it, each finding
// prefixed with where it was found.
std::vector<std::string> CardNumbersInFolder(const std::string& folder);

// `text` with what may join groups of digits left out: every byte that is neither an ASCII letter nor a
// digit, and the log's \xNN escapes whole.
std::string JoinsLeftOut(const std::string& text);
// True when `text` holds seven consecutive digits of `card`, whatever joins them.
bool HoldsSevenDigitsOf(const std::string& text, const std::string& card);

// Polls `condition` in real time, at most `seconds`.
bool Eventually(const std::function<bool()>& condition, int seconds = 10);

}  // namespace acceptance
