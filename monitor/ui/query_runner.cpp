#include "monitor/ui/query_runner.h"

#include <QEvent>
#include <QMetaObject>
#include <QVariant>

#include <algorithm>
#include <chrono>

namespace monitor {

namespace {

// A window may wait for queries of more than one runner (the product list for
// its page and for a product card): the wait cursor stays until the last ends.
constexpr char kWaits[] = "monitorQueriesWaiting";
constexpr char kHadCursor[] = "monitorCursorBeforeWaiting";
constexpr char kCursor[] = "monitorCursorBefore";

void BeginWait(QWidget& window) {
    const int waits = window.property(kWaits).toInt();
    if (waits == 0) {
        window.setProperty(kHadCursor, window.testAttribute(Qt::WA_SetCursor));
        window.setProperty(kCursor, QVariant::fromValue(window.cursor()));
        window.setCursor(Qt::WaitCursor);
    }
    window.setProperty(kWaits, waits + 1);
}

void EndWait(QWidget& window) {
    const int waits = window.property(kWaits).toInt() - 1;
    window.setProperty(kWaits, std::max(waits, 0));
    if (waits > 0) return;
    if (window.property(kHadCursor).toBool())
        window.setCursor(window.property(kCursor).value<QCursor>());
    else
        window.unsetCursor();
}

}  // namespace

QueryRunner::QueryRunner(QObject* parent) : QObject(parent) {}

QueryRunner::~QueryRunner() {
    EndWaiting();
    for (auto& job : jobs_) job->call->RequestStop();
    jobs_.clear();  // waits for each call
}

bool QueryRunner::StartJob(QWidget* waiting, Work work) {
    if (Busy()) return false;
    Reap();
    auto& job = *jobs_.emplace_back(std::make_unique<Job>());
    job.id = next_++;
    current_ = job.id;
    waiting_ = waiting;
    if (waiting) {
        BeginWait(*waiting);
        waiting->installEventFilter(this);
        waitingGone_ = connect(waiting, &QObject::destroyed, this, [this] {
            waiting_ = nullptr;  // its cursor and filter went with it
            Abandon();
        });
    }
    job.call = std::make_unique<platform::Background<bool>>(
        [this, id = job.id, work = std::move(work)](std::stop_token stop) mutable {
            std::function<void()> deliver;
            try {
                deliver = work(stop);
            } catch (...) {
                deliver = nullptr;  // the work reports its own failures; anything else ends the query quietly
            }
            if (stop.stop_requested()) return false;
            // Handed to this object's thread; this object waits for the call
            // before it goes, so it is there to receive.
            QMetaObject::invokeMethod(
                this, [this, id, deliver = std::move(deliver)] { Deliver(id, deliver); }, Qt::QueuedConnection);
            return true;
        });
    return true;
}

void QueryRunner::Deliver(std::uint64_t id, const std::function<void()>& deliver) {
    Reap();
    if (id != current_) return;  // abandoned meanwhile
    EndWaiting();
    current_ = 0;
    // The window may run a modal window here, or start the next query.
    if (deliver) deliver();
    Q_EMIT Ended();
}

void QueryRunner::Abandon() {
    if (!Busy()) return;
    for (auto& job : jobs_)
        if (job->id == current_) job->call->RequestStop();
    EndWaiting();
    current_ = 0;
    Q_EMIT Ended();
}

void QueryRunner::EndWaiting() {
    disconnect(waitingGone_);
    if (QWidget* waiting = waiting_.data()) {
        waiting->removeEventFilter(this);
        EndWait(*waiting);
    }
    waiting_ = nullptr;
}

void QueryRunner::Reap() {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if ((*it)->call->WaitFor(std::chrono::nanoseconds(0))) {
            it = jobs_.erase(it);  // its thread has ended
        } else {
            ++it;
        }
    }
}

bool QueryRunner::eventFilter(QObject* watched, QEvent* event) {
    // Closing the waiting window (hiding it, not minimising it) abandons the query.
    if (watched == waiting_ && event->type() == QEvent::Hide && !event->spontaneous()) Abandon();
    return QObject::eventFilter(watched, event);
}

}  // namespace monitor
