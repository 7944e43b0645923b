// The server as the acceptance scenarios see it: started in a working folder of its own, pointed at a
// simulated processor (and modem), serving POS clients on a loop-back port, stopped in order or killed.
// ProgramProcess (ProgramProcess.h) runs the built program as a separate process; an in-process variant on
// the program object can implement the same interface for the cases that need no process of their own.
// Only for tests; one test thread drives it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace acceptance {

// Where the server finds its processor and modem, and the merchant parameters that differ from the sample
// list (number -> value).
struct ServerSetup {
    std::string processorHost = "localhost";
    uint16_t processorPort = 0;
    uint16_t secondaryPort = 0;           // a second processor endpoint on the same host, when not 0
    std::string caFile;                   // the simulated processors' CAs, trusted by the server
    std::string modemDevice, modemLines;  // COM port 1 (a pseudo-terminal and its line file), when set
    std::map<int, std::string> parameters;
    bool managementMode = false;  // started as a management program starts it, so its pipe answers
};

class ServerUnderTest {
public:
    virtual ~ServerUnderTest() = default;

    // Imports the merchant parameters and starts the server; true once it serves POS clients.
    virtual bool Start(const ServerSetup& setup) = 0;
    // Stops it as an administrator does (SIGTERM); its exit status, -1 when it did not exit by itself.
    virtual int Stop() = 0;
    // Ends it at once, as a power cut would (SIGKILL).
    virtual void Kill() = 0;

    virtual uint16_t PosPort() const = 0;
    // The working folder: logs, batch database, state files.
    virtual std::string Folder() const = 0;
    // What it said on its output and error streams, and why a start failed.
    virtual std::string Output() const = 0;
};

// The merchant parameter list the scenarios start from: the documented sample (IP only, certificate checked,
// the start-up test connection made), with `changed` values put in, as the file the import command reads.
std::string ParameterFile(const std::map<int, std::string>& changed);
// The text of every log file in the server's working folder `folder`, one file after another; empty when it
// has none.
std::string AllLogText(const std::string& folder);

}  // namespace acceptance
