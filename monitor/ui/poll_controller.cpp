#include "monitor/ui/poll_controller.h"

#include <QMetaObject>

#include <ctime>

namespace monitor {

PollController::PollController(QObject* parent)
    : QObject(parent), stop_(std::make_shared<std::atomic<bool>>(false)) {
    qRegisterMetaType<monitor::ClockPoll>("monitor::ClockPoll");
    qRegisterMetaType<monitor::VisitsPoll>("monitor::VisitsPoll");
}

PollController::~PollController() { StopAll(); }

void PollController::StopAll() {
    stop_->store(true);
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    workers_.clear();
    stop_ = std::make_shared<std::atomic<bool>>(false);
    clockInFlight_ = visitsInFlight_ = false;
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

bool PollController::StartClock(const SiteAccess& access) {
    if (clockInFlight_) return false;
    clockInFlight_ = true;
    Launch([this, access, limits = limits_](std::atomic<bool>& stop) {
        ClockPoll poll = PollSiteClock(access, [] { return static_cast<std::int64_t>(std::time(nullptr)); }, limits, &stop);
        if (stop.load()) return;
        // Delivered on the window thread; dropped when this object is gone.
        QMetaObject::invokeMethod(
            this,
            [this, poll = std::move(poll)] {
                clockInFlight_ = false;
                Q_EMIT ClockDone(poll);
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool PollController::StartVisits(const SiteAccess& access, std::int64_t siteNow, int timeUpdate) {
    if (visitsInFlight_) return false;
    visitsInFlight_ = true;
    Launch([this, access, siteNow, timeUpdate, limits = limits_](std::atomic<bool>& stop) {
        VisitsPoll poll = PollVisits(access, siteNow, timeUpdate, limits, &stop);
        if (stop.load()) return;
        QMetaObject::invokeMethod(
            this,
            [this, poll = std::move(poll)] {
                visitsInFlight_ = false;
                Q_EMIT VisitsDone(poll);
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace monitor
