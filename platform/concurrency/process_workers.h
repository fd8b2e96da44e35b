// How many workers the process runs, decided in one place: the cores it may
// use (a program started under taskset gets fewer), and the one pool that
// every run's picture work shares, so that runs side by side share the cores
// instead of each starting a worker per core.
#pragma once

#include "platform/concurrency/job_pool.h"

namespace platform {

// The cores this process may run on, as its affinity mask says; at least 1.
int UsableCores();

// The process's pool for picture work: one worker per usable core (counted
// at the first call), shared by every run. Each run's picture step submits
// its jobs as a group of its own.
JobPool& PicturePool();

}  // namespace platform
