// The workers the road's file work runs on: one per core the process may use,
// started at the first call and shared by every conversion.
#pragma once

#include "platform/concurrency/job_pool.h"

namespace tamarind {

platform::JobPool& FilePool();

}  // namespace tamarind
