#include "monitor/ui/poll_controller.h"

#include <QMetaObject>

#include <chrono>
#include <ctime>

namespace monitor {

PollController::PollController(QObject* parent) : QObject(parent) {
    qRegisterMetaType<monitor::ClockPoll>("monitor::ClockPoll");
    qRegisterMetaType<monitor::VisitsPoll>("monitor::VisitsPoll");
    qRegisterMetaType<monitor::VisitorsPoll>("monitor::VisitorsPoll");
    qRegisterMetaType<monitor::CartsPoll>("monitor::CartsPoll");
    qRegisterMetaType<monitor::OrdersPoll>("monitor::OrdersPoll");
}

PollController::~PollController() { StopAll(); }

void PollController::StopAll() {
    stop_.request_stop();
    workers_.clear();  // waits for each poll
    stop_ = std::stop_source();
    clockInFlight_ = visitsInFlight_ = visitorsInFlight_ = cartsInFlight_ = ordersInFlight_ = false;
}

void PollController::Reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->WaitFor(std::chrono::nanoseconds(0))) {
            it = workers_.erase(it);  // its thread has ended
        } else {
            ++it;
        }
    }
}

template <typename Job>
void PollController::Launch(Job job) {
    Reap();
    workers_.push_back(std::make_unique<platform::Background<bool>>(
        [job = std::move(job)](std::stop_token stop) mutable {
            job(stop);
            return true;
        },
        stop_.get_token()));
}

template <typename Poll, typename Done>
bool PollController::Run(bool& inFlight, Poll poll, Done done) {
    if (inFlight) return false;
    inFlight = true;
    Launch([this, &inFlight, poll = std::move(poll), done = std::move(done)](std::stop_token stop) mutable {
        auto result = poll(stop);
        if (stop.stop_requested()) return;
        // Delivered on the window thread; dropped when this object is gone.
        QMetaObject::invokeMethod(
            this,
            [&inFlight, done, result = std::move(result)] {
                inFlight = false;
                done(result);
            },
            Qt::QueuedConnection);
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
