// What the batch commands work with beyond the database thread's own objects: the merchant parameters, the
// STAN counters, the host selector, the TLS link, the dial-line event, the critical stop and the log. The
// program's objects by default; tests hand in their own. A plain set of pointers, fixed before the database
// thread starts; each object guards itself.
#pragma once

#include <functional>
#include <string>

#include "processor/link/LinkServices.h"

namespace platform {
class Event;
}
class CCriticalStop;
class CHostSelector;
class CLogWriter;
class CParamStore;
class CSynchroStan;

struct CBatchServices {
    CParamStore* params;          // merchant parameters 1 to 4, 6, 12 and 16
    CSynchroStan* stan;           // trace numbers; the item numbers start again after a close
    CHostSelector* hosts;         // the processor host an upload connects to
    CLinkServices link;           // TLS provider, processor-stop event (ends every wait), parameters, log
    platform::Event* dialLine;    // set while the dial line is up; null: never up
    CCriticalStop* criticalStop;  // raised when a confirmed batch cannot be marked closed at all
    CLogWriter* log;
    std::string noteFolder;                       // where the close note lives ("" the working folder)
    std::function<void()> afterTrailerConfirmed;  // tests: runs once the close note is written

    // g_ParamStore, g_SynchroStan, g_HostSelector, the program's link, no dial line, g_CriticalStop, the log
    // writer, the working folder.
    static CBatchServices Program();
};
