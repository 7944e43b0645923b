#include "app/ui/SetupRestart.h"

#include "server/params/ParamStore.h"

void RestartWithStoredParameters(CParamStore& store, const std::function<void()>& stop,
                                 const std::function<void()>& start,
                                 const std::function<void(const std::string&)>& report) {
    // Stopped first, so that no interface reads the record while it changes.
    stop();
    if (!store.Reload()) report(kReloadFailedPrefix + store.GetStatusText());
    start();
}
