// What the batch commands work with beyond the server context and the STAN counters that the database thread
// holds (queue, parameters, current batch number, critical stop, processor-stop event, log): the host
// selector, the TLS provider and the dial line's event and flag. The program's objects by default; tests hand
// in their own. A plain set of pointers, fixed before the database thread starts; each object guards itself.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace platform {
class Event;
}
class CHostSelector;
class CSspiProvider;

struct CBatchServices {
    CHostSelector* hosts;                         // the processor host an upload connects to
    CSspiProvider* provider;                      // the TLS credential
    platform::Event* dialLine;                    // set while the dial line is up; null: never up
    const std::atomic<bool>* dialBackupRunning;   // a dial backup serves the dial line; null: assume it does
    std::string noteFolder;                       // where the close note lives ("" the working folder)
    std::function<void()> afterTrailerConfirmed;  // tests: runs once the close note is written

    // g_HostSelector, g_SspiProvider, g_DialLineEvent, g_DialBackupRunning, the working
    // folder.
    static CBatchServices Program();
};
