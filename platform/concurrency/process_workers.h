// How many workers the process runs, decided in one place: the cores it may
// use (a program started under taskset gets fewer), and the one pool that
// every run's picture work shares, so that runs side by side share the cores
// instead of each starting a worker per core; with it, the one budget of the
// memory that pool's pictures hold, so that more cores never mean more memory
// than that.
#pragma once

#include <cstdint>

#include "platform/concurrency/byte_budget.h"
#include "platform/concurrency/job_pool.h"

namespace platform {

// The cores this process may run on, as its affinity mask says; at least 1.
int UsableCores();

// The process's pool for picture work: one worker per usable core (counted
// at the first call), shared by every run. Each run's picture step submits
// its jobs as a group of its own.
JobPool& PicturePool();

// The bytes that the picture pool's workers hold at once for the pictures they
// decode and work, all runs together. With the program's own memory (some
// tens of megabytes) and what the estimates miss, the process stays below
// 1.5 GiB at any number of cores; three 100-megapixel pictures fit side by side.
inline constexpr std::uint64_t kPictureMemoryBytes = std::uint64_t{1} << 30;

// The process's budget of kPictureMemoryBytes for picture work: a worker
// reserves a picture's bytes before it decodes it.
ByteBudget& PictureMemoryBudget();

}  // namespace platform
