/*
 * Runs five kinds of poll in background jobs and reports each result as a signal. Each Start
 * method packs its arguments and the current limits into a closure for Run, which guards the kind
 * with its own flag, starts the job and posts the result back. The flag clears just before the
 * signal goes out, so a slot may start the next poll of that kind at once.
 */
#include "monitor/ui/poll_controller.h"

#include <ctime>

#include "common/ui/window_jobs.h"

namespace monitor {

PollController::PollController(QObject* parent)
    : QObject(parent), jobs_(std::make_unique<common::WindowJobs>(nullptr)) {
    // Registered under the names used in the signals, so that the results can travel through
    // queued connections and be read back from a QVariant.
    qRegisterMetaType<monitor::ClockPoll>("monitor::ClockPoll");
    qRegisterMetaType<monitor::VisitsPoll>("monitor::VisitsPoll");
    qRegisterMetaType<monitor::VisitorsPoll>("monitor::VisitorsPoll");
    qRegisterMetaType<monitor::CartsPoll>("monitor::CartsPoll");
    qRegisterMetaType<monitor::OrdersPoll>("monitor::OrdersPoll");
}

// The jobs hold references to the flags and a pointer to this object, so they must end before the
// members are destroyed.
PollController::~PollController() { StopAll(); }

void PollController::StopAll() {
    jobs_->Work().WaitAll();  // each poll stopped, its result dropped
    // A stopped poll never reaches the closure that clears its flag. Without this reset that kind
    // would refuse to start from then on.
    clockInFlight_ = visitsInFlight_ = visitorsInFlight_ = cartsInFlight_ = ordersInFlight_ = false;
}

template <typename Poll, typename Done>
bool PollController::Run(bool& inFlight, Poll poll, Done done) {
    if (inFlight) return false;
    inFlight = true;
    // The flag is captured by reference and so has to be a member that outlives the job; poll and
    // done are moved in and belong to the job.
    jobs_->Start([&inFlight, poll = std::move(poll), done = std::move(done)](common::WindowWork::Job& job) mutable {
        auto result = poll(job.StopToken());
        // A stop seen here leaves the flag set, and StopAll clears it after the wait.
        if (job.StopRequested()) return;
        // Delivered on the window thread; dropped once stopped.
        job.Post([&inFlight, done, result = std::move(result)] {
            inFlight = false;
            done(result);
        });
    });
    return true;
}

bool PollController::StartClock(const SiteAccess& access) {
    return Run(
        clockInFlight_,
        [access, limits = limits_](std::stop_token stop) {
            return PollSiteClock(access, [] { return static_cast<std::int64_t>(std::time(nullptr)); }, limits, stop);
        },
        [this](const ClockPoll& poll) { Q_EMIT ClockDone(poll); });
}

bool PollController::StartVisits(const SiteAccess& access, std::int64_t siteNow, int timeUpdate) {
    return Run(
        visitsInFlight_,
        [access, siteNow, timeUpdate, limits = limits_](std::stop_token stop) {
            return PollVisits(access, siteNow, timeUpdate, limits, stop);
        },
        [this](const VisitsPoll& poll) { Q_EMIT VisitsDone(poll); });
}

bool PollController::StartVisitors(const SiteAccess& access, std::int64_t siteNow) {
    return Run(
        visitorsInFlight_,
        [access, siteNow, limits = limits_](std::stop_token stop) {
            return PollVisitors(access, siteNow, limits, stop);
        },
        [this](const VisitorsPoll& poll) { Q_EMIT VisitorsDone(poll); });
}

bool PollController::StartCarts(const SiteAccess& access, std::int64_t siteNow) {
    return Run(
        cartsInFlight_,
        [access, siteNow, limits = limits_](std::stop_token stop) { return PollCarts(access, siteNow, limits, stop); },
        [this](const CartsPoll& poll) { Q_EMIT CartsDone(poll); });
}

bool PollController::StartOrders(const SiteAccess& access, std::int64_t bias) {
    return Run(
        ordersInFlight_,
        [access, bias, limits = limits_](std::stop_token stop) { return PollOrders(access, bias, limits, stop); },
        [this](const OrdersPoll& poll) { Q_EMIT OrdersDone(poll); });
}

}  // namespace monitor
