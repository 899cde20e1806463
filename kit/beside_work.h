#pragma once

#include <functional>

#include <pthread.h>

namespace quorvell::kit {

// Work run beside the calling thread: on a thread of its own when the system
// gives one, otherwise at once on the caller's, before StartBeside returns.
// Either way the work and its results are the same; only the time differs.
// The record must stay where it is until FinishBeside has returned.
struct BesideWork {
    std::function<void()> work;
    pthread_t thread{};
    bool running = false;
};

inline void* RunBesideWork(void* beside)
{
    static_cast<BesideWork*>(beside)->work();
    return nullptr;
}

inline void StartBeside(BesideWork& beside)
{
    beside.running = ::pthread_create(&beside.thread, nullptr, RunBesideWork, &beside) == 0;
    if (!beside.running) {
        beside.work();
    }
}

// Waits for the work started by StartBeside to end.
inline void FinishBeside(BesideWork& beside)
{
    if (beside.running) {
        ::pthread_join(beside.thread, nullptr);
        beside.running = false;
    }
}

}  // namespace quorvell::kit
