/*
 * Answers host names from a table of recent results or through a single worker thread that runs
 * the blocking resolver. A caller queues a job, or joins the one pending for the same name, and
 * waits on the job's event while the worker resolves it outside the lock, stores the answer and
 * wakes the waiters. The jobs, the table and the lock sit in a shared block that the worker
 * co-owns, so it can outlive the cache object. When no thread can be started, the caller runs the
 * resolver itself.
 */
#include "processor/link/HostAddressCache.h"

#include <system_error>
#include <utility>

#include "platform/Clock.h"
#include "platform/Socket.h"

CHostAddressCache::CHostAddressCache()
    : CHostAddressCache([](const std::string& name, uint32_t* address, int* error) {
          return platform::LookUpAddress(name, address, error);
      }) {}

CHostAddressCache::CHostAddressCache(Resolver resolver)
    : shared_(std::make_shared<Shared>(std::move(resolver))) {}

CHostAddressCache::~CHostAddressCache() {
    bool busy = false;
    std::thread thread;
    {
        platform::PlainLock lock(shared_->lock);
        shared_->quit = true;
        busy = shared_->busy;
        // Taken out under the lock but joined after it is released: the worker needs the same lock
        // to see `quit`, so joining while holding it would deadlock.
        thread = std::move(thread_);
    }
    shared_->work.notify_all();
    if (!thread.joinable()) return;
    // A look-up that hangs in the resolver cannot be cut: its thread finishes alone and then ends.
    if (busy) {
        thread.detach();
    } else {
        thread.join();
    }
}

void CHostAddressCache::Run(const std::shared_ptr<Shared>& shared) {
    platform::PlainLock lock(shared->lock);
    // `quit` is tested before the queue, so jobs still queued at shutdown are dropped without
    // asking the resolver.
    for (;;) {
        while (!shared->quit && shared->queue.empty()) shared->work.wait(lock.Native());
        if (shared->quit) return;
        std::shared_ptr<Job> job = std::move(shared->queue.front());
        shared->queue.pop_front();
        shared->busy = true;
        ++shared->calls;
        // The resolver can block for long; holding the lock here would stall callers whose answer
        // is already kept, and the destructor too.
        lock.Native().unlock();
        uint32_t address = 0;
        int error = 0;
        const bool found = shared->resolver(job->name, &address, &error);
        lock.Native().lock();
        shared->busy = false;
        job->found = found;
        job->address = address;
        job->error = error;
        // The minute counts from when the answer arrived, not from when it was asked for, so a
        // slow look-up does not shorten it.
        if (found) shared->kept[job->name] = Kept{address, platform::GetTickCount()};
        // Removed in the same locked section that stores the answer, so a later caller finds
        // either the pending job or its result. After a failure it finds neither and queues a new
        // job.
        shared->pending.erase(job->name);
        // Set last: waiters read the job's fields without the lock and rely on them being written
        // before the event.
        job->done.Set();
    }
}

platform::LookUpResult CHostAddressCache::LookUp(const std::string& name, platform::Event& stop,
                                                 uint32_t timeoutMs, uint32_t* address, int* error) {
    if (platform::AddressFromText(name, address)) return platform::LookUpResult::kFound;
    if (stop.IsSet()) return platform::LookUpResult::kEvent;
    std::shared_ptr<Job> job;
    bool inline_ = false;
    {
        platform::PlainLock lock(shared_->lock);
        auto kept = shared_->kept.find(name);
        if (kept != shared_->kept.end()) {
            if (platform::TickDiff(platform::GetTickCount(), kept->second.foundAt) < kKeepMs) {
                *address = kept->second.address;
                return platform::LookUpResult::kFound;
            }
            shared_->kept.erase(kept);
        }
        if (!started_) {
            try {
                // The thread captures the shared block and not `this`, which may be gone before a
                // hanging look-up returns.
                thread_ = std::thread([shared = shared_] { Run(shared); });
                started_ = true;
            } catch (const std::system_error&) {
                // `started_` stays false, so the next caller that needs a look-up tries again to
                // start the thread.
                inline_ = true;  // no thread to spare: this caller asks the resolver itself
            }
        }
        if (!inline_) {
            // A null slot means that nobody is asking for this name yet. Otherwise the job is
            // joined and not queued again, so two callers for one name cost one resolver call.
            auto& slot = shared_->pending[name];
            if (!slot) {
                slot = std::make_shared<Job>();
                slot->name = name;
                shared_->queue.push_back(slot);
            }
            job = slot;
        }
    }
    if (inline_) {
        // Unbounded, rather than not at all; kept like any other answer.
        uint32_t found = 0;
        int code = 0;
        if (!shared_->resolver(name, &found, &code)) {
            if (error) *error = code;
            return platform::LookUpResult::kNotFound;
        }
        platform::PlainLock lock(shared_->lock);
        ++shared_->calls;
        shared_->kept[name] = Kept{found, platform::GetTickCount()};
        *address = found;
        return platform::LookUpResult::kFound;
    }
    shared_->work.notify_one();
    // The local `job` keeps the result alive even if the worker has dropped its own references.
    // Leaving on the stop or the time-out does not cancel the job.
    switch (platform::Event::WaitAny({&job->done, &stop}, timeoutMs)) {
        case 0:
            if (!job->found) {
                if (error) *error = job->error;
                return platform::LookUpResult::kNotFound;
            }
            *address = job->address;
            return platform::LookUpResult::kFound;
        case 1:
            return platform::LookUpResult::kEvent;
        default:
            return platform::LookUpResult::kTimeout;
    }
}

void CHostAddressCache::Forget(const std::string& name) {
    platform::PlainLock lock(shared_->lock);
    shared_->kept.erase(name);
}

uint64_t CHostAddressCache::ResolverCalls() const {
    platform::PlainLock lock(shared_->lock);
    return shared_->calls;
}
