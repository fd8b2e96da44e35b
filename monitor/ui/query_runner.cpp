#include "monitor/ui/query_runner.h"

#include <QEvent>
#include <QMetaObject>
#include <QVariant>

#include <algorithm>

#include "common/ui/window_jobs.h"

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

QueryRunner::QueryRunner(QObject* parent)
    : QObject(parent), jobs_(std::make_unique<common::WindowJobs>(nullptr)) {}

QueryRunner::~QueryRunner() {
    EndWaiting();
    jobs_.reset();  // stops every query and waits for it
}

bool QueryRunner::StartJob(QWidget* waiting, Work work) {
    if (Busy()) return false;
    waiting_ = waiting;
    if (waiting) {
        BeginWait(*waiting);
        waiting->installEventFilter(this);
        waitingGone_ = connect(waiting, &QObject::destroyed, this, [this] {
            waiting_ = nullptr;  // its cursor and filter went with it
            Abandon();
        });
    }
    current_ = jobs_->Start([this, work = std::move(work)](common::WindowWork::Job& job) mutable {
        std::function<void()> deliver;
        try {
            deliver = work(job.StopToken());
        } catch (...) {
            deliver = nullptr;  // the work reports its own failures; anything else ends the query quietly
        }
        if (job.StopRequested()) return;
        // Dropped once the query is abandoned.
        job.Post([this, id = job.Id(), deliver = std::move(deliver)] { Deliver(id, deliver); });
    });
    return true;
}

void QueryRunner::Deliver(common::WindowWork::JobId id, const std::function<void()>& deliver) {
    if (id != current_) return;  // abandoned meanwhile
    EndWaiting();
    current_ = 0;
    // The window may run a modal window here, or start the next query.
    if (deliver) deliver();
    Q_EMIT Ended();
}

void QueryRunner::Abandon() {
    if (!Busy()) return;
    jobs_->Work().Abandon(current_);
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

bool QueryRunner::eventFilter(QObject* watched, QEvent* event) {
    // Closing the waiting window (hiding it, not minimising it) abandons the query.
    if (watched == waiting_ && event->type() == QEvent::Hide && !event->spontaneous()) Abandon();
    return QObject::eventFilter(watched, event);
}

}  // namespace monitor
