/*
 * Builds the settings form with its control table, and wires the management object so that the
 * pipe answers from the model and the form capture.
 */
#include "app/manage/ProgramManagement.h"

#include <utility>

#include "app/manage/ReadOnlyForm.h"
#include "app/ui/SetupMerchantParametersDlg.h"
#include "app/ui/UpDownControl.h"

SettingsForm MakeSetupSettingsForm(ParamSource params) {
    SettingsForm made;
    auto form = std::make_unique<CSetupMerchantParametersDlg>(std::move(params));
    for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<CUpDownControl*>(control)) control->setProperty(kUpDownProperty, true);
        made.controls.push_back(control);
    }
    made.form = std::move(form);
    return made;
}

// The class declares reader_, runner_ and capture_ before pipe_, so they exist when the pipe's
// sources are made and are destroyed after it.
CProgramManagement::CProgramManagement(const CTrafficModel& model, SettingsFormFactory factory,
                                       std::function<void(const std::string&)> log)
    : reader_(model),
      capture_(std::move(factory), runner_),
      pipe_(ProgramManagementSources(reader_, capture_, log), log) {}
