// Runs jobs on the GUI thread for other threads: Post queues a job and returns at once (it never waits for
// the GUI thread). Post may be called from any thread; the job runs on the GUI thread when its event loop
// next handles events.
#pragma once

#include <functional>

#include "app/Layer.h"

class IGuiJobRunner {
public:
    virtual ~IGuiJobRunner() = default;
    // False when there is no GUI thread to run it.
    virtual bool Post(std::function<void()> job) = 0;
};

// The Qt runner: the job is queued to the application object's thread (the GUI thread).
class CQtGuiJobRunner : public IGuiJobRunner {
public:
    bool Post(std::function<void()> job) override;
};
