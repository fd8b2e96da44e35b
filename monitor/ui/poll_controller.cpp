#include "monitor/ui/poll_controller.h"

#include <QMetaObject>

#include <ctime>

namespace monitor {

PollController::PollController(QObject* parent)
    : QObject(parent), stop_(std::make_shared<std::atomic<bool>>(false)) {
    qRegisterMetaType<monitor::ClockPoll>("monitor::ClockPoll");
    qRegisterMetaType<monitor::VisitsPoll>("monitor::VisitsPoll");
    qRegisterMetaType<monitor::VisitorsPoll>("monitor::VisitorsPoll");
    qRegisterMetaType<monitor::CartsPoll>("monitor::CartsPoll");
    qRegisterMetaType<monitor::OrdersPoll>("monitor::OrdersPoll");
}

PollController::~PollController() { StopAll(); }

void PollController::StopAll() {
    stop_->store(true);
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    workers_.clear();
    stop_ = std::make_shared<std::atomic<bool>>(false);
    clockInFlight_ = visitsInFlight_ = visitorsInFlight_ = cartsInFlight_ = ordersInFlight_ = false;
}

void PollController::Reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

template <typename Job>
void PollController::Launch(Job job) {
    Reap();
    Worker& worker = workers_.emplace_back();
    worker.thread = std::thread([job = std::move(job), stop = stop_, done = &worker.done]() mutable {
        job(*stop);
        done->store(true);
    });
}

template <typename Poll, typename Done>
bool PollController::Run(bool& inFlight, Poll poll, Done done) {
    if (inFlight) return false;
    inFlight = true;
    Launch([this, &inFlight, poll = std::move(poll), done = std::move(done)](std::atomic<bool>& stop) mutable {
        auto result = poll(stop);
        if (stop.load()) return;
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
        [access, limits = limits_](std::atomic<bool>& stop) {
            return PollSiteClock(access, [] { return static_cast<std::int64_t>(std::time(nullptr)); }, limits, &stop);
        },
        [this](const ClockPoll& poll) { Q_EMIT ClockDone(poll); });
}

bool PollController::StartVisits(const SiteAccess& access, std::int64_t siteNow, int timeUpdate) {
    return Run(
        visitsInFlight_,
        [access, siteNow, timeUpdate, limits = limits_](std::atomic<bool>& stop) {
            return PollVisits(access, siteNow, timeUpdate, limits, &stop);
        },
        [this](const VisitsPoll& poll) { Q_EMIT VisitsDone(poll); });
}

bool PollController::StartVisitors(const SiteAccess& access, std::int64_t siteNow) {
    return Run(
        visitorsInFlight_,
        [access, siteNow, limits = limits_](std::atomic<bool>& stop) {
            return PollVisitors(access, siteNow, limits, &stop);
        },
        [this](const VisitorsPoll& poll) { Q_EMIT VisitorsDone(poll); });
}

bool PollController::StartCarts(const SiteAccess& access, std::int64_t siteNow) {
    return Run(
        cartsInFlight_,
        [access, siteNow, limits = limits_](std::atomic<bool>& stop) { return PollCarts(access, siteNow, limits, &stop); },
        [this](const CartsPoll& poll) { Q_EMIT CartsDone(poll); });
}

bool PollController::StartOrders(const SiteAccess& access, std::int64_t bias) {
    return Run(
        ordersInFlight_,
        [access, bias, limits = limits_](std::atomic<bool>& stop) { return PollOrders(access, bias, limits, &stop); },
        [this](const OrdersPoll& poll) { Q_EMIT OrdersDone(poll); });
}

}  // namespace monitor
