#include "app/manage/SettingsFormCapture.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/manage/ReadOnlyForm.h"
#include "app/manage/WindowCapture.h"
#include "app/ui/GuiThread.h"
#include "platform/PlainMutex.h"

namespace {

// One capture's state, shared by the waiting pipe thread and the job on the GUI thread (which may outlive
// the wait).
struct CaptureJob {
    platform::PlainMutex lock;
    // The pipe thread no longer waits: do nothing, or remove what was written.
    bool givenUp KX_GUARDED_BY(lock) = false;
    bool finished KX_GUARDED_BY(lock) = false;  // the outcome is set
    CaptureOutcome outcome KX_GUARDED_BY(lock) = CaptureOutcome::kNoDialog;
    platform::Event done{true};

    bool IsGivenUp() KX_EXCLUDES(lock) {
        platform::PlainLock guard(lock);
        return givenUp;
    }
};

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

CSettingsFormCapture::CSettingsFormCapture(SettingsFormFactory factory, IGuiJobRunner& runner,
                                           uint32_t waitMs)
    : factory_(std::move(factory)), runner_(runner), waitMs_(waitMs) {}

CaptureOutcome CSettingsFormCapture::CaptureTo(const std::string& path) {
    if (cancelled_) return CaptureOutcome::kNoDialog;
    auto job = std::make_shared<CaptureJob>();
    const bool posted = runner_.Post([job, factory = factory_, path] {
        if (job->IsGivenUp()) return;  // the wait ended before the GUI thread came to it
        const CaptureOutcome outcome = CaptureSettingsForm(factory, path);
        platform::PlainLock guard(job->lock);
        if (job->givenUp) {
            if (outcome == CaptureOutcome::kWritten) RemoveFile(path);  // nobody will hear of it
            return;
        }
        job->outcome = outcome;
        job->finished = true;
        job->done.Set();
    });
    if (!posted) return CaptureOutcome::kNoDialog;

    platform::Event::WaitAny({&job->done, &cancelEvent_}, waitMs_);
    platform::PlainLock guard(job->lock);
    if (job->finished) return job->outcome;  // finished just as the wait ended: its answer stands
    job->givenUp = true;
    return CaptureOutcome::kNoDialog;
}

void CSettingsFormCapture::Cancel() {
    cancelled_ = true;
    cancelEvent_.Set();
}

CaptureOutcome CaptureSettingsForm(const SettingsFormFactory& factory, const std::string& path) {
    AssertInGuiThread("CaptureSettingsForm");
    SettingsForm made = factory ? factory() : SettingsForm{};
    if (!made.form) return CaptureOutcome::kNoDialog;
    // Laid out and polished as if shown, without appearing on the operator's screen.
    made.form->setAttribute(Qt::WA_DontShowOnScreen);
    made.form->show();
    if (!MakeDialogReadOnly(made.form.get(), made.controls)) return CaptureOutcome::kNotPrepared;
    return CaptureWindowToBitmapFile(made.form.get(), path) ? CaptureOutcome::kWritten
                                                            : CaptureOutcome::kNotWritten;
}
