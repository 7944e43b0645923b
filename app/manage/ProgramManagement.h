// CProgramManagement: the program's management pipe and what it answers with: the traffic model's title and
// rows, the program's log folder, and pictures of the settings form made on the GUI thread. Built, started
// and cancelled on the GUI thread; the pipe's responder is called on the pipe server's thread.
#pragma once

#include "app/Layer.h"
#include "app/manage/GuiJobRunner.h"
#include "app/manage/ManagementPipe.h"
#include "app/manage/ManagementResponder.h"
#include "app/manage/SettingsFormCapture.h"
#include "app/shell/TrafficModel.h"
#include "app/ui/FrameHooks.h"

// A new Setup Merchant Parameters form filled from `params`, with its control table: the form's own
// controls in the order they were made (never the widgets inside them), its up-downs marked as such.
SettingsForm MakeSetupSettingsForm(ParamSource params);

class CProgramManagement {
public:
    // `model` must outlive the object; `factory` makes the settings form on the GUI thread; `log` (called on
    // the pipe server's thread) gets the first refused picture of a run.
    CProgramManagement(const CTrafficModel& model, SettingsFormFactory factory,
                       std::function<void(const std::string&)> log = {});
    CProgramManagement(const CProgramManagement&) = delete;
    CProgramManagement& operator=(const CProgramManagement&) = delete;

    // The management pipe that answers with them; started by the interface start in management mode (which
    // logs a failed start itself), stopped with this object.
    CManagementPipe& Pipe() { return pipe_; }
    // Gives up a settings picture being made and refuses later ones; call it before the pipe server stops.
    void Cancel() { pipe_.Responder().Cancel(); }

private:
    // The traffic model as the responder reads it.
    class ModelReader : public IManagementModel {
    public:
        explicit ModelReader(const CTrafficModel& model) : model_(model) {}
        std::string Caption() const override { return model_.Title(); }
        std::vector<std::string> Rows() const override { return model_.Rows(); }

    private:
        const CTrafficModel& model_;
    };

    ModelReader reader_;
    CQtGuiJobRunner runner_;
    CSettingsFormCapture capture_;
    CManagementPipe pipe_;
};
