// The polls of the main window: each runs off the window thread (a job of the
// controller's work, common::WindowJobs) with a copy of what it needs and hands
// its result to the window thread by value. At most one poll of each kind is in flight; closing stops and waits
// for them all.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <stop_token>

#include "monitor/core/cart_poll.h"
#include "monitor/core/order_poll.h"
#include "monitor/core/site_client.h"
#include "monitor/core/site_clock.h"
#include "monitor/core/visitor_poll.h"
#include "monitor/core/visits_chart.h"

namespace common {
class WindowJobs;
}

namespace monitor {

class PollController : public QObject {
    Q_OBJECT
public:
    explicit PollController(QObject* parent = nullptr);
    ~PollController() override;

    void SetLimits(const ClientLimits& limits) { limits_ = limits; }

    // False (and nothing started) while a poll of the kind is still in flight.
    bool StartClock(const SiteAccess& access);
    bool StartVisits(const SiteAccess& access, std::int64_t siteNow, int timeUpdate);
    bool StartVisitors(const SiteAccess& access, std::int64_t siteNow);
    bool StartCarts(const SiteAccess& access, std::int64_t siteNow);
    bool StartOrders(const SiteAccess& access, std::int64_t bias);

    bool ClockInFlight() const { return clockInFlight_; }
    bool VisitsInFlight() const { return visitsInFlight_; }

    // Asks every running poll to stop and waits for them.
    void StopAll();

Q_SIGNALS:
    void ClockDone(const monitor::ClockPoll& poll);
    void VisitsDone(const monitor::VisitsPoll& poll);
    void VisitorsDone(const monitor::VisitorsPoll& poll);
    void CartsDone(const monitor::CartsPoll& poll);
    void OrdersDone(const monitor::OrdersPoll& poll);

private:
    // Runs poll(stop) off the window thread and hands its result to done on
    // this thread; false while the flag says one is in flight.
    template <typename Poll, typename Done>
    bool Run(bool& inFlight, Poll poll, Done done);

    ClientLimits limits_;
    std::unique_ptr<common::WindowJobs> jobs_;
    bool clockInFlight_ = false;
    bool visitsInFlight_ = false;
    bool visitorsInFlight_ = false;
    bool cartsInFlight_ = false;
    bool ordersInFlight_ = false;
};

}  // namespace monitor
