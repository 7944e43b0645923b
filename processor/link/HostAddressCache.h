// The processor hosts' addresses, looked up on one thread that every processor connection shares and kept for
// a minute, so that a sale does not start a thread and ask the resolver for every connection it makes. A
// connection forgets its host's address after a failed connect or handshake, so that the next one asks the
// resolver again (the host may have moved). Thread safe: any thread may call LookUp and Forget; the look-ups
// themselves run one at a time on the cache's own thread, started by the first look-up that needs it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/Event.h"
#include "platform/PlainMutex.h"
#include "platform/SocketEventWait.h"
#include "platform/ThreadAnnotations.h"
#include "processor/link/Layer.h"

class CHostAddressCache {
public:
    // How long an address found is used without asking the resolver again (on the installed clock).
    static constexpr uint32_t kKeepMs = 60000;

    // Answers a name: true with its first IPv4 address (network byte order), or false with the resolver's
    // error code. May block as long as the resolver does.
    using Resolver = std::function<bool(const std::string& name, uint32_t* address, int* error)>;

    // Looks names up with the system's resolver (platform::LookUpAddress).
    CHostAddressCache();
    // Looks names up with `resolver` (tests).
    explicit CHostAddressCache(Resolver resolver);
    // Ends the look-up thread. One still waiting on the resolver is left to finish alone: it then touches
    // only what it shares with no one but itself.
    ~CHostAddressCache();
    CHostAddressCache(const CHostAddressCache&) = delete;
    CHostAddressCache& operator=(const CHostAddressCache&) = delete;

    // The address of `name`: a dotted address at once; a name from what was kept when it was found less than
    // kKeepMs ago, else from the look-up thread (callers asking for the same name share one look-up). The
    // wait ends when the look-up answers, `stop` is set (kEvent) or `timeoutMs` passes on the clock
    // (kTimeout); the look-up goes on and keeps its answer for the next caller. `error` gets the resolver's
    // code for kNotFound. A failed look-up is not kept.
    platform::LookUpResult LookUp(const std::string& name, platform::Event& stop, uint32_t timeoutMs,
                                  uint32_t* address, int* error) KX_EXCLUDES(shared_->lock);
    // Drops the address kept for `name`: the next LookUp asks the resolver.
    void Forget(const std::string& name) KX_EXCLUDES(shared_->lock);
    // Look-ups the resolver was asked for since construction (for tests and the log).
    uint64_t ResolverCalls() const KX_EXCLUDES(shared_->lock);

private:
    // One name's look-up in progress; its waiters hold it too.
    struct Job {
        std::string name;
        platform::Event done{true};
        bool found = false;  // written before `done` is set, read after
        uint32_t address = 0;
        int error = 0;
    };
    struct Kept {
        uint32_t address;
        uint32_t foundAt;  // tick count
    };
    // What the look-up thread shares with the callers. The thread holds it too, so that a thread left to
    // finish a hanging look-up after the cache is gone still has it.
    struct Shared {
        explicit Shared(Resolver r) : resolver(std::move(r)) {}
        const Resolver resolver;
        mutable platform::PlainMutex lock;
        std::condition_variable work;  // a job was queued, or the thread is to end
        std::map<std::string, Kept> kept KX_GUARDED_BY(lock);
        std::map<std::string, std::shared_ptr<Job>> pending KX_GUARDED_BY(lock);  // queued or running
        std::deque<std::shared_ptr<Job>> queue KX_GUARDED_BY(lock);
        bool quit KX_GUARDED_BY(lock) = false;
        bool busy KX_GUARDED_BY(lock) = false;  // the thread is in the resolver
        uint64_t calls KX_GUARDED_BY(lock) = 0;
    };

    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_ KX_GUARDED_BY(shared_->lock);  // started by the first look-up that needs it
    bool started_ KX_GUARDED_BY(shared_->lock) = false;
};
