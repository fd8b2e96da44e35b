// The reporter of a scheduled run: what the run says becomes lines of its log.
#pragma once

#include "kestrel/core/stage/run_log.h"
#include "kestrel/core/stage/run_presenters.h"
#include "platform/text/date_time.h"

namespace kestrel {

// A scheduled run's reporter: its lines go to the log file; it shows nothing
// and answers every question No; the run stops at its next row once its
// handle is asked to.
class LogReporter final : public LinePresenter {
public:
    explicit LogReporter(RunLog& log, const platform::Clock& clock = platform::SystemClock::Instance())
        : LinePresenter(log, clock) {}
};

}  // namespace kestrel
