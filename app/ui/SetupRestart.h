// Setup OK: stop every interface, take up the stored merchant parameters, start again, so that a record
// stored by the import command reaches the running server. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "app/Layer.h"

class CParamStore;

inline constexpr char kReloadFailedPrefix[] = "Failed ->";

// Runs `stop`, then reloads `store` (when the stored record cannot be taken up, the record in use stays and
// "Failed ->" with the store's status text goes to `report`), then `start`.
void RestartWithStoredParameters(CParamStore& store, const std::function<void()>& stop,
                                 const std::function<void()>& start,
                                 const std::function<void(const std::string&)>& report);
