/*
 * Runs the server program as a child process in a temporary folder that lasts as long as the
 * object, so a restart finds the files of the run before. A start first runs the program once to
 * import the parameters, then spawns it as a server and polls its log files until a further
 * serving line turns up. The child's id is the shared state: a positive id means a child not yet
 * waited for, and whichever method reaps it sets the id back to -1. Stop or kill a running server
 * before starting again, since a new start overwrites that id.
 */
#include "tests/acceptance/ProgramProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/QtLeaks.h"

extern char** environ;

namespace acceptance {

namespace {

using namespace std::chrono_literals;

// Variables the program reads; an inherited one is replaced by the test's own.
const char* const kOwnVariables[] = {
    "KTX_POS_PORT=",        "KTX_PROCESSOR_HOST=", "KTX_PROCESSOR_PORT=", "KTX_PROCESSOR_HOST2=",
    "KTX_PROCESSOR_PORT2=", "SSL_CERT_FILE=",      "KTX_COM1=",           "KTX_COM1_LINES=",
    "KTX_WORKDIR=",         "KTX_RUNTIME_DIR=",    "KTX_DOCUMENTS_DIR=",  "LSAN_OPTIONS="};

// The program says it serves once its POS port listens: in its log (as the program has always logged it).
constexpr char kServingLogLine[] = "TCP/IP Server initialized successfully.";

// The names in the table end in "=", so "KTX_PROCESSOR_HOST=" does not match an entry
// "KTX_PROCESSOR_HOST2=x"; that one needs its own row.
bool Inherited(const char* entry) {
    for (const char* own : kOwnVariables)
        if (std::string(entry).starts_with(own)) return false;
    return true;
}

}  // namespace

// With no log folder yet, the error code form yields no entries and the result is empty. Files
// come in no fixed order, so search or count in the text but do not rely on its sequence.
std::string AllLogText(const std::string& folder) {
    std::string all;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder + "/KELTRIX_LOGS", ec))
        all += FileText(entry.path().string());
    return all;
}

std::string ParameterFile(const std::map<int, std::string>& changed) {
    std::istringstream sample(FileText(SAMPLE_PARAMETERS));
    std::string file, line;
    while (std::getline(sample, line)) {
        const size_t equals = line.find('=');
        if (!line.empty() && line[0] != '#' && equals != std::string::npos) {
            const auto it = changed.find(std::atoi(line.substr(0, equals).c_str()));
            // Keeps all up to the last "|" and replaces the rest: "7=Name|5" with 7 changed to "9"
            // becomes "7=Name|9". Without a "|", npos + 1 wraps to 0 and the new value replaces
            // the whole line.
            if (it != changed.end()) line = line.substr(0, line.rfind('|') + 1) + it->second;
        }
        file += line + "\n";
    }
    return file;
}

ProgramProcess::ProgramProcess() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ktxaccept.XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, so the string then holds the real
    // path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0) Kill();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

// Returns without waiting for the child, or -1 if it could not be spawned; the caller has to reap
// it.
pid_t ProgramProcess::Spawn(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so this one must precede the two opens, whose paths are
    // relative.
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    // Appending keeps the output of the import and of earlier starts, as they all share these
    // files.
    posix_spawn_file_actions_addopen(&actions, 1, "out.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "err.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Each server has its own runtime folder (its single-instance locks), so servers of parallel tests are
    // not second copies of each other; what Qt's libraries keep until exit is no leak of the program's.
    const std::string suppressions = folder_ + "/lsan.supp";
    std::ofstream(suppressions) << testsupport::kQtLeakSuppressions;
    const std::string own[] = {"KTX_RUNTIME_DIR=" + folder_ + "/run",
                               "LSAN_OPTIONS=suppressions=" + suppressions};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (Inherited(*e)) env.push_back(*e);
    // The vector holds bare pointers into these strings, which must live until posix_spawn has
    // returned.
    for (const std::string& e : own) env.push_back(const_cast<char*>(e.c_str()));
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(KTXQUILLON_PROGRAM)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, KTXQUILLON_PROGRAM, &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool ProgramProcess::Running() {
    int status = 0;
    if (pid_ <= 0) return false;
    // WNOHANG gives 0 while the child still runs; only its own id means it has ended and is now
    // reaped.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    startExitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

bool ProgramProcess::Start(const ServerSetup& setup) {
    failure_.clear();
    startExitStatus_ = -1;
    if (!imported_) {
        const std::string file = folder_ + "/parameters.txt";
        std::ofstream(file) << ParameterFile(setup.parameters);
        const pid_t import = Spawn({"--import-parameters", file}, {});
        int status = 0;
        // The status is looked at only once waitpid has returned this child, so the order of these
        // tests matters.
        if (import < 0 || ::waitpid(import, &status, 0) != import || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            failure_ = "the parameter import failed";
            return false;
        }
        // Set only after a successful import, so a start after a failed one tries it again.
        imported_ = true;
    }
    port_ = FreePort();
    std::vector<std::string> environment = {
        "KTX_POS_PORT=" + std::to_string(port_),
        "KTX_PROCESSOR_HOST=" + setup.processorHost,
        "KTX_PROCESSOR_PORT=" + std::to_string(setup.processorPort),
        "SSL_CERT_FILE=" + setup.caFile,
    };
    if (setup.secondaryPort != 0) {
        environment.push_back("KTX_PROCESSOR_HOST2=" + setup.processorHost);
        environment.push_back("KTX_PROCESSOR_PORT2=" + std::to_string(setup.secondaryPort));
    }
    if (!setup.modemDevice.empty()) {
        environment.push_back("KTX_COM1=" + setup.modemDevice);
        environment.push_back("KTX_COM1_LINES=" + setup.modemLines);
    }
    // Served once the log says so a further time (a restart finds the earlier starts' lines there).
    const auto countServed = [this] {
        const std::string log = AllLogText(folder_);
        size_t count = 0;
        for (size_t at = log.find(kServingLogLine); at != std::string::npos;
             at = log.find(kServingLogLine, at + 1))
            ++count;
        return count;
    };
    // Counted before the spawn, or a quick program's line could already be included and the wait
    // would never end in success. After one earlier start this is 1, and the loop waits for 2.
    const size_t before = countServed();
    std::vector<std::string> arguments;
    if (setup.managementMode) arguments.push_back("/launched_by_management");
    pid_ = Spawn(arguments, environment);
    if (pid_ < 0) {
        failure_ = "the program could not be started";
        return false;
    }
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (countServed() > before) return true;
        if (!Running()) {
            failure_ = "the program ended during its start";
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    // The child is left running here with its id kept, so Stop, Kill or the destructor can still
    // end it.
    failure_ = "the program did not serve within 30 s";
    return false;
}

// Gives the program's own exit status, or -1 if none was running or a signal ended it.
int ProgramProcess::Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ProgramProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting here means the process is gone before the caller reads its files or starts it again.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string ProgramProcess::Output() const {
    return (failure_.empty() ? "" : failure_ + "\n") + FileText(folder_ + "/out.txt") +
           FileText(folder_ + "/err.txt");
}

}  // namespace acceptance
