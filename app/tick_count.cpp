#include "app/tick_count.h"

#include <time.h>

namespace quorvell {

uint32_t ReadTickCount()
{
    // CLOCK_BOOTTIME counts from boot and keeps counting through suspend.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

}  // namespace quorvell
