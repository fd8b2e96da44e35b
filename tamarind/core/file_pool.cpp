/*
 * A function-local static builds the pool once, even when first calls coincide.
 */
#include "tamarind/core/file_pool.h"

#include "platform/concurrency/process_workers.h"

namespace tamarind {

platform::JobPool& FilePool() {
    static platform::JobPool pool(platform::UsableCores());
    return pool;
}

}  // namespace tamarind
