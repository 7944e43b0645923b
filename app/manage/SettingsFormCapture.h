// CSettingsFormCapture: the settings form's picture for the management pipe. The pipe server's thread asks
// for it and waits a bounded time; the GUI thread makes the form, turns it read-only, captures it to the
// file and destroys it. CaptureTo on the pipe server's thread; Cancel from any thread; the jobs on the GUI
// thread. Lock: each capture's own state lock (alone; never held while the form is made or written).
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/Layer.h"
#include "app/manage/GuiJobRunner.h"
#include "app/manage/ManagementResponder.h"
#include "platform/Event.h"

// A new settings form, filled from the merchant parameters, with its control table (the controls in table
// order). No form: it could not be made.
struct SettingsForm {
    std::unique_ptr<QWidget> form;
    std::vector<QWidget*> controls;
};
using SettingsFormFactory = std::function<SettingsForm()>;

class CSettingsFormCapture : public ISettingsFormCapture {
public:
    // The time the pipe thread waits for the GUI thread before it answers the dialog error.
    static constexpr uint32_t kDefaultWaitMs = 5000;

    // `runner` must outlive the object.
    CSettingsFormCapture(SettingsFormFactory factory, IGuiJobRunner& runner,
                         uint32_t waitMs = kDefaultWaitMs);

    // Posts the capture to the GUI thread and waits for it, at most the wait time and never past Cancel.
    // A capture given up this way (kNoDialog) is stopped on the GUI thread: a job not yet begun does nothing,
    // and one that was under way removes its file when it ends.
    CaptureOutcome CaptureTo(const std::string& path) override;
    void Cancel() override;

private:
    SettingsFormFactory factory_;
    IGuiJobRunner& runner_;
    const uint32_t waitMs_;
    std::atomic<bool> cancelled_{false};
    platform::Event cancelEvent_{true};
};

// The whole capture on the GUI thread: makes the form off screen, turns it read-only, writes its picture to
// `path` and destroys it.
CaptureOutcome CaptureSettingsForm(const SettingsFormFactory& factory, const std::string& path);
