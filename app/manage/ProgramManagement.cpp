#include "app/manage/ProgramManagement.h"

#include <utility>

CProgramManagement::CProgramManagement(const CTrafficModel& model, SettingsFormFactory factory)
    : reader_(model),
      capture_(std::move(factory), runner_),
      responder_(ProgramManagementSources(reader_, capture_)) {}
