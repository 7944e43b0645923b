// The built server program as a separate process: a fresh temporary working folder, the merchant parameters
// imported with the program's own import command, the processor endpoint, its CA and the modem's device in
// the environment, the POS port on a free loop-back port. Output goes to out.txt and err.txt in the folder.
// The folder is removed when the object goes (a server still running is killed first). Only for tests; one
// test thread drives it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/acceptance/ServerUnderTest.h"
#include "tests/support/FileAndPort.h"

namespace acceptance {

class ProgramProcess : public ServerUnderTest {
public:
    ProgramProcess();
    ~ProgramProcess() override;
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // A second Start after Stop or Kill restarts the program in the same folder (a fresh POS port), without
    // importing the parameters again.
    bool Start(const ServerSetup& setup) override;
    int Stop() override;
    void Kill() override;

    uint16_t PosPort() const override { return port_; }
    std::string Folder() const override { return folder_; }
    std::string Output() const override;
    // The running program's process id (its management pipe is named after it), -1 when none runs.
    pid_t ProcessId() const { return pid_; }
    // The exit status of a program that ended during its Start, -1 when none did.
    int StartExitStatus() const { return startExitStatus_; }

private:
    pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);
    bool Running();

    std::string folder_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool imported_ = false;
    int startExitStatus_ = -1;
    std::string failure_;
};

// Shared by the scenarios.
using testsupport::FileText;
using testsupport::FreePort;

}  // namespace acceptance
