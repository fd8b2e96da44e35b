/*
 * Sizes the shared job pool by the affinity mask; pool and budget are function-local statics, each
 * built on its first call.
 */
#include "platform/concurrency/process_workers.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    // hardware_concurrency() may give 0 when the number is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

JobPool& PicturePool() {
    static JobPool pool(UsableCores());
    return pool;
}

ByteBudget& PictureMemoryBudget() {
    static ByteBudget budget(kPictureMemoryBytes);
    return budget;
}

}  // namespace platform
