#pragma once

namespace kestrel {

// Where a run was started: by the user ("Выполнить", on the window's thread) or
// by the scheduler (on a worker thread with its own settings snapshot). The two
// differ in a few rules (trimming, separators, how failures are reported).
enum class RunMode { Interactive, Scheduled };

}  // namespace kestrel
