// A clock for whole-program tests, loaded with LD_PRELOAD: while the variable
// QUORVELL_FIXED_BOOTTIME_MS holds a number of milliseconds, CLOCK_BOOTTIME
// reads that number, so a run of `quorvell` takes a known seed. Every other
// clock, and CLOCK_BOOTTIME without the variable, is the system's.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

extern "C" int clock_gettime(clockid_t clock, timespec* now)
{
    const char* fixed = std::getenv("QUORVELL_FIXED_BOOTTIME_MS");
    if (clock == CLOCK_BOOTTIME && fixed != nullptr) {
        const uint64_t milliseconds = std::strtoull(fixed, nullptr, 10);
        now->tv_sec = static_cast<time_t>(milliseconds / 1000u);
        now->tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
        return 0;
    }
    using ClockGetTime = int (*)(clockid_t, timespec*);
    static const auto system = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return system(clock, now);
}
