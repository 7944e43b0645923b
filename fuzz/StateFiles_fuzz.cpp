// Any bytes in the state files read at start end in a number, a note or a reason, or in a clear refusal,
// without a crash. The first input byte chooses the file and the rest is its content:
//   0, 1: SynchroStan.dat / SynchroStan2.dat: the next number is 1..999999 (0 only for an empty file, with
//         its error), a counter started again on the rewritten file never issues it twice, and the start's
//         look at the file finds a number or none in any regular file;
//   2:    BatchCloseNote.dat: a note is read back only when the file is exactly the note of a nine-digit
//         batch number, otherwise it is damaged;
//   3:    CriticalInfo.Dat: the start's check refuses the start and reports the stored reason, read as an
//         archived string (which archives back to a string that reads the same), or says the file is
//         unreadable; the file is left in place.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/StartupChecks.h"
#include "platform/SmallFile.h"
#include "processor/batch/BatchCloseNote.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/log/ArchivedString.h"
#include "server/log/CriticalStop.h"
#include "tests/support/TestLog.h"

namespace {

constexpr int kMaximum = 999999;

void Check(bool condition) {
    if (!condition) std::abort();
}

// A folder of its own for the files, removed when the run ends normally.
const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/dev/shm/statefiles_fuzz.XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        static std::string made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return made;
    }();
    return folder;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good());
}

void CheckCounter(bool primary, const std::string& content) {
    const std::string& folder = Folder();
    WriteFile(folder + "/" + (primary ? kPrimaryStanFile : kSecondaryStanFile), content);
    std::string error;
    CSynchroStan counter(testsupport::TestLog(), folder, 1);
    // The start's look at the file, before numbers are taken. It is stricter than the counter (a line that
    // starts with a CR before its digits is no number to it, while the counter reads one), so only its
    // outcome for any regular file is checked here.
    std::string reason;
    const CSynchroStan::EFileState state = counter.CheckFile(primary, kMaximum, reason);
    Check(state == CSynchroStan::EFileState::kNumber || state == CSynchroStan::EFileState::kNoNumber ||
          state == CSynchroStan::EFileState::kOutOfRange);
    const int first = counter.Next(primary, error, kMaximum, -1);
    if (content.empty()) {
        Check(first == 0 && !error.empty() && state == CSynchroStan::EFileState::kNoNumber);
        return;
    }
    Check(first >= 1 && first <= kMaximum && error.empty());
    // A restart reads what the first counter wrote.
    CSynchroStan restarted(testsupport::TestLog(), folder, 1);
    const int second = restarted.Next(primary, error, kMaximum, -1);
    Check(error.empty() && second == (first == kMaximum ? 1 : first + 1));
}

void CheckCloseNote(const std::string& content) {
    WriteFile(Folder() + "/" + kBatchCloseNoteFile, content);
    CBatchCloseNote note(Folder());
    bool damaged = true;
    const std::optional<std::string> batchNo = note.Read(damaged);
    Check(batchNo.has_value() != damaged);
    if (!batchNo) return;
    Check(batchNo->size() == 9);
    const std::string exact = "trailer confirmed for batch " + *batchNo;
    Check(content == exact || content == exact + "\n");
}

void CheckCriticalInfo(const std::string& content) {
    // The start reads the file from the working folder: the check runs in the files' folder, and the fuzzer
    // goes back to its own (where it writes what it finds) at once.
    const std::string path = Folder() + "/" + kCriticalInfoFile;
    WriteFile(path, content);
    static const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(home >= 0 && ::chdir(Folder().c_str()) == 0);
    std::string message;
    const bool started = CheckCriticalStop(message);
    Check(::fchdir(home) == 0);
    Check(!started);
    Check(std::filesystem::is_regular_file(path));

    std::string reason = "unchanged";
    size_t consumed = 0;
    if (!ReadArchivedString(content, reason, &consumed)) {
        Check(reason == "unchanged" && message == kCriticalInfoUnreadableText);
        return;
    }
    Check(message ==
          (content.size() > platform::kSmallFileDefaultCap ? kCriticalInfoUnreadableText : reason));
    Check(consumed <= content.size() && reason.size() <= consumed);
    Check(content.compare(consumed - reason.size(), reason.size(), reason) == 0);
    std::string again;
    size_t againConsumed = 0;
    const std::string archived = ArchiveString(reason);
    Check(ReadArchivedString(archived, again, &againConsumed));
    Check(again == reason && againConsumed == archived.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0:
        case 1:
            CheckCounter(data[0] % 4 == 0, content);
            break;
        case 2:
            CheckCloseNote(content);
            break;
        default:
            CheckCriticalInfo(content);
            break;
    }
    return 0;
}
